#!/usr/bin/env bash
# Umbrex.scr in a Wayland session under headless sway, run by an unprivileged user: the
# scene on every output at its size (sharp at scale 2), started by the idle daemon, how
# it ends, outputs that come and go, the user's GIFs, the compositor going away, and what
# it says where it cannot show itself.
# Usage: wayland_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
scr="$build/Umbrex.scr"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset DISPLAY SDL_VIDEODRIVER

source "$(dirname "$0")/sway.sh"
source "$(dirname "$0")/gif.sh"
trap stop_sway EXIT

# Waits up to $2 seconds for process $1 to end; sets STATUS to its exit status or "running".
wait_end() {
  local pid=$1 limit=$2 waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 20)) ]; do sleep 0.05; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; kill "$pid"; wait "$pid" 2>/dev/null; else wait "$pid"; STATUS=$?; fi
}

# shot OUTPUT NAME: what the output shows, as a PPM in the compositor's folder.
shot() { as_sway_user grim -t ppm -o "$1" "$SWAY_DIR/$2.ppm"; }

# area NAME X Y W H: "light=N dark=N other=N sum=HASH" of an area of a shot: pixels whose
# channels are all above 160, all below 16, the rest, and a digest of the area's pixels.
area() {
  python3 - "$SWAY_DIR/$1.ppm" "${@:2}" <<'PY'
import hashlib, sys
data = open(sys.argv[1], 'rb').read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
at += 1
width = int(fields[1])
x, y, w, h = map(int, sys.argv[2:6])
light = dark = other = 0
digest = hashlib.sha1()
for row in range(y, y + h):
    line = data[at + (row * width + x) * 3: at + (row * width + x + w) * 3]
    digest.update(line)
    for i in range(0, len(line), 3):
        p = line[i:i + 3]
        if min(p) > 160: light += 1
        elif max(p) < 16: dark += 1
        else: other += 1
print(f"light={light} dark={dark} other={other} sum={digest.hexdigest()[:12]}")
PY
}
count() { [[ "$2" =~ $1=([0-9]+) ]] && echo "${BASH_REMATCH[1]}" || echo 0; }

# Image2 (103 x 159 pixels) at the top centre of an output $2 pixels wide: mostly colour.
image2() {
  local stats; stats=$(area "$1" $(($2 / 2 - 51)) 0 103 159)
  [ "$(count other "$stats")" -gt 10000 ] || fail "$1: Image2 is not at the top centre ($stats)"
  echo "$stats"
}

# Starts the saver as the compositor's user; APP is its process, ERR its stderr.
start_saver() {
  ERR="$SWAY_DIR/err"
  "${SWAY_AS[@]}" "$scr" "$@" 2>"$ERR" & APP=$!
  sleep 1.5
}

# A key. Each run of wtype brings a new virtual keyboard, and a key already down when the
# keyboard reaches the saver is no press (as on X11): the press waits until it is there.
key() { as_sway_user wtype -s 1000 a; }

start_sway 1280x720 1280x720@2 || exit 1

# Started by the idle daemon after its timeout: both outputs covered, each at its own
# size, the scale-2 one pixel for pixel (its Image2 the same pixels as the other's); a key
# ends it.
"${SWAY_AS[@]}" swayidle -w timeout 1 "$scr" >/dev/null 2>&1 & idle=$!
for _ in $(seq 60); do pgrep -u "$SWAY_USER" -f "^$scr" >/dev/null && break; sleep 0.1; done
# Once is enough: the daemon, told to end now, does so once the saver has ended (it
# waits for its command), before the next idle second could start it again.
kill "$idle"
sleep 1.5
shot HEADLESS-1 one; shot HEADLESS-2 two
a=$(image2 one 1280); b=$(image2 two 1280)
echo "Image2 at scale 1: $a | at scale 2: $b"
[ "${a#*sum=}" = "${b#*sum=}" ] || fail "Image2 at scale 2 is not the same pixels as at scale 1"
key
for _ in $(seq 20); do pgrep -u "$SWAY_USER" -f "^$scr" >/dev/null || break; sleep 0.1; done
pgrep -u "$SWAY_USER" -f "^$scr" >/dev/null && fail "a key did not end the saver swayidle started"
wait "$idle" 2>/dev/null

# An output created while it runs is covered within a second, and a key ends it with
# status 0; an output switched off goes quietly (the scene there waits for frames that
# do not come), and SIGTERM ends it by the signal.
start_saver
as_sway_user swaymsg create_output >/dev/null
sleep 1
shot HEADLESS-3 three
echo "new output: $(image2 three 1920)"
key
wait_end "$APP" 2
[ "$STATUS" = 0 ] || fail "a key with an output added: status $STATUS, want 0 ($(cat "$ERR"))"
start_saver
as_sway_user swaymsg output HEADLESS-2 disable >/dev/null
sleep 0.5
kill -TERM "$APP"
wait_end "$APP" 2
[ "$STATUS" = 143 ] || fail "SIGTERM after an output went: status $STATUS, want 143 (the signal) ($(cat "$ERR"))"

stop_sway

# The user's GIFs on every output: a red one fills the screen below the clock.
start_sway 1280x720 800x600@2 || exit 1
mkdir "$SWAY_DIR/gifs"
one_pixel_gif "$SWAY_DIR/gifs/red.gif" ff0000
chown -R "$SWAY_USER" "$SWAY_DIR/gifs"
start_saver --folder "$SWAY_DIR/gifs" --stretch
shot HEADLESS-1 gif1; shot HEADLESS-2 gif2
for what in "gif1 0 600" "gif2 0 500"; do
  set -- $what
  px=$(area "$1" 20 "$3" 4 4)
  [[ "$px" == *"other=16"* ]] || fail "$1: the user's GIF is not shown ($px)"
done

# The compositor gone: it ends within 5 s, with status 1 and one line.
kill "$SWAY"
wait_end "$APP" 5
echo "compositor gone: status $STATUS: $(cat "$ERR")"
[ "$STATUS" = 1 ] || fail "compositor gone: status $STATUS, want 1 within 5 s"
[ "$(wc -l <"$ERR")" = 1 ] || fail "compositor gone: want one line on stderr, have: $(cat "$ERR")"
stop_sway

# A backend asked for that cannot start says why in one line and ends with status 1:
# X11 where there is no X server (and no window of SDL's own Wayland driver, whose key
# handling a virtual keyboard's keymap crashes), Wayland where there is no compositor.
start_sway 1280x720 || exit 1
for backend in x11 wayland; do
  if [ "$backend" = wayland ]; then "${SWAY_AS[@]}" env WAYLAND_DISPLAY=wayland-9 "$scr" --display-backend wayland 2>"$SWAY_DIR/err" & APP=$!
  else "${SWAY_AS[@]}" "$scr" --display-backend x11 2>"$SWAY_DIR/err" & APP=$!; fi
  sleep 1
  key 2>/dev/null
  wait_end "$APP" 5
  echo "forced $backend: status $STATUS: $(head -c 200 "$SWAY_DIR/err")"
  [ "$STATUS" = 1 ] || fail "forced $backend: status $STATUS, want 1 within 5 s"
  [ "$(wc -l <"$SWAY_DIR/err")" = 1 ] || fail "forced $backend: want one line on stderr, have: $(cat "$SWAY_DIR/err")"
done
stop_sway

[ "$failures" -eq 0 ] && echo "wayland e2e: all passed" || echo "wayland e2e: $failures failure(s)"
[ "$failures" -eq 0 ]
