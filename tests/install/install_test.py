"""A DESTDIR install of the build: the files the rules promise, each valid for
the tool that reads it, stripped binaries, and an uninstall that leaves no file."""

import gzip
import json
import os
import re
import shutil
import subprocess
import unittest

from support import (APP_ID, BUILD, EXAMPLE_WORKER, SOURCE, TempTestCase, files_below, installed_files,
                     runtime_folder, snapshot, stop, wait_for)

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
                           "lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin",
                           "lib/messages-verrin/Messages Verrin.app/Contents/MacOS/messages-verrin-tray"):
                sections = self.run_tool(["readelf", "-S", "-W", self.installed(binary)]).stdout
                self.assertNotIn(".symtab", sections, binary)
                self.assertNotIn(".debug_info", sections, binary)

        with self.subTest("metainfo"):
            # Valid for AppStream 0.16 and 1.0 alike; 1.0 warns of the missing homepage
            # link, and the project has no homepage.
            result = subprocess.run(["appstreamcli", "validate", "--no-net", "--explain",
                                     self.installed(f"share/metainfo/{APP_ID}.metainfo.xml")],
                                    capture_output=True, text=True)
            findings = re.findall(r"(?m)^[EW]: \S+: (\S+)", result.stdout)
            self.assertLessEqual(set(findings), {"url-homepage-missing"}, result.stdout)
            self.assertTrue(result.returncode == 0 or findings, result.stdout + result.stderr)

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
                # FILES names the template where this install put it, whatever prefix the build was made for.
                self.assertIn(f"\n.I /{PREFIX}/\\:lib/\\:messages-verrin/\\:Messages Verrin.app\n".encode(), source, page)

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


    def test_uninstall_takes_no_path_for_a_pattern_and_follows_no_link_out(self):
        self.dest = os.path.join(self.temp, "dest")
        # A folder name that is a pattern ("[1]" matches "1") must not make a user's file look
        # absent, and an unmatched "[" must not hide the files after it.
        for prefix in ("/opt/x[1]", "/opt/y[1"):
            with self.subTest(prefix=prefix):
                result = self.make("install", prefix)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                own = os.path.join(self.dest, prefix[1:], "lib/messages-verrin")
                with open(os.path.join(own, "mine"), "w") as f:
                    f.write("the user's")
                result = self.make("uninstall", prefix)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(files_below(os.path.join(self.dest, prefix[1:])), ["lib/messages-verrin/mine"])

        # A list whose line leads through a link to a folder outside the prefix.
        outside = os.path.join(self.temp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "victim"), "w") as f:
            f.write("not the install's")
        os.symlink(outside, os.path.join(own, "link"))
        with open(os.path.join(own, "installed-files"), "w") as f:
            f.write(f"{prefix}/lib/messages-verrin/link/victim\n")
        before = snapshot(self.temp)
        result = self.make("uninstall", prefix)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(outside, result.stderr.replace("\n  ", " "))
        self.assertEqual(snapshot(self.temp), before, "something was removed")


