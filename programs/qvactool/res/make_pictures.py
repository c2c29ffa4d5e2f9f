#!/usr/bin/env python3
"""Draws the tool's button pictures as 24-bit BMP files, white being the
transparent colour: the Back arrow (2030 normal, 2031 under the pointer,
2032 focused, 2033 disabled) and the Refresh arrows (2034 to 2037 alike),
each 47 x 47, a ring with its glyph; the help buttons' question mark
(2039, 23 x 23); and the radio buttons' eight states
(2001 to 2015, odd ids: on, on under the pointer, on disabled, off
disabled, on focused, off focused, off under the pointer, off), 22 x 22;
and the access-point list's signal pictures (160 good, 161 acceptable, 162
low), 24 x 24, three rising bars of which as many are lit as the signal is
strong, drawn on white, the list's window colour; and the cable and line
pages' pictures, 360 x 248 on white: the USB cable between computer and
printer (133), one cable to one of two printers (138), the network cable from
the printer to the network (153), the USB cable pulled out (169) and the
telephone line from the printer to the wall socket (172).

usage: make_pictures.py OUTDIR
"""
import math
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tools", "pictures"))
from qvpictures import Canvas, bmp24 as bmp, pixels  # noqa: E402

WHITE = (255, 255, 255)
SIZE = 47


def ring(colour):
    p = pixels(SIZE, SIZE, WHITE)
    c = (SIZE - 1) / 2
    for y in range(SIZE):
        for x in range(SIZE):
            if 20.0 <= math.hypot(x - c, y - c) <= 22.5:
                p[y][x] = colour
    return p


def arrow(colour):
    p = ring(colour)
    for x in range(13, 34):
        for t in (-1, 0, 1):
            p[23 + t][x] = colour
    for i in range(9):
        for t in (0, 1, 2):
            p[23 - i][13 + i + t] = colour
            p[23 + i][13 + i + t] = colour
    return p


def circling(colour):
    p = ring(colour)
    c = 23
    for a in range(40, 330):
        r = math.radians(a)
        for d in (10.0, 11.0, 12.0):
            p[int(round(c - d * math.sin(r)))][int(round(c + d * math.cos(r)))] = colour
    tip_x, tip_y = int(round(c + 11 * math.cos(math.radians(40)))), int(round(c - 11 * math.sin(math.radians(40))))
    for i in range(6):
        for j in range(-i, i + 1):
            y, x = tip_y - 3 + i, tip_x + j
            if 0 <= y < SIZE and 0 <= x < SIZE:
                p[y][x] = colour
    return p


def help_mark(colour):
    # A 23 x 23 disc with a white question mark.
    n = 23
    p = pixels(n, n, WHITE)
    for y in range(n):
        for x in range(n):
            if math.hypot(x - 11, y - 11) <= 10.6:
                p[y][x] = colour
    mark = ["  ###  ", " #   # ", "     # ", "    #  ", "   #   ", "   #   ", "       ", "   #   "]
    for j, row in enumerate(mark):
        for i, ch in enumerate(row):
            if ch == "#":
                for dy in (0, 1):
                    p[3 + j * 2 + dy][8 + i] = WHITE
    return p


def radio(frame, dot):
    p = pixels(22, 22, WHITE)
    for y in range(22):
        for x in range(22):
            d = math.hypot(x - 10.5, y - 10.5)
            if 8.0 <= d <= 9.6:
                p[y][x] = frame
            elif dot and d <= 4.6:
                p[y][x] = dot
    return p


def signal(lit, colour):
    # Bars 4 wide, 3 apart, 7, 13 and 19 high, standing on row 21.
    p = pixels(24, 24, WHITE)
    for i in range(3):
        c = colour if i < lit else (210, 210, 210)
        for y in range(21 - (7 + 6 * i) + 1, 22):
            for x in range(3 + 7 * i, 7 + 7 * i):
                p[y][x] = c
    return p


CABLE_W, CABLE_H = 360, 248
INK = (70, 70, 70)
BODY = (200, 200, 200)
USB, LAN, TEL, STOP = (42, 172, 233), (46, 160, 67), (232, 160, 0), (214, 48, 40)


def printer(c, x, y):
    # A 120 x 90 printer: the sheet in its top slot, the body, the panel, the tray.
    c.frame(x + 25, y, x + 95, y + 22, INK, (255, 255, 255))
    c.frame(x, y + 18, x + 120, y + 78, INK, BODY)
    c.box(x + 84, y + 26, x + 112, y + 34, (90, 90, 90))
    c.box(x + 96, y + 40, x + 104, y + 46, USB)
    c.frame(x + 15, y + 78, x + 105, y + 90, INK, (170, 170, 170))


