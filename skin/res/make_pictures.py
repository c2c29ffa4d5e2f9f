#!/usr/bin/env python3
"""Draws the library's small pictures as 24-bit BMP files, white being the
transparent colour: the close and minimise caption glyphs (12 x 12, plain and
while the pointer is elsewhere) and the three states of the square helper
button (28 x 28).

usage: make_pictures.py OUTDIR
"""
import os
import struct
import sys

WHITE = (255, 255, 255)


def bmp(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    stride = (width * 3 + 3) & ~3
    rows = b""
    for row in reversed(pixels):  # bottom-up
        line = b"".join(struct.pack("BBB", b, g, r) for (r, g, b) in row)
        rows += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def canvas(size):
    return [[WHITE] * size for _ in range(size)]


def cross(colour):
    p = canvas(12)
    for i in range(2, 10):
        for d in (0, 1):
            if i + d < 10:
                p[i][i + d] = colour
                p[i][11 - i - d] = colour
    return p


def bar(colour):
    p = canvas(12)
    for x in range(2, 10):
        p[8][x] = p[9][x] = colour
    return p


def square(colour, fill=None):
    p = canvas(28)
    for i in range(7, 21):
        for t in (0, 1):
            p[7 + t][i] = p[20 - t][i] = p[i][7 + t] = p[i][20 - t] = colour
    if fill:
        for y in range(9, 19):
            for x in range(9, 19):
                p[y][x] = fill
    return p


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    grey, dark, blue, navy = (78, 78, 78), (40, 40, 40), (42, 172, 233), (0, 133, 195)
    pictures = {
        "2049": cross(dark), "2050": cross(grey),
        "2051": bar(dark), "2052": bar(grey),
        "2020": square(grey), "2022": square(blue), "2024": square(navy, (200, 230, 245)),
    }
    for name, pixels in pictures.items():
        bmp(os.path.join(out, name + ".bmp"), pixels)


if __name__ == "__main__":
    main()
