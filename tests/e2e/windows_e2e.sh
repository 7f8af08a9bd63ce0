#!/usr/bin/env bash
# Umbrex.scr of the Windows build under Wine and Xvfb, as the system starts it: /s shows the
# scene, hides the pointer and ends with status 0 on a key or the sixth pointer movement, a
# second /s leaves the first alone, /p draws in a window of another program at its size and
# ends when that window goes, /c writes the settings that /s then plays, a GIF by address
# plays online and then offline from its kept copy, two monitors get the scene on the
# primary and black on the other, and an unknown argument is refused with a message. Screenshots are read with xshot of a Linux build.
# Usage: windows_e2e.sh BUILD_DIR XSHOT
set -uo pipefail
build="$(cd "$1" && pwd)"
xshot=${2:-}
here="$(cd "$(dirname "$0")" && pwd)"
wine_run="$here/../../scripts/wine-run"
scr="$build/Umbrex.scr"
helper="$build/tests/win_helper.exe"
out="$build/e2e"
mkdir -p "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -x "$xshot" ] || { echo "FAIL: no xshot to read the screen with (configure with -DUMBREX_XSHOT=LINUX_BUILD/tools/xshot)"; exit 1; }
source "$here/xvfb.sh"
source "$here/gif.sh"
scratch=$(mktemp -d /tmp/umbrex-win.XXXXXX)
trap 'stop_xvfb; rm -rf "$scratch"' EXIT
# A prefix of the build's own, with an empty user profile for the settings: the tests'
# shared prefix (scripts/wine-run) is copied so that its setup is not paid again.
"$wine_run" "$helper" >/dev/null 2>&1  # sets the build's prefix up if it is not yet
export WINEPREFIX="$scratch/prefix"
cp -a "$build/wine" "$WINEPREFIX"
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Umbrex

