#!/usr/bin/env bash
# What a packager gets: `cmake --install --component` Saver, Tool and Development each
# into a scratch prefix hold exactly their own files and together everything a plain
# install puts; the manual pages read cleanly with `man -l` and `man` finds them under
# the prefix; `umbrex` on the PATH is the hack; the tool installed alone runs; configured for the prefix /usr, libraries
# go where Debian keeps them (lib/<multiarch>).
# Usage: install_components_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
files() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

for component in Saver Tool Development; do
  cmake --install "$build" --prefix "$scratch/$component" --component "$component" >"$scratch/$component.log" ||
    { cat "$scratch/$component.log"; fail "cmake --install --component $component"; }
done
cmake --install "$build" --prefix "$scratch/all" >"$scratch/all.log" || fail "cmake --install"

want_saver="bin/umbrex libexec/xscreensaver/Umbrex.scr libexec/xscreensaver/umbrex share/applications/screensavers/umbrex.desktop
share/icons/hicolor/16x16/apps/umbrex.png share/icons/hicolor/32x32/apps/umbrex.png share/icons/hicolor/48x48/apps/umbrex.png
share/icons/hicolor/scalable/apps/umbrex.svg share/man/man6/umbrex.6 share/metainfo/org.umbrex.umbrex.metainfo.xml
share/xscreensaver/config/umbrex.xml"
[ "$(files "$scratch/Saver")" = "$(tr ' ' '\n' <<<"$want_saver" | grep . | sort)" ] ||
  fail "Saver component: have [$(files "$scratch/Saver" | tr '\n' ' ')]"
[ "$(files "$scratch/Tool")" = "$(printf 'bin/anigif\nshare/man/man1/anigif.1')" ] ||
  fail "Tool component: have [$(files "$scratch/Tool" | tr '\n' ' ')]"
if files "$scratch/Development" | grep -qvE '^(include/umbrex/|lib/)'; then
  fail "Development component holds more than headers and libraries: $(files "$scratch/Development" | grep -vE '^(include|lib)/')"
fi
# Nothing is left out of every component (it would install only without --component).
diff <(files "$scratch/all") <(for c in Saver Tool Development; do files "$scratch/$c"; done | sort) ||
  fail "a plain install holds files no component has"

# The pages as man formats them: no complaint from the formatter, the words a reader
# looks for, and found by name under the prefix.
for page in Tool/share/man/man1/anigif.1 Saver/share/man/man6/umbrex.6; do
  MANWIDTH=80 man --warnings -l "$scratch/$page" >"$scratch/page.txt" 2>"$scratch/page.err" || fail "man -l $page"
  [ -s "$scratch/page.err" ] && fail "man -l $page complains: $(cat "$scratch/page.err")"
  for words in NAME SYNOPSIS "EXIT STATUS"; do grep -q "^$words" "$scratch/page.txt" || fail "$page: no $words"; done
done
MANWIDTH=80 man -l "$scratch/Tool/share/man/man1/anigif.1" | grep -q -- "--frames LIST" || fail "anigif.1 lacks --frames"
MANWIDTH=80 man -l "$scratch/Saver/share/man/man6/umbrex.6" | grep -q -- "--change-every SECONDS" ||
  fail "umbrex.6 lacks --change-every"
for name in anigif umbrex; do
  found=$(MANPATH="$scratch/all/share/man" man -w "$name" 2>&1)
  [[ "$found" == "$scratch/all/share/man/man"[16]"/$name."[16] ]] || fail "man -w $name finds [$found]"
done

# The saver on the PATH is the hack itself, whatever the prefix and wherever it is started.
hack="$scratch/Saver/libexec/xscreensaver/umbrex"
{ [ -f "$hack" ] && [ ! -L "$hack" ]; } || fail "the hack is not a file of its own"
[ "$(readlink -f "$scratch/Saver/bin/umbrex")" = "$hack" ] || fail "bin/umbrex leads to $(readlink -f "$scratch/Saver/bin/umbrex")"
[ "$(readlink "$scratch/Saver/bin/umbrex")" = ../libexec/xscreensaver/umbrex ] || fail "bin/umbrex is not a relative link"
version=$(cd / && PATH="$scratch/Saver/bin:$PATH" umbrex --version) || fail "umbrex --version from the PATH"
[[ "$version" == "umbrex "* ]] || fail "umbrex --version from the PATH says [$version]"

"$scratch/Tool/bin/anigif" --version | grep -q "^anigif " || fail "the tool installed alone does not run"
"$scratch/Tool/bin/anigif" info "$src/assets/scene.gif" >/dev/null || fail "the tool installed alone cannot read a GIF"

# For the prefix /usr on Debian the libraries, the CMake package and pkg-config file go
# under lib/<multiarch>; a configure is enough to see it.
multiarch=$(gcc -print-multiarch 2>/dev/null || true)
if [ -n "$multiarch" ] && [ -f /etc/debian_version ]; then
  cmake -S "$src" -B "$scratch/usr" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DUMBREX_BENCH=OFF >"$scratch/usr.log" 2>&1 ||
    { cat "$scratch/usr.log"; fail "configure for /usr"; }
  grep -q "^CMAKE_INSTALL_LIBDIR:PATH=lib/$multiarch$" "$scratch/usr/CMakeCache.txt" ||
    fail "libraries for /usr: $(grep '^CMAKE_INSTALL_LIBDIR' "$scratch/usr/CMakeCache.txt")"
  grep -q "/lib/$multiarch/pkgconfig\"" "$scratch/usr/cmake_install.cmake" ||
    fail "anigif.pc for /usr is not installed under lib/$multiarch"
fi

[ "$failures" -eq 0 ] && echo "install components: all passed"
exit "$failures"
