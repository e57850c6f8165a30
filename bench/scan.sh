#!/usr/bin/env bash
# Benchmark of the final scan, on the simulated scanner.
#
# 1. Speed: one 35 mm frame at 3600 dpi with infrared cleaning and noise reduction into a 16-bit
#    TIFF by `quorin-cli scan`, against the same chain of operations run with libvips on the same
#    device data (noise filter, dust mask from the infrared plane and its repair, the tone tables,
#    a reduced copy for the contrast measurement and the contrast tables, two sharpenings, the
#    16-bit TIFF). quorin's processing time is read from its scan report ("Scan Total Time" less the
#    device scan, "Scan Crop 0 Time"); the peer's is hyperfine's mean of the chain. Both work file to
#    file on the same disk. Prints both and the ratio quorin / vips (goal: below 1).
# 2. Memory (MEMORY=1): the scan of a frame with the pixel count of a 6 x 9 cm frame at 7200 dpi
#    (25512 x 17008, 2.6 GB at 16 bits), written as a 16-bit TIFF through the header template, under
#    /usr/bin/time -v: the maximum resident size against the 300 MiB shared work buffer. The
#    simulator's holder is 1.6 x 1.1 inches, so the same pixel count is scanned at 16000 dpi over
#    1.59 x 1.06 inches on a model that delivers any resolution. With IR=1 the frame is scanned
#    with its infrared plane and cleaned with it, on a medium-format model that scans at any
#    resolution and has the plane (strip holder). Long (minutes) and needs about 16 GB (25 GB with
#    IR=1) of free disk: run it once.
#
#   bench/scan.sh                  builds build/release (quorin-cli and the simulator) unless QUORIN_BIN is set
#   QUORIN_BIN=build/scan/bin bench/scan.sh
#   RUNS=3 WORK=/tmp/dir MEMORY=1 bench/scan.sh
#   MEMORY=1 IR=1 bench/scan.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh" --bench  # the peer tools

runs="${RUNS:-3}"

bench_scanner
bench_need hyperfine vips python3 /usr/bin/time

bench_enter_work

# A private home: the working folder, settings and simulator state live under it.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME" out
printf 'instant=1\nscene=landscape\nseed=7\nstate_file=%s\n' "$work/state.ini" > sim.ini
export QUORIN_SIM_CONFIG="$work/sim.ini"
export QUORIN_DEVICE=simulator  # no probing of SANE backends inside the timing
quorinwork="$XDG_DATA_HOME/Quorin"

