"""The targets of every figure, read from bench/targets.json.

Each target is [op, limit], op "<=" or ">=". The file has a section for the
footprint and one for the benchmarks' summary.
"""

import json
import os

TARGETS_FILE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "targets.json")


class Target:
    def __init__(self, op, limit):
        if op not in ("<=", ">="):
            raise ValueError(f"{TARGETS_FILE}: a target's op is <= or >=, not {op!r}")
        self.op, self.limit = op, limit

    def met(self, value):
        return value <= self.limit if self.op == "<=" else value >= self.limit

    def text(self, unit=""):
        """"target <= 1.3", or with a unit "target <= 50 us"."""
        return f"target {self.op} {self.limit:g}" + (f" {unit}" if unit else "")


def load(section):
    """The section's targets by the key of the figure they judge."""
    with open(TARGETS_FILE) as f:
        return {key: Target(op, limit) for key, (op, limit) in json.load(f)[section].items()}
