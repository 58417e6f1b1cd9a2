"""SIGTERM -> launcher end, with a worker (bench/probe_worker.py) that exits inside its SIGTERM handler."""

import os
import time

from .fixtures import PROBE_WORKER, Bundle, launched
from .procfs import read
from .timing import now_ns, wait_until


def sigterm_to_end(env, launcher_path, runs):
    samples, worker_exits, statuses = [], [], []
    for _ in range(runs):
        bundle = Bundle(launcher_path, PROBE_WORKER)
        with launched(bundle, dict(env, FOOTPRINT_MODE="term", FOOTPRINT_RECORDS=bundle.records)) as launcher:
            launcher.wait_for_worker()
            ready = os.path.join(bundle.records, f"{launcher.worker}.ready")
            if not wait_until(10, lambda: os.path.exists(ready)):
                raise RuntimeError("the worker never got ready")
            time.sleep(0.5)
            sent = now_ns()
            took = launcher.stop_blocking()
            samples.append(took / 1e6)
            statuses.append(os.waitstatus_to_exitcode(launcher.status))
            exited = read(os.path.join(bundle.records, f"{launcher.worker}.exit"))
            if exited:
                worker_exits.append((int(exited) - sent) / 1e6)
    return {"sigterm_to_end_ms": samples, "sigterm_to_worker_exit_ms": worker_exits, "exit_statuses": statuses}
