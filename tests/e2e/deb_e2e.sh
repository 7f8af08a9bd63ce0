#!/usr/bin/env bash
# The Debian packages as a user meets them, installed into this machine: scripts/package
# builds them into dist/ (lintian passing), their Depends hold the package of every
# library the programs link, and `apt-get install ./dist/...` puts them in. Then: umbrex
# from the PATH, `man 6 umbrex`, the hack and its description where the installed
# XScreenSaver keeps its own, `anigif info` on the scene, examples/gif2png.cpp built
# against libumbrex-dev through find_package and through pkg-config. `apt-get remove
# --purge` must then leave no file of theirs, and the machine the packages it had.
# Refuses to start when one of the packages is installed already, since it would take
# that away; installs and removes as root (through sudo when run as a user).
# Usage: deb_e2e.sh   (scripts/package reuses build/ when scripts/test has built it)
set -uo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
packages=(umbrex anigif libumbrex-dev)
# The packages are built as the caller, installed and removed as root.
sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
apt=("${sudo[@]}" apt-get -y -q --no-install-recommends -o DPkg::Lock::Timeout=300)
export DEBIAN_FRONTEND=noninteractive

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^.[iUFWt]'; then
    echo "deb_e2e.sh: $p is installed already; remove it first (the test would remove it)"
    exit 1
  fi
done

scratch="$(mktemp -d)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Every package with its state, config-files-only ones included.
states() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | grep -v '^un' | sort; }
states >"$scratch/before"
restore() {
  local p extra
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^[a-z][a-zA-Z]' && echo "$p"
  done >"$scratch/ours"
  if [ -s "$scratch/ours" ]; then
    # shellcheck disable=SC2046
    "${apt[@]}" remove --purge $(cat "$scratch/ours") >"$scratch/remove.log" 2>&1 ||
      { cat "$scratch/remove.log"; fail "apt-get remove --purge"; }
  fi
  # What the install brought in beside them goes too.
  extra=$(comm -13 <(awk '{ print $2 }' "$scratch/before") <(states | awk '{ print $2 }'))
  if [ -n "$extra" ]; then
    # shellcheck disable=SC2086
    "${apt[@]}" remove --purge $extra >>"$scratch/remove.log" 2>&1 || fail "removing what came with them: $extra"
  fi
}
trap 'restore; rm -rf "$scratch"' EXIT

start=$(date +%s)
"$src/scripts/package" >"$scratch/package.log" 2>&1 || { cat "$scratch/package.log"; fail "scripts/package"; exit 1; }
echo "scripts/package: $(($(date +%s) - start)) s"
grep -E '^[EW]: ' "$scratch/package.log"
cd "$src" || exit 1
debs=()
for p in "${packages[@]}"; do
  deb=(dist/"${p}"_*.deb)
  [ -f "${deb[0]}" ] || { fail "dist/ has no package $p"; continue; }
  debs+=("./${deb[0]}")
done
[ "${#debs[@]}" = 3 ] || exit 1

# The version block's version, the build's architecture, and Depends that name the
# package of each library the programs load.
version=$(sed -n 's/^set(UMBREX_FILE_VERSION "\(.*\)")$/\1/p' packaging/version.cmake)
arch=$(dpkg --print-architecture)
for deb in "${debs[@]}"; do
  [[ "$(dpkg-deb -f "$deb" Version)" == "$version-"[0-9]* ]] || fail "$deb: version $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: architecture $(dpkg-deb -f "$deb" Architecture)"
done
[ "$(dpkg-deb -f dist/umbrex_*.deb Suggests)" = "xscreensaver | xsecurelock" ] || fail "umbrex suggests [$(dpkg-deb -f dist/umbrex_*.deb Suggests)]"
for program in umbrex:usr/libexec/xscreensaver/umbrex anigif:usr/bin/anigif; do
  p=${program%%:*}
  rm -rf "$scratch/unpacked" && dpkg-deb -x dist/"${p}"_*.deb "$scratch/unpacked"
  depends=$(dpkg-deb -f dist/"${p}"_*.deb Depends)
  depended=$(sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends")
  binary="$scratch/unpacked/${program#*:}"
  for lib in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$binary" | awk -v lib="$lib" '$1 == lib { print $3 }')
    owner=$( (dpkg -S "$path" || dpkg -S "$(readlink -f "$path")") 2>/dev/null | head -n1 | sed 's/[:,].*//')
    [ -n "$owner" ] && grep -qxF "$owner" <<<"$depended" || fail "$p links $lib ($path of [$owner]), Depends: $depends"
  done
done

# Their folders that are here already, which may stay after the purge.
for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '/^d/ { print substr($6, 2) }' | sed 's|/$||' | sort -u |
  while read -r dir; do [ -d "$dir" ] && echo "$dir"; done >"$scratch/dirs-before"
"${apt[@]}" install "${debs[@]}" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "apt-get install"; exit 1; }
for p in "${packages[@]}"; do dpkg -L "$p"; done | grep -vx "/\." | sort -u >"$scratch/files"

