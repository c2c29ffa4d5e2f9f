#!/usr/bin/env python3
"""Draws the tool box's pictures into pictures/ (run from this folder).

Bitmaps: the banner (160 its left end, 161 its filler, 162 its right part
with the product's name), the lower band (154 left, 155 right), 24-bit, and
the printer picture of the page frame (156, 8-bit with its palette).
Magenta (255, 0, 255) is where the window shows through. Icons, 32-bit with
alpha: the program (153) and the page (151) at 16, 32 and 256 pixels, the
help link's question mark (152) at 16, and the selection dialog's network
(158) and USB (159) connections at 16 and 32."""
import math
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', '..', 'tools', 'pictures'))
from qvpictures import BANNER_SKY as SKY, Canvas, banner, bmp24, bmp8, maker_mark, mix, pixels, text_width, write_ico as ico  # noqa: E402

MAGENTA = (255, 0, 255)
WHITE = (255, 255, 255)


# ---- The banner and the band ---------------------------------------------------------------------

def banner_left():
    c = banner(56)
    maker_mark(c)
    return c


def banner_right():
    c = banner(654)
    # Light arcs that fade towards the left, where the filler goes on.
    for y in range(c.h):
        for x in range(c.w):
            d = math.hypot(x - 700, y - 150)
            if int(d) % 34 < 2 and x > 200:
                c.px[y][x] = mix(c.px[y][x], SKY, 0.25 * (x - 200) / 454)
    title = 'QUORVEL SMART PRINTER'
    x = c.text(654 - 24 - text_width(title, 2) - text_width(' P7410', 3), 22, title, WHITE, 2)
    c.text(x + 6, 18, 'P7410', WHITE, 3)
    c.text(654 - 24 - text_width('TOOL BOX', 1), 42, 'TOOL BOX', SKY, 1)
    return c


def band(w, accent):
    c = Canvas(w, 30, WHITE)
    c.gradient((238, 242, 247), (212, 220, 231))
    c.box(0, 29, w, 30, (170, 182, 198))
    if accent:
        c.box(w - 4, 0, w, 29, (190, 204, 222))
    return c


# ---- The printer ---------------------------------------------------------------------------------

def printer():
    c = Canvas(106, 100, MAGENTA)
    body, light, dark, edge = (214, 216, 220), (236, 237, 240), (150, 153, 160), (96, 99, 106)
    # Shadow on the floor.
    for x in range(10, 100):
        for y in (95, 96, 97):
            c.px[y][x] = (180, 180, 186) if y < 97 else (205, 205, 210)
    # The paper that came out, on the output bin.
    c.frame(30, 6, 76, 22, (170, 170, 170), WHITE)
    for y in (10, 13, 16):
        c.box(35, y, 70, y + 1, (200, 200, 205))
    # The top with the output bin.
    c.frame(14, 18, 92, 34, edge, light)
    c.box(24, 20, 82, 26, (60, 62, 68))
    # The body.
    c.frame(10, 33, 96, 82, edge, body)
    c.box(11, 34, 95, 37, light)
    # The operator panel: its display and keys.
    c.frame(62, 40, 90, 54, edge, (60, 62, 68))
    c.box(65, 43, 87, 48, (120, 190, 230))
    for k in range(4):
        c.box(65 + k * 6, 50, 69 + k * 6, 52, (200, 200, 205))
    c.box(84, 57, 89, 60, (60, 200, 80))  # the ready light
    # The front cover's line and grip.
    c.box(14, 56, 58, 57, dark)
    c.box(28, 60, 44, 62, edge)
    # The paper tray with its handle.
    c.frame(10, 81, 96, 94, edge, (196, 198, 204))
    c.box(40, 85, 66, 88, (90, 92, 98))
    c.box(14, 84, 22, 91, (230, 230, 234))  # the paper gauge
    return c


# ---- The icons -----------------------------------------------------------------------------------

