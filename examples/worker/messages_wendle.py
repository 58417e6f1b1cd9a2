#!/usr/bin/env python3
"""Example worker for Messages Verrin.

Accepts the launcher's invocation (`messages_wendle.py --background`), writes a
fresh "running" health report with its own process id into its data folder
every few seconds, replacing the file atomically, and exits cleanly on SIGTERM.

The data folder is VERRIN_WORKER_FOLDER when set, else
$TASK_VERRIN_DATA_DIR/messages-wendle, else the launcher's own default: the
folder "private/messages-wendle" beside this script (the launcher's `root`).
"""

import json
import os
import signal
import sys
import tempfile
import time

INTERVAL = float(os.environ.get("VERRIN_WORKER_INTERVAL", "5"))


def data_folder():
    explicit = os.environ.get("VERRIN_WORKER_FOLDER")
    if explicit:
        return explicit
    base = os.environ.get("TASK_VERRIN_DATA_DIR")
    if base:
        return os.path.join(base, "messages-wendle")
    # The launcher runs this script as root/messages_wendle.py and, without a
    # "messages" key, reads the report from root/private/messages-wendle.
    root = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(root, "private", "messages-wendle")


def write_report(folder, status, detail=None):
    report = {"status": status, "pid": os.getpid(), "updated_at": time.time()}
    if detail is not None:
        report["detail"] = detail
    fd, temporary = tempfile.mkstemp(prefix=".health-", dir=folder)
    with os.fdopen(fd, "w") as out:
        json.dump(report, out)
    os.replace(temporary, os.path.join(folder, "health.json"))


def main():
    if "--background" not in sys.argv[1:]:
        sys.exit("usage: messages_wendle.py --background")
    stopping = False

    def stop(_signum, _frame):
        nonlocal stopping
        stopping = True

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    folder = data_folder()
    os.makedirs(folder, exist_ok=True)
    print(f"messages_wendle: running as {os.getpid()}, reporting to {folder}", flush=True)
    while not stopping:
        write_report(folder, "running")
        deadline = time.monotonic() + INTERVAL
        while not stopping and time.monotonic() < deadline:
            time.sleep(0.1)
    print("messages_wendle: stopped", flush=True)


if __name__ == "__main__":
    main()
