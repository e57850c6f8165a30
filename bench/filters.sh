#!/usr/bin/env bash
# Benchmark: resize (bilinear, 0.5 and 1.37), unsharp mask and the 5 x 5 median filter of
# `quorin-cli op ...` on a generated 5100 x 3400 16-bit RGB raw file (about 104 MB), against libvips
# (resize --kernel linear, sharpen, rank 5 5 12 on its own .v file) and ImageMagick (-resize with the
# triangle filter, -unsharp, -statistic Median 5x5 on the raw file). Each tool runs with the same
# number of threads (THREADS, default 2). Prints mean times and ratios (peer / quorin).
#
#   bench/filters.sh                     builds build/release (quorin-cli only) unless QUORIN_CLI is set
#   QUORIN_CLI=path RUNS=5 THREADS=1 WORK=/tmp/dir bench/filters.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh" --bench  # the peer tools

runs="${RUNS:-5}"
threads="${THREADS:-2}"
width=5100
height=3400

bench_cli
bench_need hyperfine vips convert g++

bench_enter_work
g++ -O2 -o gen_scan "$root/bench/gen_scan.cpp"
[[ -f s_rgb.raw ]] || ./gen_scan $width $height 16 400 1 s
vips rawload s_rgb.raw s_plain.v $width $height 3 --format ushort
vips copy s_plain.v s.v --interpretation rgb16
export VIPS_CONCURRENCY="$threads" MAGICK_THREAD_LIMIT="$threads"

raw="--width $width --height $height --bits 16 --threads $threads"
im="convert -size ${width}x${height} -depth 16 -endian LSB rgb:s_rgb.raw"
hyperfine --runs "$runs" --warmup 1 --export-json resize.json \
    -n quorin-resize-0.5 "$QUORIN_CLI op resize --in s_rgb.raw --out q.raw --sx 0.5 --sy 0.5 $raw" \
    -n vips-resize-0.5 "vips resize s.v v.v 0.5 --kernel linear" \
    -n magick-resize-0.5 "$im -filter Triangle -resize 50% -endian LSB rgb:m.raw" \
    -n quorin-resize-1.37 "$QUORIN_CLI op resize --in s_rgb.raw --out q.raw --sx 1.37 --sy 1.37 $raw" \
    -n vips-resize-1.37 "vips resize s.v v.v 1.37 --kernel linear" \
    -n magick-resize-1.37 "$im -filter Triangle -resize 137% -endian LSB rgb:m.raw"
hyperfine --runs "$runs" --warmup 1 --export-json unsharp.json \
    -n quorin-unsharp "$QUORIN_CLI op unsharp --in s_rgb.raw --out q.raw --dpi 4000 $raw" \
    -n vips-sharpen "vips sharpen s.v v.v" \
    -n magick-unsharp "$im -unsharp 0x1+1+0 -endian LSB rgb:m.raw"
hyperfine --runs "$runs" --warmup 1 --export-json median.json \
    -n quorin-median "$QUORIN_CLI op median --in s_rgb.raw --out q.raw $raw" \
    -n vips-rank-5x5 "vips rank s.v v.v 5 5 12" \
    -n magick-median-5x5 "$im -statistic Median 5x5 -endian LSB rgb:m.raw"
hyperfine --runs "$runs" --warmup 1 --export-json floor.json \
    -n cp "cp s_rgb.raw c.raw" \
    -n quorin-nr "$QUORIN_CLI op nr --in s_rgb.raw --out q.raw --intensity 100 $raw"

/usr/bin/python3 - <<'PY'
import json
mean = {}
for name in ("resize", "unsharp", "median", "floor"):
    for r in json.load(open(name + ".json"))["results"]:
        mean[r["command"]] = r["mean"]
pairs = [("quorin-resize-0.5", "vips-resize-0.5"), ("quorin-resize-0.5", "magick-resize-0.5"),
         ("quorin-resize-1.37", "vips-resize-1.37"), ("quorin-resize-1.37", "magick-resize-1.37"),
         ("quorin-unsharp", "vips-sharpen"), ("quorin-unsharp", "magick-unsharp"),
         ("quorin-median", "vips-rank-5x5"), ("quorin-median", "magick-median-5x5"),
         ("quorin-nr", "cp")]
for name, value in sorted(mean.items()):
    print(f"{name:22s} {value:8.3f} s")
for ours, peer in pairs:
    print(f"{peer:22s} / {ours:22s} = {mean[peer] / mean[ours]:6.2f}")
PY
