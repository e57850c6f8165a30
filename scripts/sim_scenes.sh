#!/usr/bin/env bash
# Real photographs for the simulated scanner: takes a few pictures from Debian's python3-skimage
# package (an immunohistochemistry slide, coffee, astronaut, a cat, a motorcycle) without installing
# it or its Python dependencies, and converts them to PPM in the simulator's scene folder
# ($XDG_DATA_HOME/QuorinSim/scenes, or $QUORIN_SIM_SCENES). Without them the simulator draws its
# procedural scenes, so every failure here is only reported.
set -uo pipefail

dest="${QUORIN_SIM_SCENES:-${XDG_DATA_HOME:-$HOME/.local/share}/QuorinSim/scenes}"
[ -f "$dest/.complete" ] && exit 0

if ! command -v convert >/dev/null 2>&1; then
  echo "sim_scenes: ImageMagick is missing; the simulated scanner keeps its procedural scenes" >&2
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download python3-skimage >/dev/null 2>&1); then
  echo "sim_scenes: python3-skimage could not be downloaded; the simulated scanner keeps its procedural scenes" >&2
  exit 0
fi
if ! dpkg-deb -x "$work"/python3-skimage_*.deb "$work/x"; then
  echo "sim_scenes: the python3-skimage package could not be unpacked" >&2
  exit 0
fi

src="$(find "$work/x" -type d -path '*/skimage/data' | head -n 1)"
mkdir -p "$dest"
n=0
for name in ihc coffee astronaut chelsea motorcycle_left; do
  [ -n "$src" ] && [ -f "$src/$name.png" ] || continue
  n=$((n + 1))
  convert "$src/$name.png" -alpha off -depth 8 "PPM:$dest/$(printf '%02d' "$n")-$name.ppm" || continue
done
if [ "$n" -gt 0 ]; then
  touch "$dest/.complete"
  echo "sim_scenes: $n photographs in $dest" >&2
fi
exit 0
