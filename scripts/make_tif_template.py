#!/usr/bin/env python3
"""Writes res/tifstart.dat and res/tifend.dat, the header and tail templates of very large 16-bit
RGB TIFFs (the writer copies the header, the raw rows and the tail, patching a few fields).

The header is a little-endian classic TIFF header of 11370 bytes whose single strip starts at byte
11370. The writer fills these fields (32-bit little-endian unless said otherwise):
  30 ImageWidth, 42 ImageLength, 114 RowsPerStrip, 126 StripByteCounts (the IFD values of entries 1,
  2, 8 and 9), 234 pixel bytes + 11372 (an unreferenced field here), and 6016/6024 the resolution's
  low 16 bits big-endian (unreferenced here too).
It also fills the XResolution/YResolution rationals, the ImageDescription slot and the ICC profile
slot (tag 34675; both counts in this file are the slots' capacities) through their IFD entries. The
ICC entry is the last one, so a writer that embeds no profile drops it by shortening the directory.
The tail is 46 unreferenced bytes.

Compression (default 1, none) and Orientation (default 1, top left) are left to their defaults: the
IFD entries whose values the writer patches must sit at fixed positions, which leaves no room for
them before RowsPerStrip.

Usage: scripts/make_tif_template.py [output folder, default res/ beside this script's folder]
"""
import os
import struct
import sys

HEADER_BYTES = 11370
TAIL_BYTES = 46
BPS_AT = 196
XRES_AT = 204
YRES_AT = 212
DESC_AT = 256
DESC_CAPACITY = 4096
ICC_AT = 6048
ICC_CAPACITY = 5120

SHORT, LONG, ASCII, RATIONAL, UNDEFINED = 3, 4, 2, 5, 7


def entry(tag, kind, count, value):
    if kind == SHORT and count == 1:
        return struct.pack("<HHIHH", tag, kind, count, value, 0)
    return struct.pack("<HHII", tag, kind, count, value)


def header():
    entries = [
        entry(254, LONG, 1, 0),                    # NewSubfileType
        entry(256, LONG, 1, 0),                    # ImageWidth      (value at 30)
        entry(257, LONG, 1, 0),                    # ImageLength     (value at 42)
        entry(258, SHORT, 3, BPS_AT),              # BitsPerSample 16,16,16
        entry(262, SHORT, 1, 2),                   # PhotometricInterpretation RGB
        entry(270, ASCII, DESC_CAPACITY, DESC_AT),  # ImageDescription slot
        entry(273, LONG, 1, HEADER_BYTES),         # StripOffsets
        entry(277, SHORT, 1, 3),                   # SamplesPerPixel
        entry(278, LONG, 1, 0),                    # RowsPerStrip    (value at 114)
        entry(279, LONG, 1, 0),                    # StripByteCounts (value at 126)
        entry(282, RATIONAL, 1, XRES_AT),          # XResolution
        entry(283, RATIONAL, 1, YRES_AT),          # YResolution
        entry(284, SHORT, 1, 1),                   # PlanarConfiguration contiguous
        entry(296, SHORT, 1, 2),                   # ResolutionUnit inch
        entry(34675, UNDEFINED, ICC_CAPACITY, ICC_AT),  # ICC profile slot (last: it may be dropped)
    ]
    data = bytearray(HEADER_BYTES)
    data[0:8] = b"II" + struct.pack("<HI", 42, 8)
    ifd = struct.pack("<H", len(entries)) + b"".join(entries) + struct.pack("<I", 0)
    data[8:8 + len(ifd)] = ifd
    assert 8 + len(ifd) <= BPS_AT
    data[BPS_AT:BPS_AT + 6] = struct.pack("<HHH", 16, 16, 16)
    data[XRES_AT:XRES_AT + 8] = struct.pack("<II", 72, 1)
    data[YRES_AT:YRES_AT + 8] = struct.pack("<II", 72, 1)
    assert DESC_AT + DESC_CAPACITY <= 6016
    assert YRES_AT + 8 <= 234 and 6028 <= ICC_AT and ICC_AT + ICC_CAPACITY <= HEADER_BYTES
    for at in (30, 42, 114, 126):  # the patched values sit in the right entries
        assert (at - 18) % 12 == 0
    return bytes(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res")
    with open(os.path.join(folder, "tifstart.dat"), "wb") as f:
        f.write(header())
    with open(os.path.join(folder, "tifend.dat"), "wb") as f:
        f.write(bytes(TAIL_BYTES))


if __name__ == "__main__":
    main()
