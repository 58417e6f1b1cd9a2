"""Worker exit -> reaped: from the worker's recorded _exit to its /proc entry's end.

A worker (bench/probe_worker.py) that exits 1 s after it starts records
CLOCK_MONOTONIC right before _exit; /proc/<worker>/stat is polled tightly until
it is gone. From the first sight of the zombie on, the time is the launcher's
own; before it, the kernel is still tearing the exiting worker down.
"""

import os
import time

from .fixtures import PROBE_WORKER, Bundle, launched
from .procfs import process_state, read
from .timing import now_ns


class Reaps:
    """Exit -> reaped and zombie -> reaped, in ms, of workers that exit 1 s after they start."""

    def __init__(self):
        self.exits, self.zombies = [], []

    def watch(self, worker, records):
        """From just before the worker's exit, polls its /proc entry until it is gone."""
        time.sleep(0.8)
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
        self.exits.append((gone_ns - exited_ns) / 1e6)
        if zombie_ns is not None:
            self.zombies.append((gone_ns - zombie_ns) / 1e6)


def exit_to_reap(env, launcher_path, runs):
    reaps = Reaps()
    for _ in range(runs):
        bundle = Bundle(launcher_path, PROBE_WORKER)
        with launched(bundle, dict(env, FOOTPRINT_MODE="exit", FOOTPRINT_RECORDS=bundle.records)) as launcher:
            launcher.wait_for_worker()
            reaps.watch(launcher.worker, bundle.records)
    return {"worker_exit_to_reaped_ms": reaps.exits, "zombie_to_reaped_ms": reaps.zombies}
