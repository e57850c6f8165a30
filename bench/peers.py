#!/usr/bin/python3
"""The OpenCV side of bench/speed.sh: one step on a raw 16-bit RGB file, file to file, as a user would
run it (the whole process is timed, like quorin-cli's).

    peers.py median|bilateral IN OUT WIDTH HEIGHT [THREADS]

median     cv2.medianBlur 5 x 5 on the 16-bit samples
bilateral  cv2.bilateralFilter d = 7 on the samples as float32 (OpenCV filters 16-bit images only as
           float), sigma colour 3000 levels, sigma space 3 pixels, rounded back to 16 bits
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
    else:
        sys.exit(f'peers.py: unknown step {step}')
    out.tofile(dst)


if __name__ == '__main__':
    main()
