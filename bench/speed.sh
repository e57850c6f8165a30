#!/usr/bin/env bash
# Runs every speed comparison of quorin-cli against the tool a user would pick instead, on one
# generated 5100 x 3400 16-bit RGB frame (a 35 mm frame at 3600 dpi, 104 MB, in the page cache),
# and prints the table: Quorin's time, the peer's and their ratio (below 1: Quorin is faster), each
# pair measured in one hyperfine run so that the ratio holds even while other work loads the
# machine. Whole-process wall times; the CPU time (user + system) is printed beside them. Before
# timing, each output is checked: where the work is the same (tables, invert) the bytes must equal
# the peer's; otherwise the output must have the input's size and differ from it.
#
# Also timed: infrared dust removal against OpenCV's inpainting with a mask from the same infrared
# plane and the threshold and margin quorin's statistics give, and the start of quorin-cli
# (`version`) against a plain C program (hyperfine without a shell for that pair). Last, the whole
# scan's row comes from bench/scan.sh (its processing time from the scan report against a libvips
# chain of the same steps); SCAN=0 leaves it out.
#
#   bench/speed.sh                        builds build/release (quorin-cli) unless QUORIN_CLI is set
#   RUNS=10 THREADS=2 WORK=/tmp/dir SCAN=1 bench/speed.sh   (the defaults: 10 runs, 2 threads, a new temp folder)
# Peers: cp, libvips (vips), OpenCV (python3-opencv); see bench/README.md for the packages.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh" --bench  # the peer tools

runs="${RUNS:-10}"
threads="${THREADS:-2}"
width=5100
height=3400

bench_cli
bench_need hyperfine vips g++ cc /usr/bin/python3 cp cmp
peers="$root/bench/peers.py"
load_before="$(uptime)"

bench_enter_work
# A private home: no command here reads or writes the user's own settings.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"
printf '#include <stdio.h>\nint main(void) { puts("1.00"); return 0; }\n' > hello.c
cc -O2 -o hello hello.c
[[ -x gen_scan ]] || g++ -O2 -o gen_scan "$root/bench/gen_scan.cpp"
[[ -f s_rgb.raw ]] || ./gen_scan $width $height 16 400 1 s >/dev/null
vips rawload s_rgb.raw s.v $width $height 3 --format ushort --interpretation rgb16
# Three gamma-like tables, as a .tab file for quorin and a 65536 x 1 three-band LUT for vips.
/usr/bin/python3 - <<'PY'
import numpy as np
x = np.arange(65536) / 65535.0
tables = [np.minimum(65535, (65535 * x ** g + 0.5).astype(np.int64)).astype('<u2') for g in (1 / 2.2, 1 / 1.8, 1 / 2.0)]
np.concatenate(tables).tofile('curves.tab')
np.stack(tables, axis=1).tofile('lut.raw')
# A 5 x 5 sharpening mask for vips conv (sum 16, scale 16).
rows = [[-1] * 5 for _ in range(5)]
rows[2][2] = 40
open('sharpen.mat', 'w').write('5 5 16 0\n' + ''.join(' '.join(map(str, r)) + '\n' for r in rows))
PY
vips rawload lut.raw lut.v 65536 1 3 --format ushort --interpretation histogram
export VIPS_CONCURRENCY="$threads"

raw=(--width $width --height $height --bits 16)
q() { printf '%q ' "$QUORIN_CLI" "$@"; }
differs() { ! cmp -s "$1" "$2"; }
same_size() { [[ $(stat -c %s "$1") == $(stat -c %s "$2") ]]; }
fail() { echo "speed.sh: $*" >&2; exit 1; }

# The outputs, checked before anything is timed.
$QUORIN_CLI op apply-tables --in s_rgb.raw --out q_tab.raw --tab curves.tab "${raw[@]}"
vips maplut s.v v_tab.v lut.v && vips rawsave v_tab.v v_tab.raw
cmp -s q_tab.raw v_tab.raw || fail "apply-tables and vips maplut differ"
$QUORIN_CLI op invert --in s_rgb.raw --out q_inv.raw "${raw[@]}"
vips invert s.v v_inv.v && vips rawsave v_inv.v v_inv.raw
cmp -s q_inv.raw v_inv.raw || fail "op invert and vips invert differ"
for step in "median" "nr --intensity 100" "unsharp --dpi 3600"; do
    # shellcheck disable=SC2086
    $QUORIN_CLI op $step --in s_rgb.raw --out q_out.raw "${raw[@]}" --threads "$threads"
    same_size q_out.raw s_rgb.raw && differs q_out.raw s_rgb.raw || fail "op $step: output unchanged or cut short"
done
$QUORIN_CLI op resize --in s_rgb.raw --out q_out.raw --sx 0.5 --sy 0.5 "${raw[@]}" --threads "$threads" >/dev/null
[[ $(stat -c %s q_out.raw) == $((width / 2 * (height / 2) * 6)) ]] || fail "op resize: wrong output size"
/usr/bin/python3 "$peers" median s_rgb.raw c_out.raw $width $height "$threads"
same_size c_out.raw s_rgb.raw || fail "OpenCV median: wrong output size"
# Infrared cleaning: the peer's mask takes the threshold and margin of quorin's statistics (at or
# below 99 % of the threshold plus one level, as bench/isdr_quality.py).
isdr=(--in s_rgb.raw --ir s_ir.raw --out q_out.raw --dpi 3600 --film-class 1 "${raw[@]}" --threads "$threads")
stats="$($QUORIN_CLI op isdr "${isdr[@]}")"
same_size q_out.raw s_rgb.raw && differs q_out.raw s_rgb.raw || fail "op isdr: output unchanged or cut short"
[[ "$stats" =~ threshold\ (-?[0-9]+).*margin\ ([0-9]+) ]] || fail "op isdr: no statistics in '$stats'"
level=$((990 * BASH_REMATCH[1] / 1000 + 256)) margin=${BASH_REMATCH[2]}
/usr/bin/python3 "$peers" inpaint s_rgb.raw c_out.raw $width $height "$threads" s_ir.raw $level $margin
same_size c_out.raw s_rgb.raw && differs c_out.raw s_rgb.raw || fail "OpenCV inpaint: output unchanged or cut short"
[[ "$($QUORIN_CLI version)" =~ [0-9] ]] || fail "quorin-cli version printed no version"

