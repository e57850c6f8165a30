#!/usr/bin/env bash
# Benchmark: the analysis steps of `quorin-cli op ...` (frame detection on the colour image and on
# the infrared plane, border clearing, exposure, balance, colour, gamma, saturation, contrast,
# midtone, standard and catalogue film terms) on a generated 5100 x 3400 16-bit RGB raw file (about
# 104 MB), each as a ratio to `cp` of the same file (one pass over its bytes) and to `op invert` (the
# library's load / operate / write pattern with the simplest operation).
#
#   bench/analysis.sh                    builds build/release (quorin-cli and the model data) unless
#                                        QUORIN_CLI is set
#   QUORIN_CLI=path RUNS=5 WORK=/tmp/dir bench/analysis.sh
# The model data (tuning files and the generated film terms) is the data/ folder beside the program.
set -euo pipefail
"$(dirname "$0")/../scripts/deps.sh" --bench  # the peer tools

root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-5}"
width=5100
height=3400

if [[ -z "${QUORIN_CLI:-}" ]]; then
    build="$root/build/release"
    if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build" --target quorin-cli quorin_data -j2 >/dev/null
    QUORIN_CLI="$build/bin/quorin-cli"
fi
data="$(cd "$(dirname "$QUORIN_CLI")" && pwd)/data"
[[ -d "$data/FilmTerms" ]] || { echo "analysis.sh: no generated film terms in $data" >&2; exit 1; }
for tool in hyperfine g++ python3; do
    command -v "$tool" >/dev/null || { echo "analysis.sh: $tool is missing" >&2; exit 1; }
done

work="${WORK:-$(mktemp -d)}"
mkdir -p "$work"
[[ -n "${WORK:-}" ]] || trap 'rm -rf "$work"' EXIT
cd "$work"
g++ -O2 -o gen_scan "$root/bench/gen_scan.cpp"
[[ -f s_rgb.raw ]] || ./gen_scan $width $height 16 400 1 s

q="$QUORIN_CLI op"
geometry="--width $width --height $height --bits 16 --data $data"
raw="--in s_rgb.raw $geometry"
rect="--rect 100,100,5000,3300"
hyperfine --runs "$runs" --warmup 1 --export-json analysis.json \
    -n cp "cp s_rgb.raw c.raw" \
    -n invert "$q invert --in s_rgb.raw --out q.raw --width $width --height $height --bits 16" \
    -n autocrop "$q autocrop $raw --model 46" \
    -n autocrop-ir "$q autocrop-ir --in s_ir.raw $geometry --model 46" \
    -n autoexposure "$q autoexposure $raw $rect --exposure 133,140,135" \
    -n autobalance "$q autobalance $raw $rect --out q.raw" \
    -n autobalance-v3-neg "$q autobalance $raw $rect --out q.raw --model 90 --film-type 1" \
    -n autocolor "$q autocolor $raw $rect --out q.raw" \
    -n gammacurve "$q gammacurve $raw --out q.raw" \
    -n saturation "$q saturation $raw --out q.raw --model 87" \
    -n autocontrast "$q autocontrast $raw $rect --out q.raw" \
    -n midtone "$q midtone $raw $rect --out q.raw --model 90" \
    -n filmterm "$q filmterm $raw --out q.raw --kind 0" \
    -n filmterm-catalogue "$q filmterm-catalogue $raw --out q.raw --film-type 1 --name 'Kodak 400'"
# Border clearing changes its input in place: a fresh copy before every run, outside the timing.
hyperfine --runs "$runs" --warmup 1 --export-json clearbound.json --prepare "cp s_rgb.raw b.raw" \
    -n clearbound "$q clearbound --in b.raw $geometry --model 46 --film-type 1 --holder 1"

/usr/bin/python3 - <<'PY'
import json
mean = {r["command"]: r["mean"] for f in ("analysis.json", "clearbound.json")
        for r in json.load(open(f))["results"]}
print(f"{'step':20s} {'mean':>8s} {'/ cp':>7s} {'/ invert':>9s}")
for name, value in mean.items():
    print(f"{name:20s} {value:7.3f}s {value / mean['cp']:7.2f} {value / mean['invert']:9.2f}")
PY
