"""This machine's floor for exit -> reaped: bench/reference_reaper.py, which waits on
the worker's pidfd and reaps it at once, timed as the launcher is."""

import os
import shutil
import signal
import tempfile

from .exit_to_reap import Reaps
from .fixtures import PROBE_WORKER, REFERENCE_REAPER
from .procfs import first_child
from .timing import Spawning, wait_until


def reference_reap(runs):
    reaps = Reaps()
    top = tempfile.mkdtemp(prefix="verrin-footprint-ref-")
    env = dict(os.environ, FOOTPRINT_MODE="exit", FOOTPRINT_RECORDS=top)
    try:
        for _ in range(runs):
            with Spawning():
                reaper = os.posix_spawn("/usr/bin/python3", ["/usr/bin/python3", REFERENCE_REAPER,
                                                             "/usr/bin/python3", PROBE_WORKER], env)
            try:
                if not wait_until(5, lambda: first_child(reaper) is not None, step=0.001):
                    raise RuntimeError("the reference reaper started nothing")
                reaps.watch(first_child(reaper), top)
            finally:
                os.kill(reaper, signal.SIGKILL)
                os.waitpid(reaper, 0)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return {"reference_exit_to_reaped_ms": reaps.exits, "reference_zombie_to_reaped_ms": reaps.zombies}
