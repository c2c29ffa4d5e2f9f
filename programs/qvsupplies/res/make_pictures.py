#!/usr/bin/env python3
"""Draws the supplies program's pictures and icon (run from this folder).

The banner (left with the maker's mark, a strip stretched over the width,
the right end); the four order-dialog pictures, each 24-bit for true-colour
screens and 8-bit for palette screens; the program icon; and the picture of
where the P7410 carries its service tag, which the installation places
beside the program (an 8-bit bitmap with its own colour table)."""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'tools', 'pictures'))
from qvpictures import Canvas, banner, bmp24, bmp8, maker_mark, sheet, write_ico  # noqa: E402

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREY = (200, 200, 200)
DARK = (70, 70, 70)
BLUE = (30, 70, 160)
GREEN = (40, 150, 60)
ORANGE = (240, 140, 20)

os.chdir(here)

left = banner(80)
maker_mark(left)
bmp24('pictures/banner_left.bmp', left)
bmp24('pictures/banner_strip.bmp', banner(4))
right = banner(40)
right.box(10, 20, 30, 22, (90, 140, 200))
bmp24('pictures/banner_right.bmp', right)


def screen(c):
    """A monitor with a page on it: ordering on the web."""
    c.frame(4, 4, 28, 22, DARK, fill=(220, 235, 250))
    c.box(8, 8, 24, 10, BLUE)
    c.box(8, 12, 20, 13, DARK)
    c.box(8, 15, 22, 16, DARK)
    c.box(13, 22, 19, 26, DARK)
    c.box(9, 26, 23, 28, DARK)


def phone(c):
    """A telephone handset: ordering by telephone."""
    c.box(6, 6, 12, 12, DARK)
    c.box(20, 6, 26, 12, DARK)
    c.box(8, 10, 24, 14, DARK)
    c.frame(7, 16, 25, 28, DARK, fill=GREY)
    for y in (18, 21, 24):
        for x in (10, 15, 20):
            c.box(x, y, x + 2, y + 2, BLACK)


def recycle(c):
    """Three arrows around: returning empty cartridges."""
    c.box(8, 6, 24, 9, GREEN)
    c.box(21, 6, 24, 22, GREEN)
    c.box(8, 19, 24, 22, GREEN)
    c.box(8, 9, 11, 26, GREEN)
    c.box(5, 23, 14, 26, GREEN)


def refresh(c):
    """A sheet with a circle of arrows: the phone list kept fresh."""
    sheet(c.px, 6, 4, 18, 24)
    c.box(16, 18, 28, 20, ORANGE)
    c.box(26, 12, 28, 20, ORANGE)


for rid, name, draw in ((113, 'web', screen), (115, 'phone', phone), (117, 'recycle', recycle),
                        (119, 'refresh', refresh)):
    c = Canvas(32, 32, WHITE)
    draw(c)
    bmp24('pictures/%s.bmp' % name, c)
    bmp8('pictures/%s_256.bmp' % name, c)

# The service tag's place: the printer's back with the label marked.
tag = Canvas(180, 110, WHITE)
tag.frame(20, 15, 160, 95, DARK, fill=GREY)
tag.box(30, 25, 150, 35, (170, 170, 170))
tag.frame(100, 55, 150, 80, BLACK, fill=WHITE)
tag.text(104, 60, 'ST', BLACK, 1)
tag.box(104, 70, 146, 72, BLACK)
tag.frame(96, 51, 154, 84, (220, 30, 30))
tag.frame(95, 50, 155, 85, (220, 30, 30))
bmp8('pictures/servicetag_p7410.bmp', tag)


def icon(size):
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    s = size / 32.0
    for y in range(size):
        for x in range(size):
            X, Y = x / s, y / s
            if 4 <= X < 28 and 10 <= Y < 26:
                px[y][x] = (60, 60, 60, 255) if (X < 5 or X >= 27 or Y < 11 or Y >= 25) else (235, 235, 235, 255)
            if 10 <= X < 22 and 4 <= Y < 11:
                px[y][x] = (255, 255, 255, 255) if 11 <= X < 21 and Y >= 5 else (60, 60, 60, 255)
            if 8 <= X < 24 and 15 <= Y < 19:
                px[y][x] = (30, 70, 160, 255)
    return px


write_ico('pictures/supplies.ico', [icon(32), icon(16)])