wait_end() {  # PID SECONDS: STATUS is the exit status, or "running" (and it is ended)
  local pid=$1 limit=$2 waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 20)) ]; do sleep 0.05; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; kill -9 "$pid"; wait "$pid" 2>/dev/null; else wait "$pid"; STATUS=$?; fi
}
count() { [[ "$2" =~ $1=([0-9]+) ]] && echo "${BASH_REMATCH[1]}" || echo 0; }
# Wine takes seconds to start a program: waits up to 30 s for the scene's small picture.
wait_scene() {
  local stats
  for _ in $(seq 150); do
    stats=$("$xshot" "$out/$1.png" 908 0 103 159)
    [ "$(count other "$stats")" -gt 10000 ] && return 0
    sleep 0.2
  done
  fail "$1: no scene within 30 s ($stats)"
  return 1
}
# shows_colour RRGGBB: whether the screen's centre comes to show that colour within about
# 30 s (each look samples it for 0.2 s).
shows_colour() {
  for _ in $(seq 150); do
    "$xshot" --colors 0.2 960 700 | awk -v c="$1" '$1 == c { found = 1 } END { exit !found }' && return 0
  done
  return 1
}
wine_path() { local p=${1//\//\\}; echo "Z:$p"; }
stop_wine() { "$(dirname "$(readlink -f "${UMBREX_WINE:-/usr/lib/wine/wine64}")")/wineserver64" -k 2>/dev/null || true; }

# /s: the scene where the Linux saver puts it at 1920x1080 (Image2 at the top centre, the
# time to its left and the date to its right in light text), 10 frames a second, the
# clock changing each second, the pointer hidden; a key ends it with status 0.
start_xvfb
"$wine_run" "$scr" /s 2>"$out/s.err" & app=$!
if wait_scene s; then
  sleep 1
  stats=$("$xshot" "$out/scene-win.png" 908 0 103 159 755 27 153 33 1011 27 153 33)
  image2=$(sed -n 1p <<<"$stats"); clock=$(sed -n 2p <<<"$stats"); date=$(sed -n 3p <<<"$stats")
  echo "image2: $image2 | clock: $clock | date: $date"
  [ "$(count light "$clock")" -gt 100 ] || fail "no light clock text left of Image2 ($clock)"
  [ "$(count light "$date")" -gt 100 ] || fail "no light date text right of Image2 ($date)"
  a=$("$xshot" "$out/clock-a.png" 755 27 153 33); sleep 1.1
  b=$("$xshot" "$out/clock-b.png" 755 27 153 33)
  [ "$a" != "$b" ] || fail "the clock did not change in 1.1 s ($a)"
  # A band across the animation changes with every frame: 10 a second, as on Linux.
  frames=$(count changes "$("$xshot" --watch 10 0 700 1920 8)")
  echo "frames in 10 s: $frames"
  [ "$frames" -ge 97 ] && [ "$frames" -le 103 ] || fail "not 10 frames a second over 10 s ($frames frames)"
  cursor=$("$xshot" --cursor)
  [ "$cursor" = "cursor=hidden" ] || fail "the pointer is not hidden ($cursor)"
  # A second /s while this one runs ends at once, and this one goes on.
  "$wine_run" "$scr" /s & second=$!
  wait_end "$second" 20
  [ "$STATUS" = 0 ] || fail "a second /s did not end by itself with status 0 ($STATUS)"
  kill -0 "$app" 2>/dev/null || fail "a second /s ended the first"
fi
xdotool key a
wait_end "$app" 5
[ "$STATUS" = 0 ] || fail "a key did not end /s with status 0 within 5 s ($STATUS)"
[ ! -s "$out/s.err" ] || fail "/s said something: $(cat "$out/s.err")"
stop_wine
stop_xvfb

# Five pointer movements keep it running, the sixth ends it.
start_xvfb
"$wine_run" "$scr" /s & app=$!
if wait_scene moves; then
  for i in 1 2 3 4 5; do xdotool mousemove $((100 + 40 * i)) $((300 + 10 * i)); sleep 0.3; done
  sleep 0.5
  kill -0 "$app" 2>/dev/null || fail "five movements ended /s"
  xdotool mousemove 700 700
fi
wait_end "$app" 5
[ "$STATUS" = 0 ] || fail "the sixth movement did not end /s with status 0 ($STATUS)"
stop_wine
stop_xvfb

# /p WINDOW: the saver's window is a child of the host's at the host's size, and the saver
# ends with status 0 once the host's window is gone. (Wine gives a child window of another
# process no pixels of its own, so the picture is checked in a window of the helper's own.)
start_xvfb
preview=$("$wine_run" "$helper" preview "$(wine_path "$scr")" 320 240 2>&1 | tr -d '\r'); rc=$?
echo "preview: ${preview//$'\n'/ }"
[ "$rc" = 0 ] || fail "/p: not a child at the host's size that ended with its host: ${preview//$'\n'/ }"
picture=$("$wine_run" "$helper" preview-picture 320 240 2>&1 | tr -d '\r'); rc=$?
echo "preview in-process: $picture"
[ "$rc" = 0 ] || fail "/p: the child does not show the whole scene scaled down: $picture"
stop_wine
stop_xvfb

# /c: the dialog filled in as a user would writes the configuration file in the user's
# roaming profile, and /s then plays the chosen GIF (a folder with a non-ASCII name).
gifs="$scratch/Zoë's GIFs"
mkdir -p "$gifs"
one_pixel_gif "$gifs/rouge.gif" ff0000
start_xvfb
settings=$("$wine_run" "$helper" settings "$(wine_path "$scr")" "$(wine_path "$gifs/rouge.gif")" 30 stretch no-shuffle 2>&1 | tr -d '\r'); rc=$?
echo "settings: ${settings//$'\n'/ }"
[ "$rc" = 0 ] || fail "/c: the dialog did not take the settings and end with 0: ${settings//$'\n'/ }"
conf=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Umbrex/umbrex.conf 2>/dev/null | head -n1)
if [ -z "$conf" ]; then
  fail "/c wrote no %APPDATA%\\Umbrex\\umbrex.conf"
else
  echo "umbrex.conf: $(tr -d '\r' <"$conf" | tr '\n' '|')"
  grep -q 'rouge.gif' "$conf" || fail "umbrex.conf does not name the GIF: $(cat "$conf")"
  grep -q 'stretch' "$conf" || fail "umbrex.conf does not say stretch: $(cat "$conf")"
fi
"$wine_run" "$scr" /s 2>"$out/chosen.err" & app=$!
shows_colour ff0000 || fail "/s does not play the GIF chosen in the dialog: $(cat "$out/chosen.err")"
xdotool key a
wait_end "$app" 5
[ "$STATUS" = 0 ] || fail "a key did not end /s with the chosen GIF ($STATUS)"
stop_wine
stop_xvfb

# Started as the system starts it, with no standard error, /s writes what it has to say to
# %LOCALAPPDATA%\Umbrex\umbrex.log and goes on: a message box would stop the scene.
if [ -n "$conf" ]; then
  printf 'no such setting\r\n' >>"$conf"
  start_xvfb
  "$wine_run" "$scr" /s 2>&- & app=$!
  wait_scene log
  log=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Umbrex/umbrex.log 2>/dev/null | head -n1)
  [ -n "$log" ] && grep -q 'umbrex.conf:5: not a setting' "$log" ||
    fail "/s without stderr did not log the bad line: $(cat "$log" 2>/dev/null)"
  xdotool key a
  wait_end "$app" 5
  [ "$STATUS" = 0 ] || fail "a key did not end /s without stderr ($STATUS)"
  stop_wine
  stop_xvfb