# The saver from the PATH, and its page.
[ "$(command -v umbrex)" = /usr/bin/umbrex ] || fail "umbrex on the PATH is [$(command -v umbrex)]"
[[ "$(cd / && umbrex --version)" == "umbrex $version" ]] || fail "umbrex --version says [$(umbrex --version)]"
MANWIDTH=80 man 6 umbrex 2>"$scratch/man.err" | grep -q -- "--change-every SECONDS" || fail "man 6 umbrex: $(cat "$scratch/man.err")"
MANWIDTH=80 man 1 anigif 2>"$scratch/man.err" | grep -q -- "--frames LIST" || fail "man 1 anigif: $(cat "$scratch/man.err")"

# The hack where XScreenSaver keeps its own hacks and their descriptions (the folders
# the installed xscreensaver packages own), the description naming the hack.
hack_dir=$(dpkg -L xscreensaver | grep -m1 '/libexec/xscreensaver$')
config_dir=$(dpkg -L xscreensaver-data | grep -m1 '/xscreensaver/config$')
[ -x "$hack_dir/umbrex" ] || fail "no hack umbrex in XScreenSaver's $hack_dir"
xmllint --noout "$config_dir/umbrex.xml" || fail "$config_dir/umbrex.xml is not well-formed"
[ "$(xmllint --xpath 'string(/screensaver/@name)' "$config_dir/umbrex.xml")" = umbrex ] ||
  fail "$config_dir/umbrex.xml does not describe the hack umbrex"

anigif info assets/scene.gif >"$scratch/info.txt" || fail "anigif info on the scene"
grep -qE "frames +15" "$scratch/info.txt" || fail "anigif info on the scene: $(head -n3 "$scratch/info.txt")"

# The frames example against the installed package, both ways: the scene's 15 frames.
cmake -S examples -B "$scratch/example" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$scratch/example.log" 2>&1 &&
  cmake --build "$scratch/example" --target gif2png >>"$scratch/example.log" 2>&1 ||
  { cat "$scratch/example.log"; fail "gif2png does not build with find_package(Umbrex)"; }
# shellcheck disable=SC2046
g++ -std=c++20 -O1 examples/gif2png.cpp -o "$scratch/gif2png-pc" $(pkg-config --cflags --libs anigif-frames libpng) \
  >"$scratch/pc.log" 2>&1 || { cat "$scratch/pc.log"; fail "gif2png does not build with pkg-config"; }
for program in "$scratch/example/gif2png" "$scratch/gif2png-pc"; do
  rm -rf "$scratch/frames" && mkdir "$scratch/frames"
  "$program" assets/scene.gif "$scratch/frames/scene" >/dev/null || fail "$program failed"
  [ "$(find "$scratch/frames" -name 'scene-*.png' | wc -l)" = 15 ] || fail "$program: not 15 frames"
done

restore
while read -r path; do
  [ -d "$path" ] && ! [ -L "$path" ] && continue
  [ -e "$path" ] || [ -L "$path" ] && fail "left behind after the purge: $path"
done <"$scratch/files"
# The folders they made go too.
while read -r path; do
  [ -d "$path" ] && ! grep -qxF "$path" "$scratch/dirs-before" && fail "folder left behind after the purge: $path"
done <"$scratch/files"
diff "$scratch/before" <(states) >"$scratch/states.diff" || fail "the machine's packages changed: $(cat "$scratch/states.diff")"

echo "deb: $(($(date +%s) - start)) s"
[ "$failures" -eq 0 ] && echo "deb: all passed"
exit "$failures"
