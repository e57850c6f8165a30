#!/usr/bin/env python3
"""The programs without windows load no GUI library: quorin-cli and the updater link the core with
wxBase alone, so no GTK build of wxWidgets, GTK, GDK or X11 library may appear among the shared
libraries the loader resolves for them (ldd), while the desktop program still has them. libcurl is
opened on the first HTTP transfer, not at the start.

Environment: QUORIN_BIN_DIR (the build's program folder)."""
import os
import re
import subprocess
import unittest

BIN_DIR = os.environ.get('QUORIN_BIN_DIR', '')
GUI = re.compile(r'^\s*(libwx_gtk\w*|libwx_\w*_core\w*|libgtk-\S*|libgdk-\S*|libX11\.\S*)\s')


def shared_libraries(program):
    out = subprocess.run(['ldd', program], capture_output=True, text=True, check=True).stdout
    return [line.strip().split()[0] for line in out.splitlines() if '=>' in line]


def gui_libraries(program):
    return [name for name in shared_libraries(program) if GUI.match(name + ' ')]


class Linkage(unittest.TestCase):
    def program(self, name):
        path = os.path.join(BIN_DIR, name)
        if not os.path.exists(path):
            self.skipTest(name + ' is not built')
        return path

    def test_programs_without_windows_load_no_gui_library(self):
        for name in ('quorin-cli', 'OrvikUpdate'):
            with self.subTest(program=name):
                path = self.program(name)
                self.assertIn('libwx_baseu-3.2.so.0', shared_libraries(path))
                self.assertEqual(gui_libraries(path), [])
                # libcurl (and its TLS and directory libraries) only once a transfer starts.
                self.assertFalse([n for n in shared_libraries(path) if n.startswith('libcurl')])

    def test_the_desktop_program_still_loads_them(self):
        # The pattern itself is checked on the program that must match it.
        self.assertTrue(gui_libraries(self.program('quorin')))


if __name__ == '__main__':
    unittest.main()
