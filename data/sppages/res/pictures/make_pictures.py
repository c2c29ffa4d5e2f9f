#!/usr/bin/env python3
"""Draws the pictures of the test model's special-pages dialogs (run it in
this folder). 24-bit bitmaps, 48 x 36; magenta 0xFF00FF is transparent.

  duplex_none.bmp (2296): one sheet printed on its front
  duplex_long.bmp (2297): two pages bound along their long edge
  duplex_short.bmp (2298): two pages bound along their short edge
  duplex_nochange.bmp (54227): the edited exceptions keep their own duplex
    setting: three sheets fanned out, each marked differently
"""
import struct

WHITE, BLACK, GREY, BLUE, KEY = (255, 255, 255), (0, 0, 0), (150, 150, 150), (40, 90, 200), (255, 0, 255)
W, H = 48, 36


def canvas():
    return [[KEY] * W for _ in range(H)]


def sheet(img, x0, y0, w, h, lines=True):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            edge = x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1)
            img[y][x] = BLACK if edge else WHITE
    if lines:
        for line in range(y0 + 3, y0 + h - 2, 3):
            for x in range(x0 + 3, x0 + w - 3):
                img[line][x] = GREY


def bar(img, x0, y0, w, h):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            img[y][x] = BLUE


def write(name, img):
    stride = (W * 3 + 3) // 4 * 4
    rows = b""
    for row in reversed(img):
        data = b"".join(struct.pack("<BBB", b, g, r) for r, g, b in row)
        rows += data + b"\0" * (stride - len(data))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(name, "wb") as f:
        f.write(header + info + rows)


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
