"""What the built launcher costs while nothing happens, read from /proc.

    bench/footprint [--launcher PATH] [--floors DIR] [--seconds 60] [--mode headless|bus|both]
                    [--parts quiet,start,reap,term] [--json FILE]

For each mode it copies the launcher into a temporary bundle (a copy: a link
would resolve back to the build tree) and measures:

  quiet minute  with the example worker reporting every 5 s: memory of the
                launcher alone (VmRSS, RssAnon from status; Pss, Private_Dirty,
                USS = Private_Clean + Private_Dirty from smaps_rollup), CPU time
                (schedstat, nanoseconds) and voluntary context switches over the
                window, and on a bus the D-Bus messages to or from the launcher;
  exec -> exec  from the launcher's exec to its worker's exec, beside the same
                figure for a bare C++ program that only calls posix_spawn
                (bench/BareSpawn.cpp), the two taking turns, at least 21 runs
                each. The interpreter is bench/StandInInterpreter.c, which
                stamps CLOCK_MONOTONIC as it starts and waits, so Python's
                start-up is left out. Each program is started with posix_spawn,
                whose vfork-style clone lets the parent run again only once the
                exec has happened: the moment after it returns is the exec;
  exit -> reap  a worker (bench/probe_worker.py) that exits 1 s after it starts
                records CLOCK_MONOTONIC right before _exit; /proc/<worker>/stat
                is polled tightly until it is gone (the zombie is reaped). From
                the first sight of the zombie on, the time is the launcher's own;
                before it, the kernel is still tearing the exiting worker down;
  SIGTERM -> end with a worker that exits inside its SIGTERM handler.

The tight polls run pinned to one CPU and the launcher on the others: a
poller that shares the launcher's CPU would delay it by a time slice.

Each figure that depends on the machine more than on the launcher is shown
with this machine's floor, measured in the same window: for CPU, wake-ups and
memory the bare C loop bench/FloorLoop.c, which on a 2-second timerfd opens,
reads and closes the same health.json (beside it, bench/EventLoopFloor.c:
the pass's own system calls on an sd-event loop, with none of its logic); for start-up the bare posix_spawn
program; for exit -> reaped a minimal Python reaper waiting on the worker's
pidfd (bench/reference_reaper.py). CPU and start-up are judged as ratios to their floors,
against the targets in bench/targets.json.
The two CPU floors start a third and two thirds of a period after the
launcher's timer, so that each of the three loops wakes on its own.

"headless" runs without DBUS_SESSION_BUS_ADDRESS; "bus" starts a private
dbus-daemon and bench/watcher.py as the status-notifier watcher, and stops
both by pid. Only Debian's python3 and /proc are used.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile

if not __package__:  # run as `python3 bench/footprint`: import the package from bench/
    sys.path[0] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

from footprint.exit_to_reap import exit_to_reap
from footprint.fixtures import TOP, Bus, bus_tools_present
from footprint.quiet_minute import quiet_minute
from footprint.reference_reap import reference_reap
from footprint.report import Report
from footprint.sigterm_to_end import sigterm_to_end
from footprint.start_timing import start_timing
from footprint.timing import POLL_CPU

DEFAULT_LAUNCHER = os.path.join(TOP, "build", "Messages Verrin.app", "Contents", "MacOS", "Messages Verrin")


def measure(mode, launcher_path, floors, seconds, runs, parts):
    env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    bus = None
    top = tempfile.mkdtemp(prefix="verrin-footprint-bus-")
    try:
        if mode == "bus":
            bus = Bus(top)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        result = {}
        if "quiet" in parts:
            result.update(quiet_minute(env, launcher_path, floors, seconds, bus))
        if "start" in parts:
            result.update(start_timing(env, launcher_path, floors, runs))
        if "reap" in parts:
            result.update(exit_to_reap(env, launcher_path, runs))
            result.update(reference_reap(runs))
        if "term" in parts:
            result.update(sigterm_to_end(env, launcher_path, runs))
        return result
    finally:
        if bus is not None:
            bus.close()
        shutil.rmtree(top, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--launcher", default=DEFAULT_LAUNCHER)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--floors", default=os.path.join(TOP, "build", "bench"),
                        help="the folder of verrin_floor_loop, verrin_bare_spawn, verrin_stand_in_interpreter")
    parser.add_argument("--runs", type=int, default=5, help="launches for each timing (start-up: at least 21)")
    parser.add_argument("--parts", default="quiet,start,reap,term",
                        help="which measurements: quiet,start,reap,term")
    parser.add_argument("--mode", choices=("headless", "bus", "both"), default="both")
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()
    os.sched_setaffinity(0, POLL_CPU)
    if not os.path.isfile(args.launcher):
        sys.exit(f"footprint: no launcher at {args.launcher}; build it first")
    for floor in ("verrin_floor_loop", "verrin_event_loop_floor", "verrin_bare_spawn",
                  "verrin_stand_in_interpreter"):
        if not os.path.isfile(os.path.join(args.floors, floor)):
            sys.exit(f"footprint: no {floor} in {args.floors}; build it first (scripts/bench.sh does)")
    try:
        report = Report()
    except (OSError, ValueError) as error:
        sys.exit(f"footprint: {error}")
    modes = ("headless", "bus") if args.mode == "both" else (args.mode,)
    results = {}
    for mode in modes:
        if mode == "bus" and not bus_tools_present():
            print("== bus: skipped, dbus-daemon, dbus-monitor, dbus-send or python3-dbus/python3-gi is missing")
            continue
        results[mode] = measure(mode, args.launcher, args.floors, args.seconds, args.runs,
                                set(args.parts.split(",")))
        report.show(mode, results[mode], args.seconds)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(results, out, indent=2)
    missed = report.missed(results)
    print("footprint: all targets met" if not missed else "footprint: targets missed: " + ", ".join(missed))


if __name__ == "__main__":
    main()
