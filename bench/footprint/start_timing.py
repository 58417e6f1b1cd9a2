"""Exec -> worker exec: the launcher beside bench/BareSpawn.cpp, taking turns.

The interpreter is bench/StandInInterpreter.c, which stamps CLOCK_MONOTONIC as
it starts and waits, so Python's start-up is left out. Each program is started
with posix_spawn, whose vfork-style clone lets the parent run again only once
the exec has happened: the moment after it returns is the exec.
"""

import os
import shutil
import signal
import statistics
import tempfile
import time

from .fixtures import Bundle, launched
from .procfs import read
from .timing import Spawning, now_ns


def stamped_exec(records, seconds=10):
    """The stand-in's pid and CLOCK_MONOTONIC stamp, once it has written them."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for name in os.listdir(records):
            if name.endswith(".exec"):
                return int(name[:-5]), int(read(os.path.join(records, name)).split()[1])
        time.sleep(0.0005)
    raise RuntimeError("the stand-in interpreter never started")


def launcher_start(env, launcher_path, floors):
    bundle = Bundle(launcher_path, None, python=os.path.join(floors, "verrin_stand_in_interpreter"))
    with launched(bundle, dict(env, FOOTPRINT_RECORDS=bundle.records)) as launcher:
        launcher.worker, stamp = stamped_exec(bundle.records)
        return (stamp - launcher.exec_ns) / 1e6


def bare_start(env, floors):
    records = tempfile.mkdtemp(prefix="verrin-footprint-bare-")
    program = os.path.join(floors, "verrin_bare_spawn")
    try:
        with Spawning():
            pid = os.posix_spawn(program, [program, os.path.join(floors, "verrin_stand_in_interpreter"),
                                           os.path.join(records, "messages_wendle.py"), "--background"],
                                 dict(env, FOOTPRINT_RECORDS=records))
        exec_ns = now_ns()
        try:
            child, stamp = stamped_exec(records)
            os.kill(child, signal.SIGKILL)
            return (stamp - exec_ns) / 1e6
        finally:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    finally:
        shutil.rmtree(records, ignore_errors=True)


def start_timing(env, launcher_path, floors, runs):
    """Exec -> worker exec for the launcher and for the bare program, taking turns."""
    launcher, bare = [], []
    for _ in range(max(runs, 21)):
        launcher.append(launcher_start(env, launcher_path, floors))
        bare.append(bare_start(env, floors))
    ratio = statistics.median(launcher) / statistics.median(bare)
    return {"exec_to_worker_exec_ms": launcher, "bare_exec_to_worker_exec_ms": bare,
            "exec_ratio_to_bare_spawn": ratio}
