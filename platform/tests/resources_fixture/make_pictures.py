#!/usr/bin/env python3
"""Writes the small pictures of the resource test module (run it in this folder).

rgb24.bmp  3 x 2, 24 bits, bottom row first (rows padded to 4 bytes)
pal8.bmp   2 x 2, 8 bits, top row first, two colours in its palette
mono1.bmp  9 x 1, 1 bit (a row longer than one byte)
two.ico    16 x 16 and 32 x 32, 32 bits with AND masks
two.cur    16 x 16 (hot spot 3, 4) and 32 x 32 (hot spot 7, 9), the same images
"""
import struct


def bmp(path, width, height, bits, rows, palette=(), top_down=False):
    stride = (width * bits + 31) // 32 * 4
    data = b""
    for row in (rows if top_down else list(reversed(rows))):
        data += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0,
                       len(data), 2835, 2835, len(palette), 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + len(info) + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + pal + data)


def bgr(*colours):
    return b"".join(struct.pack("<BBB", b, g, r) for (r, g, b) in colours)


def icon_image(size, colour):
    r, g, b = colour
    xor = struct.pack("<BBBB", b, g, r, 255) * (size * size)
    and_stride = (size + 31) // 32 * 4
    mask = b"\0" * (and_stride * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def ico(path, images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, body = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(head + entries + body)


def cur(path, images):
    head = struct.pack("<HHH", 0, 2, len(images))
    offset = 6 + 16 * len(images)
    entries, body = b"", b""
    for size, (hx, hy), data in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, hx, hy, len(data), offset + len(body))
        body += data
    with open(path, "wb") as f:
        f.write(head + entries + body)


bmp("rgb24.bmp", 3, 2, 24, [bgr((255, 0, 0), (0, 255, 0), (0, 0, 255)),
                            bgr((255, 255, 255), (0, 0, 0), (128, 128, 128))])
bmp("pal8.bmp", 2, 2, 8, [bytes([0, 1]), bytes([1, 0])], palette=[(10, 20, 30), (200, 100, 50)], top_down=True)
bmp("mono1.bmp", 9, 1, 1, [bytes([0b10101010, 0b10000000])], palette=[(0, 0, 0), (255, 255, 255)])
ico("two.ico", [(16, icon_image(16, (255, 0, 0))), (32, icon_image(32, (0, 0, 255)))])
cur("two.cur", [(16, (3, 4), icon_image(16, (0, 255, 0))), (32, (7, 9), icon_image(32, (255, 255, 0)))])
