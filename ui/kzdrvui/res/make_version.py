#!/usr/bin/env python3
"""Writes kzdrvui_version.bin, the UI plug-in's version resource (resource 1
of type RT_VERSION, compiled in by kzdrvui.rc): the fixed part with the
file and product version and the US-English string table with the texts
the about box shows. Run it in this folder after changing the texts."""
import struct

VERSION = (6, 7, 2, 2)
TRANSLATION = (0x0409, 0x04B0)  # US English, Unicode
STRINGS = [
    ("CompanyName", "Quorvel"),
    ("FileDescription", "P7410 printer driver user interface"),
    ("FileVersion", "6.7.2.2"),
    ("InternalName", "kzdrvui"),
    ("LegalCopyright", "Copyright (C) 2026 Quorvel"),
    ("OriginalFilename", "kzdrvui.dll"),
    ("ProductName", "Quorvel P7410 Printer Driver"),
    ("ProductVersion", "6.7.2.2"),
]


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", text=False, children=()):
    """One block: length, value length (characters for a text), type, the
    key, padding, the value, padding, the children."""
    head_key = pad(struct.pack("<HHH", 0, 0, 0) + (key + "\0").encode("utf-16-le"))
    body = head_key + (pad(value) if children else value)
    for child in children:
        body = pad(body) + child
    value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def text_block(key, text):
    return block(key, (text + "\0").encode("utf-16-le"), text=True)


ms = (VERSION[0] << 16) | VERSION[1]
ls = (VERSION[2] << 16) | VERSION[3]
fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 2, 0, 0, 0)
table = block("%04x%04x" % TRANSLATION, text=True, children=[pad(text_block(k, v)) for k, v in STRINGS])
strings = block("StringFileInfo", text=True, children=[table])
variables = block("VarFileInfo", children=[block("Translation", struct.pack("<HH", *TRANSLATION))])
root = block("VS_VERSION_INFO", fixed, children=[pad(strings), variables])
with open("kzdrvui_version.bin", "wb") as out:
    out.write(root)
