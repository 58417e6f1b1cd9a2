#!/usr/bin/python3
"""Writes the fuzzers' seed corpora from the JSON texts in the unit tests.

    fuzz/make_seeds.py OUTPUT_FOLDER

Every string literal in the listed test files that holds a JSON object or
array (raw R"(...)" literals and ordinary ones, C++ escapes decoded) becomes
one seed file, per corpus; a few texts that tests build in code are added.
"""

import hashlib
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPORA = {
    "health": ["tests/unit/HealthReportTest.cpp", "tests/unit/JsonTest.cpp", "tests/unit/SupervisionTest.cpp",
               "tests/unit/CommandsTest.cpp", "tests/unit/LauncherFixture.h"],
    "runtime": ["tests/unit/ConfigurationTest.cpp", "tests/unit/JsonTest.cpp", "tests/unit/LauncherFixture.h",
                "tests/unit/SupervisionTest.cpp"],
}
CORPUS_OF = {"HealthReportFuzzer": "health", "HealthFileFuzzer": "health", "RuntimeConfigurationFuzzer": "runtime"}
# Texts the tests build in code rather than write out.
BUILT = [
    b'{"status": "needs_attention", "detail": "' + "e\u0301\u0323".encode() * 140 + b'"}',
    b'{"status": "needs_attention", "detail": "' + "\U0001F469\u200D\U0001F469\u200D\U0001F467".encode() * 140
    + b'"}',
    b'{"a":' + b"[" * 1100 + b"]" * 1100 + b"}",
    b"\xef\xbb\xbf{\"python\": \"/usr/bin/python3\"}",
]

RAW = re.compile(r'R"([^()\\ ]{0,16})\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'(?<![R\w])"((?:[^"\\\n]|\\.)*)"')


def decode(body):
    """C++ narrow string escapes to bytes; \\u and \\U are UTF-8 encoded."""
    out = bytearray()
    i = 0
    simple = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "\\": b"\\", '"': b'"', "'": b"'"}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode()
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            digits = re.match(r"[0-9a-fA-F]+", body[i + 2:]).group(0)
            out.append(int(digits, 16) & 0xFF)
            i += 2 + len(digits)
        elif e in "uU":
            width = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + width], 16)).encode()
            i += 2 + width
        else:
            out += simple.get(e, e.encode())
            i += 2
    return bytes(out)


def literals(path):
    text = open(os.path.join(TOP, path), encoding="utf-8").read()
    for match in RAW.finditer(text):
        yield match.group(2).encode()
    for match in PLAIN.finditer(RAW.sub("", text)):
        yield decode(match.group(1))


def main():
    out = sys.argv[1]
    counts = {}
    for corpus, files in CORPORA.items():
        seeds = {s for f in files for s in literals(f) if s.lstrip(b"\xef\xbb\xbf \t\n").startswith((b"{", b"["))}
        seeds.update(BUILT)
        for target, wanted in CORPUS_OF.items():
            if wanted != corpus:
                continue
            folder = os.path.join(out, target)
            os.makedirs(folder, exist_ok=True)
            for seed in seeds:
                with open(os.path.join(folder, "seed-" + hashlib.sha1(seed).hexdigest()[:16]), "wb") as f:
                    f.write(seed)
            counts[target] = len(seeds)
    for target, count in sorted(counts.items()):
        print(f"{target}: {count} seeds from the tests")


main()
