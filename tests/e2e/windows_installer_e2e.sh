#!/usr/bin/env bash
# The Windows installer under Wine, run silently as a deployment tool runs it: Umbrex.scr
# goes to the user's programs folder byte for byte, becomes the user's screen saver (the
# one chosen before is remembered once, not replaced by Umbrex on a second install), is
# listed with an uninstaller and a Start-menu entry for its settings; uninstalling removes
# all of that, gives back the screen saver chosen before unless the user has chosen
# another since, and leaves the user's own settings.
# Usage: windows_installer_e2e.sh BUILD_DIR
set -uo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
wine_run="$here/../../scripts/wine-run"
setup=$(ls "$build"/Umbrex-*-setup.exe 2>/dev/null | head -n1)
[ -n "$setup" ] || { echo "FAIL: no installer in $build (makensis missing?)"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d /tmp/umbrex-setup.XXXXXX)
"$wine_run" "$build/tests/win_helper.exe" >/dev/null 2>&1  # sets the build's prefix up if it is not yet
export WINEPREFIX="$scratch/prefix"
cp -a "$build/wine" "$WINEPREFIX"
server="$(dirname "$(readlink -f "${UMBREX_WINE:-/usr/lib/wine/wine64}")")/wineserver64"
trap '"$server" -k 2>/dev/null; rm -rf "$scratch"' EXIT
export DISPLAY=  # nothing is shown: a silent install opens no window

wine() { "$wine_run" "$@" 2>/dev/null | tr -d '\r'; }
value() {  # KEY NAME: the registry value's data, or nothing
  wine reg query "$1" /v "$2" | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
desktop='HKCU\Control Panel\Desktop'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Umbrex'
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData | grep -v '/Public/' | head -n1)
user=$(basename "$(dirname "$user_dir")")
installed="$user_dir/Local/Programs/Umbrex"
installed_win="C:\\users\\$user\\AppData\\Local\\Programs\\Umbrex"
shortcut="$user_dir/Roaming/Microsoft/Windows/Start Menu/Programs/Umbrex/Umbrex settings.lnk"

# The user's screen saver before Umbrex, set until it reads back: the prefix's first
# programs start up beside the first writes.
for _ in $(seq 5); do
  wine reg add "$desktop" /v SCRNSAVE.EXE /d 'C:\windows\system32\before.scr' /f >/dev/null
  wine reg add "$desktop" /v ScreenSaveActive /d 0 /f >/dev/null
  "$server" -w
  [ "$(value "$desktop" SCRNSAVE.EXE)" = 'C:\windows\system32\before.scr' ] &&
    [ "$(value "$desktop" ScreenSaveActive)" = 0 ] && break
done
[ "$(value "$desktop" ScreenSaveActive)" = 0 ] || fail "the screen saver before Umbrex could not be set up"
for round in first again; do
  "$wine_run" "$setup" /S 2>/dev/null; rc=$?
  "$server" -w
  [ "$rc" = 0 ] || fail "$round install: status $rc"
  cmp -s "$installed/Umbrex.scr" "$build/Umbrex.scr" || fail "$round install: Umbrex.scr not in place as built"
  [ -f "$installed/Uninstall.exe" ] || fail "$round install: no uninstaller"
  # The README of an installed program: where it is and how to uninstall it, not how to
  # install from the zip.
  grep -q 'Unpack this zip' "$installed/README.txt" && fail "$round install: the README is the zip's"
  grep -q 'Uninstall.exe' "$installed/README.txt" || fail "$round install: the README does not say how to uninstall"
  [ -f "$shortcut" ] || fail "$round install: no Start-menu entry for the settings"
  chosen=$(value "$desktop" SCRNSAVE.EXE)
  [ "$chosen" = "$installed_win\\Umbrex.scr" ] || fail "$round install: the screen saver is \"$chosen\""
  [ "$(value "$desktop" ScreenSaveActive)" = 1 ] || fail "$round install: the screen saver is not active"
  [ "$(value "$uninstall_key" UninstallString)" = "\"$installed_win\\Uninstall.exe\"" ] ||
    fail "$round install: not listed with its uninstaller: $(value "$uninstall_key" UninstallString)"
  [ "$(value "$uninstall_key" DisplayVersion)" = "$(basename "$setup" | sed 's/^Umbrex-//; s/-setup.exe$//')" ] ||
    fail "$round install: listed with version $(value "$uninstall_key" DisplayVersion)"
done
# The installed program runs: an unknown argument is refused with status 2.
"$wine_run" "$installed/Umbrex.scr" /x >/dev/null 2>&1; rc=$?
[ "$rc" = 2 ] || fail "the installed Umbrex.scr answered /x with status $rc"

# The user's settings survive the uninstall.
mkdir -p "$user_dir/Roaming/Umbrex"
printf 'shuffle = yes\r\n' >"$user_dir/Roaming/Umbrex/umbrex.conf"
uninstall() {
  "$wine_run" "$installed/Uninstall.exe" /S 2>/dev/null; rc=$?
  "$server" -w  # the uninstaller goes on from a copy of itself
  [ "$rc" = 0 ] || fail "uninstall: status $rc"
  [ ! -e "$installed" ] || fail "uninstall: $(ls "$installed") left in the programs folder"
  [ ! -e "$shortcut" ] || fail "uninstall: the Start-menu entry is left"
  [ -z "$(value "$uninstall_key" UninstallString)" ] || fail "uninstall: still listed"
}
uninstall
[ "$(value "$desktop" SCRNSAVE.EXE)" = 'C:\windows\system32\before.scr' ] ||
  fail "uninstall: the screen saver chosen before is not back: $(value "$desktop" SCRNSAVE.EXE)"
[ "$(value "$desktop" ScreenSaveActive)" = 0 ] || fail "uninstall: ScreenSaveActive not given back: \"$(value "$desktop" ScreenSaveActive)\""
[ -f "$user_dir/Roaming/Umbrex/umbrex.conf" ] || fail "uninstall: the user's settings are gone"

# Chosen another screen saver since: the uninstall leaves that choice alone.
"$wine_run" "$setup" /S 2>/dev/null
"$server" -w
wine reg add "$desktop" /v SCRNSAVE.EXE /d 'C:\windows\system32\later.scr' /f >/dev/null
uninstall
[ "$(value "$desktop" SCRNSAVE.EXE)" = 'C:\windows\system32\later.scr' ] ||
  fail "uninstall: the user's later choice was changed to $(value "$desktop" SCRNSAVE.EXE)"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all installer cases passed"
