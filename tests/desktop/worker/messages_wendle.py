#!/usr/bin/env python3
"""A worker for the panel checks, steered through a file.

Every 0.5 s it reads the file named by VERRIN_DESKTOP_MODE (default "running"):
  running                    writes a fresh "running" report
  needs_attention DETAIL...  writes a "needs_attention" report with that detail
  crash                      exits at once with status 1, writing nothing
Each change of the report it writes is logged as "<unix time> <status>" to
changes.log beside health.json, so a check can time the launcher's answer.
"""

import json
import os
import signal
import sys
import tempfile
import time


def mode():
    try:
        with open(os.environ["VERRIN_DESKTOP_MODE"]) as source:
            return source.read().strip() or "running"
    except (KeyError, OSError):
        return "running"


def write_report(folder, status, detail):
    report = {"status": status, "pid": os.getpid(), "updated_at": time.time()}
    if detail:
        report["detail"] = detail
    fd, temporary = tempfile.mkstemp(prefix=".health-", dir=folder)
    with os.fdopen(fd, "w") as out:
        json.dump(report, out)
    os.replace(temporary, os.path.join(folder, "health.json"))


def main():
    folder = os.path.join(os.environ["TASK_VERRIN_DATA_DIR"], "messages-wendle")
    os.makedirs(folder, exist_ok=True)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    last = None
    while not stopping:
        current = mode()
        if current == "crash":
            sys.exit(1)
        status, _, detail = current.partition(" ")
        write_report(folder, status, detail)
        if current != last:
            with open(os.path.join(folder, "changes.log"), "a") as log:
                log.write(f"{time.time():.3f} {status}\n")
            last = current
        time.sleep(0.5)


if __name__ == "__main__":
    main()