def icon(size, draw):
    px = pixels(size, size, (0, 0, 0, 0))
    s = size / 16.0

    def rect(x0, y0, x1, y1, c):
        for y in range(int(round(y0 * s)), int(round(y1 * s))):
            for x in range(int(round(x0 * s)), int(round(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = c + (255,)

    draw(rect, s, px)
    return px


def app_icon(rect, s, px):
    edge, body = (70, 74, 82), (214, 216, 220)
    rect(4, 1, 12, 6, edge)
    rect(5, 2, 11, 6, (255, 255, 255))
    rect(1, 5, 15, 13, edge)
    rect(2, 6, 14, 12, body)
    rect(9, 7, 13, 9, (0, 92, 164))
    rect(3, 12, 13, 15, edge)
    rect(4, 12, 12, 14, (255, 255, 255))


def page_icon(rect, s, px):
    edge = (70, 74, 82)
    rect(3, 1, 11, 15, edge)
    rect(4, 2, 10, 14, (255, 255, 255))
    rect(10, 4, 13, 15, edge)
    rect(10, 5, 12, 14, (255, 255, 255))
    rect(11, 1, 13, 4, (0, 0, 0))
    for row in (5, 8, 11):
        rect(5, row, 11, row + 1, (0, 92, 164))
    # The folded corner.
    for y in range(int(1 * s), int(4 * s)):
        for x in range(int(10 * s), int(13 * s)):
            if x - int(10 * s) <= y - int(1 * s):
                px[y][x] = edge + (255,)
            else:
                px[y][x] = (0, 0, 0, 0)


def help_icon(rect, s, px):
    size = len(px)
    c = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            if math.hypot(x - c, y - c) <= size / 2.0 - 0.5:
                px[y][x] = (30, 110, 200, 255)
    mark = [0b01110, 0b10001, 0b00001, 0b00110, 0b00100, 0b00000, 0b00100]
    for row, bits in enumerate(mark):
        for col in range(5):
            if bits & (16 >> col):
                px[4 + row][6 + col] = (255, 255, 255, 255)


def network_icon(rect, s, px):
    edge, blue = (70, 74, 82), (0, 92, 164)
    # Two computers on one cable.
    rect(1, 2, 7, 7, edge)
    rect(2, 3, 6, 6, (150, 200, 240))
    rect(9, 2, 15, 7, edge)
    rect(10, 3, 14, 6, (150, 200, 240))
    rect(3, 7, 5, 11, edge)
    rect(11, 7, 13, 11, edge)
    rect(1, 11, 15, 13, blue)
    rect(7, 13, 9, 15, blue)


def usb_icon(rect, s, px):
    edge, blue = (70, 74, 82), (0, 92, 164)
    # The plug and its cable.
    rect(5, 1, 11, 7, edge)
    rect(6, 2, 10, 6, (230, 230, 234))
    rect(7, 3, 8, 4, edge)
    rect(8, 3, 9, 4, edge)
    rect(4, 7, 12, 11, blue)
    rect(7, 11, 9, 15, edge)


def main():
    os.makedirs('pictures', exist_ok=True)
    bmp24('pictures/160.bmp', banner_left())
    bmp24('pictures/161.bmp', banner(1300))
    bmp24('pictures/162.bmp', banner_right())
    bmp24('pictures/154.bmp', band(700, False))
    bmp24('pictures/155.bmp', band(700, True))
    bmp8('pictures/156.bmp', printer())
    ico('pictures/153.ico', [icon(n, app_icon) for n in (16, 32, 256)])
    ico('pictures/151.ico', [icon(n, page_icon) for n in (16, 32, 256)])
    ico('pictures/152.ico', [icon(16, help_icon)])
    ico('pictures/158.ico', [icon(n, network_icon) for n in (16, 32)])
    ico('pictures/159.ico', [icon(n, usb_icon) for n in (16, 32)])


if __name__ == '__main__':
    main()
