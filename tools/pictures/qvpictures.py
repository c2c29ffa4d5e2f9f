"""What the suite's picture scripts share: pixel rows and a canvas to draw on,
the 5 x 7 capitals, colour mixing, the programs' banner and maker's mark, and
the writers of BMP, ICO and CUR files.

Pixels are rows of tuples, the top row first: (r, g, b) in bitmaps,
(r, g, b, a) in icons, where alpha 0 is transparent. A script imports this
module by a path relative to its own file, so it runs from any folder:

    sys.dont_write_bytecode = True  # the build runs the scripts in the source tree
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'pictures'))
    from qvpictures import Canvas, bmp24
"""
import math
import struct

FONT = {  # 5 x 7 capitals, a row of bits each, the leftmost pixel 16
    'A': [14, 17, 17, 31, 17, 17, 17], 'B': [30, 17, 17, 30, 17, 17, 30], 'E': [31, 16, 16, 30, 16, 16, 31],
    'I': [14, 4, 4, 4, 4, 4, 14], 'L': [16, 16, 16, 16, 16, 16, 31], 'M': [17, 27, 21, 21, 17, 17, 17],
    'N': [17, 25, 21, 19, 17, 17, 17], 'O': [14, 17, 17, 17, 17, 17, 14], 'P': [30, 17, 17, 30, 16, 16, 16],
    'Q': [14, 17, 17, 17, 21, 18, 13], 'R': [30, 17, 17, 30, 20, 18, 17], 'S': [15, 16, 16, 14, 1, 1, 30],
    'T': [31, 4, 4, 4, 4, 4, 4], 'U': [17, 17, 17, 17, 17, 17, 14], 'V': [17, 17, 17, 17, 17, 10, 4],
    'X': [17, 17, 10, 4, 10, 17, 17], '0': [14, 17, 19, 21, 25, 17, 14], '1': [4, 12, 4, 4, 4, 4, 14],
    '4': [2, 6, 10, 18, 31, 2, 2], '7': [31, 1, 2, 4, 8, 8, 8], '|': [4, 4, 4, 4, 4, 4, 4], ' ': [0] * 7,
    'C': [14, 17, 16, 16, 16, 17, 14], 'D': [28, 18, 17, 17, 17, 18, 28], 'F': [31, 16, 16, 30, 16, 16, 16],
    'G': [14, 17, 16, 23, 17, 17, 15], 'H': [17, 17, 17, 31, 17, 17, 17], 'K': [17, 18, 20, 24, 20, 18, 17],
    'W': [17, 17, 17, 21, 21, 21, 10], 'Y': [17, 17, 10, 4, 4, 4, 4], '-': [0, 0, 0, 31, 0, 0, 0],
    '2': [14, 17, 1, 2, 4, 8, 31], '3': [31, 2, 4, 2, 1, 17, 14], '5': [31, 16, 30, 1, 1, 17, 14],
    '6': [6, 8, 16, 30, 17, 17, 14], '8': [14, 17, 17, 14, 17, 17, 14], '9': [14, 17, 17, 15, 1, 2, 12],
}


def mix(a, b, t):
    """The colour a share t of the way from a to b."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def pixels(w, h, fill):
    return [[fill] * w for _ in range(h)]


def text_width(s, scale):
    """How wide text() draws s: six columns a letter, less the last one's gap."""
    return len(s) * 6 * scale - scale


class Canvas:
    """A w x h picture; every shape is clipped to it. Corners are (x0, y0)
    inclusive and (x1, y1) exclusive."""

    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = pixels(w, h, fill)

    def box(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c, fill=None):
        if fill:
            self.box(x0, y0, x1, y1, fill)
        self.box(x0, y0, x1, y0 + 1, c)
        self.box(x0, y1 - 1, x1, y1, c)
        self.box(x0, y0, x0 + 1, y1, c)
        self.box(x1 - 1, y0, x1, y1, c)

    def text(self, x, y, s, c, scale=1):
        """Draws s in FONT's capitals, each pixel scale x scale; returns the x after it."""
        for ch in s:
            for row, bits in enumerate(FONT[ch]):
                for col in range(5):
                    if bits & (16 >> col):
                        self.box(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c)
            x += 6 * scale
        return x

    def gradient(self, top, bottom):
        for y in range(self.h):
            c = mix(top, bottom, y / max(1, self.h - 1))
            for x in range(self.w):
                self.px[y][x] = c


# The programs' banner: a navy gradient 57 pixels high with a darker edge
# above the band below it, and the maker's mark on it.
BANNER_TOP = (0, 52, 104)
BANNER_BOTTOM = (0, 92, 164)
BANNER_SKY = (150, 200, 240)


def banner(w):
    c = Canvas(w, 57, (255, 255, 255))
    c.gradient(BANNER_TOP, BANNER_BOTTOM)
    c.box(0, 55, w, 57, (0, 40, 84))
    return c


