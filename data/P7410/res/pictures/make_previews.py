#!/usr/bin/env python3
"""Draws the page-layout preview pictures of the P7410 layout library into
OUTDIR, with OUTDIR/previews.rc, the resource script that numbers them; the
build runs it (usage: make_previews.py OUTDIR).

The preview of the page layout dialog and of the poster and booklet dialog
shows one ready-made picture per arrangement, numbered by a key of the
settings (ui/controls/NupBookletPictures.cpp): pages per sheet with their
order and borders (40300-40723), a booklet (40028-40283), a booklet of
pages per sheet (14000-14335) or a poster (21000-21079). The P7410 reaches
only part of them, and only those are drawn here:
  - it prints in grey, so every key has the monochrome letter ("M", "MB",
    the table's grey half);
  - it has no image rotation, so every key ends in "N" (not turned);
  - its pages per sheet are 1, 2, 4, 8, 9 and 16, each order (left to right,
    top to bottom, right to left, top to bottom from the right) with and
    without borders, portrait and landscape;
  - a booklet has no binding edge or folding that the key tells apart (it
    is always "H" and "R"): its picture is the booklet the P7410 prints,
    bound at the left, with and without borders, printed whole ("C") or in
    subsets ("S", a second booklet behind it); a booklet of 2, 4 or 8 pages a
    sheet has each order, border and orientation;
  - each poster size, with and without crop marks (the one-column strips of
    three and four sheets have no picture with crop marks).

Each picture is 160 x 112 pixels, 4 bits a pixel, magenta 0xFF00FF
transparent, and shows the sheet as it is read (a portrait document's
2-up sheet lies on its side): the pages on it numbered in the order they
print, framed when the borders are on; a booklet's sheet with the fold
between its first page and its last; a poster's sheets laid together, the
enlarged page across them, with the marks to trim them by.
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "pictures"))
from qvpictures import Canvas, bmp4, text_width  # noqa: E402

KEY, WHITE, BLACK = (255, 0, 255), (255, 255, 255), (0, 0, 0)
GREY, LIGHT, BLUE, DARK = (160, 160, 160), (205, 205, 205), (40, 90, 200), (110, 110, 110)
WIDTH, HEIGHT = 160, 112
PORTRAIT_SHEET = (76, 108)  # A4 as read upright
LANDSCAPE_SHEET = (108, 76)


# ---- The numbers of the pictures (the nesting of their keys' letters) --------

def nup_numbers():
    numbers, n = {}, 40300
    for colour in "CM":
        for pages in "124689AC":
            for orientation in "PL":
                for order in "N" if pages == "1" else "NR" if pages == "2" else "NCRQ":
                    for outline in "N" if pages == "1" else "NB":
                        for rotation in "NR":
                            numbers[colour + pages + orientation + order + outline + rotation] = n
                            n += 1
    return numbers


def booklet_numbers():
    numbers, n = {}, 40028
    for colour in "CM":
        for orientation in "PL":
            for finishing in "BH":
                for edge in "LR":
                    for divide in "CS":
                        for staple in "NH":
                            for rotation in "NR":
                                key = colour + finishing + orientation + edge + divide + staple + rotation
                                numbers[key], numbers[key + "B"] = n, n + 1
                                n += 2
    return numbers


def poster_numbers():
    numbers, n = {}, 21000
    for colour in ("CP", "MB"):
        for orientation in "PL":
            for size in ("2", "3", "4", "12", "13", "14"):
                for crop in "N" if size in ("13", "14") else "NC":
                    for rotation in "NR":
                        numbers[colour + orientation + size + crop + rotation] = n
                        n += 1
    return numbers


def booklet_nup_number(colour, pages, order, orientation, finishing, outline):
    """The booklet-with-pages-per-sheet table's cell: pages 0-3 for 2, 4, 6
    and 8 a sheet, order 0-3; two a sheet has no vertical orders."""
    n = 14000
    for cell in range(384):
        p, o = cell // 48 % 4, cell // 12 % 4
        if p == 0 and o in (1, 3):
            continue
        if cell == 192 * colour + 48 * pages + 12 * order + 6 * orientation + 2 * finishing + outline:
            return n
        n += 1
    raise ValueError("no picture for that cell")


# ---- Drawing ------------------------------------------------------------------

def sheet_grid(pages, landscape):
    """The sheet of `pages` a sheet as read, (landscape sheet, columns, rows)."""
    lying, columns, rows = {1: (False, 1, 1), 2: (True, 2, 1), 4: (False, 2, 2), 8: (True, 4, 2),
                            9: (False, 3, 3), 16: (False, 4, 4)}[pages]
    return (not lying, rows, columns) if landscape else (lying, columns, rows)


def half_grid(pages, landscape):
    """The pages a booklet page holds, on the half of the sheet that the
    page is: upright for a portrait booklet, lying for a landscape one."""
    return {2: (2, 1), 4: (2, 2), 8: (4, 2)}[pages] if landscape else {2: (1, 2), 4: (2, 2), 8: (2, 4)}[pages]


def cell_of(k, order, columns, rows):
    """Column and row of the k-th page (0 first) in the order letter's reading:
    N left to right, C top to bottom, R right to left, Q top to bottom from
    the right."""
    if columns * rows == 2 and order == "R":
        k = 1 - k  # two pages: the second first, whichever way they lie
        order = "N"
    if order == "C":
        return k // rows, k % rows
    if order == "R":
        return columns - 1 - k % columns, k // columns
    if order == "Q":
        return columns - 1 - k // rows, k % rows
    return k % columns, k // columns


def centred(size):
    w, h = size
    return (WIDTH - w) // 2, (HEIGHT - h) // 2


def paper(c, x, y, w, h):
    c.frame(x, y, x + w, y + h, BLACK, fill=WHITE)


def number_scale(w, h, numbers):
    """The size of the numbers on pages of w x h: doubled where the
    longest fits twice as large."""
    longest = max((len(str(n)) for n in numbers if n is not None), default=1)
    return 2 if w >= text_width("8" * longest, 2) + 8 and h >= 20 else 1


def page(c, x0, y0, x1, y1, number, border, scale=None):
    """One page on a sheet: its text lines, its number, its frame."""
    inset = 2 if x1 - x0 > 12 else 1
    for y in range(y0 + inset + 1, y1 - inset, 3):
        c.box(x0 + inset + 1, y, x1 - inset - 1, y + 1, LIGHT)
    if number is not None:
        s = str(number)
        if scale is None:
            scale = number_scale(x1 - x0, y1 - y0, [number])
        tw, th = text_width(s, scale), 7 * scale
        tx, ty = x0 + (x1 - x0 - tw) // 2, y0 + (y1 - y0 - th) // 2
        c.box(tx - 1, ty - 1, tx + tw + 1, ty + th + 1, WHITE)
        c.text(tx, ty, s, BLACK, scale)
    if border:
        c.frame(x0, y0, x1, y1, DARK)


def pages_on(c, x0, y0, x1, y1, columns, rows, order, numbers, border, scale=None):
    """`numbers` laid out in the area's grid in the order's reading."""
    w, h = (x1 - x0) / columns, (y1 - y0) / rows
    if scale is None:
        scale = number_scale(int(w) - 2, int(h) - 2, numbers)
    for k, number in enumerate(numbers):
        col, row = cell_of(k, order, columns, rows)
        cx0, cy0 = x0 + round(col * w), y0 + round(row * h)
        cx1, cy1 = x0 + round((col + 1) * w), y0 + round((row + 1) * h)
        page(c, cx0 + 1, cy0 + 1, cx1 - 1, cy1 - 1, number, border, scale)


def nup_picture(pages, landscape, order, border):
    c = Canvas(WIDTH, HEIGHT, KEY)
    lying, columns, rows = sheet_grid(pages, landscape)
    w, h = LANDSCAPE_SHEET if lying else PORTRAIT_SHEET
    x, y = centred((w, h))
    paper(c, x, y, w, h)
    numbers = list(range(1, pages + 1)) if pages > 1 else [None]
    pages_on(c, x + 3, y + 3, x + w - 3, y + h - 3, columns, rows, order, numbers, border)
    return c


def fold(c, x0, y0, x1, y1):
    """The dashed fold line from (x0, y0) to (x1, y1), across or down."""
    for t in range(0, max(x1 - x0, y1 - y0) + 1):
        if t % 5 < 3:
            x, y = (x0 + t, y0) if y0 == y1 else (x0, y0 + t)
            c.box(x, y, x + 1, y + 1, BLUE)


def booklet_picture(landscape, border, pages=1, order="N", subsets=False):
    """The outer sheet's front of a booklet of four booklet pages, bound at
    the left: a portrait booklet's sheet lying, its first page right of the
    fold and its last left of it; a landscape booklet's sheet upright, its
    first page above the fold. With pages a sheet, each booklet page holds
    them (the first page's 1 to n, the last's 3n + 1 to 4n). In subsets, the
    next subset's sheet lies behind it."""
    c = Canvas(WIDTH, HEIGHT, KEY)
    w, h = PORTRAIT_SHEET if landscape else LANDSCAPE_SHEET
    x, y = centred((w, h))
    if subsets:
        dx, dy = 3, min(3, (HEIGHT - h) // 2 - 1)
        paper(c, x + dx, y - dy, w, h)
        x, y = x - dx, y + dy
    paper(c, x, y, w, h)
    first = list(range(1, pages + 1))
    last = list(range(3 * pages + 1, 4 * pages + 1))
    if landscape:
        halves = [((x + 3, y + 3, x + w - 3, y + h // 2 - 1), first), ((x + 3, y + h // 2 + 1, x + w - 3, y + h - 3), last)]
    else:
        halves = [((x + 3, y + 3, x + w // 2 - 1, y + h - 3), last), ((x + w // 2 + 1, y + 3, x + w - 3, y + h - 3), first)]
    # One size of number on both halves.
    (x0, y0, x1, y1), _ = halves[0]
    columns, rows = half_grid(pages, landscape) if pages > 1 else (1, 1)
    scale = number_scale((x1 - x0) // columns - 2, (y1 - y0) // rows - 2, first + last)
    for (x0, y0, x1, y1), numbers in halves:
        if pages == 1:
            page(c, x0 + 1, y0 + 1, x1 - 1, y1 - 1, numbers[0], border, scale)
        else:
            pages_on(c, x0, y0, x1, y1, columns, rows, order, numbers, border, scale)
    if landscape:
        fold(c, x + 1, y + h // 2, x + w - 2, y + h // 2)
    else:
        fold(c, x + w // 2, y + 1, x + w // 2, y + h - 2)
    return c


def poster_sheets(size, landscape):
    """The sheets of a poster as they are laid together: (lying sheets,
    columns, rows)."""
    if size in ("2", "3", "4"):
        return landscape, int(size), int(size)
    count = int(size[1])
    if count == 2:  # the page turned a quarter onto two sheets
        return (False, 2, 1) if landscape else (True, 1, 2)
    return (True, count, 1) if landscape else (False, 1, count)  # a strip


def poster_picture(size, landscape, crop):
    lying, columns, rows = poster_sheets(size, landscape)
    sw, sh = (297, 210) if lying else (210, 297)
    gap = 3
    scale = min((WIDTH - 4 - gap * (columns - 1)) / (columns * sw), (HEIGHT - 4 - gap * (rows - 1)) / (rows * sh))
    tw, th = round(sw * scale), round(sh * scale)
    w, h = columns * tw + gap * (columns - 1), rows * th + gap * (rows - 1)
    x, y = centred((w, h))
    # The enlarged page across all the sheets: a heading's lines and a
    # picture in its middle.
    whole = Canvas(WIDTH, HEIGHT, WHITE)
    for line in range(3):
        ly = y + 5 + 4 * line
        whole.box(x + 5, ly, x + w - 5 - (w - 10) // 3 * (line % 2), ly + 2, GREY)
    if size in ("13", "14"):
        # A strip: a banner's lettering along it.
        if landscape:
            band = (y + h // 2, y + h - 6)
            for k, xx in enumerate(range(x + 6, x + w - 6, 7)):
                whole.box(xx, band[0] - (2 if k % 3 == 0 else 0), xx + 5, band[1], DARK)
        else:
            band = (x + w // 4, x + w - w // 4)
            for k, yy in enumerate(range(y + 18, y + h - 6, 7)):
                whole.box(band[0], yy, band[1] + (2 if k % 3 == 0 else 0), yy + 5, DARK)
    else:
        cx, cy = x + w / 2, y + 16 + (h - 16) / 2
        rx, ry = (w - 10) / 2.6, (h - 24) / 2.6
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                if abs(xx + 0.5 - cx) / rx + abs(yy + 0.5 - cy) / ry <= 1:
                    whole.px[yy][xx] = DARK
    c = Canvas(WIDTH, HEIGHT, KEY)
    for i in range(columns):
        for j in range(rows):
            x0, y0 = x + i * (tw + gap), y + j * (th + gap)
            x1, y1 = x0 + tw, y0 + th
            for yy in range(y0, y1):
                c.px[yy][x0:x1] = whole.px[yy][x0:x1]
            c.frame(x0, y0, x1, y1, GREY)
            if crop:
                # The corner marks the sheets are trimmed by.
                arm = 4 if min(tw, th) > 20 else 3
                for mx, dx in ((x0 + 2, 1), (x1 - 3, -1)):
                    for my, dy in ((y0 + 2, 1), (y1 - 3, -1)):
                        for t in range(arm):
                            c.box(mx + dx * t, my, mx + dx * t + 1, my + 1, BLACK)
                            c.box(mx, my + dy * t, mx + 1, my + dy * t + 1, BLACK)
    return c


# ---- The P7410's pictures -----------------------------------------------------

PAGES = {"1": 1, "2": 2, "4": 4, "8": 8, "9": 9, "A": 16}
ORDERS = {"N": "left to right", "C": "top to bottom", "R": "right to left", "Q": "top to bottom from the right"}


def pictures():
    """(number, file name, comment, drawing) of every picture the P7410 reaches."""
    made = []
    nup = nup_numbers()
    for letter, pages in PAGES.items():
        for orientation in "PL":
            for order in "N" if pages == 1 else "NR" if pages == 2 else "NCRQ":
                for outline in "N" if pages == 1 else "NB":
                    key = "M" + letter + orientation + order + outline + "N"
                    what = "%d a sheet, %s" % (pages, "portrait" if orientation == "P" else "landscape")
                    if pages > 1:
                        what += ", %s%s" % (ORDERS[order], ", borders" if outline == "B" else "")
                    made.append((nup[key], "nup_%s.bmp" % key, what,
                                 nup_picture(pages, orientation == "L", order, outline == "B")))
    booklet = booklet_numbers()
    for orientation in "PL":
        for divide in "CS":
            for outline in ("", "B"):
                key = "MH" + orientation + "R" + divide + "NN" + outline
                what = "booklet, %s%s%s" % ("portrait" if orientation == "P" else "landscape",
                                            ", in subsets" if divide == "S" else "", ", borders" if outline else "")
                made.append((booklet[key], "booklet_%s.bmp" % key, what,
                             booklet_picture(orientation == "L", outline == "B", subsets=divide == "S")))
    for index, pages in ((0, 2), (1, 4), (3, 8)):
        for order, letter in enumerate("NCRQ"):
            if pages == 2 and letter in "CQ":
                continue
            for orientation in (0, 1):
                for outline in (0, 1):
                    number = booklet_nup_number(1, index, order, orientation, 0, outline)
                    what = "booklet of %d a sheet, %s, %s%s" % (pages, "portrait" if orientation == 0 else "landscape",
                                                                ORDERS[letter], ", borders" if outline else "")
                    made.append((number, "booklet_%d%s%s%s.bmp" % (pages, "PL"[orientation], letter, "NB"[outline]),
                                 what, booklet_picture(orientation == 1, outline == 1, pages, letter)))
    poster = poster_numbers()
    for orientation in "PL":
        for size, name in (("2", "2 x 2"), ("3", "3 x 3"), ("4", "4 x 4"), ("12", "1 x 2"), ("13", "1 x 3"),
                           ("14", "1 x 4")):
            for crop in "N" if size in ("13", "14") else "NC":
                key = "MB" + orientation + size + crop + "N"
                what = "poster of %s sheets, %s%s" % (name, "portrait" if orientation == "P" else "landscape",
                                                      ", crop marks" if crop == "C" else "")
                made.append((poster[key], "poster_%s.bmp" % key, what,
                             poster_picture(size, orientation == "L", crop == "C")))
    return made


def main(out):
    os.makedirs(out, exist_ok=True)
    lines = ["// The page-layout preview pictures of the P7410 (made by make_previews.py).\n"]
    for number, name, what, drawing in sorted(pictures(), key=lambda p: p[0]):
        bmp4(os.path.join(out, name), drawing)
        lines.append('%d BITMAP "%s"  // %s\n' % (number, name, what))
    with open(os.path.join(out, "previews.rc"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
