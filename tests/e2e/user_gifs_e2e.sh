#!/usr/bin/env bash
# Umbrex.scr with the user's own GIFs, under Xvfb at 1280x720: a folder of three GIFs of
# distinct colours with a damaged file and a text file named like a GIF between them,
# chosen by options and then by the configuration file alone; a GIF downloaded from a
# loopback server, then its kept copy with the server gone (a large one, being saved when
# SIGTERM comes, leaves nothing in the cache); a standard error whose reader has gone; a
# GIF and the configuration file swapped for a FIFO as they are opened; --help, --version
# and bad options, which open nothing.
# Usage: user_gifs_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
scr="$build/Umbrex.scr"
xshot="$build/tools/xshot"
serve="$build/tools/http-serve"
out="$build/e2e-user-gifs"
rm -rf "$out"
mkdir -p "$out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset WAYLAND_DISPLAY SDL_VIDEODRIVER XSCREENSAVER_WINDOW XDG_CONFIG_HOME

source "$(dirname "$0")/xvfb.sh"
source "$(dirname "$0")/gif.sh"
scratch=$(mktemp -d /tmp/umbrex-gifs.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

gifs="$scratch/my gifs"
mkdir -p "$gifs"
one_pixel_gif "$gifs/a-red.gif" ff0000
# A header and colour table, then an image cut off in its descriptor: no frame.
printf 'GIF89a\x10\x00\x09\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00\x2c\x00\x00' >"$gifs/b-broken.gif"
one_pixel_gif "$gifs/c-green.gif" 00ff00
echo "not a picture" >"$gifs/d-notes.gif"
one_pixel_gif "$gifs/e-blue.gif" 0000ff

# wait_end PID SECONDS: sets STATUS to the exit status, or "running" (and ends it).
wait_end() {
  local pid=$1 limit=$2 waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((limit * 20)) ]; do sleep 0.05; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then STATUS=running; kill -9 "$pid"; wait "$pid" 2>/dev/null; else wait "$pid"; STATUS=$?; fi
}

