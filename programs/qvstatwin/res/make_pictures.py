#!/usr/bin/env python3
"""Draws the status window's pictures and icons (run from this folder).

Bitmaps are 24-bit; magenta (255, 0, 255) is where a picture drawn with
transparency lets the background through."""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'tools', 'pictures'))
from qvpictures import Canvas, bmp24, pixels, write_ico  # noqa: E402

MAGENTA = (255, 0, 255)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
DARK = (70, 70, 70)
GREY = (200, 200, 200)
LIGHT = (232, 232, 232)
RED = (220, 30, 30)
YELLOW = (250, 200, 20)
BLUE = (30, 70, 160)

resources = []


def bitmap(rid, name, canvas):
    bmp24('pictures/%s.bmp' % name, canvas)
    resources.append('%d BITMAP "pictures/%s.bmp"' % (rid, name))


# The printer: 225 x 160, the body with its output tray and front cover.
p = Canvas(225, 160, MAGENTA)
p.frame(30, 14, 196, 100, DARK, GREY)      # body
p.frame(44, 6, 182, 16, DARK, LIGHT)       # output tray
p.box(60, 8, 166, 12, WHITE)               # paper out
p.frame(150, 24, 186, 40, DARK, (90, 90, 90))  # panel
p.box(176, 30, 182, 34, (60, 180, 60))
bitmap(10200, 'printer', p)
# Base layers: tray 1 (and tray 2 on a printer that has it).
t = Canvas(166, 70, MAGENTA)
t.frame(0, 0, 166, 28, DARK, LIGHT)
t.box(60, 12, 106, 16, DARK)
bitmap(10001, 'tray1', t)
t2 = Canvas(166, 40, MAGENTA)
t2.frame(0, 0, 166, 30, DARK, LIGHT)
t2.box(60, 13, 106, 17, DARK)
bitmap(10002, 'tray2', t2)
# The trouble marks over the picture.
for rid, name, colour in ((10301, 'mark_error', RED), (10302, 'mark_warning', YELLOW)):
    m = Canvas(40, 40, MAGENTA)
    for y in range(40):
        half = y // 2
        m.box(20 - half, y, 20 + half, y + 1, colour)
    m.box(18, 10, 22, 28, BLACK)
    m.box(18, 31, 22, 35, BLACK)
    bitmap(rid, name, m)
# Highlights of the part in trouble: cover, jam path, trays, toner.
for rid, name, w, h in ((10401, 'cover', 60, 70), (10402, 'jam', 120, 8), (10403, 'paper1', 166, 28),
                        (10404, 'paper2', 166, 30), (10405, 'toner', 50, 30)):
    c = Canvas(w, h, MAGENTA)
    c.frame(0, 0, w, h, RED)
    c.frame(1, 1, w - 1, h - 1, RED)
    c.frame(2, 2, w - 2, h - 2, RED)
    bitmap(rid, name, c)

# The logo band: 57 pixels high; a left part, a tile and a right part. The
# right part stands at the band's right end and the left part over it: the
# left part is no wider than its name, so that the right part's title shows
# whole on the narrowest window that has the band (the toner alert, 420
# pixels across).
left = Canvas(150, 57, WHITE)
left.text(14, 16, 'QUORVEL', BLUE, 3)
bitmap(10015, 'logo_left', left)
tile = Canvas(8, 57, WHITE)
tile.box(0, 54, 8, 57, BLUE)
bitmap(10016, 'logo_tile', tile)
right = Canvas(654, 57, WHITE)
right.box(0, 54, 654, 57, BLUE)
right.text(430, 22, 'STATUS MONITOR', DARK, 2)
bitmap(10017, 'logo_right', right)

