"""Worker exit -> reaped: from the worker's recorded _exit to its /proc entry's end.

A worker that exits 1 s after it starts records CLOCK_MONOTONIC right before
_exit; /proc/<worker>/stat is polled tightly until it is gone. From the first
sight of the zombie on, the time is the launcher's own; before it, the kernel
is still tearing the exiting worker down.
"""

import os
import time

from .fixtures import PROBE_WORKER, Bundle, Launcher
from .procfs import process_state, read
from .timing import now_ns


def watch_reap(worker, records):
    """Polls the worker's /proc entry until it is gone: ms from its recorded exit, and from its zombie."""
    zombie_ns = None
    deadline = now_ns() + 5_000_000_000
    while now_ns() < deadline:
        state = process_state(worker)
        if state is None:
            gone_ns = now_ns()
            break
        if state == "Z" and zombie_ns is None:
            zombie_ns = now_ns()
    else:
        raise RuntimeError("the exited worker was not reaped")
    exited_ns = int(read(os.path.join(records, f"{worker}.exit")))
    return (gone_ns - exited_ns) / 1e6, None if zombie_ns is None else (gone_ns - zombie_ns) / 1e6


def exit_to_reap(env, launcher_path, runs):
    samples, zombies, execs = [], [], []
    for _ in range(runs):
        bundle = Bundle(launcher_path, PROBE_WORKER)
        launcher = Launcher(bundle, dict(env, FOOTPRINT_MODE="exit", FOOTPRINT_RECORDS=bundle.records))
        try:
            if not launcher.wait_for_worker():
                raise RuntimeError("the launcher started no worker")
            execs.append(launcher.exec_to_worker_exec_ms())
            time.sleep(0.8)
            exited, zombie = watch_reap(launcher.worker, bundle.records)
            samples.append(exited)
            if zombie is not None:
                zombies.append(zombie)
        finally:
            launcher.stop()
            launcher.end_worker()
            bundle.remove()
    return {"worker_exit_to_reaped_ms": samples, "zombie_to_reaped_ms": zombies, "exec_to_worker_exec_ms": execs}
