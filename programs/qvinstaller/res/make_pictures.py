#!/usr/bin/env python3
"""Draws the installer's pictures as 24-bit BMP files (white is the
transparent colour of the buttons) and its icon:

- the header: a blue band across the top of every screen (197, 1024 x 6)
  with darker ends (198 left, 199 right, 120 x 6 each);
- the Back button (2030 normal, 2031 disabled, 2032 focused, 2033 under the
  pointer), 47 x 47, the configuration tool's arrow in a ring;
- the main menu's choices: Set Up (7134 normal, 7135 focused, 7136 pressed,
  300 x 310), Install Software (7137-7139) and Settings (212-214),
  280 x 150 each; the connection methods Wireless (7140-7142), USB
  (7143-7145) and Ethernet (7146-7148), 240 x 220 each: a light panel with
  the choice's symbol, room left at the top and bottom for the captions the
  button draws;
- the cable screens: the network cable (147, 360 x 250), the USB cable (202)
  and one cable to one of two printers (205), 360 x 248, drawn as the
  configuration tool draws them;
- the push-button set-up: the printer's button (7149, 123 x 105), the arrow
  between (7151, 118 x 64) and the router's button (7152, 123 x 115);
- the splash (7155, 604 x 355) and the printer's Wi-Fi icon (7158, 220 x 170);
- the program's icon (128.ico, 32 x 32 and 16 x 16).

usage: make_pictures.py OUTDIR
"""
import math
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tools", "pictures"))
# The configuration tool's drawings of the same things, so that both
# programs show the user one printer, one computer and one Back arrow.
sys.path.insert(0, os.path.join(here, "..", "..", "qvactool", "res"))
from qvpictures import Canvas, bmp24 as bmp, mix, pixels, text_width, write_ico  # noqa: E402
from make_pictures import BODY, INK, LAN, STOP, USB, arrow, cable, computer, cross, plug, printer  # noqa: E402

WHITE = (255, 255, 255)
BLUE = (42, 172, 233)
NAVY = (0, 94, 160)
GREY = (135, 135, 135)
LIGHT = (210, 210, 210)
PANEL = (246, 246, 246)
ACCENT = (42, 172, 233)


def header(out):
    band = Canvas(1024, 6, BLUE)
    bmp(os.path.join(out, "197.bmp"), band)
    for id in (198, 199):
        end = Canvas(120, 6, NAVY)
        bmp(os.path.join(out, "%d.bmp" % id), end)


def panel(w, h, state):
    """A choice's panel: light grey on white with a thin frame, blue when
    focused, darker and pressed in when pressed."""
    c = Canvas(w, h, WHITE)
    fill = {"normal": PANEL, "focus": (240, 248, 253), "pressed": (225, 232, 238)}[state]
    edge = {"normal": LIGHT, "focus": BLUE, "pressed": NAVY}[state]
    c.frame(2, 2, w - 2, h - 2, edge, fill)
    if state != "normal":
        c.frame(3, 3, w - 3, h - 3, edge)
    return c


def signal_arcs(c, cx, cy, colour, scale=1.0):
    """The Wi-Fi sign: a dot and three arcs opening upwards."""
    for y in range(c.h):
        for x in range(c.w):
            d = math.hypot(x - cx, y - cy)
            if y > cy:
                continue
            ang = math.degrees(math.atan2(cy - y, x - cx))
            if not 45 <= ang <= 135:
                continue
            for r in (14, 26, 38):
                if r * scale - 3 * scale <= d <= r * scale + 1 * scale:
                    c.px[y][x] = colour
    r = 4 * scale
    for y in range(int(cy - r), int(cy + r) + 1):
        for x in range(int(cx - r), int(cx + r) + 1):
            if 0 <= x < c.w and 0 <= y < c.h and math.hypot(x - cx, y - cy) <= r:
                c.px[y][x] = colour


def gear(c, cx, cy, r, colour):
    for y in range(c.h):
        for x in range(c.w):
            d = math.hypot(x - cx, y - cy)
            a = math.atan2(y - cy, x - cx)
            tooth = r + (5 if math.cos(8 * a) > 0.3 else 0)
            if d <= tooth and d >= r * 0.45:
                c.px[y][x] = colour


