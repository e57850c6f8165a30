#!/usr/bin/python3
"""The OpenCV side of bench/speed.sh: one step on a raw 16-bit RGB file, file to file, as a user would
run it (the whole process is timed, like quorin-cli's).

    peers.py median|bilateral IN OUT WIDTH HEIGHT [THREADS]
    peers.py inpaint IN OUT WIDTH HEIGHT THREADS IR LEVEL MARGIN

median     cv2.medianBlur 5 x 5 on the 16-bit samples
bilateral  cv2.bilateralFilter d = 7 on the samples as float32 (OpenCV filters 16-bit images only as
           float), sigma colour 3000 levels, sigma space 3 pixels, rounded back to 16 bits
inpaint    the dust mask from the 16-bit infrared plane IR (at or below LEVEL, widened by MARGIN
           pixels with cv2.dilate), then cv2.inpaint Navier-Stokes, radius 3, channel by channel
"""
import sys

import cv2
import numpy as np


def main():
    step, src, dst, width, height = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    cv2.setNumThreads(int(sys.argv[6]) if len(sys.argv) > 6 else 2)
    image = np.fromfile(src, dtype='<u2').reshape(height, width, 3)
    if step == 'median':
        out = cv2.medianBlur(image, 5)
    elif step == 'bilateral':
        out = cv2.bilateralFilter(image.astype(np.float32), 7, 3000.0, 3.0)
        out = np.clip(out + 0.5, 0, 65535).astype('<u2')
    elif step == 'inpaint':
        ir = np.fromfile(sys.argv[7], dtype='<u2').reshape(height, width)
        level, margin = int(sys.argv[8]), int(sys.argv[9])
        mask = cv2.dilate((ir <= level).astype(np.uint8), np.ones((2 * margin + 1, 2 * margin + 1), np.uint8))
        out = np.dstack([cv2.inpaint(np.ascontiguousarray(image[:, :, c]), mask, 3, cv2.INPAINT_NS) for c in range(3)])
    else:
        sys.exit(f'peers.py: unknown step {step}')
    out.tofile(dst)


if __name__ == '__main__':
    main()
