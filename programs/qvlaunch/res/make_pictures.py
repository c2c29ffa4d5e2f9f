#!/usr/bin/env python3
"""Draws the quick launch utility's pictures as 24-bit BMP files: for each
of its seven tools the four button states, 70 x 48 (up, down, focus,
disabled; the ids of the tool table), a tile in the tool's colour with its
letters; the banner's left part (228, 56 x 57), filler (229, 1 x 57) and
right part (230, 654 x 57); the about box's picture (215, 64 x 64, magenta
transparent); and the program's icon (128.ico, 32 x 32 and 16 x 16).

usage: make_pictures.py OUTDIR
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tools", "pictures"))
from qvpictures import Canvas, banner, bmp24 as bmp, maker_mark, mix, write_ico  # noqa: E402

WHITE = (255, 255, 255)
GREY = (190, 190, 190)
TOOLS = [  # ids up, down, focus, disabled; colour; letters
    ((192, 190, 191, 209), (42, 172, 233), "ST"),
    ((195, 193, 194, 210), (0, 94, 160), "TB"),
    ((198, 196, 197, 211), (46, 160, 67), "UP"),
    ((201, 199, 200, 212), (232, 160, 0), "TS"),
    ((216, 217, 218, 219), (140, 80, 170), "AB"),
    ((220, 221, 222, 223), (214, 48, 40), "SC"),
    ((224, 225, 226, 227), (90, 90, 90), "PP"),
]


def tile(colour, letters, border=None):
    c = Canvas(70, 48, WHITE)
    c.frame(12, 2, 58, 46, border or mix(colour, (0, 0, 0), 0.3), colour)
    c.text(35 - 6 * len(letters), 17, letters, WHITE, 2)
    if border:
        c.frame(10, 0, 60, 48, border)
    return c


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for ids, colour, letters in TOOLS:
        up, down, focus, disabled = ids
        bmp(os.path.join(out, "%d.bmp" % up), tile(colour, letters).px)
        bmp(os.path.join(out, "%d.bmp" % down), tile(mix(colour, (0, 0, 0), 0.25), letters).px)
        bmp(os.path.join(out, "%d.bmp" % focus), tile(colour, letters, (0, 40, 84)).px)
        bmp(os.path.join(out, "%d.bmp" % disabled), tile(GREY, letters).px)
    left = banner(56)
    maker_mark(left)
    bmp(os.path.join(out, "228.bmp"), left.px)
    bmp(os.path.join(out, "229.bmp"), banner(1).px)
    bmp(os.path.join(out, "230.bmp"), banner(654).px)
    about = Canvas(64, 64, (255, 0, 255))
    about.frame(8, 8, 56, 56, (0, 40, 84), (42, 172, 233))
    about.text(20, 24, "QL", WHITE, 2)
    bmp(os.path.join(out, "215.bmp"), about.px)
    images = []
    for n in (32, 16):
        px = [[(0, 0, 0, 0)] * n for _ in range(n)]
        for y in range(n):
            for x in range(n):
                if 2 <= x < n - 2 and 2 <= y < n - 2:
                    px[y][x] = ((42, 172, 233) if (x // (n // 4) + y // (n // 4)) % 2 else (0, 94, 160)) + (255,)
        images.append(px)
    write_ico(os.path.join(out, "128.ico"), images)


if __name__ == "__main__":
    main()
