#!/usr/bin/env python3
"""Keeps the include graph running downhill.

Reads the layer table of docs/DEVELOPERS.md (the fenced block under "## Layers" whose lines read
`folder/ [folder/ ...]  what it holds  -> allowed, ...`) and every quoted #include of the sources in
those folders, and fails on an include that reaches a folder its own folder may not use. Allowed
entries are folders, single headers (`device/device_contract.h`), "everything above" (every folder
on the lines before) or "(nothing)"; a folder may always include itself. Includes that name no
folder of the table (system headers, generated headers) are not judged.

usage: check_layers.py [REPO_ROOT]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_EXTENSIONS = (".c", ".cc", ".cpp", ".h", ".hpp")


def read_table(doc_path):
    """Returns [(folders, allowed folders, allowed files)] in the order of the table."""
    with open(doc_path, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## Layers", 1)
    if len(section) < 2:
        raise SystemExit(f"{doc_path}: no '## Layers' section")
    blocks = re.findall(r"```[a-z]*\n(.*?)```", section[1].split("\n## ", 1)[0], re.S)
    block = next((b for b in blocks if "->" in b), None)
    if block is None:
        raise SystemExit(f"{doc_path}: the Layers section has no table with '->' arrows")
    rows = []
    above = []
    for line in block.splitlines():
        if "->" not in line:
            continue
        left, right = line.split("->", 1)
        folders = []
        for word in left.split():
            if not word.endswith("/"):
                break
            folders.append(word.rstrip("/"))
        if not folders:
            raise SystemExit(f"{doc_path}: a layer line names no folder: {line.strip()}")
        allowed_dirs, allowed_files = set(), set()
        for item in right.split(","):
            item = item.strip()
            words = item.split()
            if not words or words[0] in ("(nothing", "(nothing)"):
                continue
            if item.startswith("everything above"):
                allowed_dirs.update(above)
                continue
            if words[0] == "never":
                continue
            name = words[0]
            if name.endswith(".h"):
                allowed_files.add(name)
            else:
                allowed_dirs.add(name.rstrip("/"))
        rows.append((folders, allowed_dirs, allowed_files))
        above.extend(folders)
    return rows


def owner(path, folders):
    """The longest folder of the table that holds `path`, or None."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    rows = read_table(os.path.join(root, "docs", "DEVELOPERS.md"))
    rules = {}
    for folders, allowed_dirs, allowed_files in rows:
        for folder in folders:
            rules[folder] = (allowed_dirs, allowed_files)
    known = list(rules)
    for folder in known:
        if not os.path.isdir(os.path.join(root, folder)):
            raise SystemExit(f"docs/DEVELOPERS.md names the folder {folder}/, which does not exist")

    upward = []
    for folder in known:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                source_owner = owner(path, known)
                if source_owner != folder:
                    continue  # a subfolder with a row of its own
                allowed_dirs, allowed_files = rules[folder]
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        target_owner = owner(target, known)
                        if target_owner is None or target_owner == folder:
                            continue
                        if target_owner in allowed_dirs or target in allowed_files:
                            continue
                        upward.append(f"{path}:{number}: {folder}/ may not include {target}")
    for line in upward:
        print(line)
    if upward:
        print(f"{len(upward)} include(s) against the layer table of docs/DEVELOPERS.md")
        return 1
    print(f"includes of {len(known)} folders follow the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
