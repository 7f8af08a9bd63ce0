#!/usr/bin/env bash
# Decode speed against the peers, in one run: the component's load with every frame decoded
# (build/bench/decode_load) against giflib (DGifSlurp) and Wuffs (indexed pixels, and a
# composited BGRA canvas) as ../shared/bench/wuffs/peers.c measures them, on the scene GIF,
# a generated 1920x1080 animation of noise that LZW cannot squeeze, and the largest
# animations of the shared corpus. Each line gives medians and the ratios, and the page
# faults a load of ours took; targets: at most 1.5x Wuffs indexed, and at least 2.5x as
# fast as giflib.
# Usage: bench/decode_vs_peers.sh [BUILD_DIR] [ROUNDS] [TURNS]
# UMBREX_SHARED names the shared folder when it is not ../shared beside the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-9}"
turns="${3:-5}"
shared="${UMBREX_SHARED:-../shared}"
peers_src="$shared/bench/wuffs/peers.c"
[ -f "$peers_src" ] || { echo "no $peers_src (set UMBREX_SHARED)" >&2; exit 1; }
cmake --build "$build" --target decode_load make_noise_gif >/dev/null
out="$build/bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The peers are built from their own folder into the build folder, never copied here.
if [ ! -x "$out/peers" ] || [ "$peers_src" -nt "$out/peers" ]; then
  cc -O3 -march=x86-64-v2 "$peers_src" -o "$out/peers" -lgif
fi
noise="$out/noise-1920x1080x40.gif"
[ -s "$noise" ] || "$out/make_noise_gif" "$noise" 40 1920 1080

files=(assets/scene.gif "$noise")
# The corpus's three largest animations (more than one frame).
if [ -d "$shared/corpus" ]; then
  n=0
  while read -r _ f; do
    [ $n -lt 3 ] || break
    frames=$("$out/decode_load" "$f" 1 2>/dev/null | awk '{ print $4 }') || continue
    [ "${frames:-0}" -gt 1 ] || continue
    files+=("$f")
    n=$((n + 1))
  done < <(find "$shared/corpus" -name '*.gif' -printf '%s %p\n' | sort -rn)
fi

# The two take turns, `turns` times, each timing `rounds` decodes: on a shared machine the
# load drifts, and turns keep both under the same. Each figure is the median of the turns'
# medians.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "medians of $turns turns of $rounds rounds each, ms (load average $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-34s %7s %9s %9s %9s %9s %8s %8s %8s\n' file frames ours wuffs_idx wuffs_bgra giflib "ours/wi" "gl/ours" faults
for f in "${files[@]}"; do
  : >"$work/ours" && : >"$work/gl" && : >"$work/wi" && : >"$work/wb" && : >"$work/pf"
  for _ in $(seq "$turns"); do
    read -r _ o _ frames _ pf < <("$out/decode_load" "$f" "$rounds")
    echo "$o" >>"$work/ours"
    echo "$pf" >>"$work/pf"
    read -r _ gl _ wi _ wb _ _ _ _ < <("$out/peers" "$f" "$rounds")
    echo "$gl" >>"$work/gl"
    echo "$wi" >>"$work/wi"
    echo "$wb" >>"$work/wb"
  done
  awk -v f="$(basename "$f")" -v n="$frames" -v o="$(median <"$work/ours")" -v wi="$(median <"$work/wi")" \
    -v wb="$(median <"$work/wb")" -v gl="$(median <"$work/gl")" -v pf="$(median <"$work/pf")" \
    'BEGIN { printf "%-34s %7d %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %8d\n", f, n, o, wi, wb, gl, o / wi, gl / o, pf }'
done
echo "targets: ours/wi at most 1.50, gl/ours at least 2.50"