def small_printer(c, x, y):
    # A 60 x 46 printer.
    c.frame(x + 13, y, x + 47, y + 11, INK, (255, 255, 255))
    c.frame(x, y + 9, x + 60, y + 39, INK, BODY)
    c.box(x + 42, y + 13, x + 56, y + 17, (90, 90, 90))
    c.frame(x + 8, y + 39, x + 52, y + 46, INK, (170, 170, 170))


def small_computer(c, x, y):
    # A 50 x 46 screen on its stand.
    c.frame(x, y, x + 50, y + 35, INK, (60, 60, 60))
    c.box(x + 3, y + 3, x + 47, y + 32, (170, 215, 240))
    c.box(x + 22, y + 35, x + 28, y + 41, INK)
    c.box(x + 12, y + 41, x + 38, y + 46, INK)


def choice_pictures(out):
    # Set Up: a printer with a plus; Install Software: a computer with a
    # printer beside it; Settings: a printer and a gear.
    for state, id in (("normal", 7134), ("focus", 7135), ("pressed", 7136)):
        c = panel(300, 310, state)
        printer(c, 90, 120)
        c.box(190, 120, 230, 128, ACCENT)
        c.box(206, 104, 214, 144, ACCENT)
        bmp(os.path.join(out, "%d.bmp" % id), c)
    # The two smaller choices keep their pictures between the caption at
    # the top and the description at the bottom, on the right.
    for state, id in (("normal", 7137), ("focus", 7138), ("pressed", 7139)):
        c = panel(280, 150, state)
        small_computer(c, 150, 74)
        small_printer(c, 206, 74)
        bmp(os.path.join(out, "%d.bmp" % id), c)
    for state, id in (("normal", 212), ("focus", 213), ("pressed", 214)):
        c = panel(280, 150, state)
        small_printer(c, 170, 74)
        gear(c, 250, 97, 12, GREY)
        bmp(os.path.join(out, "%d.bmp" % id), c)
    for state, base in (("normal", 0), ("focus", 1), ("pressed", 2)):
        w = panel(240, 220, state)
        signal_arcs(w, 120, 130, ACCENT)
        bmp(os.path.join(out, "%d.bmp" % (7140 + base)), w)
        u = panel(240, 220, state)
        cable(u, [(60, 120), (180, 120)], USB, 6)
        u.frame(170, 108, 200, 132, INK, USB)
        u.frame(40, 110, 60, 130, INK, (170, 170, 170))
        u.text(102, 140, "USB", INK, 2)
        bmp(os.path.join(out, "%d.bmp" % (7143 + base)), u)
        e = panel(240, 220, state)
        e.frame(80, 80, 160, 140, INK, (120, 120, 120))
        for i in range(4):
            e.box(90 + 18 * i, 110, 100 + 18 * i, 124, LAN)
        e.text(103, 88, "LAN", WHITE, 1)
        cable(e, [(120, 140), (120, 170)], LAN, 6)
        bmp(os.path.join(out, "%d.bmp" % (7146 + base)), e)


def cable_pictures(out):
    w, h = 360, 248
    usb = Canvas(w, h, WHITE)
    computer(usb, 20, 90)
    printer(usb, 220, 90)
    cable(usb, [(70, 190), (70, 225), (200, 225), (200, 150), (220, 150)], USB)
    plug(usb, 212, 150, USB)
    usb.text(118, 232, "USB", INK, 2)
    bmp(os.path.join(out, "202.bmp"), usb)

    one = Canvas(w, h, WHITE)
    # The cables leave the computer at its side, drawn under it.
    cable(one, [(100, 45), (230, 45)], USB)
    plug(one, 222, 45, USB)
    cable(one, [(100, 70), (160, 70), (160, 200), (230, 200)], (190, 190, 190))
    cross(one, 195, 200, STOP)
    computer(one, 10, 20)
    printer(one, 230, 10)
    printer(one, 230, 140)
    bmp(os.path.join(out, "205.bmp"), one)

    lan = Canvas(360, 250, WHITE)
    printer(lan, 30, 100)
    lan.frame(240, 30, 330, 70, INK, (120, 120, 120))
    for i in range(4):
        lan.box(252 + 18 * i, 50, 262 + 18 * i, 62, LAN)
    lan.text(262, 36, "LAN", WHITE, 1)
    cable(lan, [(150, 150), (200, 150), (200, 56), (240, 56)], LAN)
    plug(lan, 158, 150, LAN)
    bmp(os.path.join(out, "147.bmp"), lan)


