"""Readers of /proc: a process's CPU time, context switches, memory and state."""

import os


def read(path):
    """The file's text, or None once the process it describes is gone."""
    try:
        with open(path) as f:
            return f.read()
    except (FileNotFoundError, ProcessLookupError):
        return None


def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def cpu_ns(pid):
    """Time on the CPU, user and kernel, summed over the threads."""
    return sum(int(read(f"/proc/{pid}/task/{t}/schedstat").split()[0]) for t in tasks(pid))


def switches(pid, key="voluntary_ctxt_switches"):
    total = 0
    for t in tasks(pid):
        for line in read(f"/proc/{pid}/task/{t}/status").splitlines():
            if line.startswith(key + ":"):
                total += int(line.split()[1])
    return total


def kib(text, key):
    for line in text.splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return None


def memory(pid):
    status = read(f"/proc/{pid}/status")
    rollup = read(f"/proc/{pid}/smaps_rollup")
    private_clean = kib(rollup, "Private_Clean")
    private_dirty = kib(rollup, "Private_Dirty")
    return {
        "vmrss_kib": kib(status, "VmRSS"),
        "rssanon_kib": kib(status, "RssAnon"),
        "pss_kib": kib(rollup, "Pss"),
        "private_dirty_kib": private_dirty,
        "uss_kib": private_clean + private_dirty,
    }


def process_state(pid):
    """The state letter of /proc/<pid>/stat ("Z" for a zombie), or None once it is reaped."""
    stat = read(f"/proc/{pid}/stat")
    if stat is None:
        return None
    return stat[stat.rindex(")") + 2]


def first_child(pid):
    """The pid of the process's first child, or None while it has none."""
    listed = (read(f"/proc/{pid}/task/{pid}/children") or "").split()
    return int(listed[0]) if listed else None
