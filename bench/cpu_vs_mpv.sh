#!/usr/bin/env bash
# CPU per frame shown of Umbrex.scr at 1920x1080 under Xvfb, side by side with mpv playing
# the same GIF full screen, each on its own X server. The two show frames at different
# rates (mpv the GIF's own 50 ms frames, Umbrex.scr the scene's 100 ms step), so each
# program's CPU over the window of measurement is divided by the frames it showed:
# changes of a one-row band across the screen at 90% of its height, read back by
# `xshot --watch`. CPU times are the scheduler's account in nanoseconds (bench/cpu.sh);
# the X server's own CPU is shown beside. Usage: bench/cpu_vs_mpv.sh [BUILD_DIR]
# Environment: UMBREX_WARMUP (2 s), UMBREX_SECONDS (10 s).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
warmup="${UMBREX_WARMUP:-2}"
seconds="${UMBREX_SECONDS:-10}"
xshot="$build/tools/xshot"
[ -x "$xshot" ] || { echo "missing $xshot: build the project first (cmake --build $build)" >&2; exit 1; }
command -v mpv >/dev/null || { apt-get install -y -qq mpv >/dev/null; }
source tests/e2e/xvfb.sh
source bench/cpu.sh

APP=""
stop_app() {  # SIGTERM, then SIGKILL after 2 s
  [ -n "$APP" ] || return 0
  kill "$APP" 2>/dev/null || true
  for _ in $(seq 40); do kill -0 "$APP" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$APP" 2>/dev/null || true
  wait "$APP" 2>/dev/null || true
  APP=""
}
trap 'stop_app; stop_xvfb' EXIT

measure() {  # name, command...
  local name=$1; shift
  start_xvfb -screen 0 1920x1080x24
  "$@" >/dev/null 2>&1 &
  APP=$!
  sleep "$warmup"
  kill -0 "$APP" 2>/dev/null || { echo "$name ended during the warm-up" >&2; exit 1; }
  local c0 x0 c1 x1 watched frames rss
  c0=$(cpu_ns "$APP"); x0=$(cpu_ns "$XVFB")
  watched=$("$xshot" --watch "$seconds" 0 972 1920 1)
  c1=$(cpu_ns "$APP"); x1=$(cpu_ns "$XVFB")
  rss=$(awk '/^VmHWM:/ { print $2 }' "/proc/$APP/status")
  stop_app
  stop_xvfb
  [[ "$watched" =~ changes=([0-9]+) ]] || { echo "xshot --watch: $watched" >&2; exit 1; }
  frames=${BASH_REMATCH[1]}
  awk -v n="$name" -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v f="$frames" -v s="$seconds" -v r="$rss" 'BEGIN {
    printf "%-12s %6.2f frames/s  client %6.2f ms/frame (%4.1f%% of a core)  X server %6.2f ms/frame  peak RSS %6.1f MB\n",
      n, f / s, f ? c / 1e6 / f : 0, 100 * c / 1e9 / s, f ? x / 1e6 / f : 0, r / 1024 }'
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
measure "Umbrex.scr" "$build/Umbrex.scr"
measure "mpv" mpv --no-config --fs --loop-file=inf --no-audio --vo=x11 assets/scene.gif
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
