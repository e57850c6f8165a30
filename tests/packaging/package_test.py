#!/usr/bin/env python3
"""Quorin as Debian installs it: the package built by CPack from this build, checked by lintian,
resolved by apt (simulated), unpacked with dpkg -x into a temporary root and run from there: the
programs on the PATH find their program folder, the man pages render, the desktop entry and AppStream
data pass Debian's validators, and the window starts from the desktop entry under Xvfb. Nothing is
installed into the system's folders."""
import configparser
import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ["QUORIN_BUILD_DIR"]
SOURCE = os.environ["QUORIN_SOURCE_DIR"]
APP_ID = "com.velmora.Quorin"
PROGRAM_DIR = "usr/lib/quorin"


def run(args, **kw):
    kw.setdefault("timeout", 300)
    return subprocess.run(args, capture_output=True, text=True, **kw)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="quorin-package-")
        r = run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B",
                 os.path.join(cls.tmp, "out")])
        if r.returncode != 0:
            raise AssertionError("cpack failed:\n" + r.stdout + r.stderr)
        debs = glob.glob(os.path.join(cls.tmp, "out", "quorin_*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp, "root")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert r.returncode == 0, r.stderr
        cls.home = os.path.join(cls.tmp, "home")
        os.makedirs(cls.home)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def env(self, **more):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORIN_")}
        env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   PATH=os.path.join(self.root, "usr/bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        # The simulated scanner, without asking this machine's SANE backends for devices first.
        env.update(QUORIN_DEVICE="simulator", QUORIN_SIM_CONFIG=os.path.join(self.tmp, "sim.ini"))
        with open(env["QUORIN_SIM_CONFIG"], "w") as f:
            f.write(f"instant=1\nstate_file={self.tmp}/sim-state.ini\n")
        env.update(more)
        return env

    def test_lintian_finds_no_error(self):
        r = run(["lintian", "--fail-on", "error", self.deb])
        errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_control_fields_and_dependencies(self):
        fields = run(["dpkg-deb", "-f", self.deb]).stdout
        self.assertIn("Package: quorin\n", fields)
        self.assertIn("Version: " + open(os.path.join(BUILD, "bin", "VERSION")).read().strip() + "\n", fields)
        # dpkg-shlibdeps worked the libraries out.
        # libcurl is opened at run time, so it is named by hand.
        for library in ("libwxgtk3.2-1", "libtiff6", "liblcms2-2", "libjpeg62-turbo", "libcurl4"):
            self.assertIn(library, fields)
        # Installed-Size (KiB) is what the files take, not CPack's own estimate.
        size = int(re.search(r"^Installed-Size: (\d+)$", fields, re.M).group(1))
        total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(self.root) for f in fs
                    if not os.path.islink(os.path.join(d, f)))
        self.assertLess(abs(size * 1024 - total), total * 0.1, (size, total))
        # apt can install it (simulated: nothing changes on this machine).
        r = run(["apt-get", "install", "--simulate", "-o", "Debug::NoLocking=1", self.deb])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Inst quorin", r.stdout)

    def test_layout_and_program_folder(self):
        folder = os.path.join(self.root, PROGRAM_DIR)
        for name in ("quorin", "quorin-cli", "OrvikUpdate", "VERSION", "PACKAGED", "plugins/KV10.so",
                     "lang/Quorin/English.inf", "res/tifstart.dat", "res/tifend.dat", "manual/Quorin-EN.pdf",
                     "data/FilmTerms"):
            self.assertTrue(os.path.exists(os.path.join(folder, name)), name)
        # Every device library the build made is in the package.
        built = sorted(os.path.basename(p) for p in glob.glob(os.path.join(BUILD, "bin/plugins/*.so")))
        packed = sorted(os.path.basename(p) for p in glob.glob(os.path.join(folder, "plugins/*.so")))
        self.assertEqual(packed, built)
        for program in ("quorin", "quorin-cli"):
            link = os.path.join(self.root, "usr/bin", program)
            self.assertTrue(os.path.islink(link))
            self.assertEqual(os.path.realpath(link), os.path.realpath(os.path.join(folder, program)))
        for size in (16, 32, 48, 256):
            self.assertTrue(os.path.exists(os.path.join(
                self.root, f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png")))
        self.assertTrue(os.path.exists(os.path.join(self.root, "usr/share/bash-completion/completions/quorin-cli")))

    def test_programs_on_the_path_find_their_folder(self):
        env = self.env()
        r = run(["quorin-cli", "version"], env=env, cwd=self.tmp)
        self.assertEqual(r.stdout, "Quorin " + open(os.path.join(BUILD, "bin", "VERSION")).read())
        # The device library comes from the installed program folder, started from anywhere.
        r = run(["quorin-cli", "device", "info", "--timeout-ms", "20000"], env=env, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn('"model_code": 77', r.stdout)
        r = run(["quorin-cli", "lang", "check"], env=env, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # --program-dir still wins.
        r = run(["quorin-cli", "device", "info", "--program-dir", self.tmp, "--timeout-ms", "1000"], env=env,
                cwd=self.tmp)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("no scanner found", r.stderr)

    def test_man_pages_render(self):
        for page in ("quorin", "quorin-cli"):
            path = os.path.join(self.root, "usr/share/man/man1", page + ".1.gz")
            r = run(["man", "--warnings", "-l", path], env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "")
            self.assertIn("SYNOPSIS", r.stdout)

    def test_desktop_entry_and_appstream_data_validate(self):
        desktop = os.path.join(self.root, "usr/share/applications", APP_ID + ".desktop")
        r = run(["desktop-file-validate", desktop])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        metainfo = os.path.join(self.root, "usr/share/metainfo", APP_ID + ".metainfo.xml")
        r = run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The screenshot it names is in the repository, taken from the real program.
        self.assertIn("main-window.png", open(metainfo).read())
        self.assertTrue(os.path.exists(os.path.join(SOURCE, "packaging/screenshots/main-window.png")))

    def test_window_starts_from_the_desktop_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(self.root, "usr/share/applications", APP_ID + ".desktop"))
        command = entry["Desktop Entry"]["Exec"].split()
        self.assertEqual(command, ["quorin"])  # no field codes: started without arguments
        env = self.env(NO_AT_BRIDGE="1")
        # A display of its own; Xvfb picks a free number and tells it through a pipe.
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-noreset",
                                 "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as f:
                number = f.readline().strip()
            self.assertTrue(number.isdigit(), "Xvfb did not start")
            env["DISPLAY"] = ":" + number
            program = shutil.which(command[0], path=env["PATH"])
            self.assertEqual(os.path.realpath(program), os.path.realpath(os.path.join(self.root, PROGRAM_DIR, "quorin")))
            app = subprocess.Popen([program], env=env, cwd=self.home, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
            try:
                windows = ""
                for _ in range(40):
                    time.sleep(0.5)
                    self.assertIsNone(app.poll(), "quorin ended")
                    windows = run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "."],
                                  env=env).stdout
                    if windows.strip():
                        break
                self.assertTrue(windows.strip(), "no window of quorin appeared")
            finally:
                app.send_signal(signal.SIGTERM)
                try:
                    app.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    app.kill()
                    app.wait()
        finally:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
