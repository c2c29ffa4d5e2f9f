#!/usr/bin/env python3
"""Draws the updater's pictures into pictures/ (run from this folder).

Bitmaps, 24-bit: the banner (2244 its logo, 56 x 57; 2245 its filler and
2246 its right end, 1 x 57 each) and the four pictures of the progress
page's animation (2101 to 2104: sheets travel from the computer to the
printer), where magenta (255, 0, 255) shows the page through. The
program's icon (128), 32-bit with alpha, at 16, 32 and 256 pixels."""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'tools', 'pictures'))
from qvpictures import BANNER_SKY as SKY, Canvas, banner, bmp24, maker_mark, mix, pixels, write_ico as ico  # noqa: E402

MAGENTA = (255, 0, 255)
WHITE = (255, 255, 255)
EDGE = (70, 74, 82)
BODY = (214, 216, 220)
GREEN = (40, 160, 70)


def banner_logo():
    c = banner(56)
    # The maker's mark with a circling arrow head: the update.
    maker_mark(c)
    for i in range(6):
        c.box(23 - i, 6 + i, 24 + i, 7 + i, SKY)
    return c


def banner_end():
    c = banner(1)
    for y in range(c.h - 2):
        c.px[y][0] = mix(c.px[y][0], (0, 0, 0), 0.3)
    return c


def animation(frame):
    c = Canvas(120, 32, MAGENTA)
    # The computer on the left.
    c.frame(2, 4, 26, 22, EDGE, (190, 215, 240))
    c.box(10, 22, 18, 25, EDGE)
    c.box(6, 25, 22, 28, EDGE)
    # The printer on the right.
    c.box(92, 6, 112, 12, EDGE)
    c.box(93, 7, 111, 12, WHITE)
    c.frame(86, 11, 118, 26, EDGE, BODY)
    c.box(108, 14, 114, 17, GREEN)
    c.box(90, 26, 114, 29, EDGE)
    # Sheets on their way, one step further each picture.
    for n in range(3):
        x = 32 + ((frame + n * 4) % 12) * 4
        c.frame(x, 10, x + 10, 22, EDGE, WHITE)
        c.box(x + 2, 13, x + 8, 14, SKY)
        c.box(x + 2, 16, x + 8, 17, SKY)
    return c


def icon(size):
    px = pixels(size, size, (0, 0, 0, 0))
    s = size / 16.0

    def rect(x0, y0, x1, y1, col):
        for y in range(int(round(y0 * s)), int(round(y1 * s))):
            for x in range(int(round(x0 * s)), int(round(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = col + (255,)

    rect(4, 1, 12, 6, EDGE)
    rect(5, 2, 11, 6, WHITE)
    rect(1, 5, 15, 12, EDGE)
    rect(2, 6, 14, 11, BODY)
    rect(3, 11, 13, 14, EDGE)
    rect(4, 11, 12, 13, WHITE)
    # The green arrow of the update, bottom right.
    rect(9, 9, 16, 16, (20, 110, 45))
    rect(10, 10, 15, 15, GREEN)
    rect(12, 11, 13, 14, WHITE)
    rect(11, 12, 14, 13, WHITE)
    return px


def main():
    bmp24('pictures/2244.bmp', banner_logo())
    bmp24('pictures/2245.bmp', banner(1))
    bmp24('pictures/2246.bmp', banner_end())
    for f in range(4):
        bmp24('pictures/%d.bmp' % (2101 + f), animation(f))
    ico('pictures/128.ico', [icon(n) for n in (16, 32, 256)])


if __name__ == '__main__':
    main()
