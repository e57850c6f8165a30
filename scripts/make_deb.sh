#!/usr/bin/env bash
# Builds Quorin's Debian package: scripts/make_deb.sh [OUTPUT FOLDER, default build/deb]
# Installs what is missing, builds the release tree and packs it with CPack (dependencies worked out
# by dpkg-shlibdeps), then checks it with lintian. Install it with
#   sudo apt install ./build/deb/quorin_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
scripts/deps.sh
scripts/build.sh release
mkdir -p "$out"
cpack --config build/release/CPackConfig.cmake -G DEB -B "$out"
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/quorin_*.deb)
lintian --fail-on error "$deb"
echo "$deb"
