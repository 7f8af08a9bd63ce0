#!/usr/bin/env bash
# The installed saver under the real daemons and under a window of a stand-in daemon
# (tools/foreign-window), on private Xvfb servers: what the install puts where, the scene
# in XScreenSaver and in xsecurelock, ending when they end it, a preview-sized window,
# two windows side by side, a resized and a destroyed window (also destroyed right after
# a resize), input left to the daemon and its window's properties left alone, bad window
# ids and an InputOnly window, and
# SIGTERM ending it within 200 ms in both modes: by the signal itself, as the daemons
# expect of a hack (they log any other end as abnormal).
# Usage: saver_e2e.sh BUILD_DIR [--quick]
#   --quick: only the stand-in daemon's cases (for a sanitizer build, where an exit
#            status of 0 also says that nothing leaked: the window that goes away).
set -uo pipefail
build="$(cd "$1" && pwd)"
quick=false
[ "${2:-}" = --quick ] && quick=true
# Time allowed from SIGTERM to the end. A sanitizer build spends longer on its way out
# (the leak check alone takes a good part of that), so there only the status counts.
limit_ms=200
$quick && limit_ms=3000
xshot="$build/tools/xshot"
helper="$build/tools/foreign-window"
out="$build/e2e-saver"
rm -rf "$out"
mkdir -p "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset WAYLAND_DISPLAY SDL_VIDEODRIVER XSCREENSAVER_WINDOW

source "$(dirname "$0")/xvfb.sh"
source "$(dirname "$0")/gif.sh"

count() { [[ "$2" =~ $1=([0-9]+) ]] && echo "${BASH_REMATCH[1]}" || echo 0; }

# check_scene WHAT X Y W H: the scene in that area of the screen, laid out for its size
# (below 800 x 450 as on the screen, at least 800 x 450, with the window's proportions,
# scaled down): the top-centre picture (mostly colour), light clock and date text on
# either side of it, and an animation that moves (a band across it read twice 300 ms
# apart differs).
check_scene() {
  local what=$1 x=$2 y=$3 w=$4 h=$5 s=100 stats screen
  screen=$(xdotool getdisplaygeometry)
  [ "$w" -lt 800 ] || [ "$h" -lt 450 ] && s=$(awk -v w="$w" -v h="$h" -v screen="$screen" 'BEGIN {
    split(screen, size, " "); sw = size[1] < 800 ? 800 : size[1]; sh = size[2] < 450 ? 450 : size[2]
    a = w / sw; b = h / sh; print int(100 * (a < b ? a : b)) }')
  local pw=$((103 * s / 100)) ph=$((159 * s / 100)) lw=$((150 * s / 100)) lt=$((27 * s / 100)) lh=$((33 * s / 100))
  local cx=$((x + w / 2))
  stats=$("$xshot" "$out/$what.png" $((cx - pw / 2)) "$y" "$pw" "$ph" $((cx - pw / 2 - lw)) $((y + lt)) "$lw" "$lh" \
    $((cx + pw / 2)) $((y + lt)) "$lw" "$lh")
  local picture clock date
  picture=$(sed -n 1p <<<"$stats"); clock=$(sed -n 2p <<<"$stats"); date=$(sed -n 3p <<<"$stats")
  echo "$what: picture: $picture | clock: $clock | date: $date"
  [ "$(count other "$picture")" -gt $((pw * ph * 6 / 10)) ] || fail "$what: no picture at the top centre ($picture)"
  # Text on the labels' black: light, or grey where the scale makes its strokes thinner
  # than a pixel.
  text() { if [ "$s" -ge 50 ]; then count light "$1"; else echo $(($(count light "$1") + $(count other "$1"))); fi; }
  [ "$(text "$clock")" -gt $((s / 10 + 5)) ] && [ "$(count dark "$clock")" -gt $((lw * lh / 3)) ] ||
    fail "$what: no clock text left of the picture ($clock)"
  [ "$(text "$date")" -gt $((s / 10 + 5)) ] && [ "$(count dark "$date")" -gt $((lw * lh / 3)) ] ||
    fail "$what: no date text right of the picture ($date)"
  local a b
  a=$("$xshot" "$out/$what-a.png" "$x" $((y + h * 3 / 4)) "$w" 8); sleep 0.3
  b=$("$xshot" "$out/$what-b.png" "$x" $((y + h * 3 / 4)) "$w" 8)
  [ "$a" != "$b" ] || fail "$what: the animation does not move"
}

# Processes running the installed saver, by its path.
ours() { pgrep -f "^$hack" 2>/dev/null; }

