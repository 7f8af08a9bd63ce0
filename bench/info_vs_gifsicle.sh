#!/usr/bin/env bash
# Wall time and peak memory of `anigif info` against `gifsicle --info` on the same big
# GIF, side by side in one run: several rounds, the two taking turns; the median of each
# and their ratio. Without a GIF named, one of 300 frames of 1920x1080 (about 600 MB)
# is generated into a scratch folder by make_gif and removed afterwards.
# Usage: bench/info_vs_gifsicle.sh [BUILD_DIR] [GIF] [ROUNDS]
# gifsicle is needed only here (apt-get install gifsicle).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
gif="${2:-}"
rounds="${3:-5}"
tool="$build/bin/anigif"
[ -x "$tool" ] || { echo "no $tool: build the anigif_tool target first" >&2; exit 1; }
command -v gifsicle >/dev/null || { echo "no gifsicle (apt-get install gifsicle)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$gif" ]; then
  [ -x "$build/bench/make_gif" ] || { echo "no $build/bench/make_gif: build the make_gif target first" >&2; exit 1; }
  gif="$work/big.gif"
  "$build/bench/make_gif" "$gif" 300 1920 1080
fi

run() {  # out-file command...: appends "milliseconds peak-KB"
  local out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  awk '{ printf "%d %d\n", $1 * 1000, $2 }' "$work/time" >>"$out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/anigif"
: >"$work/gifsicle"
cat "$gif" >/dev/null  # both start from the page cache
for _ in $(seq "$rounds"); do
  run "$work/anigif" "$tool" info "$gif"
  run "$work/gifsicle" gifsicle --info "$gif"
done
a=$(cut -d' ' -f1 "$work/anigif" | median)
g=$(cut -d' ' -f1 "$work/gifsicle" | median)
echo "$gif: $(du -m "$gif" | cut -f1) MB, median of $rounds rounds (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "  anigif info       $a ms   peak $(cut -d' ' -f2 "$work/anigif" | median) KB"
echo "  gifsicle --info   $g ms   peak $(cut -d' ' -f2 "$work/gifsicle" | median) KB"
awk -v a="$a" -v g="$g" 'BEGIN { printf "  ratio             %.2f (target: at most 2)\n", a / g }'
