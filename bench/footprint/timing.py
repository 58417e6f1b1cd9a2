"""The clock of every figure, and the CPUs the measurement and the measured run on.

The tight polls run on a CPU of their own, so they never take the CPU from
the processes they time; everything started here runs on the other CPUs.
"""

import os
import time

ALL_CPUS = os.sched_getaffinity(0)
POLL_CPU = {min(ALL_CPUS)}
RUN_CPUS = ALL_CPUS - POLL_CPU or ALL_CPUS
QUIET_CPU = {max(RUN_CPUS)}


class Spawning:
    """Lets a process started inside inherit the other CPUs."""

    def __enter__(self):
        os.sched_setaffinity(0, RUN_CPUS)

    def __exit__(self, *_):
        os.sched_setaffinity(0, POLL_CPU)


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def wait_until(seconds, done, step=0.01):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(step)
    return True