class UserLifecycle(TempTestCase):
    """One user set up once against an installed prefix, then the prefix upgraded,
    removed and installed again, each as the desktop at the next login sees it."""

    LAUNCHER = "lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin"
    ICON = "lib/messages-verrin/Messages Verrin.app/Contents/Resources/MenuBarTemplate.png"
    INSTALLED_LINE = "launcher       the installed one (a link to {}: upgrades reach it)\n"

    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.temp, "prefix")
        self.home = os.path.join(self.temp, "home")
        os.makedirs(os.path.join(self.home, "wendle"))
        shutil.copy(EXAMPLE_WORKER, os.path.join(self.home, "wendle"))
        self.env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        self.bundle = os.path.join(self.home, ".local/share/messages-verrin/Messages Verrin.app")
        self.executable = os.path.join(self.bundle, "Contents/MacOS/Messages Verrin")
        self.autostart = os.path.join(self.home, f".config/autostart/{APP_ID}.desktop")
        self.unit = os.path.join(self.home, f".config/systemd/user/{APP_ID}.service")

    def install(self, strip=True):
        self.run_tool(["cmake", "--install", BUILD, "--prefix", self.prefix, "--component", "messages-verrin",
                       *(["--strip"] if strip else [])])

    def uninstall(self):
        self.run_tool(["cmake", f"-DMANIFEST={os.path.join(BUILD, 'install_manifest_messages-verrin.txt')}",
                       f"-DPREFIX={self.prefix}", "-P", os.path.join(SOURCE, "packaging", "Uninstall.cmake")])

    def installed(self, relative):
        return os.path.join(self.prefix, relative)

    def set_up(self, *arguments):
        return self.run_tool([self.installed("bin/messages-verrin-setup"), *arguments], env=self.env).stdout

    def status(self):
        return subprocess.run([self.installed("bin/messages-verrin-setup"), "--status"], capture_output=True,
                              text=True, env=self.env).stdout

    def start_at_login(self):
        """The autostart entry started through GLib, as the GLib desktops start it;
        the launcher's pid, once its worker reports, or None."""
        log = open(os.path.join(self.temp, "session.log"), "a")
        self.addCleanup(log.close)
        started = subprocess.run(["gio", "launch", self.autostart], cwd="/", stdout=log, stderr=log,
                                 env={**self.env, "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        if started.returncode != 0:
            return None
        report = os.path.join(self.home, "wendle", "private", "messages-wendle", "health.json")

        def launcher():
            try:
                with open(report) as f:
                    worker = json.load(f)["pid"]
                with open(f"/proc/{worker}/stat") as f:
                    return int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, KeyError):
                return None
        pid = wait_for(launcher, 15)
        if pid:
            self.addCleanup(stop, pid)
        return pid

    def test_an_upgrade_reaches_the_user_with_no_new_set_up(self):
        self.install(strip=True)
        self.set_up("--worker", "~/wendle", "--python", "/usr/bin/python3", "--autostart")
        self.assertEqual(os.readlink(self.executable), self.installed(self.LAUNCHER))
        self.assertEqual(os.readlink(os.path.join(self.bundle, "Contents/Resources/MenuBarTemplate.png")),
                         self.installed(self.ICON))
        self.assertFalse(os.path.islink(os.path.join(self.bundle, "Contents/Resources/runtime.json")))
        self.assertIn(self.INSTALLED_LINE.format(self.installed(self.LAUNCHER)), self.status())
        first = os.stat(self.installed(self.LAUNCHER))

        # The second build: the same sources unstripped, so another file of other bytes.
        self.install(strip=False)
        second = os.stat(self.installed(self.LAUNCHER))
        self.assertNotEqual(first.st_size, second.st_size)
        launcher = self.start_at_login()
        self.assertIsNotNone(launcher, "the entry started no launcher whose worker reports where runtime.json says")
        running = os.stat(f"/proc/{launcher}/exe")
        self.assertEqual((running.st_dev, running.st_ino, running.st_size),
                         (second.st_dev, second.st_ino, second.st_size))
        self.assertNotIn("restart it", self.status())
        # One more upgrade while it runs, as dpkg makes it (a new file renamed over the old one):
        # the launcher that runs is now a deleted file.
        shutil.copy2(self.installed(self.LAUNCHER), self.installed(self.LAUNCHER) + ".new")
        os.replace(self.installed(self.LAUNCHER) + ".new", self.installed(self.LAUNCHER))
        self.assertIn("restart it to run the upgraded launcher", self.status())

    def test_a_copied_bundle_becomes_links_in_one_set_up(self):
        self.install()
        # A bundle as the earlier set-up made it: a copy of the template and its own runtime.json.
        shutil.copytree(self.installed("lib/messages-verrin/Messages Verrin.app"), self.bundle)
        with open(os.path.join(self.bundle, "Contents/Resources/runtime.json"), "w") as f:
            json.dump({"python": "/usr/bin/python3", "root": os.path.join(self.home, "wendle")}, f)
        self.assertIn("launcher       a copy, which upgrades do not reach; the same as the installed one", self.status())
        self.set_up("--worker", "~/wendle", "--python", "/usr/bin/python3", "--autostart")
        self.assertEqual(os.readlink(self.executable), self.installed(self.LAUNCHER))
        status = self.status()
        self.assertNotIn("a copy", status)
        self.assertIn(self.INSTALLED_LINE.format(self.installed(self.LAUNCHER)), status)

    def condition_holds(self):
        """The unit's condition on its executable, evaluated by systemd."""
        with open(self.unit) as f:
            condition = next(l for l in f.read().splitlines() if l.startswith("ConditionFileIsExecutable="))
        self.assertEqual(condition, "ConditionFileIsExecutable=" + self.executable)
        return subprocess.run(["systemd-analyze", "--user", "condition", condition], capture_output=True,
                              env={**os.environ, "XDG_RUNTIME_DIR": runtime_folder(self.temp)}).returncode == 0

    def test_removal_leaves_entries_that_are_skipped_and_a_new_install_revives_them(self):
        self.install()
        self.set_up("--worker", "~/wendle", "--python", "/usr/bin/python3", "--autostart")
        man = os.path.join(self.temp, "man")
        shutil.copytree(self.installed("share/man"), man)
        self.run_tool(["systemd-analyze", "verify", "--user", self.unit],
                      env={**self.env, "XDG_RUNTIME_DIR": runtime_folder(self.temp), "MANPATH": man})
        self.assertTrue(self.condition_holds())

        self.uninstall()
        self.assertTrue(os.path.islink(self.executable) and not os.path.exists(self.executable))
        with open(self.autostart) as f:
            self.assertIn(f"TryExec={self.executable}\n", f.read())
        self.assertIsNone(self.start_at_login(), "the entry started something after the removal")
        self.assertFalse(self.condition_holds(), "the unit would start and fail")

        self.install()
        self.assertTrue(self.condition_holds())
        self.assertIsNotNone(self.start_at_login(), "the entry did not come back with the install")


if __name__ == "__main__":
    unittest.main()