# wait_until SECONDS COMMAND...: polls every 50 ms; true once the command succeeds.
wait_until() {
  local limit=$(($1 * 20)); shift
  for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.05; done
  return 1
}
none_of_ours() { [ -z "$(ours)" ]; }
some_of_ours() { [ -n "$(ours)" ]; }

# The installed tree and the daemon's home. XScreenSaver runs no hack as root, so as
# root they are handed to nobody; they live in a scratch folder of their own, since the
# folders above the build may be closed to other users.
scratch=$(mktemp -d /tmp/umbrex-saver.XXXXXX)
chmod 755 "$scratch"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$out/install.log" || fail "cmake --install failed"
hack="$prefix/libexec/xscreensaver/umbrex"

if ! $quick; then
  for f in libexec/xscreensaver/umbrex share/xscreensaver/config/umbrex.xml \
    share/applications/screensavers/umbrex.desktop share/metainfo/org.umbrex.umbrex.metainfo.xml \
    share/icons/hicolor/16x16/apps/umbrex.png share/icons/hicolor/32x32/apps/umbrex.png \
    share/icons/hicolor/48x48/apps/umbrex.png; do
    [ -s "$prefix/$f" ] || fail "install: $f missing"
  done
  [ "$(readlink "$prefix/libexec/xscreensaver/Umbrex.scr")" = umbrex ] || fail "install: Umbrex.scr is not a link to umbrex"
  for size in 16 32 48; do
    ihdr=$(od -An -tu1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/umbrex.png" | tr -s ' ')
    [ "$ihdr" = " 0 0 0 $size 0 0 0 $size" ] || fail "install: the ${size}x${size} icon is $ihdr"
  done
  note=$(readelf -n "$hack")
  for field in '"productName":"UmbrexSS"' '"internalName":"Umbrex"' '"originalFilename":"Umbrex.scr"' '"version":"1.00"'; do
    grep -qF "$field" <<<"$note" || fail "version note: no $field in $(grep -i metadata <<<"$note")"
  done
  grep -qx "Exec=$hack" "$prefix/share/applications/screensavers/umbrex.desktop" || fail "install: the .desktop file does not run $hack"
  desktop-file-validate "$prefix/share/applications/screensavers/umbrex.desktop" | grep -v '^.*: hint:' | grep . && fail ".desktop file not valid"
  appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.umbrex.umbrex.metainfo.xml" >"$out/appstream.log" ||
    fail "metainfo not valid: $(cat "$out/appstream.log")"
  grep -q '<release version="1.00"' "$prefix/share/metainfo/org.umbrex.umbrex.metainfo.xml" || fail "metainfo: no release 1.00"
  xmllint --noout "$prefix/share/xscreensaver/config/umbrex.xml" || fail "umbrex.xml is not well-formed"
  # The settings dialog offers the intervals the saver takes, so that it never writes
  # back a shorter one than the user gave.
  for end in low high; do
    n=$(xmllint --xpath "string(//number[@id='change-every']/@$end)" "$prefix/share/xscreensaver/config/umbrex.xml")
    beyond=$([ $end = low ] && echo $((n - 1)) || echo $((n + 1)))
    "$hack" --change-every "$n" --version >/dev/null 2>&1 || fail "umbrex.xml's $end interval $n is refused by the saver"
    "$hack" --change-every "$beyond" --version >/dev/null 2>&1 && fail "umbrex.xml's $end interval $n stops short of the saver's"
  done
fi

home="$scratch/home"
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

if ! $quick; then
  # XScreenSaver 6 with a home whose settings list only the installed hack.
  start_xvfb -screen 0 1280x720x24
  cat >"$home/.xscreensaver" <<EOF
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
  xs() { HOME="$home" "${as_user[@]}" "$@"; }
  xs xscreensaver --no-splash >"$out/xscreensaver.log" 2>&1 &
  daemon=$!
  wait_until 10 xs xscreensaver-command -time >/dev/null 2>&1 || fail "xscreensaver did not start"
  for how in deactivate key; do
    xs xscreensaver-command -activate >/dev/null 2>&1
    wait_until 10 some_of_ours || fail "xscreensaver did not start the hack"
    sleep 1.5
    [ "$(wc -l < <(ours))" = 1 ] || fail "xscreensaver: $(wc -l < <(ours)) processes of ours, want 1"
    check_scene "xscreensaver-$how" 0 0 1280 720
    start=$(date +%s%N)
    if [ "$how" = key ]; then xdotool key space; else xs xscreensaver-command -deactivate >/dev/null 2>&1; fi
    wait_until 1 none_of_ours || fail "xscreensaver ($how): a process of ours is left a second later ($(ours))"
    echo "xscreensaver -$how: the hack ended after $(( ($(date +%s%N) - start) / 1000000 )) ms"
  done
  xs xscreensaver-command -exit >/dev/null 2>&1
  wait "$daemon" 2>/dev/null
  # Cycling every 3 seconds, the daemon ends the hack with SIGTERM and, verbose, says how
  # it ended: a hack that exits by itself instead of dying by the signal is "abnormal".
  sed -i 's/^cycle:.*/cycle: 0:00:03/' "$home/.xscreensaver"
  xs xscreensaver --no-splash --verbose >"$out/xscreensaver-cycle.log" 2>&1 &
  daemon=$!
  wait_until 10 xs xscreensaver-command -time >/dev/null 2>&1 || fail "xscreensaver did not start again"
  xs xscreensaver-command -activate >/dev/null 2>&1
  wait_until 10 grep -q 'child pid .* exited' "$out/xscreensaver-cycle.log" || fail "xscreensaver: no hack ended by a cycle"
  xs xscreensaver-command -exit >/dev/null 2>&1
  wait "$daemon" 2>/dev/null
  echo "xscreensaver cycling: $(grep -m1 -o 'child pid .* exited.*' "$out/xscreensaver-cycle.log")"
  grep -q 'child pid .*umbrex) exited normally with SIGTERM' "$out/xscreensaver-cycle.log" &&
    ! grep -q 'exited abnormally' "$out/xscreensaver-cycle.log" || fail "xscreensaver: $(grep 'child pid' "$out/xscreensaver-cycle.log")"
  stop_xvfb

  # The hack's settings as the settings dialog writes them into the programs: entry (a
  # path with spaces quoted): the folder's GIFs, one pixel each of red, green and blue,
  # shown fitted at the centre in name order every two seconds. XScreenSaver's settings
  # then save the file, which wraps the long line inside the quoted path: the saver
  # finds the folder all the same.
  gifs="$scratch/my gifs, in a folder whose name is long enough to be wrapped by the settings"
  mkdir -p "$gifs"
  one_pixel_gif "$gifs/1.gif" ff0000
  one_pixel_gif "$gifs/2.gif" 00ff00
  one_pixel_gif "$gifs/3.gif" 0000ff
  chmod -R a+rX "$gifs"
  start_xvfb -screen 0 1280x720x24
  # The cycle of the case above back to half an hour: a cycle restarts the hack at its first GIF.
  sed -i 's/^cycle:.*/cycle: 0:30:00/' "$home/.xscreensaver"
  sed -i "s|^programs:.*|programs: \"Umbrex\" $hack --folder \"$gifs\" --change-every 2 \\\\n|" "$home/.xscreensaver"
  grep -q -- '--folder "' "$home/.xscreensaver" || fail "xscreensaver with GIFs: programs: entry not written: $(grep programs "$home/.xscreensaver")"
  xs xscreensaver --no-splash >"$out/xscreensaver-gifs.log" 2>&1 &
  daemon=$!
  wait_until 10 xs xscreensaver-command -time >/dev/null 2>&1 || fail "xscreensaver with GIFs did not start"
  # A change in the settings window saves the file: one more minute before blanking, by
  # the "+" beside it (the window opens at the screen's top left), clicked again until the
  # window, which a loaded machine lays out late, takes it. Started without xs's subshell,
  # so that $! is the settings program itself.
  HOME="$home" "${as_user[@]}" xscreensaver-settings >"$out/xscreensaver-settings.log" 2>&1 &
  settings=$!
  wait_until 10 xdotool search --name '^xscreensaver-settings$' >/dev/null 2>&1 || fail "xscreensaver-settings did not open"
  # Wrapped: the path is no longer whole on one line, and its end is still there.
  wrapped() { ! grep -qF "$gifs" "$home/.xscreensaver" && grep -q 'by the settings"' "$home/.xscreensaver"; }
  for _ in $(seq 10); do
    sleep 1
    xdotool mousemove 269 504 click 1
    wait_until 1 wrapped && break
  done
  wrapped || fail "xscreensaver-settings did not save a wrapped path: $(grep -A3 '^programs' "$home/.xscreensaver" | cat -A)"
  kill "$settings" 2>/dev/null; wait "$settings" 2>/dev/null
  # The saver its preview ran ends with the preview's window.
  wait_until 5 none_of_ours || fail "xscreensaver-settings: its preview's saver is left after it ended ($(ours))"
  echo "xscreensaver-settings saved: $(grep -A4 '^programs' "$home/.xscreensaver" | cat -A | tr -s ' ' | tr '\n' ' ')"
  # The daemon reads the saved file afresh.
  xs xscreensaver-command -exit >/dev/null 2>&1
  wait "$daemon" 2>/dev/null
  xs xscreensaver --no-splash >"$out/xscreensaver-gifs.log" 2>&1 &
  daemon=$!
  wait_until 10 xs xscreensaver-command -time >/dev/null 2>&1 || fail "xscreensaver with GIFs did not start again"
  xs xscreensaver-command -activate >/dev/null 2>&1
  wait_until 10 some_of_ours || fail "xscreensaver did not start the hack with GIFs"
  seq=$("$xshot" --colors 8 640 360 | awk '$1 == "ff0000" || $1 == "00ff00" || $1 == "0000ff" {
          name = $1 == "ff0000" ? "red" : $1 == "00ff00" ? "green" : "blue"; if (name != last) printf "%s ", name; last = name }')
  echo "xscreensaver with a folder of GIFs: $seq"
  [[ " $seq" == *" red green blue red "* || " $seq" == *" green blue red green "* || " $seq" == *" blue red green blue "* ]] ||
    fail "xscreensaver with a folder of GIFs: not the folder's GIFs in order ($seq)"
  xs xscreensaver-command -deactivate >/dev/null 2>&1
  wait_until 2 none_of_ours || fail "xscreensaver with GIFs: a process of ours is left ($(ours))"
  xs xscreensaver-command -exit >/dev/null 2>&1
  wait "$daemon" 2>/dev/null
  stop_xvfb

  # xsecurelock with the installed saver. It runs without a login: only unlocking asks
  # PAM, and SIGTERM ends it (and it ends its savers) without one.
  start_xvfb -screen 0 1280x720x24
  XSECURELOCK_SAVER="$hack" xsecurelock >"$out/xsecurelock.log" 2>&1 &
  locker=$!
  wait_until 10 some_of_ours || fail "xsecurelock did not start the saver"
  sleep 1.5
  check_scene xsecurelock 0 0 1280 720
  kill -TERM "$locker"
  start=$(date +%s%N)
  wait_until 1 none_of_ours || fail "xsecurelock: a process of ours is left a second after it ended ($(ours))"
  echo "xsecurelock ended: the saver ended after $(( ($(date +%s%N) - start) / 1000000 )) ms"
  wait "$locker" 2>/dev/null
  stop_xvfb
fi

if ! $quick; then
  # A daemon's window at 30 bits, a depth SDL has no pixel format for: the scene goes
  # through a renderer on the adopted window.
  start_xvfb -screen 0 1024x768x30
  "$helper" 640x400+0+0 -- "$hack" >"$out/depth30.log" 2>&1 &
  deep=$!
  wait_until 5 grep -q 'pid=' "$out/depth30.log"
  sleep 2
  check_scene depth-30 0 0 640 400
  kill -USR2 "$deep"
  wait "$deep"
  grep -q 'ended .*status=SIGTERM .*window=present' "$out/depth30.log" || fail "30 bits: $(cat "$out/depth30.log")"
  stop_xvfb
fi

# The stand-in daemon: a preview-sized window and a larger one side by side, one
# process each. Input over them is the daemon's; a resize lays the scene out again;
# SIGTERM ends both in time, by the signal, and leaves their windows in place.
start_xvfb -screen 0 1280x720x24
"$helper" 320x240+20+20 640x360+400+100 -- "$hack" >"$out/pair.log" 2>&1 &
pair=$!
wait_until 5 grep -q 'pid=.*' "$out/pair.log"
sleep 2
check_scene preview 20 20 320 240
check_scene beside-it 400 100 640 360
xdotool mousemove 100 100 click 1 mousemove 600 300 click 1 key a key Escape
sleep 0.5
[ "$(wc -l < <(ours))" = 2 ] || fail "saver mode: input over the windows ended a saver ($(ours | wc -l) left of 2)"
window=$(sed -n 's/window=\(0x[0-9a-f]*\) .*/\1/p' "$out/pair.log" | sed -n 2p)
xdotool windowsize "$window" 960 540
sleep 0.7
check_scene resized 400 100 960 540
kill -USR2 "$pair"
wait "$pair"
echo "$(grep ended "$out/pair.log" | tr '\n' ' ')"
[ "$(grep -c 'ended .*status=SIGTERM .*window=present' "$out/pair.log")" = 2 ] || fail "SIGTERM in saver mode: $(cat "$out/pair.log")"
while read -r ms; do
  [ "$ms" -le "$limit_ms" ] || fail "SIGTERM in saver mode: ended after $ms ms"
done < <(sed -n 's/.*term_ms=\([0-9]*\).*/\1/p' "$out/pair.log")

# The daemon takes its window away, at rest or right after resizing it once or five
# times (SDL then meets errors about other resources as it follows the resize): the
# saver ends by itself, with status 0 and nothing on stderr.
for resizes in 0 1 5; do
  "$helper" --decimal --resizes "$resizes" 400x300+0+0 -- "$hack" >"$out/gone.log" 2>&1 &
  gone=$!
  wait_until 5 grep -q 'pid=' "$out/gone.log"
  sleep 1.5
  kill -USR1 "$gone"
  wait_until 2 grep -q ended "$out/gone.log"
  grep -q 'ended .*status=0 .*window=gone' "$out/gone.log" && [ "$(grep -vc -e '^window=' -e '^ended ' "$out/gone.log")" = 0 ] ||
    fail "a window destroyed after $resizes resizes: $(cat "$out/gone.log")"
  kill "$gone" 2>/dev/null; wait "$gone" 2>/dev/null
done

# A window nothing can be drawn into (InputOnly): one line of ours, and status 1.
"$helper" --input-only 400x300+0+0 -- "$hack" >"$out/input-only.log" 2>&1 &
inputonly=$!
wait_until 5 grep -q ended "$out/input-only.log"
grep -q 'ended .*status=1 ' "$out/input-only.log" && [ "$(grep -c 'input-only: nothing can be drawn' "$out/input-only.log")" = 1 ] &&
  [ "$(grep -vc -e '^window=' -e '^ended ' "$out/input-only.log")" = 1 ] || fail "an InputOnly window: $(cat "$out/input-only.log")"
kill -USR2 "$inputonly" 2>/dev/null; wait "$inputonly" 2>/dev/null

# The daemon's window is never touched: its properties after a run ended by SIGTERM are
# the ones it had before the run (read by a wrapper around the saver, in the window's life).
"$helper" 400x300+0+0 -- sh -c 'xprop -id "$XSCREENSAVER_WINDOW" >"$1.before"; "$2"; xprop -id "$XSCREENSAVER_WINDOW" >"$1.after"' \
  sh "$out/props" "$hack" >"$out/props.log" 2>&1 &
h=$!
wait_until 5 grep -q 'pid=' "$out/props.log"
sleep 1.5
kill -TERM $(ours)
wait "$h"
[ -f "$out/props.after" ] && cmp -s "$out/props.before" "$out/props.after" ||
  fail "the daemon's window changed: $(diff "$out/props.before" "$out/props.after" 2>&1 | head -n5)"

# SIGHUP and SIGINT end it too, by the signal.
for sig in HUP INT; do
  "$helper" 400x300+0+0 -- "$hack" >"$out/$sig.log" 2>&1 &
  h=$!
  wait_until 5 grep -q 'pid=' "$out/$sig.log"
  sleep 1
  kill -"$sig" "$(sed -n 's/.*pid=\([0-9]*\).*/\1/p' "$out/$sig.log" | head -n1)"
  wait "$h"
  grep -q "ended .*status=SIG$sig " "$out/$sig.log" || fail "SIG$sig in saver mode: $(cat "$out/$sig.log")"
done

# A window id that is not one, or names no window: a message and status 1.
for value in garbage 0x7fff0001; do
  XSCREENSAVER_WINDOW=$value timeout 5 "$hack" 2>"$out/bad-id.err"
  status=$?
  [ "$status" = 1 ] && [ -s "$out/bad-id.err" ] || fail "XSCREENSAVER_WINDOW=$value: status $status, $(cat "$out/bad-id.err")"
done

# Own-window mode: SIGTERM ends it in time, by the signal (128 + 15 to the shell).
"$hack" &
app=$!
sleep 2
start=$(date +%s%N)
kill -TERM "$app"
wait "$app"
status=$?
ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "own window: SIGTERM ended it with status $status after $ms ms"
[ "$status" = 143 ] && [ "$ms" -le "$limit_ms" ] || fail "own window: SIGTERM gave status $status after $ms ms"
stop_xvfb

[ "$failures" -eq 0 ] && echo "e2e saver: all passed"
exit "$failures"
