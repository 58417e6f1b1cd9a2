"""What the figures run: a temporary bundle, one run of the launcher from it, a private session bus."""

import contextlib
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from .procfs import first_child, process_state, read
from .timing import Spawning, now_ns

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = os.path.join(TOP, "bench")
# The worker of the timing runs (FOOTPRINT_MODE "exit" or "term"), and the
# minimal reaper that is the floor of exit -> reaped.
PROBE_WORKER = os.path.join(BENCH, "probe_worker.py")
REFERENCE_REAPER = os.path.join(BENCH, "reference_reaper.py")
LAUNCHER_COMM = "Messages Verrin"  # what a process is called before its exec


class Bundle:
    """A temporary bundle with the launcher, its icon and a worker folder.

    The worker is a copy of `worker`, or of the example worker when it is None.
    """

    def __init__(self, launcher, worker, python="/usr/bin/python3"):
        self.top = tempfile.mkdtemp(prefix="verrin-footprint-")
        self.contents = os.path.join(self.top, "Messages Verrin.app", "Contents")
        self.executable = os.path.join(self.contents, "MacOS", "Messages Verrin")
        self.root = os.path.join(self.top, "app")
        self.data = os.path.join(self.top, "data")
        self.messages = os.path.join(self.data, "messages-wendle")
        self.records = os.path.join(self.top, "records")
        for folder in (os.path.dirname(self.executable), os.path.join(self.contents, "Resources"),
                       self.root, self.messages, self.records):
            os.makedirs(folder, exist_ok=True)
        shutil.copy2(launcher, self.executable)
        # Written back before it runs: pages of a fresh copy stay dirty in the page cache for
        # minutes, and the launcher's mapped text would count as its Private_Dirty until then.
        with open(self.executable, "rb") as copy:
            os.fsync(copy.fileno())
        shutil.copy2(os.path.join(TOP, "resources", "MenuBarTemplate.png"),
                     os.path.join(self.contents, "Resources"))
        if worker is None:
            worker = os.path.join(TOP, "examples", "worker", "messages_wendle.py")
        shutil.copy2(worker, os.path.join(self.root, "messages_wendle.py"))
        with open(os.path.join(self.contents, "Resources", "runtime.json"), "w") as out:
            json.dump({"python": python, "root": self.root, "data": self.data,
                       "messages": self.messages}, out)

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


class Launcher:
    """One run of the launcher from a bundle; ends it and its worker by pid."""

    def __init__(self, bundle, env):
        self.bundle = bundle
        log = os.path.join(bundle.top, "launcher.log")
        actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, log, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644),
                   (os.POSIX_SPAWN_DUP2, 1, 2)]
        with Spawning():
            self.pid = os.posix_spawn(bundle.executable, [bundle.executable], env, file_actions=actions)
        # posix_spawn returns only once the child has executed the launcher.
        self.exec_ns = now_ns()
        self.worker = None
        self.worker_exec_ns = None
        self.status = None

    def wait_for_worker(self, seconds=10):
        """Polls without pause until the first child has executed python."""
        deadline = now_ns() + int(seconds * 1e9)
        while now_ns() < deadline:
            candidate = first_child(self.pid)
            if candidate is not None:
                comm = read(f"/proc/{candidate}/comm")
                if comm is not None and comm.strip() != LAUNCHER_COMM:
                    self.worker_exec_ns = now_ns()
                    self.worker = candidate
                    return
        raise RuntimeError("the launcher started no worker")

    def stop(self, timeout=10):
        """SIGTERM, then the nanoseconds until the launcher has ended."""
        if self.status is not None:
            return 0
        sent = now_ns()
        os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + timeout
        while True:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                ended = now_ns()
                self.status = status
                return ended - sent
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                self.status = -1
                return None

    def stop_blocking(self):
        """SIGTERM and a blocking wait: the exact moment of the end."""
        sent = now_ns()
        os.kill(self.pid, signal.SIGTERM)
        _, self.status = os.waitpid(self.pid, 0)
        return now_ns() - sent

    def end_worker(self):
        if self.worker and process_state(self.worker) not in (None, "Z"):
            os.kill(self.worker, signal.SIGKILL)


@contextlib.contextmanager
def launched(bundle, env):
    """The launcher run from the bundle with `env`; afterwards it, its worker and the bundle are gone."""
    launcher = Launcher(bundle, env)
    try:
        yield launcher
    finally:
        launcher.stop()
        launcher.end_worker()
        bundle.remove()


class Bus:
    """A private session bus with the test watcher and a monitor."""

    def __init__(self, top):
        with Spawning():
            self.start(top)

    def start(self, top):
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--print-address=1", "--nofork"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.registrations = os.path.join(top, "registrations")
        self.watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(BENCH, "watcher.py"),
                                         self.registrations], env=env, stdout=subprocess.PIPE, text=True)
        ready = self.watcher.stdout.readline().strip()
        if ready != "ready":
            self.close()
            raise RuntimeError("the test watcher did not start")
        self.monitor_log = os.path.join(top, "monitor.log")
        with open(self.monitor_log, "w") as out:
            self.monitor = subprocess.Popen(["dbus-monitor", "--address", self.address, "--profile"],
                                            stdout=out, stderr=subprocess.DEVNULL)
        time.sleep(0.2)

    def name_of(self, pid):
        """The unique bus name of the process, or None."""
        names = self.send("org.freedesktop.DBus.ListNames")
        for name in [w.strip('"') for w in names.split() if w.startswith('":')]:
            owner = self.send("org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}")
            if owner.split() and owner.split()[-1] == str(pid):
                return name
        return None

    def send(self, method, *args):
        result = subprocess.run(["dbus-send", f"--bus={self.address}", "--print-reply",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", method, *args],
                                capture_output=True, text=True)
        return result.stdout

    def registered(self):
        return read(self.registrations) or ""

    def messages_between(self, start_wall, end_wall, name):
        """Messages to or from `name` (all messages when None) in the wall-clock window."""
        count = 0
        for line in (read(self.monitor_log) or "").splitlines():
            fields = line.split("\t") if "\t" in line else line.split()
            if len(fields) < 5 or fields[0].startswith("#"):
                continue
            try:
                stamp = float(fields[1])
            except ValueError:
                continue
            if not start_wall <= stamp <= end_wall:
                continue
            if name is None or name in (fields[3], fields[4]):
                count += 1
        return count

    def close(self):
        for process in (getattr(self, "monitor", None), self.watcher, self.daemon):
            if process is not None and process.poll() is None:
                process.terminate()
                process.wait()


def bus_tools_present():
    tools = all(shutil.which(tool) for tool in ("dbus-daemon", "dbus-monitor", "dbus-send"))
    return tools and subprocess.run(["/usr/bin/python3", "-c", "import dbus, gi"],
                                    capture_output=True).returncode == 0
