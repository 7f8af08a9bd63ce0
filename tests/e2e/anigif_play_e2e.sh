#!/usr/bin/env bash
# `anigif play` under Xvfb, driven by keys as a user drives it: it plays; space pauses
# (the picture holds still); the right arrow shows the next frame; m mirrors it; space
# plays again; q ends it with status 0; SIGTERM ends it by the signal.
# Usage: anigif_play_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$(dirname "$0")/../.." && pwd)"
xshot="$build/tools/xshot"
scratch="$(mktemp -d)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

source "$(dirname "$0")/xvfb.sh"
start_xvfb -screen 0 640x480x24
trap 'stop_xvfb; rm -rf "$scratch"' EXIT

"$build/bin/anigif" play "$src/assets/scene.gif" >"$scratch/out" 2>"$scratch/err" &
app=$!
changes() { [[ "$("$xshot" --watch "$1" 0 0 640 480)" =~ changes=([0-9]+) ]] && echo "${BASH_REMATCH[1]}"; }
picture() { "$xshot" "$scratch/shot.png" 0 0 640 480 | sed 's/.*hash=//'; }
key() { xdotool key "$1"; sleep 0.3; }

sleep 0.7
n=$(changes 1); [ "${n:-0}" -ge 2 ] || fail "it does not play (changes=$n)"
key space
n=$(changes 0.6); [ "${n:-1}" -eq 0 ] || fail "space does not pause it (changes=$n)"
a=$(picture); key Right; b=$(picture)
[ "$a" != "$b" ] || fail "the right arrow does not show the next frame"
key m; c=$(picture)
[ "$b" != "$c" ] || fail "m does not mirror it"
grep -q "Mirrored 1: left to right" "$scratch/out" || fail "m does not say what it set: $(cat "$scratch/out")"
key space
n=$(changes 1); [ "${n:-0}" -ge 2 ] || fail "space does not play it again (changes=$n)"
key q
for _ in $(seq 30); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then kill "$app"; fail "q does not end it"; fi
wait "$app"; status=$?
[ "$status" = 0 ] || fail "status $status: $(cat "$scratch/err")"

# SIGTERM closes the window, then ends it by the signal (128 + 15 to the shell).
"$build/bin/anigif" play "$src/assets/scene.gif" >"$scratch/out" 2>"$scratch/err" &
app=$!
sleep 0.7
kill -TERM "$app"
for _ in $(seq 30); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then kill -KILL "$app"; fail "SIGTERM does not end it"; fi
wait "$app"; status=$?
[ "$status" = 143 ] && [ ! -s "$scratch/err" ] || fail "SIGTERM: status $status: $(cat "$scratch/err")"

[ "$failures" -eq 0 ] && echo "anigif play: all passed"
exit "$failures"
