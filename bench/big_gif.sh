#!/usr/bin/env bash
# A user's big GIF, played and inspected as a new user would: 300 frames of 1920x1080 with
# a colour table each (bench/make_gif writes it with giflib's encoder into the build
# folder; it is never committed), on a private Xvfb screen of 1920x1080.
#   anigif play: time from the start to the first frame on screen, frames shown per second
#                against the rate the player gives the file's delays (20 s of it), peak
#                resident memory, and how long SIGTERM takes, while playing and while loading;
#   anigif info: wall time and peak resident memory;
#   Umbrex.scr with its own scene at 1920x1080: peak resident memory.
# The machine's load average is printed beside the figures: on a shared machine they move
# with it.
# Usage: bench/big_gif.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
frames="${2:-300}"
tool="$build/bin/anigif"
saver="$build/Umbrex.scr"
xshot="$build/tools/xshot"
cmake --build "$build" -j2 --target make_gif anigif_tool umbrex_scr xshot >/dev/null
[ -x /usr/bin/time ] || { echo "no GNU time at /usr/bin/time (apt-get install time)" >&2; exit 1; }
gif="$build/bench/big-$frames.gif"
if [ ! -s "$gif" ]; then
  echo "writing $gif ..."
  "$build/bench/make_gif" "$gif.part" "$frames" 1920 1080 && mv "$gif.part" "$gif"
fi
bytes=$(stat -c %s "$gif")
work=$(mktemp -d)
source tests/e2e/xvfb.sh
cleanup() { stop_xvfb 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
start_xvfb -screen 0 1920x1080x24
now_ms() { date +%s%3N; }
vmhwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# How long a program takes to end after SIGTERM; sets TERM_MS and STATUS.
terminate() {
  local pid=$1 sent
  sent=$(now_ms)
  kill -TERM "$pid"
  STATUS=0
  wait "$pid" 2>/dev/null || STATUS=$?
  TERM_MS=$(($(now_ms) - sent))
}

echo "file: $gif, $((bytes / 1000000)) MB, $frames frames of 1920x1080"
rate_ms=$("$tool" info --json "$gif" | python3 -c 'import json, sys; print(json.load(sys.stdin)["frames"][0]["delay_ms"])')

# The pixel at (960, 800) lies in the noise band, which every frame changes.
start=$(now_ms)
"$tool" play "$gif" >/dev/null 2>"$work/play.err" &
play=$!
"$xshot" --colors 24 960 800 >"$work/colours" &
watcher=$!
watch_start=$(now_ms)
sleep 23
hwm=$(vmhwm_kb "$play")
wait "$watcher" || true
terminate "$play"
play_term=$TERM_MS
play_status=$STATUS
read -r first_ms shown < <(awk -v offset=$((watch_start - start)) '
  NR == 1 { first_colour = $1; next }
  !seen && $1 != first_colour { seen = 1; first = $2 }
  seen && $2 >= first + 2000 && $2 < first + 22000 { n++ }
  END { print (seen ? first + offset : -1), n + 0 }' "$work/colours")

# SIGTERM half a second into the load, while the file is still being read.
"$tool" play "$gif" >/dev/null 2>&1 &
loading=$!
sleep 0.5
terminate "$loading"
load_term=$TERM_MS
load_status=$STATUS

info=$( { /usr/bin/time -f "%e %M" "$tool" info "$gif" >/dev/null; } 2>&1 | tail -1)

XSCREENSAVER_WINDOW='' "$saver" >/dev/null 2>&1 &
scene=$!
sleep 5
scene_hwm=$(vmhwm_kb "$scene")
terminate "$scene"

echo "anigif play:"
echo "  first frame on screen   $([ "$first_ms" -ge 0 ] && echo "$first_ms ms after the start" || echo "never, within 24 s")"
echo "  frames shown            $shown in 20 s = $(awk -v n="$shown" 'BEGIN { printf "%.1f", n / 20 }')/s; the file's rate as played: $(awk -v d="$rate_ms" 'BEGIN { printf "%.1f", 1000 / d }')/s ($rate_ms ms a frame)"
echo "  peak resident           $((hwm / 1024)) MB (the file: $((bytes / 1048576)) MB)"
echo "  SIGTERM while playing   $play_term ms, status $play_status"
echo "  SIGTERM while loading   $load_term ms, status $load_status"
echo "anigif info:              $(awk '{ printf "%.2f s, peak %d MB", $1, $2 / 1024 }' <<<"$info")"
echo "Umbrex.scr, its scene:    peak resident $((scene_hwm / 1024)) MB at 1920x1080"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
