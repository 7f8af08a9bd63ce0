#!/usr/bin/env bash
# The installed library as another project sees it: `cmake --install --component
# Development` into a scratch prefix holds the public headers and no others, each header
# compiles on its own, and examples/ builds against the prefix (moved after the install,
# so both package files must find it relative to themselves) through find_package and
# through pkg-config, then plays the scene's GIF under Xvfb and ends by itself.
# Usage: install_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$(dirname "$0")/../.." && pwd)"
xshot="$build/tools/xshot"
scratch="$(mktemp -d)"
source "$(dirname "$0")/xvfb.sh"
trap 'stop_xvfb; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

cmake --install "$build" --prefix "$scratch/staged" --component Development >"$scratch/install.log" ||
  { cat "$scratch/install.log"; echo "FAIL: cmake --install"; exit 1; }
mv "$scratch/staged" "$scratch/prefix"
prefix="$scratch/prefix"
include="$prefix/include/umbrex"
# lib, or lib/<multiarch> in a build configured for /usr on Debian.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")

# What a hosting program includes, and nothing of the project's own internals.
want="anigif/core/array1.h anigif/core/ucAniGIF.h anigif/frames/frames.h host/display/display.h host/error.h
host/forms/control.h host/forms/design.h host/forms/form.h host/forms/forms.h host/forms/image.h host/forms/label.h
host/forms/text_box.h host/forms/timer.h host/forms/user_control.h host/forms/user_control_site.h host/gdi/gdi.h
host/loop/loop.h host/loop/signals.h host/net/downloader.h host/picture/picture.h host/props/property_store.h
host/props/variant_array.h host/text/font.h"
have="$(cd "$include" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"
[ "$have" = "$(tr ' ' '\n' <<<"$want" | grep . | sort | tr '\n' ' ')" ] ||
  fail "installed headers: have [$have], want [$want]"
for f in libumbrex-anigif.a libumbrex-anigif-frames.a libumbrex-host.a libumbrex-host-base.a \
  cmake/Umbrex/UmbrexConfig.cmake pkgconfig/anigif.pc pkgconfig/anigif-frames.pc; do
  f="$libdir/$f"
  [ -s "$prefix/$f" ] || fail "install: $f missing"
done

# Each header on its own, without warnings, two at a time.
export include
(cd "$include" && find . -name '*.h' | sed 's|^\./||') | xargs -P2 -I{} sh -c \
  'echo "#include \"{}\"" | g++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$include" -x c++ - 2>&1 ||
   echo "FAIL: {} does not compile on its own"' >"$scratch/headers.log"
grep -q FAIL "$scratch/headers.log" && { cat "$scratch/headers.log"; fail "headers"; }

# The example, both ways.
cmake -S "$src/examples" -B "$scratch/example" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/example.log" 2>&1 && cmake --build "$scratch/example" >>"$scratch/example.log" 2>&1 ||
  { cat "$scratch/example.log"; fail "the example does not build with find_package(Umbrex)"; }
# shellcheck disable=SC2046
g++ -std=c++20 -O1 "$src/examples/play.cpp" -o "$scratch/play-pc" \
  $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs anigif) >"$scratch/pc.log" 2>&1 ||
  { cat "$scratch/pc.log"; fail "the example does not build with pkg-config"; }

# The frames example links the frames library and libpng, and nothing of a desktop: both
# builds of it write the scene's 15 frames.
# shellcheck disable=SC2046
g++ -std=c++20 -O1 "$src/examples/gif2png.cpp" -o "$scratch/gif2png-pc" \
  $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs anigif-frames libpng) >"$scratch/pc.log" 2>&1 ||
  { cat "$scratch/pc.log"; fail "gif2png does not build with pkg-config"; }
for program in "$scratch/example/gif2png" "$scratch/gif2png-pc"; do
  linked=$(ldd "$program" | awk '{ print $1 }' | tr '\n' ' ')
  if grep -qiE 'libSDL2|libcurl|libfreetype|libfontconfig|libX11|libgif' <<<"$linked"; then
    fail "$(basename "$program") links a desktop library: $linked"
  fi
  rm -rf "$scratch/frames" && mkdir "$scratch/frames"
  "$program" "$src/assets/scene.gif" "$scratch/frames/scene" >/dev/null || fail "$(basename "$program") failed"
  [ "$(find "$scratch/frames" -name 'scene-*.png' | wc -l)" = 15 ] || fail "$(basename "$program"): not 15 frames"
done

# Each build plays the scene for two seconds on its own display: the picture changes
# while it plays, and it ends by itself with status 0.
play() {
  local what=$1 program=$2 watch status
  [ -x "$program" ] || return
  start_xvfb -screen 0 640x480x24
  "$program" "$src/assets/scene.gif" --seconds 2 & local app=$!
  sleep 0.5
  watch=$("$xshot" --watch 1 0 0 640 480)
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then kill "$app"; fail "$what: still playing 10 s after it should have ended"; fi
  wait "$app"; status=$?
  stop_xvfb
  echo "$what: $watch, status $status"
  [ "$status" = 0 ] || fail "$what: status $status"
  [[ "$watch" =~ changes=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -ge 2 ] || fail "$what: the animation does not play ($watch)"
}
play "find_package build" "$scratch/example/anigif-play"
play "pkg-config build" "$scratch/play-pc"

[ "$failures" -eq 0 ] && echo "install: all passed"
exit "$failures"