def wps_pictures(out):
    p = Canvas(123, 105, WHITE)
    p.frame(2, 20, 121, 100, INK, (200, 200, 200))
    p.frame(20, 40, 103, 70, INK, (90, 90, 90))
    p.text(27, 50, "WI-FI", WHITE, 1)
    p.box(60, 75, 100, 90, ACCENT)
    bmp(os.path.join(out, "7149.bmp"), p)
    a = Canvas(118, 64, WHITE)
    a.box(10, 28, 90, 36, GREY)
    for i in range(16):
        a.box(90 + i, 16 + i, 91 + i, 48 - i, GREY)
    bmp(os.path.join(out, "7151.bmp"), a)
    r = Canvas(123, 115, WHITE)
    r.frame(4, 50, 119, 100, INK, (60, 60, 60))
    for x in (25, 98):
        r.box(x, 10, x + 4, 50, INK)
    r.box(70, 72, 108, 90, ACCENT)
    r.text(75, 78, "WPS", WHITE, 1)
    for i in range(4):
        r.box(15 + 10 * i, 80, 20 + 10 * i, 85, (46, 200, 67))
    bmp(os.path.join(out, "7152.bmp"), r)


def splash(out):
    c = Canvas(604, 355, WHITE)
    for y in range(c.h):
        t = y / (c.h - 1)
        colour = mix((0, 94, 160), (42, 172, 233), t)
        for x in range(c.w):
            c.px[y][x] = colour
    printer(c, 242, 120)
    title = "P7410"
    c.text((604 - text_width(title, 6)) // 2, 40, title, WHITE, 6)
    sub = "PRINTER SETUP"
    c.text((604 - text_width(sub, 3)) // 2, 260, sub, WHITE, 3)
    bmp(os.path.join(out, "7155.bmp"), c)


def wifi_icon(out):
    c = Canvas(220, 170, WHITE)
    c.frame(10, 10, 210, 160, INK, (70, 80, 90))
    c.frame(30, 30, 190, 120, (30, 30, 30), (200, 230, 200))
    signal_arcs(c, 110, 105, (20, 20, 20), 1.4)
    c.text(80, 134, "WI-FI", WHITE, 2)
    bmp(os.path.join(out, "7158.bmp"), c)


def icon(out):
    images = []
    for n in (32, 16):
        px = [[(0, 0, 0, 0)] * n for _ in range(n)]
        s = n / 32.0
        def box(x0, y0, x1, y1, colour):
            for y in range(int(y0 * s), int(y1 * s)):
                for x in range(int(x0 * s), int(x1 * s)):
                    px[y][x] = colour + (255,)
        box(8, 2, 24, 10, WHITE)
        box(2, 9, 30, 24, (90, 90, 90))
        box(4, 11, 28, 22, (200, 200, 200))
        box(22, 13, 26, 16, BLUE)
        box(6, 24, 26, 30, (170, 170, 170))
        images.append(px)
    write_ico(os.path.join(out, "128.ico"), images)


def back(out):
    # Normal, disabled, focused, under the pointer.
    for i, colour in enumerate((GREY, LIGHT, NAVY, BLUE)):
        bmp(os.path.join(out, "%d.bmp" % (2030 + i)), arrow(colour))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    header(out)
    back(out)
    choice_pictures(out)
    cable_pictures(out)
    wps_pictures(out)
    splash(out)
    wifi_icon(out)
    icon(out)


if __name__ == "__main__":
    main()
