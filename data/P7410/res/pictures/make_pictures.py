#!/usr/bin/env python3
"""Draws the pictures of the P7410 resource libraries (run it in this folder).

Icons (16 x 16 and 32 x 32, 32 bits with an AND mask) of the options that the
description gives an "*Icon:" (the 32-pixel picture within its upper left
24 x 24, the room a list row gives it):
  orient_portrait.ico, orient_landscape.ico        (Orientation)
  duplex_none.ico, duplex_long.ico, duplex_short.ico (Duplex)
  poster_2x2.ico, poster_3x3.ico, poster_4x4.ico,
  poster_1x2.ico, poster_1x3.ico, poster_1x4.ico    (PosterMode)
Icons of the driver's own controls:
  warning.ico (7018), warning_flat.ico (7019)      (the tree's conflict mark)
  summary_button.ico (3045)                         (the summary buttons)
Icons of the favorites (the lists look them up in the layout library that
holds icon group 20503):
  favorite.ico (20503, the standard favorite), favorite_user.ico (20642, every
  user favorite), favorite_two_sided.ico (20643)
Icons of a paper source's feed direction (the tray box draws them between a
tray's name and its paper, at the system's icon size, in the 14 x 14 pixels
its row leaves them, upper left):
  feed_short_edge.ico (22720), feed_long_edge.ico (22721)
Pictures of the mixed-size preview (24 bits, magenta 0xFF00FF is transparent):
  mixed_large_portrait.bmp, mixed_large_landscape.bmp,
  mixed_small_portrait.bmp, mixed_small_landscape.bmp
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "pictures"))
from qvpictures import bmp24 as bmp, pixels as canvas, sheet, write_ico  # noqa: E402

WHITE, BLACK, GREY, BLUE, KEY = (255, 255, 255), (0, 0, 0), (160, 160, 160), (40, 90, 200), (255, 0, 255)
YELLOW, DARK = (250, 200, 30), (120, 80, 0)


def page(img, x0, y0, w, h, fold=None):
    """A sheet with a black outline, a dog-ear and a few text lines."""
    sheet(img, x0, y0, w, h, step=3, grey=GREY)
    if fold == "long":
        for y in range(y0 + 1, y0 + h - 1):
            img[y][x0 + 1] = BLUE
    elif fold == "short":
        for x in range(x0 + 1, x0 + w - 1):
            img[y0 + 1][x] = BLUE


# An option's icon is drawn by its list at the system's icon size (32) in
# rows 26 pixels high, one pixel down and with the text 31 pixels right of
# the icon's left edge: the 32-pixel picture keeps to its upper left 24 x 24.
ROW_FIT = 24


def ico(path, draw, fit=None):
    """Icons of 16 and 32 pixels; draw leaves None where they are transparent.
    With fit, the 32-pixel picture is drawn at that size in its upper left."""
    images = []
    for size in (16, 32):
        img = canvas(size, size, None)
        draw(img, fit if fit and size == 32 else size)
        images.append([[p + (255,) if p else (0, 0, 0, 0) for p in row] for row in img])
    write_ico(path, images, record_size=True)


def portrait(img, s):
    page(img, s // 4, s // 16, s // 2, s - s // 8)


def landscape(img, s):
    page(img, s // 16, s // 4, s - s // 8, s // 2)


def duplex(fold):
    """Two-sided: the sheet with its back behind it and the edge it turns on
    marked; one-sided (no fold): the one sheet alone."""
    def draw(img, s):
        if fold is None:
            page(img, s // 4, s // 16, s // 2, s - s // 8)
            return
        page(img, s // 3, s // 16, s // 2, s * 3 // 4)  # the back sheet
        page(img, s // 8, s // 5, s // 2, s * 3 // 4, fold)
    return draw


def poster(columns, rows):
    """The page laid on columns x rows sheets: the sheets' grid over one outline."""
    def draw(img, s):
        x0, y0, w, h = s // 8, s // 16, s * 3 // 4, s - s // 8
        sheet(img, x0, y0, w, h, step=3, grey=GREY)
        for k in range(1, columns):
            x = x0 + w * k // columns
            for yy in range(y0, y0 + h):
                img[yy][x] = BLUE
        for k in range(1, rows):
            y = y0 + h * k // rows
            for xx in range(x0, x0 + w):
                img[y][xx] = BLUE
    return draw


