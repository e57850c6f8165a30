#!/usr/bin/env python3
"""gzip -9n for the build: SRC DST, without a time stamp or name, so the same input gives the same bytes."""
import gzip
import os
import sys

src, dst = sys.argv[1], sys.argv[2]
with open(src, "rb") as f:
    data = gzip.compress(f.read(), 9, mtime=0)
with open(dst + ".part", "wb") as f:
    f.write(data)
os.replace(dst + ".part", dst)
