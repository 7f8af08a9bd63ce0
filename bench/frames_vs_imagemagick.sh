#!/usr/bin/env bash
# Wall time of `anigif frames` against ImageMagick's `convert GIF -coalesce frame-%04d.png`
# on the same GIF, side by side in one run: several rounds, the two taking turns, each
# writing into a fresh folder; the median of each, and their ratio.
# Usage: bench/frames_vs_imagemagick.sh [BUILD_DIR] [GIF] [ROUNDS]
# ImageMagick is needed only here (apt-get install imagemagick); IMAGEMAGICK_CONVERT
# names another convert than /usr/bin/convert.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
gif="${2:-assets/scene.gif}"
rounds="${3:-7}"
tool="$build/bin/anigif"
convert="${IMAGEMAGICK_CONVERT:-/usr/bin/convert}"
[ -x "$tool" ] || { echo "no $tool: build the anigif_tool target first" >&2; exit 1; }
[ -x "$convert" ] || { echo "no ImageMagick at $convert (apt-get install imagemagick)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ms() {  # command...: wall time in milliseconds
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/anigif.ms"
: >"$work/convert.ms"
for i in $(seq "$rounds"); do
  ms "$tool" frames "$gif" "$work/a$i" >>"$work/anigif.ms"
  mkdir "$work/m$i"
  ms "$convert" "$gif" -coalesce "$work/m$i/frame-%04d.png" >>"$work/convert.ms"
done
a=$(median <"$work/anigif.ms")
m=$(median <"$work/convert.ms")
frames=$(find "$work/a1" -name '*.png' | wc -l)
echo "$gif: $frames frames, median of $rounds rounds (load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "  anigif frames       $a ms   ($(du -sk "$work/a1" | cut -f1) KB of PNG)"
echo "  convert -coalesce   $m ms   ($(du -sk "$work/m1" | cut -f1) KB of PNG)"
awk -v a="$a" -v m="$m" 'BEGIN { printf "  ratio               %.2f (target: at most 0.50)\n", a / m }'
