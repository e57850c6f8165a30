#!/usr/bin/env bash
# Benchmark: three 16-bit tables applied to a 5100 x 3400 16-bit RGB raw file (about 104 MB) by
# `quorin-cli op apply-tables`, against `cp` of the same file (the I/O floor) and libvips `maplut`
# with a LUT image made from the same tables (the peer). Prints mean times and ratios.
#
#   bench/apply_tables.sh            builds build/release (quorin-cli only) unless QUORIN_CLI is set
#   QUORIN_CLI=path/to/quorin-cli bench/apply_tables.sh
#   RUNS=10 WORK=/tmp/dir ...        number of timed runs, work folder (default: a new temp folder)
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh" --bench  # the peer tools

runs="${RUNS:-10}"
width=5100
height=3400

bench_cli
bench_need hyperfine vips python3

bench_enter_work

# Seeded input: a smooth gradient with noise (like a scan), and three gamma-like tables written both
# as a .tab file and as a 65536 x 1 three-band LUT for vips.
python3 - "$width" "$height" <<'PY'
import array, random, sys
w, h = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(20261213)
noise = array.array('H', (rng.randrange(4096) for _ in range(w * 3)))
with open('in.raw', 'wb') as f:
    for y in range(h):
        base = (y * 60000) // h
        row = array.array('H', ((base + noise[(i + y * 7) % len(noise)]) & 0xFFFF for i in range(w * 3)))
        if sys.byteorder != 'little':
            row.byteswap()
        f.write(row.tobytes())
tables = []
for gamma in (1 / 2.2, 1 / 1.8, 1 / 2.0):
    tables.append(array.array('H', (min(65535, int(65535 * (i / 65535) ** gamma + 0.5)) for i in range(65536))))
lut = array.array('H', (tables[c][i] for i in range(65536) for c in range(3)))
tab = array.array('H')
for t in tables:
    tab.extend(t)
if sys.byteorder != 'little':
    lut.byteswap(); tab.byteswap()
open('curves.tab', 'wb').write(tab.tobytes())
open('lut.raw', 'wb').write(lut.tobytes())
PY
vips rawload in.raw in.v "$width" "$height" 3 --format ushort --interpretation rgb16
vips rawload lut.raw lut.v 65536 1 3 --format ushort --interpretation histogram

quorin=("$QUORIN_CLI" op apply-tables --in in.raw --out quorin.raw --tab curves.tab
        --width "$width" --height "$height" --bits 16)

# Both tools must produce the same pixels.
"${quorin[@]}"
vips maplut in.v vips.v lut.v
vips rawsave vips.v vips.raw
cmp quorin.raw vips.raw || { echo "apply_tables.sh: quorin and vips results differ" >&2; exit 1; }

hyperfine --warmup 2 --runs "$runs" --export-json results.json \
    -n cp "cp in.raw cp.raw" \
    -n quorin "$(printf '%q ' "${quorin[@]}")" \
    -n vips "vips maplut in.v vips.v lut.v"

python3 - <<'PY'
import json
r = {x['command']: x for x in json.load(open('results.json'))['results']}
wall = {k: r[k]['mean'] for k in ('cp', 'quorin', 'vips')}
cpu = {k: r[k]['user'] + r[k]['system'] for k in ('cp', 'quorin', 'vips')}
for k in ('cp', 'quorin', 'vips'):
    print(f"{k:7s} wall {wall[k]*1000:7.1f} ms   cpu (user+sys) {cpu[k]*1000:7.1f} ms")
print(f"wall: quorin / cp = {wall['quorin']/wall['cp']:.2f} (goal <= 1.3), quorin / vips = {wall['quorin']/wall['vips']:.2f} (goal < 1)")
print(f"cpu:  quorin / cp = {cpu['quorin']/cpu['cp']:.2f}, quorin / vips = {cpu['quorin']/cpu['vips']:.2f}")
PY
