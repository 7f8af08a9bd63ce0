#!/usr/bin/env bash
# What `anigif frames` costs for a tiny GIF whose second frame lies far out: 233 bytes,
# two 10 x 10 frames, the second at (7990, 7990), so that the player, the canvas and
# every picture of a frame are 8000 x 8000 pixels (64 megapixels, within the budget).
# Wall time and peak resident memory of each round, their medians, and the bytes a pixel.
# Usage: bench/frames_far_out.sh [BUILD_DIR] [ROUNDS]
# GNU time (/usr/bin/time, apt-get install time) is needed only here.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-3}"
tool="$build/bin/anigif"
[ -x "$tool" ] || { echo "no $tool: build the anigif_tool target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no GNU time at /usr/bin/time (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

hex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }
lzw=4c$(printf '0cc330%.0s' $(seq 24))0cc33005  # 100 pixels of index 1, code size 2
{
  hex 4749463839610a000a00800000000000ff0000   # GIF89a, 10 x 10, global table: black, red
  hex 21ff0b4e45545343415045322e300301000000   # NETSCAPE2.0: loop for ever
  hex 21f904050a000000                         # graphic control: restore to background, 100 ms, index 0 transparent
  hex 2c000000000a000a0000                     # frame 1: 10 x 10 at (0, 0)
  hex "02${lzw}00"
  hex 21f904050a000000
  hex 2c361f361f0a000a0000                     # frame 2: 10 x 10 at (7990, 7990)
  hex "02${lzw}00"
  hex 3b                                       # trailer
} >"$work/far-out.gif"

: >"$work/runs"
for i in $(seq "$rounds"); do
  /usr/bin/time -f '%e %M' -o "$work/t" "$tool" frames "$work/far-out.gif" "$work/out$i" >/dev/null
  cat "$work/t" >>"$work/runs"
  rm -rf "$work/out$i"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
s=$(cut -d' ' -f1 <"$work/runs" | median)
kb=$(cut -d' ' -f2 <"$work/runs" | median)
echo "far-out GIF ($(stat -c %s "$work/far-out.gif") bytes, 8000 x 8000 player), median of $rounds rounds" \
  "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "  anigif frames   $s s, peak $((kb / 1024)) MB resident"
awk -v kb="$kb" 'BEGIN { printf "  per pixel       %.1f bytes\n", kb * 1024 / 64e6 }'
