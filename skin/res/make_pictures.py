#!/usr/bin/env python3
"""Draws the library's small pictures as 24-bit BMP files, white being the
transparent colour: the close and minimise caption glyphs (12 x 12, plain and
while the pointer is elsewhere), the three states of the square helper
button (28 x 28) the edit box's caret (3 x 17) the skinned scroll bar's tiles (153 x 51) and the check box's eight state pictures (22 x 22) in the
plain and the blue theme.

usage: make_pictures.py OUTDIR
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tools", "pictures"))
from qvpictures import bmp24 as bmp, pixels as filled  # noqa: E402

WHITE = (255, 255, 255)


def canvas(size):
    return filled(size, size, WHITE)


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


def checkbox(frame, fill, mark=None):
    p = canvas(22)
    for i in range(4, 18):
        p[4][i] = p[17][i] = p[i][4] = p[i][17] = frame
    for y in range(5, 17):
        for x in range(5, 17):
            p[y][x] = fill
    if mark:
        # A tick: down from the left to the foot, then up to the right.
        for x, y in [(7, 10), (8, 11), (9, 12), (10, 13), (11, 12), (12, 11), (13, 10), (14, 9), (15, 8)]:
            p[y][x] = p[y - 1][x] = mark
    return p


# The check box's states in the order of its picture table: on, on with the
# pointer over it, on disabled, off disabled, on focused, off focused, off
# with the pointer over it, off.
def checkbox_set(frame, hover, focus, fill, mark, disabled):
    return [
        checkbox(frame, fill, mark), checkbox(hover, fill, mark), checkbox(disabled, (240, 240, 240), disabled),
        checkbox(disabled, (240, 240, 240)), checkbox(focus, fill, mark), checkbox(focus, fill),
        checkbox(hover, fill), checkbox(frame, fill),
    ]


def scroll_skin():
    """The skinned scroll bar's 9 x 3 tiles of 17 pixels: arrows, thumb and
    track of a vertical bar, the same of a horizontal one, the corner box;
    rows normal, pointer over, pressed."""
    t = 17
    p = filled(9 * t, 3 * t, WHITE)
    faces = [(236, 236, 236), (222, 236, 246), (200, 224, 240)]
    edges = [(186, 186, 186), (42, 172, 233), (0, 133, 195)]
    glyph = [(110, 110, 110), (0, 133, 195), (255, 255, 255)]
    for row in range(3):
        for col in range(9):
            x0, y0 = col * t, row * t
            kind = col % 4 if col < 8 else 4
            for y in range(t):
                for x in range(t):
                    if kind == 3:  # track
                        c = (246, 246, 246)
                    elif kind == 4:  # corner box
                        c = (246, 246, 246)
                    else:
                        c = edges[row] if x in (0, t - 1) or y in (0, t - 1) else faces[row]
                    p[y0 + y][x0 + x] = c
            if kind in (0, 1):  # a small triangle pointing the arrow's way
                vertical = col < 4
                for i in range(4):
                    for j in range(-i, i + 1):
                        a, b = 8 + j, (6 + i) if kind == 0 else (10 - i)
                        x, y = (a, b) if vertical else (b, a)
                        p[y0 + y][x0 + x] = glyph[row]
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
    pictures["2025"] = filled(3, 17, dark)  # the edit box's caret, 3 x 17
    plain = checkbox_set((120, 120, 120), blue, navy, WHITE, dark, (190, 190, 190))
    themed = checkbox_set(blue, navy, navy, (230, 245, 252), navy, (190, 190, 190))
    for ids, states in (((2047, 2044, 2028, 2029, 2042, 2043, 2045, 2048), plain),
                        ((2087, 2085, 2081, 2082, 2083, 2084, 2086, 2088), themed)):
        for picture_id, pixels in zip(ids, states):
            pictures[str(picture_id)] = pixels
    pictures["2089"] = scroll_skin()
    for name, pixels in pictures.items():
        bmp(os.path.join(out, name + ".bmp"), pixels)


if __name__ == "__main__":
    main()