# colours SECONDS WHAT: the GIFs' colours at the centre of the screen over that time, in
# the order they came and each run once, in SEQ ("red green blue ..."); in RUNS_MS how
# long each run lasted that began and ended within it.
colours() {
  "$xshot" --colors "$1" 640 360 >"$out/$2.colours"
  SEQ=$(awk '$1 == "ff0000" || $1 == "00ff00" || $1 == "0000ff" {
               name = $1 == "ff0000" ? "red" : $1 == "00ff00" ? "green" : "blue"
               if (name != last) { seq = seq " " name; last = name }
             } END { print substr(seq, 2) }' "$out/$2.colours")
  RUNS_MS=$(awk 'NR > 1 { if (seen) runs = runs " " ($2 - since); seen = 1; since = $2 }
                 END { print substr(runs, 2) }' "$out/$2.colours" | cut -d' ' -f2-)
}

# check_folder WHAT ERRFILE: red, green and blue in name order and round again, each for
# about two seconds, the two bad files named once each on stderr.
check_folder() {
  local what=$1 err=$2
  colours 15 "$what"
  echo "$what: $SEQ (runs: $RUNS_MS ms)"
  [[ " $SEQ " == *" red green blue red green blue "* ]] || fail "$what: not red, green, blue and again: $SEQ"
  for ms in $RUNS_MS; do
    [ "$ms" -ge 1700 ] && [ "$ms" -le 2400 ] || fail "$what: a GIF stayed $ms ms, want about 2000 ($RUNS_MS)"
  done
  [ "$(grep -c 'b-broken.gif: damaged GIF' "$err")" = 1 ] || fail "$what: the damaged file is not named once: $(cat "$err")"
  [ "$(grep -c 'd-notes.gif: not a GIF' "$err")" = 1 ] || fail "$what: the text file is not named once: $(cat "$err")"
  [ "$(wc -l <"$err")" -le 3 ] || fail "$what: more on stderr than expected: $(cat "$err")"
}

# By options.
start_xvfb -screen 0 1280x720x24
"$scr" --folder "$gifs" --change-every 2 2>"$out/folder.err" &
app=$!
sleep 0.5
check_folder options "$out/folder.err"
kill -TERM "$app"
wait_end "$app" 2
[ "$STATUS" = 143 ] || fail "options: SIGTERM gave status $STATUS, not death by it (143)"
stop_xvfb

# By the configuration file alone, with one bad line in it, reported with its number.
mkdir -p "$scratch/config/umbrex"
cat >"$scratch/config/umbrex/umbrex.conf" <<EOF
# The GIFs of the end-to-end test
folder = $gifs
colour = red
change-every = 2
EOF
start_xvfb -screen 0 1280x720x24
XDG_CONFIG_HOME="$scratch/config" "$scr" 2>"$out/config.err" &
app=$!
sleep 0.5
grep -q "umbrex.conf:3: unknown setting \"colour\"" "$out/config.err" || fail "config: line 3 not reported: $(cat "$out/config.err")"
check_folder config "$out/config.err"
kill -TERM "$app"
wait_end "$app" 2
[ "$STATUS" = 143 ] || fail "config: SIGTERM gave status $STATUS, not death by it (143)"
stop_xvfb

# An address on a loopback server: the scene until it has arrived, then the GIF; with
# the server gone, the copy kept of it; without a kept copy, the scene and a message.
www="$scratch/www"
mkdir -p "$www"
one_pixel_gif "$www/blue.gif" 0000ff
"$serve" "$www" >"$out/serve.log" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q port= "$out/serve.log" && break; sleep 0.05; done
port=$(sed -n 's/port=//p' "$out/serve.log")
address="http://127.0.0.1:$port/blue.gif"
run_remote() {
  local what=$1 cache=$2
  start_xvfb -screen 0 1280x720x24
  XDG_CACHE_HOME="$cache" "$scr" --gif "$address" 2>"$out/$what.err" &
  app=$!
  colours 3 "$what"
  echo "$what: ${SEQ:-the scene} $(cat "$out/$what.err")"
  kill -TERM "$app"
  wait_end "$app" 2
  [ "$STATUS" = 143 ] || fail "$what: SIGTERM gave status $STATUS, not death by it (143)"
  stop_xvfb
}
run_remote online "$scratch/cache"
[ "$SEQ" = blue ] || fail "online: the downloaded GIF did not show ($SEQ)"
[ -s "$out/online.err" ] && fail "online: $(cat "$out/online.err")"

# SIGTERM while a large download is being saved into the cache (or waits, saved, for its
# GIF to load): the file of the body not yet kept goes with the saver, the copy stays.
# The GIF: one pixel, then a comment of 32 MiB in 255-byte sub-blocks.
one_pixel_gif "$scratch/pixel.gif" ff0000
head -c -1 "$scratch/pixel.gif" >"$www/large.gif"
{ printf '\xff'; head -c 255 /dev/zero | tr '\0' c; } >"$scratch/blocks"
for _ in $(seq 17); do cat "$scratch/blocks" "$scratch/blocks" >"$scratch/blocks2"; mv "$scratch/blocks2" "$scratch/blocks"; done
{ printf '\x21\xfe'; cat "$scratch/blocks"; printf '\x00\x3b'; } >>"$www/large.gif"
rm "$scratch/blocks"
start_xvfb -screen 0 1280x720x24
XDG_CACHE_HOME="$scratch/cache" "$scr" --gif "http://127.0.0.1:$port/large.gif" 2>"$out/saving.err" &
app=$!
saving=""
for _ in $(seq 2000); do
  saving=$(compgen -G "$scratch/cache/umbrex/*.body.*") && break
  sleep 0.005
done
kill -TERM "$app"
wait_end "$app" 2
stop_xvfb
echo "saving: $STATUS, while $(basename "${saving:-nothing}") was written"
[ -n "$saving" ] || fail "saving: no body was ever being saved into the cache"
[ "$STATUS" = 143 ] || fail "saving: SIGTERM gave status $STATUS, not death by it (143)"
left=$(compgen -G "$scratch/cache/umbrex/*.body.*")
[ -z "$left" ] || fail "saving: left in the cache after SIGTERM: $(ls -l $left)"

kill -TERM "$server"
wait "$server" 2>/dev/null
run_remote offline "$scratch/cache"
[ "$SEQ" = blue ] || fail "offline: the kept copy did not show ($SEQ)"
run_remote offline-uncached "$scratch/no-cache"
[ -z "$SEQ" ] || fail "offline without a copy: $SEQ instead of the scene"
grep -q "blue.gif: download failed: " "$out/offline-uncached.err" || fail "offline without a copy: $(cat "$out/offline-uncached.err")"

# Standard error a pipe whose reader is gone: a message that cannot be written (about a
# file that does not play) does not end the saver.
mkdir -p "$scratch/one-empty"
: >"$scratch/one-empty/empty.gif"
start_xvfb -screen 0 1280x720x24
"$scr" --folder "$scratch/one-empty" 2> >(exec true) &
app=$!
sleep 2
kill -0 "$app" 2>/dev/null || fail "stderr gone: the saver ended at its first message"
kill -TERM "$app" 2>/dev/null
wait_end "$app" 2
[ "$STATUS" = 143 ] || fail "stderr gone: SIGTERM gave status $STATUS, not death by it (143)"
stop_xvfb

# A file swapped for a FIFO between the saver's look at it and its open (a preloaded shim
# swaps it): the saver skips it and plays the next, and a key still ends it; the same for
# the configuration file at start.
shim="$build/tools/libfifo-swap.so"
mkdir -p "$scratch/swap" "$scratch/swap-config/umbrex"
one_pixel_gif "$scratch/swap/swap.gif" ff0000
echo "gif = $gifs/c-green.gif" >"$scratch/swap-config/umbrex/umbrex.conf"
for what in gif config; do
  start_xvfb -screen 0 1280x720x24
  if [ "$what" = gif ]; then
    FIFO_SWAP_NAME=swap.gif LD_PRELOAD="$shim" "$scr" --gif "$scratch/swap/swap.gif" --gif "$gifs/c-green.gif" \
      2>"$out/swap-$what.err" &
    said="swap.gif: not a regular file"
  else
    XDG_CONFIG_HOME="$scratch/swap-config" FIFO_SWAP_NAME=umbrex.conf LD_PRELOAD="$shim" "$scr" 2>"$out/swap-$what.err" &
    said="umbrex.conf: is not a file, not read"
  fi
  app=$!
  colours 2 "swap-$what"
  echo "swapped $what: ${SEQ:-the scene} $(cat "$out/swap-$what.err")"
  if [ "$what" = gif ]; then [ "$SEQ" = green ] || fail "swapped $what: ${SEQ:-the scene}, not the next GIF"; fi
  grep -q "$said" "$out/swap-$what.err" || fail "swapped $what: not said: $(cat "$out/swap-$what.err")"
  xdotool key a
  wait_end "$app" 1
  [ "$STATUS" = 0 ] || fail "swapped $what: a key gave $STATUS, not 0 within 1 s"
  stop_xvfb
done

# Help, version and bad options: no display is needed and none is opened.
env -u DISPLAY "$scr" --help >"$out/help.out" 2>"$out/help.err"
status=$?
[ "$status" = 0 ] && [ ! -s "$out/help.err" ] && head -n1 "$out/help.out" | grep -q '^Usage: Umbrex.scr ' ||
  fail "--help: status $status, $(head -n2 "$out/help.out") $(cat "$out/help.err")"
for option in --gif --folder --change-every --shuffle --fit --stretch; do
  grep -q -- "^  $option" "$out/help.out" || fail "--help does not describe $option"
done
env -u DISPLAY "$scr" --version >"$out/version.out" 2>&1
status=$?
[ "$status" = 0 ] && grep -qx 'Umbrex.scr 1.00' "$out/version.out" || fail "--version: status $status, $(cat "$out/version.out")"
for bad in "--colour red" "--change-every 0" "--gif" "--shuffle=maybe"; do
  # shellcheck disable=SC2086
  env -u DISPLAY "$scr" $bad >"$out/bad.out" 2>"$out/bad.err"
  status=$?
  first=$(head -n1 "$out/bad.err")
  echo "$bad: status $status: $first"
  [ "$status" = 2 ] || fail "$bad: status $status, want 2"
  [[ "$first" == "Umbrex.scr: "*"${bad%%[ =]*}"* ]] || fail "$bad: the first line does not name it: $first"
  # One line and where the help is, not the whole usage over it.
  [ "$(sed -n 2p "$out/bad.err")" = "Try 'Umbrex.scr --help'." ] && [ "$(wc -l <"$out/bad.err")" = 2 ] ||
    fail "$bad: want the line and where the help is, got: $(cat "$out/bad.err")"
  [ -s "$out/bad.out" ] && fail "$bad: something on stdout"
done
# Named as started.
ln -sf "$scr" "$scratch/umbrex"
first=$(env -u DISPLAY "$scratch/umbrex" --bogus 2>&1 | head -n1)
[[ "$first" == "umbrex: unknown option"* ]] || fail "started as umbrex, it says: $first"

[ "$failures" -eq 0 ] && echo "e2e user GIFs: all passed"
exit "$failures"
