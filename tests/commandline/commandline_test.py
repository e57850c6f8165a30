#!/usr/bin/env python3
"""The generated man pages and bash completion against the programs they describe, and the README's
version examples against the program's version."""
import os
import re
import subprocess
import sys
import unittest

BIN = os.environ["QUORIN_BIN_DIR"]
BUILD = os.environ["QUORIN_BUILD_DIR"]
SOURCE = os.environ["QUORIN_SOURCE_DIR"]
MAN = os.path.join(BUILD, "man")
COMPLETION = os.path.join(BUILD, "generated", "quorin.bash-completion")


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kw)


def cli_verbs():
    out = run([os.path.join(BIN, "quorin-cli"), "--help"]).stdout
    verbs_part = out.split("\nverbs:\n", 1)[1]
    return [re.split(r"\s{2,}", line.strip())[0] for line in verbs_part.splitlines() if line.startswith("  ")]


class ManPages(unittest.TestCase):
    def render(self, name):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        r = run(["man", "--warnings", "-l", os.path.join(MAN, name + ".1.gz")], env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "", "groff warnings")
        return r.stdout

    def test_quorin_cli_page_describes_every_verb_and_its_options(self):
        page = self.render("quorin-cli")
        self.assertIn("quorin-cli - Quorin's scanning and image work without windows", page)
        for verb in cli_verbs():
            self.assertRegex(page, r"\n {3}" + re.escape(verb) + r"\n", verb)
        for section in ("SYNOPSIS", "COMMANDS", "EXIT STATUS", "SEE ALSO"):
            self.assertIn("\n" + section + "\n", page)
        # An option of a verb, with its text as --help prints it.
        help_text = run([os.path.join(BIN, "quorin-cli"), "op", "write-tif", "--help"]).stdout
        self.assertIn("--template-limit N", help_text)
        self.assertIn("--template-limit N", page)

    def test_quorin_page_and_help(self):
        page = self.render("quorin")
        self.assertIn("--program-dir DIR", page)
        self.assertRegex(page, r"host\s+mode")
        quorin = os.path.join(BIN, "quorin")
        if os.path.exists(quorin):
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            r = run([quorin, "--help"], env=env)  # no display needed
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("usage: quorin [--program-dir DIR]", r.stdout)
            self.assertEqual(run([quorin, "--version"], env=env).stdout,
                             run([os.path.join(BIN, "quorin-cli"), "version"]).stdout)


class Completion(unittest.TestCase):
    def complete(self, line):
        words = line.split(" ")
        script = (f"source {COMPLETION!r}; COMP_WORDS=({' '.join(repr(w) for w in words)}); "
                  f"COMP_CWORD={len(words) - 1}; {'_quorin' if words[0] == 'quorin' else '_quorin_cli'}; "
                  "printf '%s\\n' \"${COMPREPLY[@]}\"")
        r = run(["bash", "--norc", "-c", script], cwd=SOURCE)
        self.assertEqual(r.returncode, 0, r.stderr)
        return sorted(w for w in r.stdout.splitlines() if w)

    def test_verbs_options_and_paths(self):
        cases = [
            ("quorin-cli sc", ["scan"]),
            ("quorin-cli op write-", ["write-jpg", "write-tif"]),
            ("quorin-cli device e", ["eject"]),
            ("quorin-cli help device st", ["status"]),
            ("quorin-cli scan --fr", ["--frames"]),
            ("quorin-cli device eject --r", ["--right"]),
            ("quorin-cli op write-tif --gr", ["--grey"]),
            ("quorin-cli op invert --in doc", ["docs"]),
            ("quorin-cli settings set Digits 3 --mo", ["--model"]),
            ("quorin --prog", ["--program-dir"]),
            ("quorin --program-dir scr", ["scripts"]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), expected)
        first = self.complete("quorin-cli ")
        for word in ("scan", "prescan", "op", "device", "settings", "help", "version"):
            self.assertIn(word, first)


class Versions(unittest.TestCase):
    def test_readme_names_the_programs_version(self):
        version = run([os.path.join(BIN, "quorin-cli"), "version"]).stdout.split()[1]
        with open(os.path.join(BIN, "VERSION")) as f:
            self.assertEqual(f.read().strip(), version)
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        installed = re.findall(r"installed program \(its `VERSION` file, `([0-9.]+)`\)", readme)
        self.assertEqual(installed, [version])
        self.assertIn(f"`quorin-cli version` prints `Quorin {version}`", readme)


if __name__ == "__main__":
    unittest.main(verbosity=2)
