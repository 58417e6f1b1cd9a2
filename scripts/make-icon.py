#!/usr/bin/env python3
"""Draws the status-bar template icon: a black speech bubble with three dots cut
out, antialiased through its alpha channel. Standard library only.

Usage: scripts/make-icon.py [output.png]   (default: resources/MenuBarTemplate.png)
"""

import os
import struct
import sys
import zlib

SIZE = 40
SAMPLES = 4  # per axis, so each pixel's alpha is the covered share of 16 points


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    has_negative = d1 < 0 or d2 < 0 or d3 < 0
    has_positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_negative and has_positive)


def inside_bubble(x, y):
    body = inside_rounded_rect(x, y, 3.0, 5.0, 37.0, 29.0, 9.0)
    tail = inside_triangle(x, y, (9.0, 26.0), (19.0, 26.0), (8.0, 36.5))
    dots = any((x - dx) ** 2 + (y - 17.0) ** 2 <= 2.6 ** 2 for dx in (12.0, 20.0, 28.0))
    return (body or tail) and not dots


def alpha_at(px, py):
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            covered += inside_bubble(x, y)
    return round(255 * covered / (SAMPLES * SAMPLES))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes():
    rows = bytearray()
    for py in range(SIZE):
        rows.append(0)  # filter type None
        for px in range(SIZE):
            rows += bytes((0, 0, 0, alpha_at(px, py)))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "MenuBarTemplate.png")
    with open(out, "wb") as f:
        f.write(png_bytes())


if __name__ == "__main__":
    main()
