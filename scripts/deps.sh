#!/usr/bin/env bash
# Installs the Debian 12 packages Quorin needs to build, run and test it (and, with --bench, the
# peer tools the benchmarks compare against); only what is missing is installed, so a second run
# costs a few milliseconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache python3
  libwxgtk3.2-dev libtinyxml2-dev libtiff-dev libjpeg-dev libcurl4-openssl-dev liblcms2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsodium-dev libarchive-dev libsecret-1-dev gnome-keyring dbus-daemon
  libsane-dev libsane1 sane-utils
  xvfb xauth x11-utils xdotool fonts-wqy-microhei
  libtiff-tools imagemagick libimage-exiftool-perl poppler-utils
  dpkg-dev lintian desktop-file-utils appstream man-db
  clang libclang-rt-14-dev
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(hyperfine libvips-tools python3-opencv python3-numpy)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Photographs for the simulated scanner's scenes (downloaded once; optional).
sim_scenes() { "$(dirname "${BASH_SOURCE[0]}")/sim_scenes.sh" || true; }
if [ ${#missing[@]} -eq 0 ]; then
  sim_scenes
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
sim_scenes