def maker_mark(c, cx=28, cy=27):
    """The maker's mark around (cx, cy): a white ring with a tail, as a "Q"."""
    for y in range(c.h):
        for x in range(c.w):
            d = math.hypot(x - cx, y - cy)
            if 13.0 <= d <= 18.0:
                c.px[y][x] = (255, 255, 255)
            elif 10.5 <= d < 13.0:
                c.px[y][x] = mix(c.px[y][x], BANNER_SKY, 0.5)
    for i in range(9):
        c.box(cx + 5 + i, cy + 9 + i, cx + 9 + i, cy + 12 + i, (255, 255, 255))


def sheet(px, x0, y0, w, h, lines=True, step=4, bottom=None, grey=(150, 150, 150)):
    """A sheet of paper: a black outline, white inside and, with lines, grey
    text lines every step rows, step pixels in from the sides and the top and
    bottom (default step) from the foot."""
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            edge = x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1)
            px[y][x] = (0, 0, 0) if edge else (255, 255, 255)
    if lines:
        for line in range(y0 + step, y0 + h - (step if bottom is None else bottom), step):
            for x in range(x0 + step, x0 + w - step):
                px[line][x] = grey


# ---- Files ---------------------------------------------------------------------------------------

def bgr(*colours):
    """The bytes of (r, g, b) colours as a 24-bit bitmap stores them."""
    return b''.join(struct.pack('<BBB', b, g, r) for (r, g, b) in colours)


def write_bmp(path, width, height, bits, rows, palette=(), top_down=False):
    """A BMP file of rows of packed pixels (the top row first), each padded
    to 4 bytes; stored bottom-up unless top_down; palette of (r, g, b)."""
    stride = (width * bits + 31) // 32 * 4
    data = b''
    for row in (rows if top_down else list(reversed(rows))):
        data += row + b'\0' * (stride - len(row))
    info = struct.pack('<IiiHHIIiiII', 40, width, -height if top_down else height, 1, bits, 0,
                       len(data), 2835, 2835, len(palette), 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + len(info) + len(table)
    head = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + info + table + data)


def rows_of(picture):
    """The pixel rows of a Canvas, or the rows themselves."""
    return picture.px if isinstance(picture, Canvas) else picture


def bmp24(path, picture):
    px = rows_of(picture)
    write_bmp(path, len(px[0]), len(px), 24, [bgr(*row) for row in px])


def first_colours(px, most):
    """The colours of the rows in the order they first appear; at most
    `most` of them (a palette's size)."""
    colours = []
    for row in px:
        for p in row:
            if p not in colours:
                colours.append(p)
    assert len(colours) <= most, len(colours)
    return colours


def bmp8(path, picture):
    """An 8-bit bitmap whose palette holds the picture's colours in the order
    they first appear; at most 256 of them."""
    px = rows_of(picture)
    colours = first_colours(px, 256)
    index = {p: i for i, p in enumerate(colours)}
    write_bmp(path, len(px[0]), len(px), 8, [bytes(index[p] for p in row) for row in px], palette=colours)


def bmp4(path, picture):
    """A 4-bit bitmap whose palette holds the picture's colours in the order
    they first appear; at most 16 of them (a quarter of bmp24's bytes: a
    library holding many small drawings stays small)."""
    px = rows_of(picture)
    colours = first_colours(px, 16)
    index = {p: i for i, p in enumerate(colours)}

    def packed(row):
        nibbles = [index[p] for p in row] + [0] * (len(row) % 2)
        return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))
    write_bmp(path, len(px[0]), len(px), 4, [packed(row) for row in px], palette=colours)


def ico_image(px, record_size=False):
    """One square image of an icon or cursor file: its header, the 32-bit
    BGRA rows and the AND mask (set where alpha is 0), both bottom-up.
    record_size: the header gives the size of the pixels (else 0)."""
    size = len(px)
    xor = b''
    for row in reversed(px):
        for r, g, b, a in row:
            xor += struct.pack('BBBB', b, g, r, a)
    mask_row = ((size + 31) // 32) * 4
    mask = b''
    for row in reversed(px):
        out = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                out[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(out)
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                       len(xor) + len(mask) if record_size else 0, 0, 0, 0, 0)
    return info + xor + mask


def write_ico(path, images, record_size=False, hot_spots=None):
    """An icon file of the square images given (RGBA rows each); with
    hot_spots, one (x, y) an image, a cursor file."""
    head = struct.pack('<HHH', 0, 1 if hot_spots is None else 2, len(images))
    entries, blobs = b'', b''
    offset = 6 + 16 * len(images)
    for i, px in enumerate(images):
        size = len(px)
        data = ico_image(px, record_size)
        planes, bits = (1, 32) if hot_spots is None else hot_spots[i]
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, planes, bits, len(data), offset)
        blobs += data
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(head + entries + blobs)