def computer(c, x, y):
    # A 100 x 90 screen on its stand.
    c.frame(x, y, x + 100, y + 70, INK, (60, 60, 60))
    c.box(x + 6, y + 6, x + 94, y + 64, (170, 215, 240))
    c.box(x + 44, y + 70, x + 56, y + 82, INK)
    c.box(x + 25, y + 82, x + 75, y + 90, INK)


def cable(c, points, colour, width=4):
    # Straight runs between the points, each horizontal or vertical.
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        c.box(min(x0, x1) - width // 2, min(y0, y1) - width // 2, max(x0, x1) + width - width // 2,
              max(y0, y1) + width - width // 2, colour)


def plug(c, x, y, colour):
    c.frame(x - 8, y - 6, x + 8, y + 6, INK, colour)


def cross(c, x, y, colour, r=14):
    for i in range(-r, r + 1):
        for t in (-2, -1, 0, 1, 2):
            for yy, xx in ((y + i, x + i + t), (y - i, x + i + t)):
                if 0 <= yy < c.h and 0 <= xx < c.w:
                    c.px[yy][xx] = colour


def cable_pictures():
    w, h, white = CABLE_W, CABLE_H, (255, 255, 255)
    usb = Canvas(w, h, white)
    computer(usb, 20, 90)
    printer(usb, 220, 90)
    cable(usb, [(70, 190), (70, 225), (200, 225), (200, 150), (220, 150)], USB)
    plug(usb, 212, 150, USB)
    usb.text(118, 232, "USB", INK, 2)

    one = Canvas(w, h, white)
    computer(one, 10, 20)
    printer(one, 230, 10)
    printer(one, 230, 140)
    cable(one, [(60, 120), (60, 70), (230, 70)], USB)
    plug(one, 222, 70, USB)
    cable(one, [(110, 60), (160, 60), (160, 200), (230, 200)], (190, 190, 190))
    cross(one, 195, 200, STOP)

    lan = Canvas(w, h, white)
    printer(lan, 30, 100)
    lan.frame(240, 30, 330, 70, INK, (120, 120, 120))
    for i in range(4):
        lan.box(252 + 18 * i, 50, 262 + 18 * i, 62, LAN)
    lan.text(262, 36, "LAN", (255, 255, 255), 1)
    cable(lan, [(150, 150), (200, 150), (200, 56), (240, 56)], LAN)
    plug(lan, 158, 150, LAN)

    pull = Canvas(w, h, white)
    computer(pull, 20, 90)
    printer(pull, 220, 90)
    cable(pull, [(70, 190), (70, 225), (150, 225), (150, 150), (170, 150)], USB)
    plug(pull, 178, 150, USB)
    for i in range(12):
        pull.box(150 + i, 120 - i // 2, 151 + i, 121 + i // 2, STOP)
    pull.box(162, 117, 200, 123, STOP)

    tel = Canvas(w, h, white)
    printer(tel, 30, 100)
    tel.frame(280, 40, 330, 110, INK, (235, 235, 235))
    tel.box(298, 70, 312, 82, INK)
    tel.text(288, 48, "TEL", INK, 1)
    cable(tel, [(150, 140), (240, 140), (240, 76), (298, 76)], TEL)
    plug(tel, 158, 140, TEL)
    return {133: usb, 138: one, 153: lan, 169: pull, 172: tel}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    states = [(135, 135, 135), (42, 172, 233), (0, 94, 160), (210, 210, 210)]
    for i, colour in enumerate(states):
        bmp(os.path.join(out, "%d.bmp" % (2030 + i)), arrow(colour))
        bmp(os.path.join(out, "%d.bmp" % (2034 + i)), circling(colour))
    bmp(os.path.join(out, "2039.bmp"), help_mark((42, 172, 233)))
    blue, grey, light, navy = (42, 172, 233), (135, 135, 135), (210, 210, 210), (0, 94, 160)
    states = [(grey, blue), (blue, blue), (light, light), (light, None), (navy, blue), (navy, None), (blue, None),
              (grey, None)]
    for i, (frame, dot) in enumerate(states):
        bmp(os.path.join(out, "%d.bmp" % (2001 + 2 * i)), radio(frame, dot))
    for i, (lit, colour) in enumerate([(3, (46, 160, 67)), (2, (232, 160, 0)), (1, (214, 48, 40))]):
        bmp(os.path.join(out, "%d.bmp" % (160 + i)), signal(lit, colour))
    for id, canvas in cable_pictures().items():
        bmp(os.path.join(out, "%d.bmp" % id), canvas.px)


if __name__ == "__main__":
    main()
