#!/usr/bin/env bash
# Umbrex.scr itself under Xvfb: what it shows, how it ends, its frame rate and clock, a
# resized window, other colour depths, a second X screen, and no display at all.
# Usage: umbrex_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
scr="$build/Umbrex.scr"
xshot="$build/tools/xshot"
out="$build/e2e"
mkdir -p "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

source "$(dirname "$0")/xvfb.sh"

# Waits up to $2 seconds for process $1 to end; sets STATUS to its exit status or "running".
wait_end() {
  local pid=$1 limit=$2 waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 20)) ]; do sleep 0.05; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; kill "$pid"; wait "$pid" 2>/dev/null; else wait "$pid"; STATUS=$?; fi
}

# count FIELD LINE: the number after FIELD= in a line of xshot's output (0 if absent).
count() { [[ "$2" =~ $1=([0-9]+) ]] && echo "${BASH_REMATCH[1]}" || echo 0; }

# Image2 (103 x 159 pixels) at the top centre of a screen $1 pixels wide: mostly colour.
check_image2() {
  local width=$1 what=$2 stats
  stats=$("$xshot" "$out/$what.png" $((width / 2 - 51)) 0 103 159)
  [ "$(count other "$stats")" -gt 10000 ] || fail "$what: Image2 is not at the top centre ($stats)"
}

# The animation moves: two readings of an area 300 ms apart differ.
check_moves() {
  local what=$1 a b
  a=$("$xshot" "$out/$what-a.png" 0 $(( $2 - 60 )) 300 40); sleep 0.3
  b=$("$xshot" "$out/$what-b.png" 0 $(( $2 - 60 )) 300 40)
  [ "$a" != "$b" ] || fail "$what: the animation does not move"
}

# Regions at 1920x1080, 96 dpi (15 twips a pixel): Image2 at x 908..1011, y 0..159;
# Label1 at x 755..908, Label2 at x 1011..1165, both y 27..60; Image1 centred, 711 x 361
# from (605, 359): 9068 and 5392 twips.
start_xvfb
"$scr" & app=$!
sleep 1.5
stats=$("$xshot" "$out/scene.png" 908 0 103 159 755 27 153 33 1011 27 153 33 605 360 711 361)
image2=$(sed -n 1p <<<"$stats"); clock=$(sed -n 2p <<<"$stats"); date=$(sed -n 3p <<<"$stats"); centre=$(sed -n 4p <<<"$stats")
echo "image2: $image2 | clock: $clock | date: $date | centre: $centre"
[ "$(count other "$image2")" -gt 10000 ] || fail "Image2 is not at the top centre ($image2)"
[ "$(count light "$clock")" -gt 100 ] || fail "no light clock text left of Image2 ($clock)"
[ "$(count light "$date")" -gt 100 ] || fail "no light date text right of Image2 ($date)"
cursor=$("$xshot" --cursor)
[ "$cursor" = "cursor=hidden" ] || fail "the pointer is not hidden ($cursor)"
# Over 30 s: a band across the animation changes with every frame (10 a second), and the
# clock's label changes within 50 ms after each wall-clock second begins.
watch=$("$xshot" --watch 30 0 700 1920 8 755 27 153 33)
frames=$(count changes "$(sed -n 1p <<<"$watch")")
ticks=$(sed -n 2p <<<"$watch")
echo "frames in 30 s: $frames | clock label: $ticks"
[ "$frames" -ge 297 ] && [ "$frames" -le 303 ] || fail "not 10.0 frames a second over 30 s ($frames frames)"
[ "$(count changes "$ticks")" -ge 29 ] && [ "$(count changes "$ticks")" -le 31 ] || fail "the clock did not change once a second ($ticks)"
# A change is seen when a poll sees it: one poll of 30 held up by a loaded machine is let
# pass, a clock that lags is not.
late=$(tr ',' '\n' <<<"${ticks#*phases=}" | awk '$1 >= 50' | wc -l)
[ "$late" -le 1 ] || fail "the clock changed later than 50 ms into the second $late times ($ticks)"
xdotool key a
wait_end "$app" 1
[ "$STATUS" = 0 ] || fail "a key did not end the program with status 0 within a second ($STATUS)"
stop_xvfb

