#!/usr/bin/env bash
# Real photographs for the simulated scanner: takes a few pictures from two Debian packages without
# installing them or their dependencies (python3-skimage: an immunohistochemistry slide, coffee,
# astronaut, a cat, a motorcycle; mate-backgrounds: nature photographs) and converts them to PPM,
# at most 2048 pixels wide, in the simulator's scene folder ($XDG_DATA_HOME/QuorinSim/scenes, or
# $QUORIN_SIM_SCENES). Without them the simulator draws its procedural scenes, so every failure
# here is only reported.
set -uo pipefail

dest="${QUORIN_SIM_SCENES:-${XDG_DATA_HOME:-$HOME/.local/share}/QuorinSim/scenes}"
[ -f "$dest/.complete" ] && exit 0

if ! command -v convert >/dev/null 2>&1; then
  echo "sim_scenes: ImageMagick is missing; the simulated scanner keeps its procedural scenes" >&2
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Downloads and unpacks one package into $work/<package>; false when it cannot.
unpack() {
  local pkg="$1"
  mkdir -p "$work/$pkg"
  if ! (cd "$work/$pkg" && apt-get download "$pkg" >/dev/null 2>&1); then
    echo "sim_scenes: $pkg could not be downloaded" >&2
    return 1
  fi
  dpkg-deb -x "$work/$pkg"/"$pkg"_*.deb "$work/$pkg/x"
}

mkdir -p "$dest"
n=0
# Converts one picture to the next numbered PPM.
take() {
  [ -f "$1" ] || return 0
  n=$((n + 1))
  convert "$1" -alpha off -resize '2048x2048>' -depth 8 "PPM:$dest/$(printf '%02d' "$n")-$2.ppm" || n=$((n - 1))
}

if unpack python3-skimage; then
  src="$(find "$work/python3-skimage/x" -type d -path '*/skimage/data' | head -n 1)"
  for name in ihc coffee astronaut chelsea motorcycle_left; do
    [ -n "$src" ] && take "$src/$name.png" "$name"
  done
fi
if unpack mate-backgrounds; then
  for name in Dune Storm GreenMeadow LadyBird; do
    take "$work/mate-backgrounds/x/usr/share/backgrounds/mate/nature/$name.jpg" "$(echo "$name" | tr 'A-Z' 'a-z')"
  done
fi

if [ "$n" -gt 0 ]; then
  touch "$dest/.complete"
  echo "sim_scenes: $n photographs in $dest" >&2
fi
exit 0
