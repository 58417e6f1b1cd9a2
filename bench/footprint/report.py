"""The footprint's verdicts against the targets, and its printed report."""

import statistics

from . import targets


def figure(result, key):
    """The value a target is judged on: the median of a list of samples."""
    value = result.get(key)
    if isinstance(value, list):
        return statistics.median(value) if value else None
    return value


class Report:
    def __init__(self):
        self.targets = targets.load("footprint")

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

        def row(label, key, unit, value=None):
            value = result.get(key) if value is None else value
            text = "n/a" if value is None else (f"{value:.3f}" if isinstance(value, float) else str(value))
            print(f"  {label:<52} {text:>10} {unit:<6} {self.verdict(key, value)}")

        row("VmRSS", "vmrss_kib", "KiB")
        row("RssAnon", "rssanon_kib", "KiB")
        row("Pss", "pss_kib", "KiB")
        row("Private_Dirty at window start", "private_dirty_start_kib", "KiB")
        row("Private_Dirty at window end", "private_dirty_kib", "KiB")
        row("USS (Private_Clean + Private_Dirty)", "uss_kib", "KiB")
        row("  floor: bare timerfd loop, Private_Dirty", "reference_private_dirty_kib", "KiB")
        row("CPU time per minute", "cpu_ms_per_minute", "ms")
        row("  floor: bare timerfd loop reading the report", "reference_cpu_ms_per_minute", "ms")
        row("  ratio to the floor, whole window", "cpu_ratio_of_totals", "x")
        windows = result.get("cpu_window_ratios") or []
        row(f"  ratio to the floor, median of {len(windows)} 10 s windows", "cpu_ratio_to_floor", "x")
        row("  sd-event loop making the pass's own calls", "event_loop_floor_cpu_ms_per_minute", "ms")
        row("    its ratio to the bare loop, whole window", "event_loop_floor_ratio", "x")
        row("    its ratio to the bare loop, median of the windows", "event_loop_floor_window_ratio", "x")
        row("    the launcher's ratio to it, median of the windows", "cpu_ratio_to_event_loop_floor", "x")
        row("voluntary context switches per minute", "wakeups_per_minute", "")
        row("  floor: bare timerfd loop reading the report", "reference_wakeups_per_minute", "")
        row("involuntary context switches per minute", "involuntary_per_minute", "")
        if "bus_name" in result:
            print(f"  {'bus name / registration':<52} {result['bus_name']} / {result['bus_registration']}")
            row("D-Bus messages to/from it per minute", "bus_messages_per_minute", "")
            row("D-Bus messages on the bus per minute", "bus_all_messages_per_minute", "")
        for key, label in (("exec_to_worker_exec_ms", "exec -> worker exec (stand-in interpreter)"),
                           ("bare_exec_to_worker_exec_ms", "  floor: bare posix_spawn program"),
                           ("worker_exit_to_reaped_ms", "worker exit -> reaped"),
                           ("zombie_to_reaped_ms", "  zombie -> reaped (the launcher's part)"),
                           ("reference_exit_to_reaped_ms", "  floor: minimal reaper, exit -> reaped"),
                           ("reference_zombie_to_reaped_ms", "  floor: minimal reaper, zombie -> reaped"),
                           ("sigterm_to_worker_exit_ms", "SIGTERM -> worker exit"),
                           ("sigterm_to_end_ms", "SIGTERM -> launcher end")):
            samples = result.get(key) or []
            if not samples:
                row(label, key, "ms")
                continue
            median, worst = statistics.median(samples), max(samples)
            over = " (max over target)" if key in self.targets and "MISSED" in self.verdict(key, worst) else ""
            title = f"{label} (median of {len(samples)})"
            print(f"  {title:<52} {median:>10.3f} ms     "
                  f"{self.verdict(key, median)}  max {worst:.3f}{over}")
        if "exec_ratio_to_bare_spawn" in result:
            row("  ratio of the medians, same run", "exec_ratio_to_bare_spawn", "x")
        print(f"  {'exit statuses after SIGTERM':<52} {result.get('exit_statuses')}")
        print(f"  {'worker kept through the window':<52} {result.get('worker_kept')}")
