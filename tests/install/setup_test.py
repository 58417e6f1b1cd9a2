"""messages-verrin-setup in a temporary HOME: refusals, a set-up, the entry's
Exec started as a desktop starts it, the user unit, and --remove."""

import json
import os
import random
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from support import (APP_ID, BUILD, EXAMPLE_WORKER, PYTHON, SETUP, TEMPLATE, TempTestCase, alive, exec_arguments,
                     runtime_folder, snapshot, wait_for)

GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
BUNDLE = os.path.join(".local", "share", "messages-verrin", "Messages Verrin.app")
ENTRY = os.path.join(".local", "share", "applications", APP_ID + ".desktop")
AUTOSTART = os.path.join(".config", "autostart", APP_ID + ".desktop")
UNIT = os.path.join(".config", "systemd", "user", APP_ID + ".service")
WANTS = os.path.join(".config", "systemd", "user", "graphical-session.target.wants", APP_ID + ".service")


class SetupHome(TempTestCase):
    # Every character the desktop entry's quoting must carry.
    HOME_NAME = 'home with $pace "q" \\b'

    def setUp(self):
        super().setUp()
        self.home = os.path.join(self.temp, self.HOME_NAME)
        self.worker = os.path.join(self.home, "wendle")
        os.makedirs(self.worker)
        shutil.copy(EXAMPLE_WORKER, self.worker)
        os.makedirs(os.path.join(self.home, "empty"))
        self.before = snapshot(self.home)

    def environment(self, **extra):
        # A desktop session's runtime folder, where the launcher keeps its claim.
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
               "XDG_RUNTIME_DIR": runtime_folder(self.temp)}
        env.update(extra)
        return env

    def setup_command(self, *arguments, cwd=None, env=None):
        return subprocess.run([SETUP, *arguments], capture_output=True, text=True,
                              env=env or self.environment(), cwd=cwd or self.home)

    def set_up(self, *arguments):
        result = self.setup_command(*arguments)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def path(self, relative):
        return os.path.join(self.home, relative)

    def read(self, relative):
        with open(self.path(relative)) as f:
            return f.read()

    def runtime(self):
        return json.loads(self.read(os.path.join(BUNDLE, "Contents/Resources/runtime.json")))

    def end_process(self, pid):
        if alive(pid):
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not alive(pid), 10)

    def worker_report(self, folder):
        """The pid in the worker's report, once the report names a live process."""
        def read():
            try:
                with open(os.path.join(folder, "health.json")) as f:
                    pid = json.load(f)["pid"]
                return pid if os.path.exists(f"/proc/{pid}") else None
            except (OSError, ValueError, KeyError):
                return None
        return wait_for(read, 15)


class Refusals(SetupHome):
    def test_each_bad_value_is_named_and_nothing_is_written(self):
        script = os.path.join(self.worker, "messages_wendle.py")
        cases = [
            # (arguments, words the message must hold)
            (["--worker", "~/empty"], ["~/empty", "messages_wendle.py"]),
            (["--worker", "~/nowhere"], ["~/nowhere", self.path("nowhere")]),
            (["--worker", "wendle-elsewhere"], ["wendle-elsewhere", self.path("wendle-elsewhere")]),
            (["--worker", "~"], ['"~"', self.home]),
            (["--worker", "~nosuchuser/wendle"], ["~nosuchuser/wendle", "no such user"]),
            (["--worker", "~/wendle", "--python", "~/wendle/messages_wendle.py"],
             ["~/wendle/messages_wendle.py", "not an executable"]),
            (["--worker", "~/wendle", "--python", "nosuchpython3"], ["nosuchpython3", "PATH"]),
            (["--worker", "~/wendle", "--python", "./nothing/python3"], ["./nothing/python3", self.path("nothing/python3")]),
            (["--worker", "~/wendle", "--data", "wendle/messages_wendle.py"], [script, "not a folder"]),
            (["--worker", "~/wendle", "--generated", "~/wendle/messages_wendle.py/out"], [script, "not a folder"]),
            (["--worker", "~/wendle", "--data", "~/d", "--messages", "~/elsewhere/messages-wendle"],
             ["~/elsewhere/messages-wendle", self.path("d/messages-wendle")]),
            (["--worker", "~/wendle", "--messages", "~/reports"], ["~/reports", "messages-wendle"]),
            (["--worker", "~/wendle", "--autostart", "--systemd"], ["--autostart", "--systemd"]),
            (["--python", PYTHON], ["--worker"]),
            (["--worker", "~/wendle", "--data"], ["--data"]),
            (["--worker", "~/wendle", "--workspaces", "~/a", "--workspaces=~/b"], ["--workspaces", "twice"]),
            (["--worker", "~/wendle", "--colour"], ["--colour"]),
            (["--status", "--worker", "~/wendle"], ["--status"]),
            # systemd refuses quotes and backslashes in an executable's path.
            (["--worker", "~/wendle", "--python", PYTHON, "--systemd"], ["--systemd", self.home]),
        ]
        os.chmod(script, 0o644)
        self.before = snapshot(self.home)
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                result = self.setup_command(*arguments)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                for word in words:
                    self.assertIn(word, result.stderr)
                self.assertEqual(snapshot(self.home), self.before, "something was written")

    def test_a_bundle_place_no_desktop_can_start_is_refused(self):
        data_home = os.path.join(self.home, "100%")
        os.makedirs(data_home)
        self.before = snapshot(self.home)
        result = self.setup_command("--worker", "~/wendle", "--python", PYTHON,
                                    env=self.environment(XDG_DATA_HOME=data_home))
        self.assertEqual(result.returncode, 1)
        self.assertIn(data_home, result.stderr)
        self.assertEqual(snapshot(self.home), self.before)


