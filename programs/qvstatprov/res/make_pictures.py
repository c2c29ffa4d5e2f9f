#!/usr/bin/env python3
"""Draws the console's icons and the About picture (run from this folder)."""
import struct


def printer(size, body, light):
    """BGRA rows, bottom-up: a printer with a coloured status light."""
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    s = size / 16.0
    def box(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = c
    dark = (64, 64, 64, 255)
    box(4, 1, 12, 6, (250, 250, 250, 255))      # paper
    box(4, 1, 12, 2, dark)
    box(1, 5, 15, 13, dark)                      # frame
    box(2, 6, 14, 12, body)                      # body
    box(4, 12, 12, 15, (250, 250, 250, 255))    # paper out
    box(11, 7, 13, 9, light)                     # status light
    return px


def ico(images):
    head = struct.pack('<HHH', 0, 1, len(images))
    entries, blobs = b'', b''
    offset = 6 + 16 * len(images)
    for px in images:
        size = len(px)
        bmp = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        for row in reversed(px):
            for b, g, r, a in row:
                bmp += struct.pack('BBBB', b, g, r, a)
        mask_row = ((size + 31) // 32) * 4
        for row in reversed(px):
            bits = 0
            out = bytearray(mask_row)
            for x, (_, _, _, a) in enumerate(row):
                if a == 0:
                    out[x // 8] |= 0x80 >> (x % 8)
            bmp += bytes(out)
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(bmp), offset)
        blobs += bmp
        offset += len(bmp)
    return head + entries + blobs


grey = (200, 200, 200, 255)
states = {
    'console': (150, 150, 150, 255),   # 2000: the program
    'error': (40, 40, 220, 255),       # 2002: state 1
    'warning': (20, 200, 240, 255),    # 2003: state 2
    'ready': (60, 180, 60, 255),       # 2004: state 0
}
for name, light in states.items():
    with open('pictures/%s.ico' % name, 'wb') as f:
        f.write(ico([printer(16, grey, light), printer(32, grey, light)]))

# The About picture: 48x48, 24 bits, magenta where it is transparent.
w = h = 48
rows = b''
pad = (4 - (w * 3) % 4) % 4
for y in range(h):
    for x in range(w):
        inside = 6 <= x < 42 and 10 <= y < 38
        paper = 14 <= x < 34 and 36 <= y < 44
        if inside:
            c = (90, 90, 90) if (x in (6, 41) or y in (10, 37)) else (205, 205, 205)
        elif paper:
            c = (250, 250, 250)
        else:
            c = (255, 0, 255)
        rows += bytes(c) 
    rows += b'\0' * pad
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
with open('pictures/about.bmp', 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows)