fi

# A GIF by address typed into the dialog, fetched by WinHTTP from a loopback server: it
# shows; with the server gone, the copy kept under %LOCALAPPDATA%\Umbrex\cache shows.
serve="$(dirname "$xshot")/http-serve"
if [ -z "$conf" ]; then
  :
elif [ ! -x "$serve" ]; then
  fail "no http-serve beside $xshot to serve a GIF from"
else
  www="$scratch/www"
  mkdir -p "$www"
  one_pixel_gif "$www/vert.gif" 00ff00
  "$serve" "$www" >"$out/serve.log" 2>&1 & server=$!
  for _ in $(seq 100); do grep -q port= "$out/serve.log" && break; sleep 0.05; done
  port=$(sed -n 's/port=//p' "$out/serve.log")
  # Typed into the dialog's GIF field, as a user would, over a file edited by hand: the
  # dialog shows its bad line, and keeps its comment, its unknown key and its second GIF.
  printf '# mine\r\nchange-every = soon\r\ncolour = red\r\ngif = "C:\\first.gif"\r\ngif = "C:\\second.gif"\r\n' >"$conf"
  start_xvfb
  settings=$("$wine_run" "$helper" settings "$(wine_path "$scr")" "http://127.0.0.1:$port/vert.gif" 30 fit no-shuffle 2>&1 | tr -d '\r')
  stop_wine
  stop_xvfb
  echo "settings over a hand-edited file: ${settings//$'\n'/ } | umbrex.conf: $(tr -d '\r' <"$conf" | tr '\n' '|')"
  grep -q "gif = \"http://127.0.0.1:$port/vert.gif\"" "$conf" || fail "the dialog did not write the address: $settings $(cat "$conf")"
  grep -q "problems=.*Line 2: change-every" <<<"$settings" || fail "the dialog did not show the bad line: $settings"
  for kept in '# mine' 'colour = red' 'second.gif' 'change-every = 30'; do
    grep -qF "$kept" "$conf" || fail "the dialog did not keep \"$kept\": $(cat "$conf")"
  done
  grep -q 'first.gif\|soon' "$conf" && fail "the dialog kept a line it replaced: $(cat "$conf")"
  play_address() {  # LABEL: whether /s comes to show the green GIF, then a key ends it
    start_xvfb
    "$wine_run" "$scr" /s 2>"$out/$1.err" & app=$!
    green=no
    shows_colour 00ff00 && green=yes
    xdotool key a
    wait_end "$app" 5
    [ "$STATUS" = 0 ] || fail "$1: a key did not end /s ($STATUS)"
    stop_wine
    stop_xvfb
  }
  play_address address-online
  [ "$green" = yes ] || fail "/s does not play a GIF by address: $(cat "$out/address-online.err")"
  kill -TERM "$server"
  wait "$server" 2>/dev/null
  kept=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Umbrex/cache/*.body 2>/dev/null | wc -l)
  [ "$kept" = 1 ] || fail "no copy of the GIF kept in %LOCALAPPDATA%\\Umbrex\\cache ($kept)"
  play_address address-offline
  [ "$green" = yes ] || fail "/s offline does not play the kept copy: $(cat "$out/address-offline.err")"
fi

# Two monitors side by side (Xorg's dummy driver with two RandR outputs: Xvfb has one, and
# Wine takes its monitors from RandR): /s lays the scene out on the primary monitor, covers
# the other with a black window, and a click on that one ends it with status 0.
xorg_conf="$scratch/xorg.conf"
cat >"$xorg_conf" <<'CONF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Modeline "1280x720" 74.25 1280 1390 1430 1650 720 725 730 750
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2304 768
    Modes "1280x720"
  EndSubSection
EndSection
CONF
xorg_display=""
for n in $(seq 90 99); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xorg ":$n" -config "$xorg_conf" -configdir "$scratch/no-xorg.conf.d" -logfile "$out/xorg.log" \
    -nolisten tcp -noreset -novtswitch -sharevts >/dev/null 2>&1 & xorg=$!
  for _ in $(seq 100); do DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1 && break; kill -0 "$xorg" 2>/dev/null || break; sleep 0.05; done
  if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then xorg_display=":$n"; break; fi
  kill "$xorg" 2>/dev/null; wait "$xorg" 2>/dev/null
done
if [ -z "$xorg_display" ]; then
  fail "two monitors: Xorg with the dummy driver did not start: $(tail -n 5 "$out/xorg.log" 2>/dev/null)"
else
  (
    export DISPLAY=$xorg_display
    xrandr --addmode DUMMY1 1024x768 && xrandr --output DUMMY1 --mode 1024x768 --right-of DUMMY0 &&
      xrandr  # a full probe: Wine reads the server's current configuration without one
  ) >"$out/xrandr.log" 2>&1 || fail "two monitors: xrandr could not add the second: $(cat "$out/xrandr.log")"
  [ -n "$conf" ] && printf '' >"$conf"  # the scene's own animation
  DISPLAY=$xorg_display "$wine_run" "$scr" /s 2>"$out/monitors.err" & app=$!
  windows=""
  for _ in $(seq 150); do
    windows=$(for id in $(DISPLAY=$xorg_display xdotool search --classname umbrex.scr 2>/dev/null); do
      DISPLAY=$xorg_display xdotool getwindowgeometry "$id" | tr '\n' ' '; echo; done | grep -E 'Geometry: (1280x720|1024x768)' | sort)
    [ "$(grep -c . <<<"$windows")" = 2 ] && break
    sleep 0.2
  done
  echo "monitors: ${windows//$'\n'/ | }"
  grep -q 'Position: 0,0 .*Geometry: 1280x720' <<<"$windows" || fail "two monitors: no scene window over the primary monitor: $windows"
  grep -q 'Position: 1280,0 .*Geometry: 1024x768' <<<"$windows" || fail "two monitors: the second monitor is not covered: $windows ($(DISPLAY=$xorg_display xrandr --listmonitors | tr '\n' ' '))"
  sleep 1
  scene=$(DISPLAY=$xorg_display "$xshot" "$out/monitors.png" 588 0 103 159 1280 0 1024 768)
  [ "$(count other "$(sed -n 1p <<<"$scene")")" -gt 10000 ] || fail "two monitors: no scene at the primary's top centre: $scene"
  [ "$(count other "$(sed -n 2p <<<"$scene")")" = 0 ] && [ "$(count light "$(sed -n 2p <<<"$scene")")" = 0 ] ||
    fail "two monitors: the second monitor is not black: $(sed -n 2p <<<"$scene")"
  DISPLAY=$xorg_display xdotool mousemove 1800 400 click 1
  wait_end "$app" 5
  [ "$STATUS" = 0 ] || fail "two monitors: a click on the second monitor did not end /s with 0 ($STATUS)"
  stop_wine
  kill "$xorg" 2>/dev/null
  wait "$xorg" 2>/dev/null
fi

# Help and the version: printed on standard output, status 0.
for arg in --help '/?' --version; do
  "$wine_run" "$scr" "$arg" >"$out/print.out" 2>"$out/print.err"; rc=$?
  [ "$rc" = 0 ] || fail "$arg ended with status $rc: $(cat "$out/print.err")"
  want=$([ "$arg" = --version ] && echo "Umbrex.scr [0-9]" || echo "Usage: Umbrex.scr")
  grep -q "^$want" "$out/print.out" || fail "$arg printed: $(head -c 300 "$out/print.out")"
done
# An unknown argument: a message naming it on stderr and a non-zero status.
"$wine_run" "$scr" /x >"$out/unknown.out" 2>&1; rc=$?
[ "$rc" != 0 ] || fail "an unknown argument ended with status 0"
grep -q '"/x"' "$out/unknown.out" || fail "an unknown argument is not named: $(cat "$out/unknown.out")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all Windows end-to-end cases passed"
