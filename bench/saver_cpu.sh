#!/usr/bin/env bash
# CPU of the installed saver at 1920x1080 under XScreenSaver (drawing into the daemon's
# window) against the same program in its own full-screen window, in one run on one
# Xvfb, alternating the two modes so that a change in the machine's load falls on both.
# The X server's CPU over each window of measurement is shown beside it. CPU times are the
# scheduler's account in nanoseconds (bench/cpu.sh).
# Usage: bench/saver_cpu.sh [BUILD_DIR]   (UMBREX_SECONDS per sample, UMBREX_ROUNDS)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
seconds="${UMBREX_SECONDS:-10}"
rounds="${UMBREX_ROUNDS:-3}"
source tests/e2e/xvfb.sh
source bench/cpu.sh
work=$(mktemp -d)
chmod 755 "$work"
trap 'stop_xvfb; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
hack="$work/prefix/libexec/xscreensaver/umbrex"
as_user=()
mkdir -p "$work/home"
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$work/home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
cat >"$work/home/.xscreensaver" <<EOF
mode: one
selected: 0
timeout: 0:30:00
cycle: 0:30:00
lock: False
fade: False
unfade: False
splash: False
dpmsEnabled: False
programs: "Umbrex" $hack \\n
EOF

start_xvfb -screen 0 1920x1080x24
unset XSCREENSAVER_WINDOW SDL_VIDEODRIVER WAYLAND_DISPLAY
xs() { HOME="$work/home" "${as_user[@]}" "$@"; }
xs xscreensaver --no-splash >"$work/xscreensaver.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do xs xscreensaver-command -time >/dev/null 2>&1 && break; sleep 0.1; done

# sample PID: CPU nanoseconds of the process and of the X server over $seconds, after 2 s
# to settle.
sample() {
  sleep 2
  local p0 x0 p1 x1
  p0=$(cpu_ns "$1"); x0=$(cpu_ns "$XVFB")
  sleep "$seconds"
  p1=$(cpu_ns "$1"); x1=$(cpu_ns "$XVFB")
  echo "$((p1 - p0)) $((x1 - x0))"
}

own_total=0 saver_total=0
for round in $(seq "$rounds"); do
  "$hack" &
  app=$!
  read -r own ownx < <(sample "$app")
  kill -TERM "$app"; wait "$app" || true

  xs xscreensaver-command -activate >/dev/null
  for _ in $(seq 100); do pgrep -f "^$hack" >/dev/null && break; sleep 0.05; done
  read -r saver saverx < <(sample "$(pgrep -f "^$hack" | head -n1)")
  xs xscreensaver-command -deactivate >/dev/null
  for _ in $(seq 40); do pgrep -f "^$hack" >/dev/null || break; sleep 0.05; done

  awk -v r="$round" -v o="$own" -v ox="$ownx" -v s="$saver" -v sx="$saverx" -v sec="$seconds" 'BEGIN {
    printf "round %d: own window %5.1f%% of a core (X server %5.1f%%)  in XScreenSaver %5.1f%% (X server %5.1f%%)\n",
      r, 100 * o / 1e9 / sec, 100 * ox / 1e9 / sec, 100 * s / 1e9 / sec, 100 * sx / 1e9 / sec }'
  own_total=$((own_total + own)); saver_total=$((saver_total + saver))
done
awk -v o="$own_total" -v s="$saver_total" 'BEGIN { printf "in XScreenSaver / own window: %.2fx\n", s / o }'
xs xscreensaver-command -exit >/dev/null 2>&1 || true
wait "$daemon" 2>/dev/null || true
stop_xvfb
