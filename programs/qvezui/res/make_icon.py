"""The settings dialogs' icon (142): a floppy disk beside a printer, 32 x 32
and 16 x 16, 32 bits a pixel, written as an .ico file; and the about box's
picture (bitmap 185), the same drawing on magenta, the colour the box leaves
transparent, as a 24-bit .bmp file."""
import struct
import sys


def picture(size):
    scale = size / 32.0
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            fx, fy = x / scale, y / scale
            colour = None
            if 2 <= fx < 20 and 2 <= fy < 20:  # the disk
                colour = (40, 60, 140)
                if 6 <= fx < 16 and 2 <= fy < 8:
                    colour = (200, 200, 210)  # its shutter
                if 5 <= fx < 17 and 12 <= fy < 20:
                    colour = (245, 245, 245)  # its label
            if 12 <= fx < 30 and 16 <= fy < 28:  # the printer
                colour = (90, 90, 90)
                if 15 <= fx < 27 and 12 <= fy < 18:
                    colour = (250, 250, 250)
                if 14 <= fx < 28 and 22 <= fy < 24:
                    colour = (20, 20, 20)
            elif 15 <= fx < 27 and 12 <= fy < 16:
                colour = (250, 250, 250)  # the paper
            row.append(colour)
        rows.append(row)
    return rows


def image(size):
    rows = picture(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b""
    for row in reversed(rows):
        for c in row:
            pixels += struct.pack("BBBB", c[2], c[1], c[0], 255) if c else b"\0\0\0\0"
    mask_row = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, c in enumerate(row):
            if not c:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def bitmap(path, size=32):
    rows = picture(size)
    stride = (size * 3 + 3) // 4 * 4
    pixels = b""
    for row in reversed(rows):
        line = b"".join(struct.pack("BBB", c[2], c[1], c[0]) if c else b"\xff\x00\xff" for c in row)
        pixels += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def main(path):
    images = [image(32), image(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
    if len(sys.argv) > 2:
        bitmap(sys.argv[2])
