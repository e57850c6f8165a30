#!/usr/bin/env bash
# Benchmark of a strip scanned as a series: `quorin-cli scan --frames 1-6` on the simulated film
# strip scanner (model 64, six frames, the landscape scene) with its own line timing (150 us a line,
# 400 ms a frame move; not the tests' instant mode), at 3600 dpi with infrared cleaning and noise
# reduction (intensity 2) into 16-bit TIFFs; then the same frames one command each, which is what a
# series that processes one frame at a time costs. From the scan reports: each frame's device scan
# ("Scan Crop 0 Time") and processing ("Scan Total Time" less the device scan and the wait for the
# frame before, "Scan Wait Time"). Prints the series' wall time against the device's time (the
# one-frame commands' wall time less their processing) plus one frame's processing, which is the
# best a series that processes frame n while the device scans frame n + 1 can do.
#
#   bench/strip.sh                  builds build/release (quorin-cli and the simulator) unless QUORIN_BIN is set
#   QUORIN_BIN=build/release/bin WORK=/tmp/dir FRAMES=1-6 bench/strip.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"

frames="${FRAMES:-1-6}"
bench_scanner
bench_need python3 /usr/bin/time

bench_enter_work
# A private home: the working folder, settings and simulator state live under it.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
rm -rf "$HOME" out
mkdir -p "$HOME" out
printf 'scene=landscape\nseed=7\nstate_file=%s\n' "$work/state.ini" >sim.ini
export QUORIN_SIM_CONFIG="$work/sim.ini"
load_before="$(uptime)"
scan() {  # scan FRAMES OUT-FOLDER TIME-FILE START-NUMBER
    /usr/bin/time -f '%e %U %S' -o "$3" "$cli" scan --simulate 64:strip --frames "$1" --quiet --yes \
        --dpi 3600 --format tif --bits 16 --out "$2" --set IR_0=1 --set DNR_0=1 --set DNRIntensity_0=2 \
        --set ImageName=strip --set TrailingIndex=1 --set StartNumber="$4" >/dev/null
}
reports="$XDG_DATA_HOME/Quorin"
scan "$frames" "$work/out" time.txt 1
mkdir -p series alone
mv "$reports"/strip*_scan_info.txt series/
# The same frames one command each, from the same holder position.
rm -f "$work/state.ini"
python3 - "$frames" >frames.txt <<'PY'
import sys
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    for n in range(int(a), int(b or a) + 1):
        print(n)
PY
mkdir -p out1
: >alone_times.txt
k=1
while read -r n; do
    scan "$n" "$work/out1" t1.txt "$k"
    k=$((k + 1))
    cat t1.txt >>alone_times.txt
    mv "$reports"/strip*_scan_info.txt alone/
done <frames.txt
for f in out/*.tif; do cmp -s "$f" "out1/$(basename "$f")" || { echo "strip.sh: $f differs from its frame scanned alone" >&2; exit 1; }; done
echo "before: $load_before"
echo "after:  $(uptime)"
python3 - time.txt alone_times.txt <<'PY'
import glob, re, sys
def seconds(text, key):
    m = re.search(key + r": (\d+)", text)
    return int(m.group(1)) / 1000 if m else 0.0
def reports(folder):
    out = []
    for f in sorted(glob.glob(folder + "/strip*_scan_info.txt")):
        t = open(f, encoding="latin-1").read()
        total, device, wait = (seconds(t, k) for k in ("Scan Total Time", "Scan Crop 0 Time", "Scan Wait Time"))
        out.append((device, total - device - wait))
    return out
wall, user, system = map(float, open(sys.argv[1]).read().split()[-3:])
alone_walls = [float(line.split()[0]) for line in open(sys.argv[2]) if line.strip()]
series, alone = reports("series"), reports("alone")
one_at_a_time = sum(alone_walls)
device_side = one_at_a_time - sum(p for _, p in alone)
processing = [p for _, p in series]
best = device_side + max(processing)
print(f"\n{len(series)} frames; series {wall:.2f} s wall ({user:.2f} s user, {system:.2f} s system); "
      f"one command a frame {one_at_a_time:.2f} s")
print(f"device {device_side:.2f} s (scans {sum(d for d, _ in alone):.2f} s, moves, prescans and starts the rest); "
      f"processing {sum(processing):.2f} s (per frame {', '.join(f'{p:.2f}' for p in processing)})")
print(f"device's time + one frame's processing: {best:.2f} s; series wall / that: {wall / best:.2f} (goal about 1); "
      f"series / one command a frame: {wall / one_at_a_time:.2f}")
PY
