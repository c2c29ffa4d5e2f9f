#!/usr/bin/env python3
"""Draws the pictures of the test model's special-pages dialogs (run it in
this folder). 24-bit bitmaps, 48 x 36; magenta 0xFF00FF is transparent.

  duplex_none.bmp (2296): one sheet printed on its front
  duplex_long.bmp (2297): two pages bound along their long edge
  duplex_short.bmp (2298): two pages bound along their short edge
  duplex_nochange.bmp (54227): the edited exceptions keep their own duplex
    setting: three sheets fanned out, each marked differently
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "pictures"))
from qvpictures import bmp24 as write, sheet as paper  # noqa: E402

WHITE, BLACK, GREY, BLUE, KEY = (255, 255, 255), (0, 0, 0), (150, 150, 150), (40, 90, 200), (255, 0, 255)
W, H = 48, 36


def canvas():
    return [[KEY] * W for _ in range(H)]


def sheet(img, x0, y0, w, h, lines=True):
    paper(img, x0, y0, w, h, lines, step=3, bottom=2, grey=GREY)


def bar(img, x0, y0, w, h):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            img[y][x] = BLUE


img = canvas()
sheet(img, 16, 3, 18, 28)
write("duplex_none.bmp", img)

img = canvas()
sheet(img, 5, 5, 18, 26)
sheet(img, 25, 5, 18, 26)
bar(img, 23, 3, 2, 30)
write("duplex_long.bmp", img)

img = canvas()
sheet(img, 10, 2, 28, 15)
sheet(img, 10, 19, 28, 15)
bar(img, 8, 17, 32, 2)
write("duplex_short.bmp", img)

img = canvas()
for i, marked in enumerate((False, True, False)):
    x0 = 6 + i * 10
    sheet(img, x0, 4 + i * 3, 16, 24, lines=not marked)
    if marked:
        bar(img, x0 + 3, 10 + i * 3, 10, 2)
        bar(img, x0 + 3, 16 + i * 3, 10, 2)
write("duplex_nochange.bmp", img)
