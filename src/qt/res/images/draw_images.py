#!/usr/bin/env python3
"""Draws the images of the "nocturne" theme into this folder as PNG files.

Run it again after changing a shape or a colour; the PNG files are kept in the repository so the
build needs no drawing tools. Standard library only: shapes are filled with 4 x 4 supersampling.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ACCENT = (0x33, 0x98, 0xCC)
TEXT = (0x33, 0x33, 0x33)
BORDER = (0x82, 0xC3, 0xE6)
MENU = (0xF8, 0xF6, 0xF6)


def write_png(name, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def inside_polygon(px, py, points):
    result = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def near_polyline(px, py, points, half_width):
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        cx, cy = ax + t * dx, ay + t * dy
        if (px - cx) ** 2 + (py - cy) ** 2 <= half_width ** 2:
            return True
    return False


def coverage(x, y, test):
    hits = sum(test(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
    return hits / 16


def shape(name, width, height, colour, test):
    def pixel(x, y):
        return (*colour, round(255 * coverage(x, y, test)))
    write_png(name, width, height, pixel)


def main():
    triangles = {
        "arrow_up.png": [(1, 8), (9, 8), (5, 2)],
        "arrow_down.png": [(1, 2), (9, 2), (5, 8)],
        "arrow_left.png": [(8, 1), (8, 9), (2, 5)],
        "arrow_right.png": [(2, 1), (2, 9), (8, 5)],
    }
    for name, points in triangles.items():
        shape(name, 10, 10, ACCENT, lambda px, py, p=points: inside_polygon(px, py, p))
    shape("arrow_dropdown.png", 12, 8, TEXT,
          lambda px, py: near_polyline(px, py, [(2, 2), (6, 6), (10, 2)], 1.1))
    shape("item_selected.png", 12, 12, ACCENT,
          lambda px, py: near_polyline(px, py, [(2, 6.5), (5, 9.5), (10, 2.5)], 1.3))

    # The wallet frame: the menu colour fading to a light accent. Its last row must be the
    # window's background colour, which goes on below it: a row of any other colour is drawn as
    # a line across every window.
    light = (0xE8, 0xF3, 0xFA)

    def frame(x, y):
        t = y / 63
        return (*(round(MENU[k] + (light[k] - MENU[k]) * t) for k in range(3)), 255)
    write_png("wallet_frame.png", 4, 64, frame)


if __name__ == "__main__":
    main()