# name | peer | quorin command | peer command | goal
pairs=(
    "apply three tables|cp|$(q op apply-tables --in s_rgb.raw --out q_tab.raw --tab curves.tab "${raw[@]}")|cp s_rgb.raw c_out.raw|<= 1.3"
    "apply three tables|vips maplut|$(q op apply-tables --in s_rgb.raw --out q_tab.raw --tab curves.tab "${raw[@]}")|vips maplut s.v v_out.v lut.v|< 0.6"
    "one plain pass (op invert)|cp|$(q op invert --in s_rgb.raw --out q_inv.raw "${raw[@]}")|cp s_rgb.raw c_out.raw|<= 1.5"
    "bilinear resize 0.5|vips affine|$(q op resize --in s_rgb.raw --out q_out.raw --sx 0.5 --sy 0.5 "${raw[@]}" --threads "$threads")|vips affine s.v v_out.v \"0.5 0 0 0.5\"|< 0.8"
    "unsharp mask|vips conv 5 x 5|$(q op unsharp --in s_rgb.raw --out q_out.raw --dpi 3600 "${raw[@]}" --threads "$threads")|vips conv s.v v_out.v sharpen.mat --precision integer|< 0.6"
    "median 5 x 5|OpenCV medianBlur|$(q op median --in s_rgb.raw --out q_out.raw "${raw[@]}" --threads "$threads")|/usr/bin/python3 $peers median s_rgb.raw c_out.raw $width $height $threads|< 1"
    "noise reduction|OpenCV bilateralFilter d = 7 (float)|$(q op nr --in s_rgb.raw --out q_out.raw --intensity 100 "${raw[@]}" --threads "$threads")|/usr/bin/python3 $peers bilateral s_rgb.raw c_out.raw $width $height $threads|< 1"
    "noise reduction, intensity 2 (the scan's)|OpenCV bilateralFilter d = 7 (float)|$(q op nr --in s_rgb.raw --out q_out.raw --intensity 2 "${raw[@]}" --threads "$threads")|/usr/bin/python3 $peers bilateral s_rgb.raw c_out.raw $width $height $threads|< 1"
    "infrared dust removal|OpenCV threshold + Navier-Stokes inpaint|$(q op isdr "${isdr[@]}")|/usr/bin/python3 $peers inpaint s_rgb.raw c_out.raw $width $height $threads s_ir.raw $level $margin|< 0.4"
    "quorin-cli start (version)|a plain C program|$QUORIN_CLI version|$work/hello|a few ms|-N"
)
: >results.txt
for i in "${!pairs[@]}"; do
    IFS='|' read -r name peer ours theirs goal flags <<<"${pairs[$i]}"
    # shellcheck disable=SC2086
    hyperfine $flags --runs "$runs" --warmup 1 --export-json "pair$i.json" -n quorin "$ours" -n peer "$theirs" >/dev/null
    printf '%s|%s|%s|pair%s.json\n' "$name" "$peer" "$goal" "$i" >>results.txt
done
# The whole scan: bench/scan.sh's processing time (scan report) and its libvips chain.
if [[ "${SCAN:-1}" != 0 ]]; then
    RUNS=3 WORK="$work/scan" "$root/bench/scan.sh" >scan.txt
    printf 'scan|%s\n' "$(tr '\n' '|' <scan.txt)" >>results.txt
fi

echo "before: $load_before"
echo "after:  $(uptime)"
/usr/bin/python3 - "$runs" <<'PY'
import json, re, sys
print(f"\n{sys.argv[1]} runs each; times are means of wall time, CPU = user + system\n")
print("| step | peer | Quorin wall (CPU) | peer wall (CPU) | ratio wall | ratio CPU | goal |")
print("|---|---|---|---|---|---|---|")
for line in open('results.txt'):
    if line.startswith('scan|'):
        # "quorin scan job: T s, of which device D s, processing P s (N runs)", "vips chain: V s", "ratio ..."
        m = re.search(r'processing ([0-9.]+) s.*vips chain: *([0-9.]+) s', line)
        if m:
            ours, peer = float(m.group(1)), float(m.group(2))
            print(f"| a whole 35 mm scan at 3600 dpi, infrared cleaning and noise reduction, 16-bit TIFF, processing only "
                  f"| libvips chain of the same steps | {ours:.2f} s | {peer:.2f} s | {ours / peer:.2f} | - | < 0.5 |")
        continue
    name, peer, goal, path = line.rstrip('\n').split('|')
    r = {x['command']: x for x in json.load(open(path))['results']}
    q, p = r['quorin'], r['peer']
    qc, pc = q['user'] + q['system'], p['user'] + p['system']
    print(f"| {name} | {peer} | {q['mean']:.3f} s ({qc:.3f}) | {p['mean']:.3f} s ({pc:.3f}) | "
          f"{q['mean'] / p['mean']:.2f} | {qc / pc:.2f} | {goal} |")
PY
