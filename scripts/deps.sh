#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the screen saver need.
# Sourced by scripts/run and scripts/test; runs apt-get only when something is missing.
UMBREX_PACKAGES=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
  libsdl2-dev libgif-dev libturbojpeg0-dev libpng-dev libfreetype-dev libfontconfig-dev
  fonts-liberation2 libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libcli11-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxfixes-dev
  xvfb xauth xdotool faketime libgl1-mesa-dri
  xscreensaver xsecurelock desktop-file-utils appstream libxml2-utils man-db
  g++-mingw-w64-x86-64-posix wine64 nsis openssl xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  dpkg-dev file lintian
  libwayland-dev libwayland-bin wayland-protocols sway swayidle grim wtype
)

umbrex_install_deps() {
  local missing=()
  local p
  for p in "${UMBREX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
