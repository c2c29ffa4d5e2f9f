#!/usr/bin/env python3
"""Writes a copy of a TrueType font under another family name.

The library's controls ask for their faces by name ("Quorvel Display",
"Quorvel Sans"); the files are free fonts of the system's font packages,
renamed as their licences ask of a changed font. The name table is written
anew (family, style, full and PostScript names in the Windows and Macintosh
forms; the copyright, version, licence and licence address records are kept
as they are), the weight class is set, and the checksums are made again.

usage: rename_font.py SOURCE.ttf OUT.ttf FAMILY STYLE WEIGHT
"""
import struct
import sys


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def read_tables(font):
    version, count = struct.unpack(">IH", font[:6])
    if version not in (0x00010000, 0x74727565):
        raise SystemExit("not a TrueType font file")
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        if offset + length > len(font):
            raise SystemExit("table %r runs past the end of the file" % tag)
        tables[tag] = bytearray(font[offset:offset + length])
    return version, tables


def kept_names(name_table):
    """The records that stay: copyright 0, version 5, trademark 7, licence 13 and 14."""
    _, count, strings = struct.unpack(">HHH", name_table[:6])
    kept = []
    for i in range(count):
        p, e, l, n, length, offset = struct.unpack(">6H", name_table[6 + 12 * i:18 + 12 * i])
        if n in (0, 5, 13, 14):
            kept.append((p, e, l, n, bytes(name_table[strings + offset:strings + offset + length])))
    return kept


def name_table(family, style, kept):
    full = family if style == "Regular" else family + " " + style
    postscript = (family + "-" + style).replace(" ", "")
    names = {1: family, 2: style, 3: full + ";qv", 4: full, 6: postscript}
    records = list(kept)
    for n, text in names.items():
        records.append((3, 1, 0x409, n, text.encode("utf-16-be")))
        records.append((1, 0, 0, n, text.encode("mac_roman")))
    records.sort(key=lambda r: r[:4])
    head = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    body = b""
    entries = b""
    for p, e, l, n, data in records:
        entries += struct.pack(">6H", p, e, l, n, len(data), len(body))
        body += data
    return bytearray(head + entries + body)


def main():
    if len(sys.argv) != 6:
        raise SystemExit(__doc__)
    source, out, family, style, weight = sys.argv[1:]
    with open(source, "rb") as f:
        font = f.read()
    version, tables = read_tables(font)
    for needed in (b"name", b"head", b"OS/2"):
        if needed not in tables:
            raise SystemExit("the font has no %s table" % needed.decode())
    tables[b"name"] = name_table(family, style, kept_names(tables[b"name"]))
    struct.pack_into(">H", tables[b"OS/2"], 4, int(weight))
    struct.pack_into(">I", tables[b"head"], 8, 0)  # checkSumAdjustment, made again below
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    header = struct.pack(">IHHHH", version, count, power * 16, power.bit_length() - 1, count * 16 - power * 16)
    offset = 12 + 16 * count
    directory = b""
    data = b""
    head_at = 0
    for tag in tags:
        table = bytes(tables[tag])
        if tag == b"head":
            head_at = offset + len(data)
        directory += struct.pack(">4sIII", tag, checksum(table), offset + len(data), len(table))
        data += table + b"\0" * (-len(table) % 4)
    result = bytearray(header + directory + data)
    struct.pack_into(">I", result, head_at + 8, (0xB1B0AFBA - checksum(bytes(result))) & 0xFFFFFFFF)
    with open(out, "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
