#!/usr/bin/env bash
# CPU per shown frame of the saver at 1920x1080 under Xvfb, the Windows build under Wine
# beside the Linux build, in one run: each shows the scene for SECONDS while xshot counts
# the frames that reach the screen, and the CPU time its process spent in that window is
# divided by them. Wine's own server and helper processes are not counted (they are shared
# with every Windows program of the prefix).
# Usage: bench/windows_cpu_per_frame.sh [LINUX_BUILD] [WINDOWS_BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
linux="${1:-build}"
windows="${2:-build-win}"
seconds="${3:-20}"
source bench/cpu.sh
source tests/e2e/xvfb.sh
xshot="$linux/tools/xshot"
trap stop_xvfb EXIT

# measure NAME COMMAND...: starts it, lets it settle, then counts frames and CPU.
measure() {
  local name=$1; shift
  start_xvfb
  "$@" & local app=$!
  for _ in $(seq 150); do
    [[ "$("$xshot" /dev/null 908 0 103 159)" =~ other=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt 10000 ] && break
    sleep 0.2
  done
  sleep 2
  local before after frames
  before=$(cpu_ns "$app")
  frames=$("$xshot" --watch "$seconds" 0 700 1920 8 | head -n1)
  after=$(cpu_ns "$app")
  [[ "$frames" =~ changes=([0-9]+) ]] && frames=${BASH_REMATCH[1]} || frames=0
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  stop_xvfb
  awk -v n="$name" -v f="$frames" -v s="$seconds" -v ns=$((after - before)) \
    'BEGIN { printf "%-22s %4d frames in %d s (%.2f/s), %.2f ms CPU per frame\n", n, f, s, f / s, f ? ns / f / 1e6 : 0 }'
}

measure "Linux (SDL)" "$linux/Umbrex.scr"
measure "Windows under Wine" scripts/wine-run "$windows/Umbrex.scr" /s
"$(dirname "$(readlink -f "${UMBREX_WINE:-/usr/lib/wine/wine64}")")/wineserver64" -k 2>/dev/null || true