class SetUp(SetupHome):
    def test_set_up_writes_absolute_configuration_and_valid_entries(self):
        subfolder = self.path("sub")
        os.makedirs(subfolder)
        self.maxDiff = None
        result = self.setup_command("--worker", "../wendle", "--python", PYTHON, "--data", "~/data",
                                    "--workspaces", "./ws", "--generated=~/gen", "--autostart", cwd=subfolder)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.runtime(), {
            "python": PYTHON,
            "root": self.path("sub/../wendle"),  # made absolute, ".." left for the file system
            "data": self.path("data"),
            "messages": self.path("data/messages-wendle"),
            "workspaces": self.path("sub/ws"),
            "generated": self.path("gen"),
        })
        # The bundle is links to the template's files, beside its own runtime.json.
        executable = self.path(os.path.join(BUNDLE, "Contents/MacOS/Messages Verrin"))
        for relative in ("Contents/MacOS/Messages Verrin", "Contents/MacOS/messages-verrin-tray",
                         "Contents/Resources/MenuBarTemplate.png"):
            self.assertEqual(os.readlink(self.path(os.path.join(BUNDLE, relative))), os.path.join(TEMPLATE, relative))
        self.assertTrue(os.stat(executable).st_mode & stat.S_IXUSR)
        for entry in (ENTRY, AUTOSTART):
            self.run_tool(["desktop-file-validate", self.path(entry)])
            self.assertEqual(exec_arguments(self.read(entry)), [executable])
        autostart = self.read(AUTOSTART)
        self.assertIn("X-GNOME-Autostart-enabled=true\n", autostart)
        # systemd cannot start a program from this home (quotes, a backslash): no unit, and
        # no session is told to skip the entry for one.
        self.assertNotIn("X-systemd-skip", autostart)
        self.assertFalse(os.path.lexists(self.path(UNIT)))

    def test_the_entry_starts_the_users_worker_with_the_configured_folders(self):
        self.set_up("--worker", "~/wendle", "--python", PYTHON, "--workspaces", "~/ws", "--generated", "~/gen",
                    "--autostart")
        configuration = self.runtime()
        # GLib reads and starts the entry as GNOME, Xfce and the other GLib desktops do.
        # Its output goes to files: the launcher would hold a pipe open long after gio ends.
        with open(os.path.join(self.temp, "session.log"), "w") as log:
            started = subprocess.run(["gio", "launch", self.path(AUTOSTART)], cwd="/", stdout=log, stderr=log,
                                     env=self.environment(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
        self.assertEqual(started.returncode, 0)
        pid = self.worker_report(configuration["messages"])
        self.assertIsNotNone(pid, "no report from the worker where runtime.json says it writes")
        with open(f"/proc/{pid}/stat") as f:
            launcher = int(f.read().rsplit(")", 1)[1].split()[1])
        self.addCleanup(self.end_process, launcher)
        # The installed file runs; the bundle it found is the user's, whose runtime.json it followed.
        self.assertEqual(os.readlink(f"/proc/{launcher}/exe"), os.path.join(TEMPLATE, "Contents/MacOS/Messages Verrin"))
        self.assertEqual(os.readlink(f"/proc/{pid}/cwd"), self.worker)
        with open(f"/proc/{pid}/environ", "rb") as f:
            environ = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
        self.assertEqual(environ[b"TASK_VERRIN_WORKSPACE_DIR"], self.path("ws").encode())
        self.assertEqual(environ[b"TASK_VERRIN_GENERATED_DIR"], self.path("gen").encode())
        self.assertNotIn(b"TASK_VERRIN_DATA_DIR", environ)
        # Without a data folder the worker follows the launcher's default.
        self.assertEqual(configuration["messages"], os.path.join(self.worker, "private", "messages-wendle"))

        status = self.setup_command("--status")
        self.assertEqual(status.returncode, 0, status.stderr)
        for shown in (self.worker, PYTHON, self.path(AUTOSTART), '"running"'):
            self.assertIn(shown, status.stdout)

        # --remove stops the launcher that runs from the bundle; it stops its worker.
        removal = self.setup_command("--remove")
        self.assertEqual(removal.returncode, 0, removal.stderr)
        self.assertIn(f"Stopping the launcher running as pid {launcher}\n", removal.stdout)
        self.assertNotIn("has not ended", removal.stdout)
        self.assertTrue(wait_for(lambda: not alive(pid), 5), "the worker outlived its launcher")
        after = snapshot(self.home)
        # What the worker wrote stays; everything the set-up wrote is gone.
        worker_output = {p for p in after if p.startswith(os.path.join("wendle", "private"))}
        self.assertTrue(worker_output)
        self.assertEqual({p: v for p, v in after.items() if p not in worker_output}, self.before)
        self.assertEqual(self.setup_command("--status").returncode, 6)

class UserUnit(SetupHome):
    # What a systemd ExecStart can carry: no quotes or backslashes.
    HOME_NAME = "home with $pace"

    def manual_pages(self):
        """The manual pages the unit names, where man finds them."""
        man = os.path.join(self.temp, "man")
        if not os.path.isdir(man):
            os.makedirs(os.path.join(man, "man1"))
            for page in ("messages-verrin.1", "messages-verrin-setup.1"):
                shutil.copy(os.path.join(BUILD, "packaging", page), os.path.join(man, "man1"))
        return man

    def test_systemd_writes_an_enabled_unit_that_verifies(self):
        self.set_up("--worker", "~/wendle", "--python", PYTHON, "--systemd")
        self.assertEqual(os.readlink(self.path(WANTS)), self.path(UNIT))
        unit = self.read(UNIT)
        for line in ("KillMode=mixed", "PartOf=graphical-session.target", "After=graphical-session.target",
                     "WantedBy=graphical-session.target"):
            self.assertIn(line + "\n", unit)
        # verify also checks that ExecStart names an executable file: the quoting holds.
        self.run_tool(["systemd-analyze", "verify", "--user", self.path(UNIT)],
                      env=self.environment(XDG_RUNTIME_DIR=runtime_folder(self.temp), MANPATH=self.manual_pages()))
        self.assertIn("user unit", self.setup_command("--status").stdout)
        self.set_up("--remove")
        self.assertEqual(snapshot(self.home), self.before)


    def test_autostart_pairs_an_entry_that_systemd_skips_with_the_unit(self):
        self.set_up("--worker", "~/wendle", "--python", PYTHON, "--autostart")
        self.assertEqual(os.readlink(self.path(WANTS)), self.path(UNIT))
        entry = self.read(AUTOSTART)
        for line in ("X-systemd-skip=true", "X-GNOME-HiddenUnderSystemd=true"):
            self.assertIn(line + "\n", entry)

        def generated(config_home):
            """The units GNOME's and Plasma's generator makes from an autostart folder."""
            out = tempfile.mkdtemp(dir=self.temp)
            self.run_tool([GENERATOR, out, out, out],
                          env=self.environment(XDG_CONFIG_HOME=config_home,
                                               XDG_CONFIG_DIRS=os.path.join(self.temp, "no-system-entries")))
            return [name for name in os.listdir(out) if name.endswith("@autostart.service")]
        self.assertEqual(generated(self.path(".config")), [])
        # The same entry without the two keys: the generator takes it, so the folder was read.
        other = os.path.join(self.temp, "other-config")
        os.makedirs(os.path.join(other, "autostart"))
        with open(os.path.join(other, "autostart", APP_ID + ".desktop"), "w") as f:
            f.write("".join(l + "\n" for l in entry.splitlines() if not l.startswith(("X-systemd", "X-GNOME-Hidden"))))
        self.assertEqual(generated(other), [f"app-{APP_ID}@autostart.service"])

        unit = self.read(UNIT)
        self.assertIn(f"ConditionFileIsExecutable={self.path(os.path.join(BUNDLE, 'Contents/MacOS/Messages Verrin'))}\n",
                      unit)
        self.assertIn("KillMode=mixed\n", unit)
        self.run_tool(["systemd-analyze", "verify", "--user", self.path(UNIT)],
                      env=self.environment(XDG_RUNTIME_DIR=runtime_folder(self.temp), MANPATH=self.manual_pages()))
        status = self.setup_command("--status").stdout
        self.assertIn(f"at login       autostart entry {self.path(AUTOSTART)}\n", status)
        self.assertIn(f"at login       user unit {self.path(UNIT)} (enabled)\n", status)

    def test_each_desktop_is_told_what_starts_it_at_login(self):
        never = "It starts with your next graphical session"
        cases = [
            # (way, XDG_CURRENT_DESKTOP, what is said, what is not)
            ("--autostart", "XFCE", "On Xfce the session starts the autostart entry at your next login.\n", never),
            ("--systemd", "XFCE", "Xfce does not start graphical-session.target", never),
            ("--autostart", "ubuntu:GNOME", "On GNOME the session starts the user unit at your next login.\n", None),
            ("--systemd", "KDE", never, None),
            ("--autostart", "sway",
             f"add this line to {self.path('.config/sway/config')}:\n  exec messages-verrin-setup --start\n",
             "next login."),
            ("--systemd", "sway", "exec messages-verrin-setup --start\n", never),
        ]
        for way, desktop, said, unsaid in cases:
            with self.subTest(way=way, desktop=desktop):
                result = self.setup_command("--worker", "~/wendle", "--python", PYTHON, way,
                                            env=self.environment(XDG_CURRENT_DESKTOP=desktop))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(said, result.stdout)
                if unsaid:
                    self.assertNotIn(unsaid, result.stdout)
                # Only the way chosen is there: no autostart folder left empty by the other.
                self.assertEqual(os.path.isdir(self.path(".config/autostart")), way == "--autostart")
        self.set_up("--remove")
        self.assertEqual(snapshot(self.home), self.before)

    def test_rerun_replaces_the_configuration_and_the_way_of_starting(self):
        self.set_up("--worker", "~/wendle", "--python", PYTHON, "--autostart")
        self.assertTrue(os.path.exists(self.path(UNIT)))
        os.makedirs(self.path("other"))
        shutil.copy(EXAMPLE_WORKER, self.path("other"))
        self.set_up("--worker", "~/other", "--python", PYTHON, "--systemd")
        self.assertEqual(self.runtime()["root"], self.path("other"))
        self.assertFalse(os.path.exists(self.path(AUTOSTART)))
        self.assertTrue(os.path.exists(self.path(UNIT)))
        resources = self.path(os.path.join(BUNDLE, "Contents/Resources"))
        self.assertEqual(sorted(os.listdir(resources)), ["MenuBarTemplate.png", "runtime.json"])
        self.set_up("--worker", "~/other", "--python", PYTHON)
        self.assertFalse(os.path.lexists(self.path(UNIT)))
        self.assertFalse(os.path.lexists(self.path(WANTS)))
        self.set_up("--remove")
        after = {p: v for p, v in snapshot(self.home).items() if p != "other" and not p.startswith("other/")}
        self.assertEqual(after, self.before)


# A worker steered by the file "mode" beside it: "run" reports "running" every
# 0.5 s; "crash" reports once and exits with status 1; "quiet" runs and reports nothing;
# "hostile" needs attention with a detail that would retitle and clear a terminal;
# "stubborn" runs as "run" does and ignores SIGTERM.
STEERED_WORKER = """
import json, os, signal, sys, time
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "private", "messages-wendle")
os.makedirs(folder, exist_ok=True)
def report(status="running", **extra):
    with open(os.path.join(folder, ".h"), "w") as out:
        json.dump({"status": status, "pid": os.getpid(), "updated_at": time.time(), **extra}, out)
    os.replace(os.path.join(folder, ".h"), os.path.join(folder, "health.json"))
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "mode")) as f:
    mode = f.read().strip()
if mode == "stubborn":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
while True:
    if mode == "hostile":
        report("needs_attention", detail="\\x1b]0;retitled\\x07\\x1b[2J\\x7f\\u009b6n")
    elif mode != "quiet":
        report()
    if mode == "crash":
        sys.exit(1)
    time.sleep(0.5)
"""


class Status(SetupHome):
    """--status against the launcher the set-up made, a state at a time."""

    def status(self):
        result = self.setup_command("--status", "--json")
        try:
            return result.returncode, json.loads(result.stdout), result
        except ValueError:
            return result.returncode, None, result

    def start_launcher(self, mode, output=subprocess.DEVNULL):
        with open(os.path.join(self.worker, "messages_wendle.py"), "w") as f:
            f.write(STEERED_WORKER)
        with open(os.path.join(self.worker, "mode"), "w") as f:
            f.write(mode)
        env = self.environment(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        launcher = subprocess.Popen([self.path(os.path.join(BUNDLE, "Contents/MacOS/Messages Verrin"))], env=env,
                                    cwd="/", stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        self.addCleanup(lambda: (launcher.send_signal(signal.SIGTERM), launcher.wait(15)))
        return launcher

    def test_each_state_has_its_exit_status_and_says_why(self):
        data = os.path.join(self.worker, "private", "messages-wendle")
        code, state, result = self.status()
        self.assertEqual((code, state["state"]), (6, "not-configured"), result.stdout)
        self.assertIn("not set up", self.setup_command("--status").stdout)

        self.set_up("--worker", "~/wendle", "--python", PYTHON)
        code, state, result = self.status()
        self.assertEqual((code, state["state"], state["launcher_pid"]), (3, "not-running", None), result.stdout)

        cases = [
            # (mode, what the test does once the launcher runs, state, exit status, the worker alive, words shown)
            ("run", None, "healthy", 0, True, ["is running", "the launcher's child"]),
            # A worker that keeps exiting: the report's pid is gone, and so is the launcher's worker.
            ("crash", None, "unhealthy", 1, False,
             ["is not running", "the launcher runs no worker now", "no worker runs"]),
            ("quiet", "dead pid", "unhealthy", 1, False, ["pid 999999999 is not running"]),
            ("run", "pause", "paused", 1, True, ["paused"]),
        ]
        for mode, action, expected, exit_status, alive, words in cases:
            with self.subTest(mode=mode, action=action):
                for stale in ("health.json", "paused"):
                    if os.path.exists(os.path.join(data, stale)):
                        os.remove(os.path.join(data, stale))
                launcher = self.start_launcher(mode)
                try:
                    self.assertTrue(wait_for(lambda: self.status()[1]["launcher_pid"] == launcher.pid, 10))
                    if action == "dead pid":
                        os.makedirs(data, exist_ok=True)
                        with open(os.path.join(data, "health.json"), "w") as f:
                            json.dump({"status": "running", "pid": 999999999, "updated_at": time.time()}, f)
                    if action == "pause":
                        self.assertTrue(wait_for(lambda: self.status()[1]["state"] == "healthy", 10))
                        with open(os.path.join(data, "paused"), "w"):
                            pass
                    # A state shows once the worker has had the time to get there (a crashing worker
                    # reports first, so it shows as running for a moment).
                    def reached():
                        found = self.status()
                        state = found[1]
                        return state["state"] == expected and state["report"] and state["worker_alive"] == alive
                    self.assertTrue(wait_for(reached, 10), self.status()[2].stdout)
                    code, state, result = self.status()
                    self.assertEqual(code, exit_status, result.stdout)
                    self.assertEqual(state["worker_alive"], alive, result.stdout)
                    self.assertEqual(state["worker_is_launchers_child"], alive, result.stdout)
                    self.assertIsNone(state["panel"], "no session bus to ask")
                    human = self.setup_command("--status")
                    self.assertEqual(human.returncode, exit_status)
                    self.assertIn(f"pid {launcher.pid}", human.stdout)
                    for word in words + ["worker output"]:
                        self.assertIn(word, human.stdout)
                finally:
                    launcher.send_signal(signal.SIGTERM)
                    launcher.wait(15)
                self.assertTrue(wait_for(lambda: self.status()[0] == 3, 5), "no launcher: not running")


    def test_not_running_names_what_keeps_it_and_how_it_would_start_on_this_desktop(self):
        # This home's path holds a quote: the autostart entry alone, no unit.
        self.set_up("--worker", "~/wendle", "--python", PYTHON, "--autostart")
        moved = self.worker + ".moved"
        os.rename(self.worker, moved)
        self.addCleanup(os.rename, moved, self.worker)
        dead_bus = "unix:path=" + os.path.join(self.temp, "no-bus")
        cases = [
            # (XDG_CURRENT_DESKTOP, started by, the worker's output)
            ("XFCE", "session", "tail -n 50 ~/.xsession-errors"),
            ("GNOME", "session", "journalctl --user -b"),
        ]
        for desktop, started_by, output in cases:
            with self.subTest(desktop=desktop):
                env = self.environment(XDG_CURRENT_DESKTOP=desktop, DISPLAY=":9", DBUS_SESSION_BUS_ADDRESS=dead_bus)
                result = self.setup_command("--status", "--json", env=env)
                state = json.loads(result.stdout)
                self.assertEqual((result.returncode, state["state"]), (3, "not-running"), result.stdout)
                script = os.path.join(self.worker, "messages_wendle.py")
                self.assertEqual(state["cannot_start"], [f"the worker's script {script} is missing"])
                self.assertEqual((state["started_by"], state["output_command"]), (started_by, output))
                self.assertEqual(state["session_bus"], "unreachable")
                human = self.setup_command("--status", env=env).stdout
                for shown in (f"cannot start   the worker's script {script} is missing\n",
                              "start it       messages-verrin-setup --start",
                              f"no session bus answers at DBUS_SESSION_BUS_ADDRESS={dead_bus} ("):
                    self.assertIn(shown, human)

    def test_what_status_quotes_can_drive_neither_the_terminal_nor_a_shell(self):
        self.set_up("--worker", "~/wendle", "--python", PYTHON)
        log = os.path.join(self.temp, "out'; touch PWNED; '.log")
        with open(log, "w") as output:
            launcher = self.start_launcher("hostile", output)
        self.assertTrue(wait_for(lambda: (self.status()[1] or {}).get("report"), 10), self.status()[2].stdout)
        human = self.setup_command("--status").stdout
        self.assertIn("retitled", human)
        controls = [c for c in human if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) < 0xa0]
        self.assertEqual(controls, [], human)
        self.assertIn("\\x1b]0;retitled\\x07\\x1b[2J\\x7f\\u009b6n", human)
        # The line that shows the worker's output, pasted into a shell, shows that file and does nothing else.
        command = next(l for l in human.splitlines() if l.startswith("worker output"))[len("worker output"):].strip()
        with open(log, "a") as f:
            f.write("the launcher's last words\n")
        pasted = subprocess.run(["sh", "-c", command], cwd=self.temp, capture_output=True, text=True)
        self.assertEqual(pasted.returncode, 0, command + "\n" + pasted.stderr)
        self.assertTrue(pasted.stdout.endswith("the launcher's last words\n"), command)
        self.assertFalse(os.path.exists(os.path.join(self.temp, "PWNED")), command)
        launcher.send_signal(signal.SIGTERM)
        launcher.wait(15)

    def test_remove_tells_how_long_it_waits_for_a_worker_that_does_not_stop_and_that_it_was_left(self):
        self.set_up("--worker", "~/wendle", "--python", PYTHON)
        launcher = self.start_launcher("stubborn")
        worker = self.worker_report(os.path.join(self.worker, "private", "messages-wendle"))
        self.assertIsNotNone(worker)
        self.addCleanup(lambda: alive(worker) and os.kill(worker, signal.SIGKILL))
        removal = self.setup_command("--remove")
        # The set-up is gone, but the worker was not stopped: that is said, and the status is no success.
        self.assertEqual(removal.returncode, 1, removal.stdout + removal.stderr)
        self.assertFalse(os.path.exists(self.path(BUNDLE)), removal.stdout)
        self.assertIn(f"Its worker, pid {worker}, did not end when asked and still runs", removal.stdout)
        # The launcher gives its worker 7 seconds, and the command says each second that it waits.
        waits = [line for line in removal.stdout.splitlines() if line.startswith("  waiting for it to stop its worker")]
        self.assertGreaterEqual(len(waits), 5, removal.stdout)
        self.assertEqual(launcher.wait(1), 0)

    def test_json_stays_valid_whatever_bytes_a_path_holds(self):
        home = os.fsencode(self.temp) + b"/h\xff\x1b"
        os.makedirs(home)
        result = subprocess.run([SETUP, "--status", "--json"], capture_output=True,
                                env=self.environment(HOME=home))
        state = json.loads(result.stdout.decode("utf-8"))
        self.assertEqual((result.returncode, state["state"]), (6, "not-configured"))
        self.assertTrue(state["bundle"].startswith(self.temp + "/h\ufffd\x1b/"), state["bundle"])


class SharedFolders(SetupHome):
    def test_a_folder_others_may_change_on_the_way_is_refused_by_name_and_nothing_is_written(self):
        shared = os.path.join(self.temp, "shared")
        os.makedirs(os.path.join(shared, "premade"))
        os.chmod(shared, 0o1777)
        # Another user's folder takes root to make; without it (a package build) those cases skip.
        as_root = os.geteuid() == 0
        if as_root:
            os.chown(os.path.join(shared, "premade"), 65534, 65534)
        cases = [
            # (what, folder to prepare, mode or owner, extra environment, folder the refusal names)
            ("a group-writable data folder", ".local/share", 0o775, {}, self.path(".local/share")),
            ("a world-writable home", "", 0o757, {}, self.home),
            ("a configuration folder of another user", ".config", "nobody", {}, self.path(".config")),
            ("the bundle's own folder open to all", os.path.join(BUNDLE, "Contents/MacOS"), 0o777, {},
             self.path(os.path.join(BUNDLE, "Contents/MacOS"))),
            ("XDG_DATA_HOME pre-made by another user in a sticky shared folder", None, None,
             {"XDG_DATA_HOME": os.path.join(shared, "premade")}, os.path.join(shared, "premade")),
            ("XDG_DATA_HOME right in a shared folder that is not sticky", None, None,
             {"XDG_DATA_HOME": os.path.join(self.temp, "open")}, os.path.join(self.temp, "open")),
        ]
        os.makedirs(os.path.join(self.temp, "open"))
        os.chmod(os.path.join(self.temp, "open"), 0o777)
        for what, folder, change, extra, named in cases:
            with self.subTest(what):
                if not as_root and (change == "nobody" or named == os.path.join(shared, "premade")):
                    self.skipTest("needs root to make another user's folder")
                if folder is not None:
                    path = self.path(folder) if folder else self.home
                    os.makedirs(path, exist_ok=True)
                    before = snapshot(self.home)
                    if change == "nobody":
                        os.chown(path, 65534, 65534)
                    else:
                        os.chmod(path, change)
                else:
                    before = snapshot(self.home)
                try:
                    result = self.setup_command("--worker", "~/wendle", "--python", PYTHON, "--autostart",
                                                env=self.environment(**extra))
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(named + " ", result.stderr)
                    self.assertEqual(snapshot(self.home), before)
                finally:
                    if folder is not None:
                        path = self.path(folder) if folder else self.home
                        if as_root:
                            os.chown(path, 0, 0)
                        os.chmod(path, 0o755)
                        if folder:
                            shutil.rmtree(self.path(folder.split("/")[0]))
        # A bundle opened to others after its set-up: --status says so.
        self.set_up("--worker", "~/wendle", "--python", PYTHON)
        macos = self.path(os.path.join(BUNDLE, "Contents/MacOS"))
        os.chmod(macos, 0o777)
        self.assertIn(f"{macos} may be written by its group or by others: anyone may replace it",
                      self.setup_command("--status").stdout)

    def test_remove_through_a_home_reached_by_a_link_stops_the_launcher(self):
        link = os.path.join(self.temp, "link")
        os.symlink(self.home, link)
        env = self.environment(HOME=link + "/", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        result = self.setup_command("--worker", "~/wendle", "--python", PYTHON, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        executable = os.path.join(link, BUNDLE, "Contents/MacOS/Messages Verrin")
        launcher = subprocess.Popen([executable], env=env, cwd="/", stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: launcher.poll() is None and launcher.kill())
        worker = self.worker_report(self.runtime()["messages"])
        self.assertIsNotNone(worker)
        removal = self.setup_command("--remove", env=env)
        self.assertEqual(removal.returncode, 0, removal.stderr)
        self.assertIn(f"Stopping the launcher running as pid {launcher.pid}\n", removal.stdout)
        self.assertEqual(launcher.wait(5), 0)
        self.assertTrue(wait_for(lambda: not alive(worker), 5), "the worker outlived its launcher")
        after = {p: v for p, v in snapshot(self.home).items() if not p.startswith(os.path.join("wendle", "private"))}
        self.assertEqual(after, self.before)


class ClaimHolder(SetupHome):
    HOME_NAME = "home"

    def test_remove_stops_the_launcher_that_holds_the_claim_and_keeps_the_bundle_of_one_it_cannot_reach(self):
        if subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs root for a pid namespace of its own")
        self.set_up("--worker", "~/wendle", "--python", PYTHON)
        executable = self.path(os.path.join(BUNDLE, "Contents/MacOS/Messages Verrin"))
        # As a sandbox runs it: in a pid namespace of its own, where its claim records pid 1.
        sandbox = subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc", executable], cwd="/",
                                   env=self.environment(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: sandbox.poll() is None and sandbox.kill())

        def launcher():
            try:
                with open(f"/proc/{sandbox.pid}/task/{sandbox.pid}/children") as f:
                    children = f.read().split()
            except OSError:
                return None
            return int(children[0]) if children else None
        pid = wait_for(launcher, 5)
        self.assertIsNotNone(pid)
        status = lambda: json.loads(self.setup_command("--status", "--json").stdout)
        self.assertTrue(wait_for(lambda: status()["launcher_pid"] == pid, 10), status())
        # Its worker reports the number it has in there, and is still told to be the launcher's child.
        self.assertTrue(wait_for(lambda: status()["state"] == "healthy", 10), status())

        # From a pid namespace that cannot see it, the launcher cannot be stopped: the bundle stays.
        blind = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", SETUP, "--remove"],
                               capture_output=True, text=True, env=self.environment(), cwd=self.home)
        self.assertEqual(blind.returncode, 1, blind.stdout + blind.stderr)
        self.assertIn("cannot be found or stopped", blind.stderr)
        self.assertTrue(os.path.exists(executable))
        self.assertTrue(alive(pid))

        removal = self.setup_command("--remove")
        self.assertEqual(removal.returncode, 0, removal.stdout + removal.stderr)
        self.assertIn(f"Stopping the launcher running as pid {pid}\n", removal.stdout)
        self.assertEqual(sandbox.wait(5), 0)
        self.assertFalse(os.path.lexists(self.path(BUNDLE)))


class Interrupted(SetupHome):
    HOME_NAME = "home with $pace"
    ARGUMENTS = ("--worker", "~/wendle", "--python", PYTHON, "--systemd")

    def start_setup(self):
        return subprocess.Popen([SETUP, *self.ARGUMENTS], env=self.environment(), cwd=self.home,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_killed_at_any_point_a_rerun_and_remove_leave_home_as_it_was(self):
        # How long a whole run takes here, so that the kills fall all over it.
        started = time.monotonic()
        self.set_up(*self.ARGUMENTS)
        whole = time.monotonic() - started
        self.set_up("--remove")
        self.assertEqual(snapshot(self.home), self.before)
        chance = random.Random(20)
        for round in range(12):
            with self.subTest(round=round):
                delay = chance.uniform(0, whole * 1.2)
                for killed in (self.start_setup(), self.start_setup()):
                    time.sleep(delay / 2)
                    killed.kill()
                    killed.wait()
                self.set_up(*self.ARGUMENTS)
                self.set_up("--remove")
                self.assertEqual(snapshot(self.home), self.before, f"killed after {delay:.3f} s")

    def test_two_runs_at_once_and_remove_leave_home_as_it_was(self):
        for round in range(5):
            with self.subTest(round=round):
                runs = [self.start_setup() for _ in range(3)]
                self.assertEqual([run.wait(60) for run in runs], [0, 0, 0])
                self.set_up("--remove")
                self.assertEqual(snapshot(self.home), self.before)


class WorkerDefaults(TempTestCase):
    def test_a_configuration_of_python_and_root_runs(self):
        """The example worker reports where the launcher looks when runtime.json
        names only the interpreter and the worker's folder."""
        bundle = os.path.join(self.temp, "Messages Verrin.app")
        shutil.copytree(TEMPLATE, bundle)
        root = os.path.join(self.temp, "worker")
        os.makedirs(root)
        shutil.copy(EXAMPLE_WORKER, root)
        with open(os.path.join(bundle, "Contents/Resources/runtime.json"), "w") as f:
            json.dump({"python": PYTHON, "root": root}, f)
        env = {"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
        launcher = subprocess.Popen([os.path.join(bundle, "Contents/MacOS/Messages Verrin")], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            report = os.path.join(root, "private", "messages-wendle", "health.json")
            self.assertTrue(wait_for(lambda: os.path.exists(report), 15), "no report in root/private/messages-wendle")
            # Still running: the worker did not exit for want of a data folder.
            self.assertIsNone(launcher.poll())
        finally:
            launcher.send_signal(signal.SIGTERM)
            launcher.wait(15)


if __name__ == "__main__":
    unittest.main()
