#!/usr/bin/env bash
# Umbrex.scr in a Wayland session under headless sway, run by an unprivileged user: what
# it shows on each output, how it ends, and what it says where it cannot show itself.
# Usage: wayland_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
scr="$build/Umbrex.scr"
out="$build/e2e-wayland"
mkdir -p "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset DISPLAY SDL_VIDEODRIVER

source "$(dirname "$0")/sway.sh"
trap stop_sway EXIT

# Waits up to $2 seconds for process $1 to end; sets STATUS to its exit status or "running".
wait_end() {
  local pid=$1 limit=$2 waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 20)) ]; do sleep 0.05; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; kill "$pid"; wait "$pid" 2>/dev/null; else wait "$pid"; STATUS=$?; fi
}

# Without an X server, nothing but a compositor: no window of SDL's Wayland driver (whose
# key handling a virtual keyboard's keymap crashes), but one line and status 1.
start_sway 1280x720 || exit 1
err="$SWAY_DIR/err"
as_sway_user "$scr" 2>"$err" & app=$!
sleep 1
as_sway_user wtype a 2>/dev/null
wait_end "$app" 5
echo "X11 under sway: status $STATUS: $(head -c 200 "$err")"
[ "$STATUS" = 1 ] || fail "X11 under sway: status $STATUS, want 1 within 5 s"
[ "$(wc -l <"$err")" = 1 ] || fail "X11 under sway: want one line on stderr, have: $(cat "$err")"
stop_sway

[ "$failures" -eq 0 ] && echo "wayland e2e: all passed" || echo "wayland e2e: $failures failure(s)"
[ "$failures" -eq 0 ]
