#!/usr/bin/python3
"""The benchmarks and the instruction counts against their targets in bench/targets.json.

    bench/benchmark_summary.py BENCHMARKS_JSON INSTRUCTIONS_TXT

BENCHMARKS_JSON is Google Benchmark's --benchmark_out; INSTRUCTIONS_TXT holds
"operation count" lines (callgrind's instructions per operation and the heap
allocations per tick), empty when valgrind is not installed.
"""

import json
import sys

from footprint.targets import load


def main():
    with open(sys.argv[1]) as f:
        runs = {b["name"]: b for b in json.load(f)["benchmarks"]}
    with open(sys.argv[2]) as f:
        instructions = dict(line.split() for line in f)
    targets = load("benchmarks")
    unknown = sorted(set(targets) - {"tick_us", "tick_instructions"})
    if unknown:
        sys.exit(f"benchmark summary: bench/targets.json judges no such figure: {', '.join(unknown)}")

    def ns(name):
        b = runs[name]
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        return b["real_time"] * scale

    def judged(target, value, unit=""):
        return f"{target.text(unit)}: {'?' if value is None else 'met' if target.met(value) else 'MISSED'}"

    tick_us = ns("tickWithAHealthyWorker") / 1000
    tick_instructions = int(instructions.get("tick", 0)) or None
    print(f"  one tick                   {tick_us:8.2f} us   {judged(targets['tick_us'], tick_us, 'us')}"
          f"   ({instructions.get('tick', '?')} instructions, "
          f"{judged(targets['tick_instructions'], tick_instructions)}; "
          f"{instructions.get('tick-allocations', '?')} heap allocations)")
    print(f"  evaluateHealth             {ns('evaluateHealthOfAFreshReport'):8.1f} ns   "
          f"({instructions.get('evaluate', '?')} instructions)")
    print(f"  readHealthReport, 200 B    {ns('readHealthReportOf200Bytes'):8.1f} ns   "
          f"({instructions.get('read', '?')} instructions)")
    print(f"  cut of 300 to 130 chars    {ns('cutA300CharacterDetailTo130'):8.1f} ns")
    memory = runs["memoryOverTenThousandTicks/iterations:1"]
    dirty = [memory[f"dirty_kB_{w}"] for w in range(4)]
    heap = [memory[f"heap_B_{w}"] for w in range(4)]
    # A page touched once in the first window is start-up; growth in the later windows is a leak.
    steady = dirty[3] <= dirty[1] and heap[3] <= heap[1]
    print(f"  3 x 10 000 ticks in-process  Private_Dirty {' -> '.join(f'{d:.0f}' for d in dirty)} kB, "
          f"heap in use {' -> '.join(f'{h:.0f}' for h in heap)} B: {'flat' if steady else 'GREW'}")


if __name__ == "__main__":
    main()
