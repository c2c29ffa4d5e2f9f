#!/usr/bin/env python3
"""Packs the tool box's help topics of one language into an HTML Help file.

The file is the compiled-help container (ITSF, version 3) with every topic
stored in its uncompressed content section: one directory chunk (PMGL)
lists the topics, "#SYSTEM" names the first topic and the title, and
"::DataSpace/NameList" names the one content section.

usage: make_help.py TOPICS_DIR OUT.chm [TITLE [LANGID]]

LANGID (decimal, 1033 when not given) is the language the headers name.
"""
import os
import struct
import sys

CHUNK = 0x1000
ITSF_GUID_1 = bytes.fromhex('10fd017caa7bd0119e0c00a0c922e6ec')
ITSF_GUID_2 = bytes.fromhex('11fd017caa7bd0119e0c00a0c922e6ec')
ITSP_GUID = bytes.fromhex('6a92025d2e21d0119df900a0c922e6ec')


def encint(n):
    """7 bits a byte, the most significant first, the high bit on all but the last."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def system_file(default_topic, title):
    def entry(code, text):
        data = text.encode('utf-8') + b'\0'
        return struct.pack('<HH', code, len(data)) + data
    return struct.pack('<I', 3) + entry(2, default_topic) + entry(3, title)


def name_list():
    name = 'Uncompressed'.encode('utf-16-le')
    words = 2 + 1 + len(name) // 2 + 1
    return struct.pack('<HHH', words, 1, len(name) // 2) + name + b'\0\0'


def build(topics_dir, title, language=1033):
    topics = sorted(f for f in os.listdir(topics_dir) if f.endswith('.htm'))
    if 'index.htm' not in topics:
        raise SystemExit('no index.htm in ' + topics_dir)
    files = [('/' + t, open(os.path.join(topics_dir, t), 'rb').read()) for t in topics]
    files.append(('/#SYSTEM', system_file('index.htm', title)))
    files.append(('::DataSpace/NameList', name_list()))
    # The directory's entries in the order lookups expect (names compared
    # without regard to case), the content one after another.
    files.sort(key=lambda f: f[0].lower())
    content = b''
    entries = b''
    for name, data in files:
        raw = name.encode('utf-8')
        entries += encint(len(raw)) + raw + encint(0) + encint(len(content)) + encint(len(data))
        content += data
    # One listing chunk: its header, the entries, and at its end the count
    # of entries (no quick-reference points are needed in one this short).
    room = CHUNK - 20 - len(entries)
    if room < 2:
        raise SystemExit('too many topics for one directory chunk')
    chunk = b'PMGL' + struct.pack('<IIii', room, 0, -1, -1) + entries + b'\0' * (room - 2) + struct.pack('<H', len(files))
    itsp = b'ITSP' + struct.pack('<IIIIIIiiiiII', 1, 0x54, 0x0A, CHUNK, 2, 1, -1, 0, 0, -1, 1, language)
    itsp += ITSP_GUID + struct.pack('<Iiii', 0x54, -1, -1, -1)
    assert len(itsp) == 0x54
    directory = itsp + chunk
    header_length = 0x60
    section0_offset = header_length
    section0 = struct.pack('<II', 0x01FE, 0)  # the file's size goes in once it is known
    section0_length = 0x18
    directory_offset = section0_offset + section0_length
    content_offset = directory_offset + len(directory)
    size = content_offset + len(content)
    section0 += struct.pack('<QII', size, 0, 0)
    assert len(section0) == section0_length
    itsf = b'ITSF' + struct.pack('<IIIII', 3, header_length, 1, 0, language) + ITSF_GUID_1 + ITSF_GUID_2
    itsf += struct.pack('<QQQQQ', section0_offset, section0_length, directory_offset, len(directory), content_offset)
    assert len(itsf) == header_length
    return itsf + section0 + directory + content


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    title = sys.argv[3] if len(sys.argv) > 3 else 'Tool Box'
    language = int(sys.argv[4]) if len(sys.argv) > 4 else 1033
    data = build(sys.argv[1], title, language)
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[2])), exist_ok=True)
    with open(sys.argv[2], 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
