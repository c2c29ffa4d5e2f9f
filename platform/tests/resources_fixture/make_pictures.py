#!/usr/bin/env python3
"""Writes the small pictures of the resource test module (run it in this folder).

rgb24.bmp  3 x 2, 24 bits, bottom row first (rows padded to 4 bytes)
pal8.bmp   2 x 2, 8 bits, top row first, two colours in its palette
mono1.bmp  9 x 1, 1 bit (a row longer than one byte)
two.ico    16 x 16 and 32 x 32, 32 bits with AND masks
two.cur    16 x 16 (hot spot 3, 4) and 32 x 32 (hot spot 7, 9), the same images
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tools", "pictures"))
from qvpictures import bgr, write_bmp as bmp, write_ico  # noqa: E402


def solid(size, colour):
    return [[colour + (255,)] * size for _ in range(size)]


bmp("rgb24.bmp", 3, 2, 24, [bgr((255, 0, 0), (0, 255, 0), (0, 0, 255)),
                            bgr((255, 255, 255), (0, 0, 0), (128, 128, 128))])
bmp("pal8.bmp", 2, 2, 8, [bytes([0, 1]), bytes([1, 0])], palette=[(10, 20, 30), (200, 100, 50)], top_down=True)
bmp("mono1.bmp", 9, 1, 1, [bytes([0b10101010, 0b10000000])], palette=[(0, 0, 0), (255, 255, 255)])
write_ico("two.ico", [solid(16, (255, 0, 0)), solid(32, (0, 0, 255))], record_size=True)
write_ico("two.cur", [solid(16, (0, 255, 0)), solid(32, (255, 255, 0))], record_size=True, hot_spots=[(3, 4), (7, 9)])