def warning(shaded):
    """A triangle with an exclamation mark; the shaded one has a darker rim."""
    def draw(img, s):
        top, bottom = s // 8, s - s // 8
        for y in range(top, bottom):
            half = (y - top) * (s // 2 - 1) // max(1, bottom - top - 1)
            for x in range(s // 2 - half - 1, s // 2 + half + 1):
                rim = y == bottom - 1 or x in (s // 2 - half - 1, s // 2 + half)
                img[y][x] = (DARK if shaded else BLACK) if rim else YELLOW
        for y in range(top + s // 4, bottom - s // 4):
            img[y][s // 2 - 1] = BLACK
            img[y][s // 2] = BLACK
        for y in range(bottom - s // 6, bottom - s // 6 + max(1, s // 16)):
            img[y][s // 2 - 1] = BLACK
            img[y][s // 2] = BLACK
    return draw


def summary_button(img, s):
    page(img, s // 4, s // 8, s // 2, s * 3 // 4)
    for x in range(s // 2, s - 1):  # an arrow to the summary
        img[s // 2][x] = BLUE
    for d in range(1, s // 6):
        img[s // 2 - d][s - 2 - d] = BLUE
        img[s // 2 + d][s - 2 - d] = BLUE


def star(img, cx, cy, r, colour):
    """A five-pointed star: the points of the plane inside its outline."""
    import math
    points = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        rr = r if k % 2 == 0 else r * 0.45
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    for y in range(len(img)):
        for x in range(len(img[0])):
            inside = False
            for i in range(10):
                (x1, y1), (x2, y2) = points[i], points[(i + 1) % 10]
                if (y1 > y + 0.5) != (y2 > y + 0.5):
                    if x + 0.5 < x1 + (y + 0.5 - y1) * (x2 - x1) / (y2 - y1):
                        inside = not inside
            if inside:
                img[y][x] = colour


def favorite(kind):
    def draw(img, s):
        if kind == "two_sided":
            duplex("long")(img, s)
        else:
            page(img, s // 8, s // 16, s * 5 // 8, s * 7 // 8)
        star(img, s * 11 // 16, s * 11 // 16, s * 5 // 16, BLUE if kind == "user" else YELLOW)
    return draw


ico("favorite.ico", favorite("standard"))
ico("favorite_user.ico", favorite("user"))
ico("favorite_two_sided.ico", favorite("two_sided"))
ico("warning.ico", warning(True))
ico("warning_flat.ico", warning(False))
ico("summary_button.ico", summary_button)
ico("orient_portrait.ico", portrait, fit=ROW_FIT)
ico("orient_landscape.ico", landscape, fit=ROW_FIT)
ico("duplex_none.ico", duplex(None), fit=ROW_FIT)
ico("duplex_long.ico", duplex("long"), fit=ROW_FIT)
ico("duplex_short.ico", duplex("short"), fit=ROW_FIT)
for columns, rows in ((2, 2), (3, 3), (4, 4), (1, 2), (1, 3), (1, 4)):
    ico("poster_%dx%d.ico" % (columns, rows), poster(columns, rows), fit=ROW_FIT)

for name, (w, h) in {"mixed_large_portrait.bmp": (36, 50), "mixed_large_landscape.bmp": (50, 36),
                     "mixed_small_portrait.bmp": (26, 36), "mixed_small_landscape.bmp": (36, 26)}.items():
    img = canvas(w, h, KEY)
    page(img, 0, 0, w, h)
    bmp(name, img)


# The feed-direction icons: the sheet as it goes into the printer, an arrow
# up along it, within FEED_ROOM pixels (the room of the tray box's row).
FEED_ROOM = 14


def feed(short_edge_first):
    def draw(img, s):
        w, h = (8, 13) if short_edge_first else (13, 8)
        x0, y0 = (FEED_ROOM - w) // 2, (FEED_ROOM - h) // 2
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                edge = y in (y0, y0 + h - 1) or x in (x0, x0 + w - 1)
                img[y][x] = BLACK if edge else WHITE
        cx = x0 + w // 2
        for y in range(y0 + 2, y0 + h - 1):  # the arrow's shaft
            img[y][cx] = BLUE
        for d in range(1, 3):  # its head
            img[y0 + 2 + d][cx - d] = BLUE
            img[y0 + 2 + d][cx + d] = BLUE
    return draw


ico("feed_short_edge.ico", feed(True))
ico("feed_long_edge.ico", feed(False))
