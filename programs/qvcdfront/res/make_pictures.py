#!/usr/bin/env python3
"""Draws the front end's pictures: the choices' radio states (2001 to 2015,
the configuration tool's, which the media's programs share), the program's
icon (165.ico, 32 x 32 and 16 x 16), and the pictures a sample media folder
names in its INI: the printer (printer.bmp, 240 x 180) and the banners along
the top (top.bmp, 1024 x 57; topleft.bmp and topright.bmp, 100 x 57).

usage: make_pictures.py OUTDIR
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tools", "pictures"))
sys.path.insert(0, os.path.join(here, "..", "..", "qvactool", "res"))
from qvpictures import Canvas, banner, bmp24 as bmp, write_ico  # noqa: E402
from make_pictures import printer, radio  # noqa: E402

WHITE = (255, 255, 255)


def icon(path):
    images = []
    for n in (32, 16):
        px = [[(0, 0, 0, 0)] * n for _ in range(n)]
        s = n / 32.0
        def box(x0, y0, x1, y1, colour):
            for y in range(int(y0 * s), int(y1 * s)):
                for x in range(int(x0 * s), int(x1 * s)):
                    px[y][x] = colour + (255,)
        box(3, 6, 29, 26, (0, 94, 160))       # the disc's case
        box(7, 10, 25, 22, (42, 172, 233))
        box(14, 14, 18, 18, (255, 255, 255))  # its hole
        images.append(px)
    write_ico(path, images)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    blue, grey, light, navy = (42, 172, 233), (135, 135, 135), (210, 210, 210), (0, 94, 160)
    states = [(grey, blue), (blue, blue), (light, light), (light, None), (navy, blue), (navy, None), (blue, None),
              (grey, None)]
    for i, (frame, dot) in enumerate(states):
        bmp(os.path.join(out, "%d.bmp" % (2001 + 2 * i)), radio(frame, dot))
    icon(os.path.join(out, "165.ico"))
    picture = Canvas(240, 180, WHITE)
    printer(picture, 60, 45)
    bmp(os.path.join(out, "printer.bmp"), picture.px)
    bmp(os.path.join(out, "top.bmp"), banner(1024).px)
    for name in ("topleft", "topright"):
        bmp(os.path.join(out, name + ".bmp"), banner(100).px)


if __name__ == "__main__":
    main()
