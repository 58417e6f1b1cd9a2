"""What the install and setup tests share: the build's paths, temporary homes,
snapshots of a folder tree, and the Exec key read as a desktop reads it."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ["VERRIN_BUILD_DIR"]
SOURCE = os.environ["VERRIN_SOURCE_DIR"]
APP_ID = os.environ["VERRIN_APP_ID"]
VERSION = os.environ["VERRIN_VERSION"]
SETUP = os.path.join(BUILD, "bin", "messages-verrin-setup")
TEMPLATE = os.path.join(BUILD, "lib", "messages-verrin", "Messages Verrin.app")
EXAMPLE_WORKER = os.path.join(SOURCE, "examples", "worker", "messages_wendle.py")
PYTHON = "/usr/bin/python3"


def installed_files(prefix):
    """What the install rules promise below a prefix (without its leading "/")."""
    icons = [f"{prefix}/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in (16, 22, 24, 32, 48, 64, 128, 256)]
    return sorted([
        f"{prefix}/bin/messages-verrin-setup",
        f"{prefix}/lib/messages-verrin/Messages Verrin.app/Contents/MacOS/Messages Verrin",
        f"{prefix}/lib/messages-verrin/Messages Verrin.app/Contents/Resources/MenuBarTemplate.png",
        f"{prefix}/lib/systemd/user/{APP_ID}.service",
        f"{prefix}/share/doc/messages-verrin/changelog.gz",
        f"{prefix}/share/doc/messages-verrin/copyright",
        *icons,
        f"{prefix}/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
        f"{prefix}/share/man/man1/messages-verrin-setup.1.gz",
        f"{prefix}/share/man/man1/messages-verrin.1.gz",
        f"{prefix}/share/metainfo/{APP_ID}.metainfo.xml",
    ])


def files_below(top):
    return sorted(os.path.relpath(os.path.join(folder, name), top)
                  for folder, _, files in os.walk(top) for name in files)


def snapshot(top):
    """Every path below top with its kind and content, so two snapshots differ
    exactly when something was written, removed or changed."""
    entries = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, top)
            if os.path.islink(path):
                entries[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[relative] = ("folder",)
            else:
                with open(path, "rb") as f:
                    entries[relative] = ("file", f.read(), os.stat(path).st_mode)
    return entries


def unescape_string_value(value):
    """The string escapes of a desktop entry value: \\s \\n \\t \\r \\\\."""
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]))
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def exec_arguments(entry_text):
    """The Exec key of a desktop entry split into arguments as the freedesktop.org
    Desktop Entry rules say a launcher does it: string escapes first, then quoting,
    then field codes (%% is a literal %)."""
    line = next(l for l in entry_text.splitlines() if l.startswith("Exec="))
    value = unescape_string_value(line[len("Exec="):])
    arguments, current, quoted, started, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                current.append(value[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted, started = True, True
        elif c == " ":
            if started or current:
                arguments.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
        i += 1
    if quoted:
        raise ValueError("unterminated quote in Exec: " + value)
    if started or current:
        arguments.append("".join(current))
    result = []
    for argument in arguments:
        if "%" in argument.replace("%%", ""):
            raise ValueError("field code in Exec argument: " + argument)
        result.append(argument.replace("%%", "%"))
    return result


def wait_for(predicate, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def alive(pid):
    """Running, not a zombie left for init to reap (orphans linger a moment)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop(pid):
    """SIGTERM to a process this test started, then a wait for its end."""
    if alive(pid):
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not alive(pid), 10)


def runtime_folder(base):
    """A private XDG_RUNTIME_DIR, as systemd-analyze --user wants one."""
    path = os.path.join(base, "runtime")
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


class TempTestCase(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="verrin-install-")
        self.addCleanup(shutil.rmtree, self.temp, True)

    def run_tool(self, command, **kwargs):
        result = subprocess.run(command, capture_output=True, text=True, **kwargs)
        self.assertEqual(result.returncode, 0, f"{command[0]} failed:\n{result.stdout}{result.stderr}")
        return result