# Toner gauges: 60 x 22, a bar filled by level class (column 0 full ...
# 10 empty, 11 unknown).
def gauge(fill_colour, column):
    g = Canvas(60, 22, MAGENTA)
    g.frame(0, 4, 58, 18, DARK, WHITE)
    if column == 11:
        g.text(24, 7, 'Q' if False else ' ', DARK)
        g.box(20, 10, 38, 12, DARK)
    else:
        width = int(56 * (10 - min(column, 10)) / 10)
        g.box(1, 5, 1 + width, 17, fill_colour)
    return g


black_ids = [10111, 10111, 10114, 10114, 10116, 10116, 10118, 10118, 10120, 10120, 10121, 10191]
done = set()
for column, rid in enumerate(black_ids):
    if rid in done:
        continue
    done.add(rid)
    bitmap(rid, 'gauge_%d' % rid, gauge(BLACK if rid != 10191 else None, column))
for base, colour in ((10131, (0, 170, 230)), (10151, (220, 0, 140)), (10171, (240, 220, 0))):
    for column in range(11):
        bitmap(base + column, 'gauge_%d' % (base + column), gauge(colour, column))

with open('pictures.rc', 'w') as f:
    f.write('// The status window\'s pictures (make_pictures.py draws them).\n')
    f.write('\n'.join(resources) + '\n')


# Icons (32-bit with their masks).
def disc(size, colour, symbol):
    """A round badge with a symbol: '!' , 'x', 'v' (tick) or '?'."""
    px = pixels(size, size, (0, 0, 0, 0))
    c = (size - 1) / 2.0
    r = size / 2.0 - 0.5
    for y in range(size):
        for x in range(size):
            if (x - c) ** 2 + (y - c) ** 2 <= r * r:
                px[y][x] = colour + (255,)
    s = size / 16.0

    def dot(x, y):
        for yy in range(int(y * s), int((y + 1) * s)):
            for xx in range(int(x * s), int((x + 1) * s)):
                if 0 <= yy < size and 0 <= xx < size:
                    px[yy][xx] = (255, 255, 255, 255)
    if symbol == '!':
        for y in range(3, 10):
            dot(7, y); dot(8, y)
        dot(7, 11); dot(8, 11); dot(7, 12); dot(8, 12)
    elif symbol == 'x':
        for i in range(4, 12):
            dot(i, i); dot(15 - i, i)
    elif symbol == 'v':
        for i in range(4, 7):
            dot(i, i + 4)
        for i in range(6, 12):
            dot(i, 14 - i)
    elif symbol == '?':
        for x in range(6, 10):
            dot(x, 3)
        dot(10, 4); dot(10, 5); dot(9, 6); dot(8, 7); dot(8, 8); dot(8, 11)
    elif symbol == 'p':
        for x in range(4, 12):
            dot(x, 6); dot(x, 10)
        for y in range(6, 11):
            dot(4, y); dot(11, y)
    return px


icons = [
    (20001, 'window', (90, 90, 90), 'p', (16, 32)),
    (20002, 'low_toner', (240, 180, 0), '!', (32,)),
    (20003, 'attention', (230, 120, 0), '!', (32,)),
    (20004, 'empty_toner', (210, 30, 30), 'x', (32,)),
    (20005, 'order_online', (30, 70, 160), 'p', (48,)),
    (20006, 'order_phone', (30, 130, 90), 'p', (48,)),
    (20007, 'recycle', (40, 160, 60), 'v', (48,)),
    (20008, 'ok', (40, 160, 60), 'v', (16,)),
    (20009, 'error', (210, 30, 30), 'x', (16,)),
    (20010, 'warning', (240, 180, 0), '!', (16,)),
    (20011, 'unknown', (120, 120, 120), '?', (16,)),
]
with open('icons.rc', 'w') as f:
    f.write('// The status window\'s icons (make_pictures.py draws them).\n')
    for rid, name, colour, symbol, sizes in icons:
        write_ico('pictures/%s.ico' % name, [disc(n, colour, symbol) for n in sizes])
        f.write('%d ICON "pictures/%s.ico"\n' % (rid, name))
