"""A DESTDIR install of the build: the files the rules promise, each valid for
the tool that reads it, stripped binaries, and an uninstall that leaves no file."""

import gzip
import os
import shutil
import subprocess
import unittest

from support import (APP_ID, BUILD, EXAMPLE_WORKER, SOURCE, TempTestCase, files_below, installed_files,
                     runtime_folder, snapshot)

PREFIX = "usr"


class InstallTree(TempTestCase):
    def setUp(self):
        super().setUp()
        self.dest = os.path.join(self.temp, "dest")
        # A component of its own keeps the manifest of a real `make install` untouched.
        self.run_tool(["cmake", "--install", BUILD, "--prefix", "/" + PREFIX, "--strip", "--component", "messages-verrin"],
                      env={**os.environ, "DESTDIR": self.dest})
        self.manifest = os.path.join(BUILD, "install_manifest_messages-verrin.txt")

    def installed(self, relative):
        return os.path.join(self.dest, PREFIX, relative)

    def test_install_uninstall(self):
        self.assertEqual(files_below(self.dest), installed_files(PREFIX))

        with self.subTest("stripped binaries"):
            for binary in ("bin/messages-verrin-setup",
                           "lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin"):
                sections = self.run_tool(["readelf", "-S", "-W", self.installed(binary)]).stdout
                self.assertNotIn(".symtab", sections, binary)
                self.assertNotIn(".debug_info", sections, binary)

        with self.subTest("metainfo"):
            self.run_tool(["appstreamcli", "validate", "--no-net", "--explain",
                           self.installed(f"share/metainfo/{APP_ID}.metainfo.xml")])

        with self.subTest("manual pages render without warnings"):
            for page in ("messages-verrin.1.gz", "messages-verrin-setup.1.gz"):
                path = self.installed(f"share/man/man1/{page}")
                for width in ("80", "60"):
                    result = self.run_tool(["man", "--warnings", "-l", path],
                                           env={**os.environ, "MANWIDTH": width, "LC_ALL": "C.UTF-8", "MAN_KEEP_STDERR": "1"})
                    self.assertEqual(result.stderr, "", page)
                    self.assertIn("NAME", result.stdout)
                with gzip.open(path) as f:
                    source = f.read()
                result = subprocess.run(["groff", "-ww", "-man", "-z"], input=source, capture_output=True)
                self.assertEqual((result.returncode, result.stderr), (0, b""), page)

        # The installed setup command finds the installed template beside itself.
        home = os.path.join(self.temp, "home")
        worker = os.path.join(home, "wendle")
        os.makedirs(worker)
        with open(EXAMPLE_WORKER) as source, open(os.path.join(worker, "messages_wendle.py"), "w") as copy:
            copy.write(source.read())
        env = {"HOME": home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        self.run_tool([self.installed("bin/messages-verrin-setup"), "--worker", "~/wendle", "--autostart"], env=env)
        bundle = os.path.join(home, ".local/share/messages-verrin/Messages Verrin.app")
        with open(os.path.join(bundle, "Contents/MacOS/Messages Verrin"), "rb") as mine, \
                open(self.installed("lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin"), "rb") as t:
            self.assertEqual(mine.read(), t.read())

        with self.subTest("desktop entries"):
            for entry in (f".local/share/applications/{APP_ID}.desktop", f".config/autostart/{APP_ID}.desktop"):
                self.run_tool(["desktop-file-validate", os.path.join(home, entry)])

        with self.subTest("user unit"):
            unit = self.installed(f"lib/systemd/user/{APP_ID}.service")
            with open(unit) as f:
                text = f.read()
            for line in ("KillMode=mixed", "PartOf=graphical-session.target", "After=graphical-session.target",
                         "WantedBy=graphical-session.target"):
                self.assertIn(line + "\n", text)
            stop_timeout = next(l for l in text.splitlines() if l.startswith("TimeoutStopSec="))
            self.assertGreater(int(stop_timeout.split("=")[1]), 7)
            # %h is this HOME, where the set-up above put the bundle the unit starts.
            self.run_tool(["systemd-analyze", "verify", "--user", unit],
                          env={**env, "XDG_RUNTIME_DIR": runtime_folder(self.temp),
                               "MANPATH": self.installed("share/man")})

        self.run_tool(["cmake", f"-DMANIFEST={self.manifest}", f"-DPREFIX=/{PREFIX}", "-P",
                       os.path.join(SOURCE, "packaging", "Uninstall.cmake")],
                      env={**os.environ, "DESTDIR": self.dest})
        self.assertEqual(files_below(self.dest), [])
        self.assertFalse(os.path.exists(self.installed("lib/messages-verrin")))
        self.assertFalse(os.path.exists(self.installed("share/doc/messages-verrin")))


class MakeUninstall(TempTestCase):
    """make install keeps its list of files in the prefix; make uninstall takes
    that prefix's list and no other."""

    def make(self, target, prefix):
        return subprocess.run(["make", "-s", "-C", SOURCE, target, f"BUILD={BUILD}", "JOBS=2", f"PREFIX={prefix}",
                               f"DESTDIR={self.dest}"], capture_output=True, text=True)

    def test_uninstall_takes_only_what_went_into_its_prefix(self):
        self.dest = os.path.join(self.temp, "dest")
        result = self.make("install", "/opt/installed")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        installed = os.path.join(self.dest, "opt/installed")
        self.assertEqual(files_below(installed),
                         sorted([p[2:] for p in installed_files(".")] + ["lib/messages-verrin/installed-files"]))
        # A prefix with the same files, put there some other way, and no list of them.
        elsewhere = os.path.join(self.dest, "opt/elsewhere")
        shutil.copytree(installed, elsewhere, symlinks=True)
        os.remove(os.path.join(elsewhere, "lib/messages-verrin/installed-files"))
        before = snapshot(self.dest)

        for prefix in ("/opt/elsewhere", "/opt/never"):
            with self.subTest(prefix=prefix):
                result = self.make("uninstall", prefix)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("never installed into", result.stderr)
                self.assertEqual(snapshot(self.dest), before, "something was removed")

        result = self.make("uninstall", "/opt/installed")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(files_below(installed), [])
        self.assertFalse(os.path.exists(os.path.join(installed, "lib/messages-verrin")))
        self.assertEqual(snapshot(elsewhere), {k[len("opt/elsewhere/"):]: v for k, v in before.items()
                                               if k.startswith("opt/elsewhere/")})


if __name__ == "__main__":
    unittest.main()
