#!/usr/bin/python3
"""Infrared dust removal: quality and time on a generated 16-bit scan whose true dust mask is known.

Compares `quorin-cli op isdr` with no cleaning and with OpenCV's inpainting (Telea and Navier-Stokes)
given a mask detected from the same infrared plane with the same threshold (the infrared below the
detection threshold of the statistics that `op isdr` prints, widened by the margin). Reports the
share of true dust pixels still visibly different from the clean picture (any channel off by more
than 3 % of full scale) and the PSNR against the clean picture.

    bench/isdr_quality.py [--cli PATH] [--width 5100] [--height 3400] [--spots 400] [--opaque] [--work DIR]

--opaque makes dust that lets 0 to 3 % of the light through instead of 10 to 35 %.
Needs python3-numpy and python3-opencv (scripts/deps.sh --bench).
"""
import argparse
import os
import re
import subprocess
import tempfile
import time

import cv2
import numpy as np

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ap = argparse.ArgumentParser()
ap.add_argument("--cli", default=os.path.join(root, "build/release/bin/quorin-cli"))
ap.add_argument("--width", type=int, default=5100)
ap.add_argument("--height", type=int, default=3400)
ap.add_argument("--spots", type=int, default=400)
ap.add_argument("--dpi", type=int, default=3600)
ap.add_argument("--threads", type=int, default=2)
ap.add_argument("--opaque", action="store_true")
ap.add_argument("--work")
a = ap.parse_args()
work = a.work or tempfile.mkdtemp()
os.makedirs(work, exist_ok=True)
w, h = a.width, a.height
gen = os.path.join(work, "gen_scan")
subprocess.run(["g++", "-O2", "-o", gen, os.path.join(root, "bench/gen_scan.cpp")], check=True)
prefix = os.path.join(work, "q")
subprocess.run([gen, str(w), str(h), "16", str(a.spots), "7", prefix] + (["opaque"] if a.opaque else []), check=True)

def load(name, channels):
    return np.fromfile(prefix + name, dtype="<u2").reshape(h, w, channels) if channels > 1 else \
        np.fromfile(prefix + name, dtype="<u2").reshape(h, w)

clean, dusty, ir = load("_clean.raw", 3), load("_rgb.raw", 3), load("_ir.raw", 1)
with open(prefix + "_mask.pgm", "rb") as f:
    f.readline(); f.readline(); f.readline()
    truth = np.frombuffer(f.read(), dtype=np.uint8).reshape(h, w) > 0

out = prefix + "_isdr.raw"
start = time.perf_counter()
r = subprocess.run([a.cli, "op", "isdr", "--in", prefix + "_rgb.raw", "--ir", prefix + "_ir.raw", "--out", out,
                    "--width", str(w), "--height", str(h), "--bits", "16", "--dpi", str(a.dpi),
                    "--film-class", "1", "--threads", str(a.threads)], check=True, capture_output=True, text=True)
ours_time = time.perf_counter() - start
m = re.search(r"threshold (-?\d+), dye-opaque (\d), margin (\d+)", r.stdout)
threshold, margin = int(m.group(1)), int(m.group(3))
ours = np.fromfile(out, dtype="<u2").reshape(h, w, 3)

# The same detection for the peer: infrared at or below the base threshold, widened by the margin.
t0 = int(990 * threshold / 1000) + 256
cv2.setNumThreads(a.threads)
start = time.perf_counter()
mask = (ir <= t0).astype(np.uint8)
k = 2 * margin + 1
mask = cv2.dilate(mask, np.ones((k, k), np.uint8))
peers = {}
for name, flag in (("opencv-telea", cv2.INPAINT_TELEA), ("opencv-ns", cv2.INPAINT_NS)):
    s = time.perf_counter()
    peers[name] = (np.dstack([cv2.inpaint(np.ascontiguousarray(dusty[:, :, c]), mask, 3, flag) for c in range(3)]),
                   time.perf_counter() - s + (s - start if name == "opencv-telea" else 0))

def metrics(img):
    diff = np.abs(img.astype(np.int64) - clean.astype(np.int64))
    visible = (diff.max(axis=2) > 65535 * 3 // 100)[truth].mean() * 100
    mse = (diff.astype(np.float64) ** 2).mean()
    psnr = 10 * np.log10(65535.0 ** 2 / mse) if mse else float("inf")
    return visible, psnr

print(f"{w} x {h} 16-bit, {truth.sum()} dust pixels, threshold {threshold}, margin {margin}")
print(f"{'':16s} {'dust still visible':>20s} {'PSNR':>9s} {'time':>8s}")
# The repair raises every repaired sample by 2 % (a third of that below 7 % of full scale) on its way
# to the output; undoing that shows what the fill itself leaves.
changed = (ours != dusty).any(axis=2)[:, :, None]
o = ours.astype(np.float64)
undone = np.where(o < 65536 * 70 // 1000, o * 3000 / 3020, o * 1000 / 1020)
unraised = np.where(changed, np.rint(undone), ours).astype(np.uint16)
for name, img, t in [("no cleaning", dusty, 0.0), ("quorin isdr", ours, ours_time),
                     ("  raise undone", unraised, ours_time)] + \
        [(n, v[0], v[1]) for n, v in peers.items()]:
    visible, psnr = metrics(img)
    print(f"{name:16s} {visible:19.2f}% {psnr:8.2f} dB {t:7.2f} s")
print("(quorin's time includes reading and writing the files and its own infrared-area search and "
      "statistics; the peers' time is the inpainting in memory only)")
