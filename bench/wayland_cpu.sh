#!/usr/bin/env bash
# CPU per shown frame of Umbrex.scr at 1920x1080 on its own Wayland display (headless
# sway, one output) against the X11 build of the same program under Xvfb, in one run,
# alternating the two so that a change in the machine's load falls on both. The
# display server's CPU over the same window is shown beside it. The scene shows 10 frames
# a second in both (the end-to-end tests hold it to that); CPU times are the scheduler's
# account in nanoseconds (bench/cpu.sh).
# Usage: bench/wayland_cpu.sh [BUILD_DIR]   (UMBREX_SECONDS per sample, UMBREX_ROUNDS)
set -uo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
seconds="${UMBREX_SECONDS:-10}"
rounds="${UMBREX_ROUNDS:-3}"
source tests/e2e/xvfb.sh
source tests/e2e/sway.sh
source bench/cpu.sh
trap 'stop_xvfb; stop_sway' EXIT
unset SDL_VIDEODRIVER XSCREENSAVER_WINDOW

# sample PID SERVER: CPU nanoseconds of the program and of its display server over
# $seconds, after 2 s to settle.
sample() {
  sleep 2
  local p0 s0 p1 s1
  p0=$(cpu_ns "$1"); s0=$(cpu_ns "$2")
  sleep "$seconds"
  p1=$(cpu_ns "$1"); s1=$(cpu_ns "$2")
  echo "$((p1 - p0)) $((s1 - s0))"
}
frames=$((seconds * 10))
wl_total=0 x_total=0
for round in $(seq "$rounds"); do
  start_xvfb -screen 0 1920x1080x24
  ( unset WAYLAND_DISPLAY; exec "$build/Umbrex.scr" ) & app=$!
  read -r x xs < <(sample "$app" "$XVFB")
  kill "$app"; wait "$app" 2>/dev/null; stop_xvfb
  start_sway 1920x1080 || exit 1
  "${SWAY_AS[@]}" "$build/Umbrex.scr" & app=$!
  server=$(pgrep -u "$SWAY_USER" -x sway | head -n1)
  read -r w ws < <(sample "$app" "$server")
  kill "$app"; wait "$app" 2>/dev/null; stop_sway
  printf 'round %d: X11 %6.2f ms/frame (Xvfb %6.2f) | Wayland %6.2f ms/frame (sway %6.2f)\n' "$round" \
    "$(echo "$x / $frames / 1000000" | bc -l)" "$(echo "$xs / $frames / 1000000" | bc -l)" \
    "$(echo "$w / $frames / 1000000" | bc -l)" "$(echo "$ws / $frames / 1000000" | bc -l)"
  x_total=$((x_total + x)); wl_total=$((wl_total + w))
done
printf 'CPU per shown frame at 1920x1080: Wayland / X11 = %.2f\n' "$(echo "$wl_total / $x_total" | bc -l)"
