#!/usr/bin/env python3
"""Builds the nine language files lang/Quorin/<Language>.inf from the one table lang/texts.tsv.

The table is UTF-8, tab-separated, one row per key, with a header row naming the languages.
A text may hold the two characters backslash and "n" for a line break; it may not hold "=" or a
tab. Each language file is UTF-16LE with a byte-order mark and CR LF line ends, one line per key
in table order: key="text".

    scripts/gen_lang.py           write the files
    scripts/gen_lang.py --check   exit 1 when a committed file differs from what the table gives
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "lang", "texts.tsv")
OUT_DIR = os.path.join(ROOT, "lang", "Quorin")
LANGUAGES = ["English", "Dutch", "French", "German", "Italian", "Spanish", "Portuguese",
             "Japanese", "Simplified Chinese"]


def read_table(path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    header = lines[0].rstrip("\r").split("\t")
    if header != ["key"] + LANGUAGES:
        sys.exit("%s: header must be key and the nine languages in order" % path)
    rows, seen = [], set()
    for number, line in enumerate(lines[1:], start=2):
        cells = line.rstrip("\r").split("\t")
        if len(cells) != len(header):
            sys.exit("%s:%d: expected %d columns, found %d" % (path, number, len(header), len(cells)))
        key = cells[0]
        if not key or key in seen:
            sys.exit("%s:%d: empty or repeated key %r" % (path, number, key))
        for text in cells:
            if "=" in text:
                sys.exit("%s:%d: a text may not hold '='" % (path, number))
        seen.add(key)
        rows.append(cells)
    return rows


def file_bytes(rows, column):
    text = "".join('%s="%s"\r\n' % (cells[0], cells[column]) for cells in rows)
    return b"\xff\xfe" + text.encode("utf-16-le")


def main(argv):
    check = "--check" in argv[1:]
    rows = read_table(TABLE)
    differ = []
    for column, language in enumerate(LANGUAGES, start=1):
        path = os.path.join(OUT_DIR, language + ".inf")
        data = file_bytes(rows, column)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        differ.append(path)
            except OSError:
                differ.append(path)
            continue
        os.makedirs(OUT_DIR, exist_ok=True)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    for path in differ:
        print("out of date: %s (run scripts/gen_lang.py)" % path)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
