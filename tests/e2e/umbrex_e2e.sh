#!/usr/bin/env bash
# Umbrex.scr itself under Xvfb at 1920x1080: what it shows, and how it ends.
# Usage: umbrex_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
scr="$build/Umbrex.scr"
xshot="$build/tools/xshot"
out="$build/e2e"
mkdir -p "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start_xvfb() {
  local fdfile; fdfile="$(mktemp)"
  exec 3>"$fdfile"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$fdfile")"
  exec 3>&-
  rm -f "$fdfile"
}
stop_xvfb() { kill "$XVFB" 2>/dev/null; wait "$XVFB" 2>/dev/null; }

# Waits up to $2 seconds for process $1 to end; sets STATUS to its exit status or "running".
wait_end() {
  local pid=$1 limit=$2 waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 20)) ]; do sleep 0.05; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; kill "$pid"; wait "$pid" 2>/dev/null; else wait "$pid"; STATUS=$?; fi
}

# Regions at 1920x1080, 96 dpi (15 twips a pixel): Image2 at x 908..1011, y 0..159;
# Label1 at x 755..908, Label2 at x 1011..1165, both y 27..60; Image1 centred, 711 x 361.
start_xvfb
"$scr" & app=$!
sleep 1.5
stats=$("$xshot" "$out/scene.png" 908 0 103 159 755 27 153 33 1011 27 153 33 605 360 711 361)
image2=$(sed -n 1p <<<"$stats"); clock=$(sed -n 2p <<<"$stats"); date=$(sed -n 3p <<<"$stats"); centre=$(sed -n 4p <<<"$stats")
echo "image2: $image2 | clock: $clock | date: $date | centre: $centre"
[[ "$image2" =~ other=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt 10000 ] || fail "Image2 is not at the top centre ($image2)"
[[ "$clock" =~ light=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt 100 ] || fail "no light clock text left of Image2 ($clock)"
[[ "$date" =~ light=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt 100 ] || fail "no light date text right of Image2 ($date)"
cursor=$("$xshot" --cursor)
[ "$cursor" = "cursor=hidden" ] || fail "the pointer is not hidden ($cursor)"
# The animation moves: two pictures 250 ms apart differ in an animated area; the clock's
# area is the same within one second (tried again if the second turned in between).
for attempt in 1 2 3; do
  a=$("$xshot" "$out/a.png" 0 700 300 300 755 27 153 33); sleep 0.25
  b=$("$xshot" "$out/b.png" 0 700 300 300 755 27 153 33)
  [ "$(sed -n 2p <<<"$a")" = "$(sed -n 2p <<<"$b")" ] && break
done
[ "$(sed -n 1p <<<"$a")" != "$(sed -n 1p <<<"$b")" ] || fail "the animation does not move"
[ "$(sed -n 2p <<<"$a")" = "$(sed -n 2p <<<"$b")" ] || fail "the clock's area changed within a second"
xdotool key a
wait_end "$app" 1
[ "$STATUS" = 0 ] || fail "a key did not end the program with status 0 within a second ($STATUS)"
stop_xvfb

# On a 10th the large picture is centred.
start_xvfb
faketime '2025-03-10 12:00:00' "$scr" & app=$!
sleep 1.5
centre=$("$xshot" "$out/tenth.png" 605 360 711 361)
echo "centre on the 10th: $centre"
[[ "$centre" =~ dark=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -lt 200000 ] || fail "Image1 is not centred on the 10th ($centre)"
kill "$app" 2>/dev/null; wait "$app" 2>/dev/null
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

[ "$failures" -eq 0 ] && echo "e2e: all passed"
exit "$failures"
