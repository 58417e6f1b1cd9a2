"""The quiet minute: the launcher's memory, CPU, wake-ups and bus traffic while nothing happens.

The launcher runs the example worker, which reports every 5 s, beside its two
floors: the bare C loop (bench/FloorLoop.c) and the sd-event loop making the
pass's own calls (bench/EventLoopFloor.c), the three on one CPU.
"""

import json
import os
import statistics
import subprocess
import time

from .fixtures import Bundle, launched
from .procfs import cpu_ns, memory, process_state, read, switches
from .timing import QUIET_CPU, Spawning, now_ns, wait_until


def fresh_report_from(bundle, worker):
    text = read(os.path.join(bundle.messages, "health.json"))
    try:
        report = json.loads(text) if text else {}
    except ValueError:
        return False
    return report.get("pid") == worker and report.get("status") == "running"


PERIOD_S = 2.0  # the launcher's supervision timer, and the floors'


def spawn_in_phase(command, anchor_ns, offset_s):
    """Starts the command when the time since anchor_ns is offset_s past a whole period."""
    period_ns, phase_ns = int(PERIOD_S * 1e9), anchor_ns + int(offset_s * 1e9)
    # The first such moment at least 50 ms ahead, for the sleep to land on time.
    periods = -(-(now_ns() + 50_000_000 - phase_ns) // period_ns)  # rounded up
    start = phase_ns + periods * period_ns
    time.sleep((start - now_ns()) / 1e9)
    with Spawning():
        return subprocess.Popen(command)


def quiet_minute(env, launcher_path, floors, seconds, bus):
    bundle = Bundle(launcher_path, None)
    result = {}
    with launched(bundle, env) as launcher:
        launcher.wait_for_worker()
        if not wait_until(15, lambda: fresh_report_from(bundle, launcher.worker)):
            raise RuntimeError("the example worker wrote no report")
        if bus is not None:
            wait_until(5, lambda: bus.registered() != "")
        time.sleep(2.5)  # a tick has read the report; start-up is over
        pid = launcher.pid
        report = os.path.join(bundle.messages, "health.json")
        # The launcher's timer starts right before its first worker. Each floor
        # starts a third of a period after the one before, so that every loop
        # wakes on its own: a loop that wakes a moment after another finds the
        # CPU already awake and its caches warm, and would cost a fraction.
        floor = spawn_in_phase([os.path.join(floors, "verrin_floor_loop"), report],
                               launcher.worker_exec_ns, PERIOD_S / 3)
        loop_floor = spawn_in_phase([os.path.join(floors, "verrin_event_loop_floor"), report,
                                     os.path.join(bundle.messages, "paused")],
                                    launcher.worker_exec_ns, 2 * PERIOD_S / 3)
        # The launcher and the floors share one CPU for the window, so that all
        # wake to the same caches and the same neighbours.
        for process in (pid, floor.pid, loop_floor.pid):
            os.sched_setaffinity(process, QUIET_CPU)
        time.sleep(0.5)
        loop_floor_before = cpu_ns(loop_floor.pid)
        idle_before = (cpu_ns(floor.pid), switches(floor.pid))
        floor_memory = memory(floor.pid)
        before = {"cpu": cpu_ns(pid), "vol": switches(pid), "invol": switches(pid, "nonvoluntary_ctxt_switches"),
                  "mem": memory(pid), "wall": time.time()}
        # Ten-second windows, each read for all three at once: the ratios
        # judged are medians over the windows, so that a burst of load that
        # lands on one of them does not decide it.
        windows = max(1, round(seconds / 10))
        marks = [(cpu_ns(pid), cpu_ns(floor.pid), cpu_ns(loop_floor.pid))]
        for _ in range(windows):
            time.sleep(seconds / windows)
            marks.append((cpu_ns(pid), cpu_ns(floor.pid), cpu_ns(loop_floor.pid)))

        def window_ratios(top, bottom):
            return [(b[top] - a[top]) / (b[bottom] - a[bottom]) for a, b in zip(marks, marks[1:])
                    if b[bottom] > a[bottom]]
        after = {"cpu": cpu_ns(pid), "vol": switches(pid), "invol": switches(pid, "nonvoluntary_ctxt_switches"),
                 "mem": memory(pid), "wall": time.time()}
        idle_after = (cpu_ns(floor.pid), switches(floor.pid))
        loop_floor_after = cpu_ns(loop_floor.pid)
        for process in (floor, loop_floor):
            process.kill()
            process.wait()
        scale = 60.0 / seconds
        result["event_loop_floor_cpu_ms_per_minute"] = (loop_floor_after - loop_floor_before) / 1e6 * scale
        result["reference_cpu_ms_per_minute"] = (idle_after[0] - idle_before[0]) / 1e6 * scale
        result["reference_wakeups_per_minute"] = (idle_after[1] - idle_before[1]) * scale
        result["reference_private_dirty_kib"] = floor_memory["private_dirty_kib"]
        result.update(after["mem"])
        result["private_dirty_start_kib"] = before["mem"]["private_dirty_kib"]
        result["cpu_ms_per_minute"] = (after["cpu"] - before["cpu"]) / 1e6 * scale
        result["cpu_ratio_of_totals"] = result["cpu_ms_per_minute"] / result["reference_cpu_ms_per_minute"] \
            if result["reference_cpu_ms_per_minute"] > 0 else None
        result["event_loop_floor_ratio"] = result["event_loop_floor_cpu_ms_per_minute"] / \
            result["reference_cpu_ms_per_minute"] if result["reference_cpu_ms_per_minute"] > 0 else None
        launcher_ratios, loop_ratios, own_ratios = window_ratios(0, 1), window_ratios(2, 1), window_ratios(0, 2)
        result["cpu_window_ratios"] = launcher_ratios
        result["cpu_ratio_to_floor"] = statistics.median(launcher_ratios) if launcher_ratios else None
        result["event_loop_floor_window_ratio"] = statistics.median(loop_ratios) if loop_ratios else None
        result["cpu_ratio_to_event_loop_floor"] = statistics.median(own_ratios) if own_ratios else None
        result["wakeups_per_minute"] = (after["vol"] - before["vol"]) * scale
        result["involuntary_per_minute"] = (after["invol"] - before["invol"]) * scale
        result["worker_kept"] = process_state(launcher.worker) not in (None, "Z")
        if bus is not None:
            name = bus.name_of(pid)
            result["bus_name"] = name
            result["bus_registration"] = bus.registered().strip() or "none"
            result["bus_messages_per_minute"] = bus.messages_between(before["wall"], after["wall"], name) * scale \
                if name else None
            result["bus_all_messages_per_minute"] = bus.messages_between(before["wall"], after["wall"], None) * scale
    return result
