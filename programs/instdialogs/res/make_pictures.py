#!/usr/bin/env python3
"""Draws the installer dialogs' pictures into OUTDIR as 24-bit BMP files and
the pages' icon.

The round Back button (47 x 47, the configuration tool's drawing): 2030
normal, 2031 pressed, 2032 under the pointer, 2033 focused. The list's check
boxes (20 x 20 on magenta, its transparent colour): 2048 unchecked, 2047
checked, 2046 partly chosen. The component picture of the software list 10307
(16 x 16 on magenta). The remote-PC page's remove button 3207 (47 x 47, a
round minus). The finish page's printer 3201 (150 x 150), the plug-and-play
page's printer and computer 3012 (360 x 250). The icon 3209 (16 and 32
pixels).

usage: make_pictures.py OUTDIR
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..", "..")
sys.path.insert(0, os.path.join(root, "tools", "pictures"))
sys.path.insert(0, os.path.join(root, "programs", "qvactool", "res"))
from qvpictures import Canvas, bmp24 as bmp, pixels, write_ico  # noqa: E402
import make_pictures as actool  # noqa: E402

WHITE = (255, 255, 255)
MAGENTA = (255, 0, 255)
BLUE, NAVY, GREY = (42, 172, 233), (0, 133, 195), (135, 135, 135)


def check(state):
    """A 20 x 20 check box: its frame, a tick when checked, a filled square
    when partly chosen."""
    p = pixels(20, 20, MAGENTA)
    frame = BLUE if state else GREY
    for y in range(2, 18):
        for x in range(2, 18):
            edge = x in (2, 17) or y in (2, 17)
            p[y][x] = frame if edge else WHITE
    if state == 1:
        for i in range(5):
            for t in (0, 1):
                p[10 + i - t][5 + i] = NAVY
        for i in range(8):
            for t in (0, 1):
                p[14 - i - t][9 + i] = NAVY
    elif state == 2:
        for y in range(6, 14):
            for x in range(6, 14):
                p[y][x] = BLUE
    return p


def component():
    """A 16 x 16 disc with a box on it."""
    p = pixels(16, 16, MAGENTA)
    for y in range(2, 14):
        for x in range(2, 14):
            p[y][x] = NAVY if 3 <= x <= 12 and 3 <= y <= 12 else BLUE
    for y in range(6, 10):
        for x in range(5, 11):
            p[y][x] = WHITE
    return p


def minus(colour):
    p = actool.ring(colour)
    for x in range(14, 33):
        for t in (-1, 0, 1):
            p[23 + t][x] = colour
    return p


def finish_picture():
    c = Canvas(150, 150, WHITE)
    actool.printer(c, 15, 30)
    return c.px


def pnp_picture():
    c = Canvas(360, 250, WHITE)
    actool.computer(c, 30, 60)
    actool.printer(c, 210, 70)
    actool.cable(c, [(150, 150), (220, 150)], BLUE)
    return c.px


def icon(size):
    p = [[(0, 0, 0, 0)] * size for _ in range(size)]
    s = size / 32

    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                p[y][x] = colour + (255,)
    box(9, 3, 23, 11, (255, 255, 255))
    box(3, 10, 29, 24, (90, 90, 90))
    box(5, 12, 27, 22, (200, 200, 200))
    box(7, 22, 25, 29, (250, 250, 250))
    box(12, 14, 20, 20, NAVY)
    return p


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        2030: actool.arrow(GREY), 2031: actool.arrow((0, 94, 160)), 2032: actool.arrow(BLUE),
        2033: actool.arrow(NAVY),
        2048: check(0), 2047: check(1), 2046: check(2),
        10307: component(),
        3207: minus(GREY),
        3201: finish_picture(),
        3012: pnp_picture(),
    }
    for name, p in pictures.items():
        bmp(os.path.join(out, "%d.bmp" % name), p)
    write_ico(os.path.join(out, "3209.ico"), [icon(16), icon(32)])


if __name__ == "__main__":
    main()