if [[ "${MEMORY:-0}" != 1 ]]; then
    # ---- 1. speed ----
    sets=(--set IR_0=1 --set DNR_0=1 --set DNRIntensity_0=2 --set AutoContrast_0=1 --set TrailingIndex=1
          --set ImageName=bench)
    for ((i = 1; i <= runs; ++i)); do
        "$cli" scan --quiet --yes --dpi 3600 --format tif --bits 16 --out "$work/out" "${sets[@]}" \
            --set StartNumber=$i >/dev/null
    done
    # The same device data for the peer: the prescan's crop, scanned at 3600 dpi with the infrared plane.
    crop="$("$cli" prescan --quiet)"
    read -r left top right bottom dpi < <(python3 -c '
import json, sys
j = json.loads(sys.argv[1]); c = j["crops"][0]
print(c["left"], c["top"], c["right"], c["bottom"], j["prescan_dpi"])' "$crop")
    area="$(python3 -c "print(','.join(f'{v / $dpi:.6f}' for v in ($left, $top, $right, $bottom)))")"
    "$cli" device scan --dpi 3600 --format 12 --area "$area" --out in >/dev/null 2>&1
    size=$(stat -c %s in_sdkRGB.raw)
    # Width and height: the scan report's IR line gives the device picture's size.
    read -r width height < <(python3 - "$quorinwork" "$size" <<'PY'
import glob, re, sys
text = open(sorted(glob.glob(sys.argv[1] + '/bench*_scan_info.txt'))[-1], encoding='latin-1').read()
w, h = map(int, re.search(r'Resize IR (\d+) (\d+)', text).group(1, 2))
assert w * h * 6 == int(sys.argv[2]), 'device data of another size than the scan'
print(w, h)
PY
)
    # Tone tables (gamma-like) and contrast tables (a gentle S curve) as vips LUT images.
    python3 - <<'PY'
import array, sys
def lut(f):
    a = array.array('H', (min(65535, max(0, int(f(i / 65535) * 65535 + 0.5))) for i in range(65536) for _ in range(3)))
    if sys.byteorder != 'little':
        a.byteswap()
    return a.tobytes()
open('tone.raw', 'wb').write(lut(lambda x: x ** (1 / 1.1)))
open('contrast.raw', 'wb').write(lut(lambda x: x + 0.05 * (x - 0.5) * (1 - abs(2 * x - 1))))
PY
    vips rawload tone.raw tone.v 65536 1 3 --format ushort --interpretation rgb16
    vips rawload contrast.raw contrast.v 65536 1 3 --format ushort --interpretation rgb16
    cat > chain.sh <<EOF
set -e
vips rawload in_sdkRGB.raw rgb.v $width $height 3 --format ushort --interpretation rgb16
vips rawload in_sdkIR.raw ir.v $width $height 1 --format ushort
vips rank rgb.v dnr.v 3 3 4
vips relational_const ir.v dust.v less 24000
vips rank dust.v dust2.v 3 3 8
vips rank dnr.v fill.v 3 3 4
vips ifthenelse dust2.v fill.v dnr.v clean.v
vips maplut clean.v toned.v tone.v
vips resize toned.v small.v 0.0834
vips stats small.v stats.v
vips maplut toned.v contrasted.v contrast.v
vips sharpen contrasted.v sharp1.v
vips sharpen sharp1.v sharp2.v
vips tiffsave sharp2.v peer.tif
EOF
    hyperfine --warmup 1 --runs "$runs" --export-json peer.json -n vips "bash chain.sh" >/dev/null
    python3 - "$quorinwork" <<'PY'
import glob, json, re, sys
total = []; device = []
for f in sorted(glob.glob(sys.argv[1] + '/bench*_scan_info.txt')):
    t = open(f, encoding='latin-1').read()
    total.append(int(re.search(r'Scan Total Time: (\d+)', t).group(1)))
    device.append(int(re.search(r'Scan Crop 0 Time: (\d+)', t).group(1)))
ours = (sum(total) - sum(device)) / len(total) / 1000
peer = json.load(open('peer.json'))['results'][0]['mean']
print(f"quorin scan job: {sum(total) / len(total) / 1000:.2f} s, of which device {sum(device) / len(device) / 1000:.2f} s, processing {ours:.2f} s ({len(total)} runs)")
print(f"vips chain:      {peer:.2f} s")
print(f"ratio quorin / vips = {ours / peer:.2f} (goal < 1)")
PY
    exit 0
fi

# ---- 2. memory ----
ir=()
if [[ "${IR:-0}" == 1 ]]; then
    printf 'model=60\nholder=strip\n' >> sim.ini
    ir=(--set IR_0=1)
else
    printf 'model=45\n' >> sim.ini
fi
printf 'resolutions=150,300,600,1200,2400,3600,7200,16000\n' >> sim.ini
# The whole 1.6 x 1.1 inch area as one picture (AutoCrop with the full default area).
/usr/bin/time -v "$cli" scan --quiet --yes --dpi 16000 --format tif --bits 16 --out "$work/out" "${ir[@]}" \
    --set AutoCrop_0=1 --set AutoCrop_X_0=0 --set AutoCrop_Y_0=0 --set AutoCrop_Width_0=0.9965 \
    --set AutoCrop_Height_0=0.9665 --set AutoContrast_0=0 --set AutoBalance_0=0 --set AutoColor_0=0 \
    2> time.txt || { cat time.txt >&2; exit 1; }
grep -E "Maximum resident|Elapsed|User time|System time" time.txt
ls -l out/
python3 - out/*.tif <<'PY'
import struct, sys
with open(sys.argv[1], 'rb') as f:
    head = f.read(250)
print('template TIFF: width', struct.unpack_from('<I', head, 30)[0], 'height', struct.unpack_from('<I', head, 42)[0])
PY
