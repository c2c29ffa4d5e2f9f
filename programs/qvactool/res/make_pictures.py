#!/usr/bin/env python3
"""Draws the tool's button pictures as 24-bit BMP files, white being the
transparent colour: the Back arrow (2030 normal, 2031 under the pointer,
2032 focused, 2033 disabled) and the Refresh arrows (2034 to 2037 alike),
each 47 x 47, a ring with its glyph; the help buttons' question mark
(2039, 23 x 23); and the radio buttons' eight states
(2001 to 2015, odd ids: on, on under the pointer, on disabled, off
disabled, on focused, off focused, off under the pointer, off), 22 x 22;
and the access-point list's signal pictures (160 good, 161 acceptable, 162
low), 24 x 24, three rising bars of which as many are lit as the signal is
strong, drawn on white, the list's window colour.

usage: make_pictures.py OUTDIR
"""
import math
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tools", "pictures"))
from qvpictures import bmp24 as bmp, pixels  # noqa: E402

WHITE = (255, 255, 255)
SIZE = 47


def ring(colour):
    p = pixels(SIZE, SIZE, WHITE)
    c = (SIZE - 1) / 2
    for y in range(SIZE):
        for x in range(SIZE):
            if 20.0 <= math.hypot(x - c, y - c) <= 22.5:
                p[y][x] = colour
    return p


def arrow(colour):
    p = ring(colour)
    for x in range(13, 34):
        for t in (-1, 0, 1):
            p[23 + t][x] = colour
    for i in range(9):
        for t in (0, 1, 2):
            p[23 - i][13 + i + t] = colour
            p[23 + i][13 + i + t] = colour
    return p


def circling(colour):
    p = ring(colour)
    c = 23
    for a in range(40, 330):
        r = math.radians(a)
        for d in (10.0, 11.0, 12.0):
            p[int(round(c - d * math.sin(r)))][int(round(c + d * math.cos(r)))] = colour
    tip_x, tip_y = int(round(c + 11 * math.cos(math.radians(40)))), int(round(c - 11 * math.sin(math.radians(40))))
    for i in range(6):
        for j in range(-i, i + 1):
            y, x = tip_y - 3 + i, tip_x + j
            if 0 <= y < SIZE and 0 <= x < SIZE:
                p[y][x] = colour
    return p


def help_mark(colour):
    # A 23 x 23 disc with a white question mark.
    n = 23
    p = pixels(n, n, WHITE)
    for y in range(n):
        for x in range(n):
            if math.hypot(x - 11, y - 11) <= 10.6:
                p[y][x] = colour
    mark = ["  ###  ", " #   # ", "     # ", "    #  ", "   #   ", "   #   ", "       ", "   #   "]
    for j, row in enumerate(mark):
        for i, ch in enumerate(row):
            if ch == "#":
                for dy in (0, 1):
                    p[3 + j * 2 + dy][8 + i] = WHITE
    return p


def radio(frame, dot):
    p = pixels(22, 22, WHITE)
    for y in range(22):
        for x in range(22):
            d = math.hypot(x - 10.5, y - 10.5)
            if 8.0 <= d <= 9.6:
                p[y][x] = frame
            elif dot and d <= 4.6:
                p[y][x] = dot
    return p


def signal(lit, colour):
    # Bars 4 wide, 3 apart, 7, 13 and 19 high, standing on row 21.
    p = pixels(24, 24, WHITE)
    for i in range(3):
        c = colour if i < lit else (210, 210, 210)
        for y in range(21 - (7 + 6 * i) + 1, 22):
            for x in range(3 + 7 * i, 7 + 7 * i):
                p[y][x] = c
    return p


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    states = [(135, 135, 135), (42, 172, 233), (0, 94, 160), (210, 210, 210)]
    for i, colour in enumerate(states):
        bmp(os.path.join(out, "%d.bmp" % (2030 + i)), arrow(colour))
        bmp(os.path.join(out, "%d.bmp" % (2034 + i)), circling(colour))
    bmp(os.path.join(out, "2039.bmp"), help_mark((42, 172, 233)))
    blue, grey, light, navy = (42, 172, 233), (135, 135, 135), (210, 210, 210), (0, 94, 160)
    states = [(grey, blue), (blue, blue), (light, light), (light, None), (navy, blue), (navy, None), (blue, None),
              (grey, None)]
    for i, (frame, dot) in enumerate(states):
        bmp(os.path.join(out, "%d.bmp" % (2001 + 2 * i)), radio(frame, dot))
    for i, (lit, colour) in enumerate([(3, (46, 160, 67)), (2, (232, 160, 0)), (1, (214, 48, 40))]):
        bmp(os.path.join(out, "%d.bmp" % (160 + i)), signal(lit, colour))


if __name__ == "__main__":
    main()
