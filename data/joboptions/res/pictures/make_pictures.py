#!/usr/bin/env python3
"""Draws the preview pictures of the test model's page dialogs (run it in
this folder). 24-bit bitmaps; magenta 0xFF00FF is transparent.

  mix_plain_portrait.bmp (56568), mix_plain_landscape.bmp (56569): one sheet
  mix_a4_a3.bmp (55800): an A4 sheet beside its A3 partner
  nup_1.bmp (40512), nup_2.bmp (40516), nup_4.bmp (40532): grey sheets with
    one, two and four pages on them
  poster_2x2.bmp (21040): a poster of four sheets
  sample_grey.bmp (59029): the grey image type sample
  position_centred.bmp (24990), position_moved.bmp (24991): the print
    position's picture, the page image where it stands and moved on its sheet
  fin_*.bmp: the finishing preview's layers (sheets, page images, back page,
    binding edge, staple, punch, booklet, status icons, background pattern);
    ../finishing.rc gives them their ids
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "pictures"))
from qvpictures import bmp24 as write, sheet  # noqa: E402

WHITE, BLACK, GREY, BLUE, KEY = (255, 255, 255), (0, 0, 0), (150, 150, 150), (40, 90, 200), (255, 0, 255)


def canvas(w, h):
    return [[KEY] * w for _ in range(h)]


def frame(img, x0, y0, w, h, colour):
    for x in range(x0, x0 + w):
        img[y0][x] = img[y0 + h - 1][x] = colour
    for y in range(y0, y0 + h):
        img[y][x0] = img[y][x0 + w - 1] = colour


img = canvas(120, 120)
sheet(img, 35, 20, 50, 70)
write("mix_plain_portrait.bmp", img)
img = canvas(120, 120)
sheet(img, 25, 30, 70, 50)
write("mix_plain_landscape.bmp", img)
img = canvas(120, 120)
sheet(img, 4, 40, 44, 62)
sheet(img, 54, 4, 62, 88)
frame(img, 54, 4, 62, 88, BLUE)
write("mix_a4_a3.bmp", img)

for pages, name in ((1, "nup_1.bmp"), (2, "nup_2.bmp"), (4, "nup_4.bmp")):
    img = canvas(100, 120)
    sheet(img, 20, 10, 60, 84, lines=False)
    cells = {1: [(0, 0, 1, 1)], 2: [(0, 0, 1, 2), (0, 1, 1, 2)],
             4: [(0, 0, 2, 2), (1, 0, 2, 2), (0, 1, 2, 2), (1, 1, 2, 2)]}[pages]
    for cx, cy, nx, ny in cells:
        w, h = 56 // nx, 80 // ny
        sheet(img, 22 + cx * w + 2, 12 + cy * h + 2, w - 4, h - 4)
    write(name, img)

img = canvas(110, 120)
for cx in range(2):
    for cy in range(2):
        sheet(img, 10 + cx * 46, 8 + cy * 52, 44, 50, lines=False)
for y in range(20, 100):
    for x in range(25, 85):
        if abs((x - 55) * 80 // 60) + abs(y - 60) < 36:
            img[y][x] = GREY
write("poster_2x2.bmp", img)

img = canvas(64, 72)
for y in range(72):
    for x in range(64):
        level = 60 + (x * 3 + y * 2) % 160
        img[y][x] = (level, level, level)
sheet(img, 8, 8, 24, 30)
write("sample_grey.bmp", img)


# ---- Finishing preview layers -------------------------------------------------------
RED, DARK = (200, 40, 40), (60, 60, 60)


def box(img, x0, y0, w, h, colour):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            img[y][x] = colour


def sheets(name, w, h, cells, lines=True):
    """A picture of w x h holding the sheets (x, y, width, height) given."""
    img = canvas(w, h)
    for x, y, cw, ch in cells:
        sheet(img, x, y, cw, ch, lines)
    write(name, img)


sheets("fin_sheet_portrait.bmp", 64, 100, [(0, 0, 64, 100)], lines=False)
sheets("fin_sheet_landscape.bmp", 100, 64, [(0, 0, 100, 64)], lines=False)
sheets("fin_page_portrait.bmp", 46, 82, [(0, 0, 46, 82)])
sheets("fin_page_landscape.bmp", 82, 46, [(0, 0, 82, 46)])
sheets("fin_two_landscape.bmp", 82, 46, [(0, 0, 39, 46), (43, 0, 39, 46)])
sheets("fin_two_portrait.bmp", 46, 82, [(0, 0, 46, 39), (0, 43, 46, 39)])
# The back page: a turned corner.
img = canvas(24, 24)
for y in range(24):
    for x in range(24 - y):
        img[y][x] = GREY if x in (0, 23 - y) or y == 0 else (220, 220, 220)
write("fin_back.bmp", img)
img = canvas(16, 4)
box(img, 0, 0, 16, 4, BLUE)
write("fin_binding.bmp", img)
img = canvas(9, 3)
box(img, 0, 0, 9, 3, DARK)
write("fin_staple.bmp", img)
img = canvas(6, 6)
box(img, 1, 0, 4, 6, DARK)
box(img, 0, 1, 6, 4, DARK)
write("fin_punch.bmp", img)
img = canvas(50, 96)
sheet(img, 0, 0, 50, 96, lines=False)
frame(img, 24, 0, 2, 96, GREY)
write("fin_booklet_sheet.bmp", img)
img = canvas(20, 60)
sheet(img, 0, 0, 20, 60)
write("fin_booklet_page.bmp", img)
# Status icons: a framed square with a sign of their kind.
for name, mark in (("rotation", "r"), ("collate", "c"), ("covers", "v"), ("watermark", "w"), ("folding", "f")):
    img = canvas(32, 32)
    sheet(img, 2, 2, 28, 28, lines=False)
    if mark == "r":
        frame(img, 8, 8, 16, 16, BLUE)
        box(img, 20, 6, 6, 4, BLUE)
    elif mark == "c":
        for i in range(3):
            frame(img, 6 + 4 * i, 6 + 4 * i, 12, 14, DARK)
    elif mark == "v":
        box(img, 6, 6, 20, 20, (120, 170, 230))
    elif mark == "w":
        for i in range(16):
            box(img, 8 + i, 22 - i, 2, 2, RED)
    else:
        for i in range(10):
            box(img, 6 + i, 6 + i, 2, 2, DARK)
            box(img, 16 + i, 16 - i, 2, 2, DARK)
    write("fin_icon_%s.bmp" % name, img)
img = [[(235, 235, 235) if (x + y) % 4 < 2 else (250, 250, 250) for x in range(8)] for y in range(8)]
write("fin_pattern.bmp", img)

# ---- Layered mixed-size picture ("KOVA") ----------------------------------------------
img = canvas(64, 90)
frame(img, 0, 0, 64, 90, BLACK)
write("mixk_outline_big.bmp", img)
img = canvas(46, 64)
frame(img, 0, 0, 46, 64, BLUE)
write("mixk_outline_small.bmp", img)
img = canvas(40, 56)
sheet(img, 0, 0, 40, 56)
write("mixk_shape.bmp", img)

# ---- The special-pages summary's move buttons -----------------------------------------
# sp_move_up.bmp (54446), sp_move_down.bmp (54447): a blue arrow up and down;
# sp_move_up_off.bmp (54448), sp_move_down_off.bmp (54449): the same in grey,
# for a button that cannot move the selection.
def arrow(name, up, colour):
    img = canvas(16, 16)
    for row in range(7):
        y = 2 + row if up else 13 - row
        for x in range(7 - row, 9 + row):
            img[y][x] = colour
    for y in range(9, 14) if up else range(2, 7):
        for x in range(6, 10):
            img[y][x] = colour
    write(name, img)


arrow("sp_move_up.bmp", True, BLUE)
arrow("sp_move_down.bmp", False, BLUE)
arrow("sp_move_up_off.bmp", True, GREY)
arrow("sp_move_down_off.bmp", False, GREY)


# The print position: a sheet with its page image centred, or moved up and
# to the right with the arrow of the move.
for name, (dx, dy) in (("position_centred.bmp", (0, 0)), ("position_moved.bmp", (6, -6))):
    img = canvas(60, 56)
    sheet(img, 12, 4, 36, 48, lines=False)
    box(img, 21 + dx, 19 + dy, 18, 18, GREY)
    frame(img, 21 + dx, 19 + dy, 18, 18, BLUE)
    if dx or dy:
        for k in range(7):
            img[46 - k][16 + k] = BLUE
        for k in range(3):
            img[40][22 - k] = img[40 + k][22] = BLUE
    write(name, img)
