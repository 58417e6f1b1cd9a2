#!/usr/bin/env python3
"""Draws the speech bubble with three dots cut out, antialiased through its alpha
channel. Standard library only.

Usage: scripts/make-icon.py [output.png]        the status-bar template icon: black, 40 px
                                                (default: resources/MenuBarTemplate.png)
       scripts/make-icon.py --app SIZE out.png  the application icon, SIZE px square
       scripts/make-icon.py --svg out.svg       the application icon, scalable
"""

import os
import struct
import sys
import zlib

SIZE = 40  # the drawing's own units; the template icon is drawn at this size
SAMPLES = 4  # per axis, so each pixel's alpha is the covered share of 16 points
APP_COLOUR = (0x2A, 0x6F, 0xDB)  # the application icon's bubble; the template is black

BODY = (3.0, 5.0, 37.0, 29.0, 9.0)  # left, top, right, bottom, corner radius
TAIL = ((9.0, 26.0), (19.0, 26.0), (8.0, 36.5))
DOTS = ((12.0, 17.0), (20.0, 17.0), (28.0, 17.0))
DOT_RADIUS = 2.6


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
    body = inside_rounded_rect(x, y, *BODY)
    tail = inside_triangle(x, y, *TAIL)
    dots = any((x - dx) ** 2 + (y - dy) ** 2 <= DOT_RADIUS ** 2 for dx, dy in DOTS)
    return (body or tail) and not dots


def alpha_at(px, py, scale=1.0):
    if scale < 1.0:
        # Drawn larger than its units, no feature is thinner than a pixel: a pixel
        # whose corners and centre agree lies wholly inside or outside.
        probes = {inside_bubble((px + dx) * scale, (py + dy) * scale)
                  for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1), (0.5, 0.5))}
        if len(probes) == 1:
            return 255 if probes.pop() else 0
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * scale
            y = (py + (sy + 0.5) / SAMPLES) * scale
            covered += inside_bubble(x, y)
    return round(255 * covered / (SAMPLES * SAMPLES))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(size=SIZE, colour=(0, 0, 0)):
    rows = bytearray()
    for py in range(size):
        rows.append(0)  # filter type None
        for px in range(size):
            rows += bytes((*colour, alpha_at(px, py, SIZE / size)))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def svg_text():
    left, top, right, bottom, radius = BODY
    tail = " ".join(f"{x:g},{y:g}" for x, y in TAIL)
    dots = "".join(f'<circle cx="{x:g}" cy="{y:g}" r="{DOT_RADIUS:g}" fill="#000"/>' for x, y in DOTS)
    colour = "#%02x%02x%02x" % APP_COLOUR
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">\n'
            f'<mask id="dots"><rect width="{SIZE}" height="{SIZE}" fill="#fff"/>{dots}</mask>\n'
            f'<g fill="{colour}" mask="url(#dots)">'
            f'<rect x="{left:g}" y="{top:g}" width="{right - left:g}" height="{bottom - top:g}" rx="{radius:g}"/>'
            f'<polygon points="{tail}"/></g>\n</svg>\n')


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    args = sys.argv[1:]
    if args[:1] == ["--app"] and len(args) == 3:
        data = png_bytes(int(args[1]), APP_COLOUR)
        out = args[2]
    elif args[:1] == ["--svg"] and len(args) == 2:
        data = svg_text().encode()
        out = args[1]
    elif len(args) <= 1 and not args[:1] == ["--app"]:
        data = png_bytes()
        out = args[0] if args else os.path.join(root, "resources", "MenuBarTemplate.png")
    else:
        sys.exit(__doc__)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
