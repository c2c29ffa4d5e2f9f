#!/usr/bin/env python3
"""Draws the discovery library's pictures into OUTDIR: 24-bit BMP files with
white as the transparent colour, the library's icon and its busy cursor.

The control family's small pictures are the skinned controls' own drawings
(skin/res/make_pictures.py) under this library's ids: the close glyph 158
(159 while the pointer is elsewhere), the second caption glyph 160/161, the
glyph button 188 (12 x 12), 187 and 189 (28 x 28), the edit caret 185, the
check box's states 164 to 172, the scroll-bar sheets 2023 and 190 (9 x 3
cells of 17); with the skin's ids 2020, 2022 and 2024 for the edit field's
clear button, which the skin draws itself. The round buttons (47 x 47) are
the configuration tool's drawings: Back 176 normal, 175 under the pointer,
174 pressed, 173 disabled; Refresh 2028 normal, 2029 under the pointer,
2030 pressed, 2031 selected. The radio states 177 to 184 (23 x 23; 178 is
20 x 20 and 180 22 x 22). The pages' pictures: the banner 153 (1024 x 40),
the side picture 157 (220 x 160), the logo strip 152 (160 x 24) and the USB
page's cable 156 (360 x 248). The icon 139 (16 and 32 pixels) and the busy
cursor 2018, a RIFF "ACON" of four frames.

usage: make_pictures.py OUTDIR
"""
import math
import os
import struct
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..", "..")
sys.path.insert(0, os.path.join(root, "tools", "pictures"))
sys.path.insert(0, os.path.join(root, "skin", "res"))
from qvpictures import Canvas, bmp24 as bmp, ico_image, mix, pixels, write_ico  # noqa: E402
import make_pictures as skin  # noqa: E402

sys.path.insert(0, os.path.join(root, "programs", "qvactool", "res"))
del sys.modules["make_pictures"]
import make_pictures as actool  # noqa: E402

WHITE = (255, 255, 255)
BLUE, NAVY, GREY, LIGHT = (42, 172, 233), (0, 133, 195), (135, 135, 135), (210, 210, 210)
INK = (70, 70, 70)


def radio_sized(size, frame, dot):
    p = pixels(size, size, WHITE)
    c = (size - 1) / 2
    outer = size / 2 - 1.5
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if outer - 1.6 <= d <= outer:
                p[y][x] = frame
            elif dot and d <= outer / 2:
                p[y][x] = dot
    return p


def banner():
    c = Canvas(1024, 40, WHITE)
    for y in range(40):
        for x in range(1024):
            c.px[y][x] = mix((255, 255, 255), (232, 244, 251), x / 1023)
    c.box(0, 38, 1024, 40, BLUE)
    return c.px


def side_picture():
    c = Canvas(220, 160, WHITE)
    actool.printer(c, 50, 40)
    # Waves of the network above the printer.
    for r in (14, 22, 30):
        for a in range(200, 341):
            t = math.radians(a)
            x, y = int(round(110 + r * math.cos(t))), int(round(40 + r * math.sin(t)))
            for d in (0, 1):
                if 0 <= y + d < 160:
                    c.px[y + d][x] = BLUE
    return c.px


def logo_strip():
    c = Canvas(160, 24, WHITE)
    c.text(4, 5, "QUORVEL", NAVY, 2)
    return c.px


def icon(size):
    p = [[(0, 0, 0, 0)] * size for _ in range(size)]
    s = size / 32
    def box(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                p[y][x] = colour + (255,)
    box(9, 3, 23, 11, (255, 255, 255))
    box(3, 10, 29, 24, (90, 90, 90))
    box(5, 12, 27, 22, (200, 200, 200))
    box(20, 14, 25, 17, BLUE)
    box(7, 22, 25, 29, (250, 250, 250))
    return p


def busy_frames():
    """Four 32 x 32 cursors: a ring with a blue quarter that turns."""
    frames = []
    for step in range(4):
        p = [[(0, 0, 0, 0)] * 32 for _ in range(32)]
        for y in range(32):
            for x in range(32):
                d = math.hypot(x - 15.5, y - 15.5)
                if 9 <= d <= 13:
                    a = (math.degrees(math.atan2(y - 15.5, x - 15.5)) + 360 - step * 90) % 360
                    p[y][x] = (BLUE if a < 90 else (190, 190, 190)) + (255,)
        frames.append(p)
    return frames


def write_ani(path, frames, jiffies=8):
    """An animated cursor: RIFF "ACON" with its header, then the frames, each
    a cursor file (hot spot in the middle)."""
    cursors = []
    for px in frames:
        data = ico_image(px, record_size=True)
        head = struct.pack('<HHH', 0, 2, 1)
        entry = struct.pack('<BBBBHHII', 32, 32, 0, 0, 16, 16, len(data), 22)
        cursors.append(head + entry + data)
    anih = struct.pack('<9I', 36, len(frames), len(frames), 0, 0, 0, 0, jiffies, 1)
    chunks = b'anih' + struct.pack('<I', len(anih)) + anih
    fram = b'fram'
    for cur in cursors:
        fram += b'icon' + struct.pack('<I', len(cur)) + cur + (b'\0' if len(cur) % 2 else b'')
    chunks += b'LIST' + struct.pack('<I', len(fram)) + fram
    body = b'ACON' + chunks
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    dark, grey = (40, 40, 40), (78, 78, 78)
    pictures = {
        158: skin.cross(dark), 159: skin.cross(grey), 160: skin.bar(dark), 161: skin.bar(grey),
        187: skin.square(BLUE), 189: skin.square(NAVY, (200, 230, 245)),
        185: pixels(3, 17, dark),
        2023: skin.scroll_skin(), 190: skin.scroll_skin(),
    }
    pictures[188] = [row[8:20] for row in skin.square(grey)[8:20]]
    checks = skin.checkbox_set((120, 120, 120), BLUE, NAVY, WHITE, dark, (190, 190, 190))
    for picture_id, p in zip((171, 168, 164, 165, 166, 167, 169, 172), checks):
        pictures[picture_id] = p
    radios = [(GREY, BLUE), (BLUE, BLUE), (LIGHT, LIGHT), (LIGHT, None), (NAVY, BLUE), (NAVY, None), (BLUE, None),
              (GREY, None)]
    for picture_id, (frame, dot) in zip((183, 181, 177, 178, 179, 180, 182, 184), radios):
        size = 20 if picture_id == 178 else 22 if picture_id == 180 else 23
        pictures[picture_id] = radio_sized(size, frame, dot)
    states = [(135, 135, 135), BLUE, (0, 94, 160), (210, 210, 210)]
    for back, refresh, colour in zip((176, 175, 174, 173), (2028, 2029, 2030, 2031), states):
        pictures[back] = actool.arrow(colour)
        pictures[refresh] = actool.circling(colour)
    pictures[153] = banner()
    pictures[157] = side_picture()
    pictures[152] = logo_strip()
    pictures[156] = actool.cable_pictures()[133].px
    for name, p in pictures.items():
        bmp(os.path.join(out, "%d.bmp" % name), p)
    write_ico(os.path.join(out, "139.ico"), [icon(16), icon(32)])
    write_ani(os.path.join(out, "2018.ani"), busy_frames())


if __name__ == "__main__":
    main()
