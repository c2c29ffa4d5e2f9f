#!/usr/bin/env python3
"""Draws the console's icons and the About picture (run from this folder)."""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'tools', 'pictures'))
from qvpictures import bmp24, pixels, write_ico  # noqa: E402


def printer(size, body, light):
    """RGBA rows: a printer with a coloured status light."""
    px = pixels(size, size, (0, 0, 0, 0))
    s = size / 16.0
    def box(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = c
    dark = (64, 64, 64, 255)
    box(4, 1, 12, 6, (250, 250, 250, 255))      # paper
    box(4, 1, 12, 2, dark)
    box(1, 5, 15, 13, dark)                      # frame
    box(2, 6, 14, 12, body)                      # body
    box(4, 12, 12, 15, (250, 250, 250, 255))    # paper out
    box(11, 7, 13, 9, light)                     # status light
    return px


grey = (200, 200, 200, 255)
states = {
    'console': (150, 150, 150, 255),   # 2000: the program
    'error': (220, 40, 40, 255),       # 2002: state 1
    'warning': (240, 200, 20, 255),    # 2003: state 2
    'ready': (60, 180, 60, 255),       # 2004: state 0
}
for name, light in states.items():
    write_ico('pictures/%s.ico' % name, [printer(16, grey, light), printer(32, grey, light)])


def about(x, y):
    """The About picture's pixel at x, y, y counting up from its foot:
    the printer, the paper standing out above it, magenta around them."""
    if 6 <= x < 42 and 10 <= y < 38:
        return (90, 90, 90) if (x in (6, 41) or y in (10, 37)) else (205, 205, 205)
    if 14 <= x < 34 and 36 <= y < 44:
        return (250, 250, 250)
    return (255, 0, 255)


# 48 x 48, 24 bits, magenta where it is transparent.
bmp24('pictures/about.bmp', [[about(x, y) for x in range(48)] for y in reversed(range(48))])
