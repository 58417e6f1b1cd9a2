"""The footprint's verdicts against the targets, and its printed report."""

import statistics

from . import targets

# The rows of one value each: label ({windows} is the number of CPU windows), key, unit.
VALUE_ROWS = (
    ("VmRSS", "vmrss_kib", "KiB"),
    ("RssAnon", "rssanon_kib", "KiB"),
    ("Pss", "pss_kib", "KiB"),
    ("Private_Dirty at window start", "private_dirty_start_kib", "KiB"),
    ("Private_Dirty at window end", "private_dirty_kib", "KiB"),
    ("USS (Private_Clean + Private_Dirty)", "uss_kib", "KiB"),
    ("  floor: bare timerfd loop, Private_Dirty", "reference_private_dirty_kib", "KiB"),
    ("CPU time per minute", "cpu_ms_per_minute", "ms"),
    ("  floor: bare timerfd loop reading the report", "reference_cpu_ms_per_minute", "ms"),
    ("  ratio to the floor, whole window", "cpu_ratio_of_totals", "x"),
    ("  ratio to the floor, median of {windows} 10 s windows", "cpu_ratio_to_floor", "x"),
    ("  sd-event loop making the pass's own calls", "event_loop_floor_cpu_ms_per_minute", "ms"),
    ("    its ratio to the bare loop, whole window", "event_loop_floor_ratio", "x"),
    ("    its ratio to the bare loop, median of the windows", "event_loop_floor_window_ratio", "x"),
    ("    the launcher's ratio to it, median of the windows", "cpu_ratio_to_event_loop_floor", "x"),
    ("voluntary context switches per minute", "wakeups_per_minute", ""),
    ("  floor: bare timerfd loop reading the report", "reference_wakeups_per_minute", ""),
    ("involuntary context switches per minute", "involuntary_per_minute", ""),
)
# Shown only on a bus.
BUS_ROWS = (
    ("D-Bus messages to/from it per minute", "bus_messages_per_minute", ""),
    ("D-Bus messages on the bus per minute", "bus_all_messages_per_minute", ""),
)
# The rows of a list of samples in ms, judged on their median.
SAMPLE_ROWS = (
    ("exec -> worker exec (stand-in interpreter)", "exec_to_worker_exec_ms"),
    ("  floor: bare posix_spawn program", "bare_exec_to_worker_exec_ms"),
    ("worker exit -> reaped", "worker_exit_to_reaped_ms"),
    ("  zombie -> reaped (the launcher's part)", "zombie_to_reaped_ms"),
    ("  floor: minimal reaper, exit -> reaped", "reference_exit_to_reaped_ms"),
    ("  floor: minimal reaper, zombie -> reaped", "reference_zombie_to_reaped_ms"),
    ("SIGTERM -> worker exit", "sigterm_to_worker_exit_ms"),
    ("SIGTERM -> launcher end", "sigterm_to_end_ms"),
)
RATIO_ROW = ("  ratio of the medians, same run", "exec_ratio_to_bare_spawn", "x")
SHOWN = {row[1] for rows in (VALUE_ROWS, BUS_ROWS, SAMPLE_ROWS, (RATIO_ROW,)) for row in rows}


def figure(result, key):
    """The value a target is judged on: the median of a list of samples."""
    value = result.get(key)
    if isinstance(value, list):
        return statistics.median(value) if value else None
    return value


class Report:
    def __init__(self):
        """Raises ValueError when the targets file judges a figure that the report does not show."""
        self.targets = targets.load("footprint")
        unknown = sorted(set(self.targets) - SHOWN)
        if unknown:
            raise ValueError(f"{targets.TARGETS_FILE}: no figure is called {', '.join(unknown)}")

    def verdict(self, key, value):
        if key not in self.targets or value is None:
            return ""
        target = self.targets[key]
        return f"{target.text()}: {'met' if target.met(value) else 'MISSED'}"

    def missed(self, results):
        """mode:key of every target missed, in the targets' order within each mode."""
        return [f"{mode}:{key}" for mode, result in results.items() for key in self.targets
                if "MISSED" in self.verdict(key, figure(result, key))]

    def show(self, mode, result, seconds):
        print(f"== {mode} ({seconds:g} s quiet window, per-minute figures scaled to 60 s)")

        def row(label, key, unit, value):
            text = "n/a" if value is None else (f"{value:.3f}" if isinstance(value, float) else str(value))
            print(f"  {label:<52} {text:>10} {unit:<6} {self.verdict(key, value)}")

        windows = len(result.get("cpu_window_ratios") or [])
        for label, key, unit in VALUE_ROWS:
            row(label.format(windows=windows), key, unit, result.get(key))
        if "bus_name" in result:
            print(f"  {'bus name / registration':<52} {result['bus_name']} / {result['bus_registration']}")
            for label, key, unit in BUS_ROWS:
                row(label, key, unit, result.get(key))
        for label, key in SAMPLE_ROWS:
            samples = result.get(key) or []
            if not samples:  # not measured, or no sample (no zombie seen, say)
                row(label, key, "ms", None)
                continue
            median, worst = statistics.median(samples), max(samples)
            over = " (max over target)" if key in self.targets and "MISSED" in self.verdict(key, worst) else ""
            title = f"{label} (median of {len(samples)})"
            print(f"  {title:<52} {median:>10.3f} ms     "
                  f"{self.verdict(key, median)}  max {worst:.3f}{over}")
        label, key, unit = RATIO_ROW
        if key in result:
            row(label, key, unit, result[key])
        print(f"  {'exit statuses after SIGTERM':<52} {result.get('exit_statuses')}")
        print(f"  {'worker kept through the window':<52} {result.get('worker_kept')}")
