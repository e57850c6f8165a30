#!/usr/bin/env python3
"""Writes the application icon as PNG files for the desktop's hicolor icon theme:
OUTDIR/<size>x<size>/apps/<name>.png for 16, 24, 32, 48, 64, 128 and 256 pixels, drawn by the same
code as res/Quorin.ico (scripts/make_art.py), so every size matches res/quorin.svg.

Usage: scripts/make_desktop_icons.py OUTDIR NAME
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_art import render_icon  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out, name = sys.argv[1], sys.argv[2]
    for size in SIZES:
        folder = os.path.join(out, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        # Fewer samples per pixel where the pixels are small against the drawing's detail.
        rows = render_icon(size, sub=4 if size <= 64 else 2)
        path = os.path.join(folder, name + ".png")
        with open(path + ".part", "wb") as f:
            f.write(png(rows))
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