# On a 10th the large picture is centred: the screen there holds its own pixels.
start_xvfb
faketime '2025-03-10 12:00:00' "$scr" & app=$!
sleep 1.5
centre=$("$xshot" "$out/tenth.png" 605 359 711 361)
image1=$("$xshot" --picture "$(dirname "$0")/../../assets/image1.bmp")
echo "centre on the 10th: $centre | image1.bmp: $image1"
[ "$centre" = "$image1" ] || fail "Image1 is not centred on the 10th ($centre, the picture $image1)"
pkill -TERM -P "$app"  # faketime runs the program as its child
wait "$app" 2>/dev/null
stop_xvfb

# A click anywhere on the animation ends it, also over a transparent part.
start_xvfb
"$scr" & app=$!
sleep 1
xdotool mousemove 960 540 click 1
wait_end "$app" 1
[ "$STATUS" = 0 ] || fail "a click did not end the program ($STATUS)"
stop_xvfb

# Five pointer movements keep it running, the sixth ends it.
start_xvfb
"$scr" & app=$!
sleep 1
for i in 1 2 3 4 5; do xdotool mousemove $((100 + 40 * i)) $((300 + 10 * i)); sleep 0.15; done
sleep 0.3
kill -0 "$app" 2>/dev/null || fail "five movements ended the program"
xdotool mousemove 700 700
wait_end "$app" 1
[ "$STATUS" = 0 ] || fail "the sixth movement did not end the program ($STATUS)"
stop_xvfb

# Resized to half its size and back (as a window manager or a change of screen mode
# does), the scene is laid out again and goes on; SIGTERM then ends it, by the signal
# once the pointer is restored (128 + 15 to the shell).
start_xvfb -screen 0 1280x720x24
"$scr" & app=$!
sleep 1.5
window=$(xdotool search --name UmbrexSS | head -n1)
xdotool windowsize "$window" 640 360; sleep 0.7
kill -0 "$app" 2>/dev/null || fail "the program died when its window was resized"
check_image2 640 half-size
check_moves half-size 360
xdotool windowsize "$window" 1280 720; sleep 0.7
check_image2 1280 full-size-again
check_moves full-size-again 720
kill -TERM "$app"
wait_end "$app" 2
[ "$STATUS" = 143 ] || fail "SIGTERM did not end the program by the signal ($STATUS)"
stop_xvfb

# Other colour depths show the scene too; SIGINT ends it, by the signal.
for depth in 16 30; do
  start_xvfb -screen 0 1280x720x$depth
  "$scr" & app=$!
  sleep 2
  check_image2 1280 "depth-$depth"
  check_moves "depth-$depth" 720
  kill -INT "$app"
  wait_end "$app" 2
  [ "$STATUS" = 130 ] || fail "depth $depth: SIGINT did not end the program by the signal ($STATUS)"
  stop_xvfb
done

# DISPLAY naming the second of two screens opens the window there.
start_xvfb -screen 0 1280x720x24 -screen 1 800x600x24
server=$DISPLAY
DISPLAY="$server.1" "$scr" & app=$!
sleep 1.5
DISPLAY="$server.1" check_image2 800 second-screen
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
stop_xvfb

# No usable display: a message on stderr and status 1 within 5 s, never an invisible
# program. The last case is a server that accepts the connection and never answers.
no_display() {
  local what=$1 start err; start=$(date +%s%N); err="$out/no-display.err"
  shift
  env "$@" "$scr" 2>"$err" & app=$!
  wait_end "$app" 5
  echo "no display ($what): status $STATUS in $(( ($(date +%s%N) - start) / 1000000 )) ms: $(head -c 200 "$err")"
  [ "$STATUS" = 1 ] || fail "no display ($what): status $STATUS, want 1 within 5 s"
  [ -s "$err" ] || fail "no display ($what): nothing said on stderr"
}
no_display "DISPLAY unset" -u DISPLAY
no_display "nothing listening" DISPLAY=:65000
no_display "garbage" DISPLAY='no such:thing'
start_xvfb -screen 0 640x480x24
kill -STOP "$XVFB"
no_display "server not answering" DISPLAY="$DISPLAY"
kill -CONT "$XVFB"
stop_xvfb

[ "$failures" -eq 0 ] && echo "e2e: all passed"
exit "$failures"
