#!/usr/bin/env bash
# Benchmark of a strip scanned as a series: `quorin-cli scan --frames 1-6` on the simulated film
# strip scanner (model 64, six frames, the landscape scene) with its own line timing (150 us a line,
# 400 ms a frame move; not the tests' instant mode), at 3600 dpi with infrared cleaning and noise
# reduction (intensity 2) into 16-bit TIFFs. From the six scan reports: each frame's device scan
# ("Scan Crop 0 Time") and processing ("Scan Total Time" less the device scan); the rest of the
# command's wall time is the device's other work (moves, prescans) and the program's start. Prints
# the wall time against what a series that processes frame n while the device scans frame n + 1
# would take at best: the device's time plus one frame's processing (the largest). A series that
# processes one frame at a time takes the device's time plus every frame's processing.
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
/usr/bin/time -f '%e %U %S' -o time.txt "$cli" scan --simulate 64:strip --frames "$frames" --quiet --yes \
    --dpi 3600 --format tif --bits 16 --out "$work/out" --set IR_0=1 --set DNR_0=1 --set DNRIntensity_0=2 \
    --set ImageName=strip --set TrailingIndex=1 >files.json
echo "before: $load_before"
echo "after:  $(uptime)"
python3 - "$XDG_DATA_HOME/Quorin" time.txt files.json <<'PY'
import glob, json, re, sys
wall, user, system = map(float, open(sys.argv[2]).read().split()[-3:])
files = json.load(open(sys.argv[3]))["files"]
total, device = [], []
for f in sorted(glob.glob(sys.argv[1] + "/strip*_scan_info.txt")):
    t = open(f, encoding="latin-1").read()
    total.append(int(re.search(r"Scan Total Time: (\d+)", t).group(1)) / 1000)
    device.append(int(re.search(r"Scan Crop 0 Time: (\d+)", t).group(1)) / 1000)
processing = [a - b for a, b in zip(total, device)]
rest = wall - sum(total)
device_side = rest + sum(device)
best = device_side + max(processing)
print(f"\n{len(files)} files, {len(total)} scan reports; whole command {wall:.2f} s wall ({user:.2f} s user, {system:.2f} s system)")
print(f"device scans {sum(device):.2f} s; moves, prescans and start {rest:.2f} s; processing {sum(processing):.2f} s "
      f"(per frame {', '.join(f'{p:.2f}' for p in processing)})")
print(f"device's time + one frame's processing: {best:.2f} s; wall / that: {wall / best:.2f} (goal about 1)")
PY
