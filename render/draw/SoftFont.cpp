/*
 * Turns the glyphs of a text run into PCL XL soft fonts: a font header once per font, then one
 * character definition for a glyph not yet sent. ParseTrueTypeFont indexes the font file,
 * EnsureSoftFont makes sure the named font exists and has room, and DownloadRunGlyphs sends what
 * is lacking and replaces glyph numbers by character codes. That order is required, since a glyph
 * can only be added to a font already in the downloaded-font list. The table list points into the
 * font file and copies nothing, so the file has to stay available while the list is in use.
 */
#include "SoftFont.h"

#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include "DeviceParams.h"
#include "FontList.h"
#include "JobServices.h"
#include "PclXl.h"
#include "PdevJob.h"
#include "Support.h"

namespace kzr {
namespace {

// Closes the used part of a table list; Find stops there.
constexpr uint32_t kEndTag = 0xFFFFFFFFu;
constexpr uint32_t kCollectionTag = Tag("ttcf");
// Deeper nesting than this is a damaged or hostile font, not a design.
constexpr int kMaxComponentDepth = 8;

// ReadDirectory keeps these tables and passes over the rest. Some are needed for parsing or for
// single glyphs and never go into the header.
constexpr uint32_t kKept[kKeptTables] = {Tag("cmap"), Tag("cvt "), Tag("fpgm"), Tag("glyf"), Tag("GSUB"), Tag("head"),
                                         Tag("hhea"), Tag("hmtx"), Tag("loca"), Tag("maxp"), Tag("mort"), Tag("name"),
                                         Tag("OS/2"), Tag("PCLT"), Tag("post"), Tag("prep"), Tag("vhea"), Tag("vmtx")};
// The tables of a font header in directory order. BuildTrueTypeHeader holds the lengths of this
// list and the next as 8 and 6, so an added or removed tag has to change them too.
constexpr uint32_t kSetNormal[] = {Tag("cvt "), Tag("fpgm"), Tag("gdir"), Tag("head"),
                                   Tag("hhea"), Tag("hmtx"), Tag("maxp"), Tag("prep")};
// hhea and hmtx are left out here; DownloadGlyph then writes advance and bearing into the
// character itself.
constexpr uint32_t kSetWithoutMetrics[] = {Tag("cvt "), Tag("fpgm"), Tag("gdir"), Tag("head"), Tag("maxp"),
                                           Tag("prep")};

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
uint32_t Padded(uint32_t n) { return (n + 3u) & ~3u; }

// Sums the table as big-endian words, wrapping at 32 bits. The last word is filled up with zeros,
// so a length of 6 adds one full word and one with two data bytes.
uint32_t Checksum(const TrueTypeTable& t) {
  uint32_t sum = 0;
  for (uint32_t at = 0; at < t.length; at += 4) {
    uint8_t word[4] = {0, 0, 0, 0};
    std::memcpy(word, t.data + at, std::min<uint32_t>(4, t.length - at));
    sum += Be32(word);
  }
  return sum;
}

// Reads the table directory at `offset`; false when it does not fit the file.
bool ReadDirectory(const uint8_t* file, uint32_t size, uint32_t offset, TrueTypeTableList* list) {
  // The first test keeps the subtraction from wrapping. 12 bytes are the directory's head, and the
  // entries after it take 16 bytes apiece.
  if (offset > size || size - offset < 12) return false;
  const uint16_t tables = Be16(file + offset + 4);
  if ((size - offset - 12) / 16 < tables) return false;
  int kept = 0;
  for (uint16_t i = 0; i < tables; ++i) {
    const uint8_t* entry = file + offset + 12 + 16 * i;
    const uint32_t tag = Be32(entry), at = Be32(entry + 8), length = Be32(entry + 12);
    bool wanted = false;
    for (uint32_t k : kKept) wanted |= k == tag;
    // If a tag occurs twice, the first entry counts.
    if (!wanted || kept == kKeptTables || list->Find(tag) != nullptr) continue;
    // One wanted table reaching outside the file refuses the font. Tables that are passed over are
    // not checked.
    if (at > size || length > size - at) return false;
    list->tables[kept++] = TrueTypeTable{tag, file + at, length};
    // The end marker moves along with each table added, so that Find works on the half-filled list
    // in the next round.
    list->tables[kept].tag = kEndTag;
  }
  return true;
}

// The collection member whose full name (platform 3, name 4) is the face:
// FreeType reads the members' name tables.
int FindCollectionMember(const uint8_t* file, uint32_t size, const WCHAR* faceName) {
  FT_Library library = nullptr;
  if (faceName == nullptr || FT_Init_FreeType(&library) != 0) return -1;
  const std::u16string wanted(faceName);
  int found = -1;
  const uint32_t members = size >= 12 ? Be32(file + 8) : 0;
  for (uint32_t m = 0; m < members && m < 0x10000 && found < 0; ++m) {
    FT_Face face = nullptr;
    // A member that FreeType cannot open is passed over, and the search goes on.
    if (FT_New_Memory_Face(library, file, static_cast<FT_Long>(size), static_cast<FT_Long>(m), &face) != 0) continue;
    const FT_UInt names = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < names && found < 0; ++i) {
      FT_SfntName name{};
      if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.platform_id != TT_PLATFORM_MICROSOFT ||
          name.name_id != TT_NAME_ID_FULL_NAME)
        continue;
      // UTF-16BE, at most 63 units as the name buffer holds.
      std::u16string text;
      for (FT_UInt k = 0; k + 1 < name.string_len && text.size() < 63; k += 2)
        text.push_back(static_cast<char16_t>((name.string[k] << 8) | name.string[k + 1]));
      // The comparison is exact, case included; the first member that matches ends both loops.
      if (text == wanted) found = static_cast<int>(m);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return found;
}

// Empties the buffer and yields the error value, so that a failed write can be left in one
// statement.
int Fail(std::vector<uint8_t>* buffer) {
  buffer->clear();
  return -1;
}

// Opens the character definitions of the named font; the name goes out without its terminator. The
// characters written up to EndChar belong to it.
int WriteBeginChar(RendererContext* context, const char* name) {
  if (PxlWriteUByteArray(context, static_cast<uint32_t>(std::strlen(name)), reinterpret_cast<const uint8_t*>(name)) !=
          0 ||
      PxlWriteAttrId(context, pxl::kFontName) != 0)
    return -1;
  return PxlWriteByte(context, pxl::kBeginChar);
}

// The glyph's bytes in `glyf`, checked against loca and glyf.
bool GlyphBytes(const TrueTypeTableList& list, uint16_t glyph, const uint8_t** data, uint32_t* length) {
  const TrueTypeTable* loca = list.Find(Tag("loca"));
  const TrueTypeTable* glyf = list.Find(Tag("glyf"));
  if (loca == nullptr || glyf == nullptr || glyph >= list.glyphCount) return false;
  uint32_t start, end;
  if (list.longLoca) {
    // The end of a glyph is the start of the next one, so two entries are read: glyph 5 needs
    // entries 5 and 6, that is at least 7 entries.
    if (loca->length / 4 < uint32_t{glyph} + 2) return false;
    start = Be32(loca->data + 4 * glyph);
    end = Be32(loca->data + 4 * glyph + 4);
  } else {
    if (loca->length / 2 < uint32_t{glyph} + 2) return false;
    // The short form stores half the offset: 0x0100 stands for byte 512.
    start = uint32_t{Be16(loca->data + 2 * glyph)} * 2;
    end = uint32_t{Be16(loca->data + 2 * glyph + 2)} * 2;
  }
  // Equal offsets are allowed and mean a glyph without an outline, such as a space; the length is
  // then 0.
  if (end < start || end > glyf->length) return false;
  *data = glyf->data + start;
  *length = end - start;
  return true;
}

bool HorizontalMetrics(const TrueTypeTableList& list, uint16_t glyph, uint16_t* advance, int16_t* bearing) {
  const TrueTypeTable* hmtx = list.Find(Tag("hmtx"));
  if (hmtx == nullptr) return false;
  // The table starts with this many pairs of advance and bearing; the glyphs after them have a
  // bearing only and share the last advance.
  const uint32_t h = list.longMetrics;
  uint32_t advanceAt, bearingAt;
  if (h == 0) {
    advanceAt = 0, bearingAt = 2;
  } else if (glyph < h || h == list.glyphCount) {
    advanceAt = 4u * glyph, bearingAt = 4u * glyph + 2;
  } else {
    // The bearing lies at 4h + 2(glyph - h), which is 2(h + glyph). With h = 3, glyph 5 takes its
    // advance from byte 8 and its bearing from byte 16.
    advanceAt = 4u * (h - 1), bearingAt = 2u * (h + glyph);
  }
  if (advanceAt + 2 > hmtx->length || bearingAt + 2 > hmtx->length) return false;
  *advance = Be16(hmtx->data + advanceAt);
  *bearing = static_cast<int16_t>(Be16(hmtx->data + bearingAt));
  return true;
}

// Writes one glyph and then, for a composite, its components by recursion. Components are not
// entered in the downloaded-font list, so they are sent again with the next composite that uses
// them.
int DownloadGlyph(RendererContext* context, const TrueTypeTableList& list, bool withoutMetrics, uint16_t glyph,
                  uint16_t code, int depth) {
  if (depth > kMaxComponentDepth) return -1;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (!GlyphBytes(list, glyph, &data, &length)) return -1;
  const uint32_t head = withoutMetrics ? 10 : 6;
  // The size field has 16 bits, so the head and the outline together may not exceed 0xFFFF bytes.
  if (length > 0xFFFFu - head) return -1;
  std::vector<uint8_t> character(head + length);
  character[0] = 1;
  character[1] = withoutMetrics ? 1 : 0;
  // The size leaves out the first two bytes: an outline of 100 bytes with the short head makes 106
  // bytes and a size of 104.
  PutBe16(&character[2], static_cast<uint16_t>(character.size() - 2));
  if (withoutMetrics) {
    uint16_t advance = 0;
    int16_t bearing = 0;
    if (!HorizontalMetrics(list, glyph, &advance, &bearing)) return -1;
    PutBe16(&character[4], static_cast<uint16_t>(bearing));
    PutBe16(&character[6], advance);
    PutBe16(&character[8], glyph);
  } else {
    PutBe16(&character[4], glyph);
  }
  // For an empty glyph the position behind the head is already the end of the vector and may not
  // be indexed.
  if (length != 0) std::memcpy(&character[head], data, length);
  if (WriteCharData(context, code, static_cast<uint32_t>(character.size()), character.data()) != 0) return -1;
  // A negative contour count, seen in its top bit, marks a composite. An empty glyph has no count
  // to look at.
  if (length == 0 || !(data[0] & 0x80)) return 0;
  // A composite: each component goes too, with no code of its own.
  uint32_t at = 10;
  for (;;) {
    // Component records begin after the 10-byte glyph header; flags and glyph number must lie
    // inside the glyph before they are read.
    if (at + 4 > length) return -1;
    const uint16_t flags = Be16(data + at), component = Be16(data + at + 2);
    // Bit 0x0001 makes the two arguments words instead of bytes; the bits below add one scale, two
    // scales or a 2 by 2 matrix. Flags 0x0021 at position 10 lead to position 18.
    at += 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008) at += 2;
    else if (flags & 0x0040) at += 4;
    else if (flags & 0x0080) at += 8;
    // A glyph that names itself is refused at once; a longer circle ends at the depth limit.
    if (at > length || component == glyph) return -1;
    // The code 0xFFFF keeps a component from taking a character code of the font.
    if (DownloadGlyph(context, list, withoutMetrics, component, 0xFFFF, depth + 1) != 0) return -1;
    // Bit 0x0020 says that another component follows.
    if (!(flags & 0x0020)) return 0;
  }
}

}  // namespace

const TrueTypeTable* TrueTypeTableList::Find(uint32_t tag) const {
  for (const TrueTypeTable& t : tables) {
    if (t.tag == kEndTag) return nullptr;
    if (t.tag == tag) return &t;
  }
  return nullptr;
}

int ParseTrueTypeFile(const uint8_t* file, uint32_t size, const WCHAR* faceName, TrueTypeTableList* list) {
  if (file == nullptr || list == nullptr || size < 12) return -1;
  *list = TrueTypeTableList{};
  // ReadDirectory calls Find before it adds its first table, so the empty list needs its end
  // marker already.
  list->tables[0].tag = kEndTag;
  uint32_t offset = 0;
  list->version = Be32(file);
  if (list->version == kCollectionTag) {
    const int member = FindCollectionMember(file, size, faceName);
    // The members' offsets start at byte 12 with four bytes each: member 2 is read from bytes 20
    // to 23, so the file needs at least 24.
    if (member < 0 || 12 + 4u * static_cast<uint32_t>(member) + 4 > size) return -1;
    offset = Be32(file + 12 + 4 * member);
  }
  if (!ReadDirectory(file, size, offset, list)) return -1;
  const TrueTypeTable* maxp = list->Find(Tag("maxp"));
  const TrueTypeTable* hhea = list->Find(Tag("hhea"));
  const TrueTypeTable* head = list->Find(Tag("head"));
  // The least lengths cover the fields read below: bytes 4 and 5 of maxp, 34 and 35 of hhea, 50
  // and 51 of head.
  if (maxp == nullptr || maxp->length < 6 || hhea == nullptr || hhea->length < 36 || head == nullptr ||
      head->length < 52)
    return -1;
  list->glyphCount = Be16(maxp->data + 4);
  list->longMetrics = Be16(hhea->data + 34);
  list->longLoca = Be16(head->data + 50) != 0;
  return 0;
}

int ParseTrueTypeFont(RendererContext* /*context*/, FONTOBJ* font, const WCHAR* faceName, TrueTypeTableList* list) {
  ULONG size = 0;
  const auto* file = static_cast<const uint8_t*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
  if (file == nullptr) return -1;
  return ParseTrueTypeFile(file, size, faceName, list);
}

// The comparison takes in the terminator, so a longer value that merely begins with "True" does
// not count. Without a device the answer is false, and the metrics tables are sent in the header.
bool HeaderWithoutMetrics(RendererContext* context) {
  char value[33] = {};
  return context->pdev != nullptr &&
         Kzpf::PdevGetDeviceValue(context->pdev, "*CapSupport_FONTHDR_WO_METRICS:", 32, value) &&
         std::memcmp(value, "True", 5) == 0;
}

// Lays out 8 bytes of font header, a GT segment holding a small TrueType file, and an end segment.
// The buffer starts zeroed, so padding and fields not written stay 0.
std::vector<uint8_t> BuildTrueTypeHeader(const TrueTypeTableList& list, bool withoutMetrics, uint16_t characters) {
  const uint32_t* set = withoutMetrics ? kSetWithoutMetrics : kSetNormal;
  const uint32_t n = withoutMetrics ? 6 : 8;
  uint32_t total = 0;
  // gdir has a directory entry but no data, as the outlines travel with the characters; it adds
  // nothing to the total.
  for (uint32_t i = 0; i < n; ++i)
    if (const TrueTypeTable* t = set[i] != Tag("gdir") ? list.Find(set[i]) : nullptr) total += Padded(t->length);
  std::vector<uint8_t> h(32 + 16 * n + total, 0);
  PutBe16(&h[2], 590);
  h[4] = 1;
  PutBe16(&h[6], characters);
  h[8] = 'G';
  h[9] = 'T';
  PutBe32(&h[10], 12 + 16 * n + total);
  PutBe32(&h[14], list.version);
  PutBe16(&h[18], static_cast<uint16_t>(n));
  // The largest power of two not above n, for the directory's search fields. 8 tables give 128, 3
  // and 0; 6 tables give 64, 2 and 32.
  uint32_t power = 1, log = 0;
  while (power * 2 <= n) power *= 2, ++log;
  PutBe16(&h[20], static_cast<uint16_t>(16 * power));
  PutBe16(&h[22], static_cast<uint16_t>(log));
  PutBe16(&h[24], static_cast<uint16_t>(16 * n - 16 * power));
  uint32_t entry = 26, data = 26 + 16 * n;
  for (uint32_t i = 0; i < n; ++i) {
    if (set[i] == Tag("gdir")) {
      PutBe32(&h[entry], set[i]);
      entry += 16;
      continue;
    }
    const TrueTypeTable* t = list.Find(set[i]);
    if (t == nullptr) continue;
    PutBe32(&h[entry], t->tag);
    PutBe32(&h[entry + 4], Checksum(*t));
    // Offsets count from the start of the embedded font, which is byte 14 of the header.
    PutBe32(&h[entry + 8], data - 14);
    PutBe32(&h[entry + 12], t->length);
    entry += 16;
    std::memcpy(&h[data], t->data, t->length);
    data += Padded(t->length);
  }
  // The end segment: its marker, followed by a length that stays zero.
  PutBe16(&h[data], 0xFFFF);
  return h;
}

// The bitmap counterpart: the BR segment has four data bytes, two device parameters of 16 bits,
// and the end segment fills bytes 18 to 23.
std::vector<uint8_t> BuildBitmapHeader(RendererContext* context, uint16_t characters) {
  std::vector<uint8_t> h(24, 0);
  PutBe16(&h[2], 309);
  h[4] = 254;
  PutBe16(&h[6], characters);
  h[8] = 'B';
  h[9] = 'R';
  PutBe32(&h[10], 4);
  PutBe16(&h[14], GetParamUShort(context, 0x0014));
  PutBe16(&h[16], GetParamUShort(context, 0x0015));
  PutBe16(&h[18], 0xFFFF);
  return h;
}

int DownloadTrueTypeGlyph(RendererContext* context, const TrueTypeTableList& list, bool withoutMetrics,
                          uint16_t glyph, uint16_t code) {
  return DownloadGlyph(context, list, withoutMetrics, glyph, code, 0);
}

// Gives the extra pixels at left, top, right and bottom by which simulated bold widens a bitmap
// glyph. They are all 0 on Windows XP and later.
void BoldMargins(RendererContext* context, float size, int margins[4]) {
  margins[0] = margins[1] = margins[2] = margins[3] = 0;
  static const bool newer = IsWindowsXPOrLater();
  if (newer) return;
  uint32_t resolution = GetParamUShort(context, 0x0014);
  if (resolution == 0) resolution = 72;
  // The size in hundredths of a point, multiplied in 64 bits so that it cannot overflow: 100
  // pixels at 600 dpi give 1200, which adds one pixel at the top and one at the right.
  const int b = static_cast<int>(static_cast<int64_t>(static_cast<int32_t>(size)) * 7200 / resolution);
  if (b < 650) return;
  if (b < 1500) {
    margins[1] = margins[2] = 1;
  } else if (b < 2100) {
    margins[0] = margins[1] = margins[2] = margins[3] = 1;
  } else if (b < 2500) {
    margins[0] = margins[3] = 1, margins[1] = margins[2] = 2;
  } else if (b < 2900) {
    margins[0] = margins[1] = margins[2] = margins[3] = 2;
  } else {
    // Left and right together grow by one pixel for every 600: 2900 gives c = 5, split into 2 and
    // 3, and 3500 gives 6, split evenly.
    const int c = (b - 2900) / 600 + 5;
    margins[0] = margins[3] = c / 2;
    margins[1] = margins[2] = c - c / 2;
  }
}

int DownloadBitmapGlyph(RendererContext* context, FONTOBJ* font, const TextFontState& state, GLYPHPOS* position,
                        uint16_t code) {
  // The bits that came with the position are used when there are some; otherwise the font is asked
  // for this one glyph.
  const GLYPHBITS* bits = position->pgdf != nullptr ? position->pgdf->pgb : nullptr;
  if (bits == nullptr) {
    HGLYPH handle = position->hg;
    GLYPHDATA* data = nullptr;
    if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &handle, reinterpret_cast<PVOID*>(&data)) != 1 || data == nullptr ||
        data->gdf.pgb == nullptr)
      return -1;
    bits = data->gdf.pgb;
  }
  const int32_t width = bits->sizlBitmap.cx, height = bits->sizlBitmap.cy;
  // Width, height and offsets go into 16-bit fields.
  if (width < 0 || height < 0 || width > 0x7FFF || height > 0x7FFF) return -1;
  int m[4] = {0, 0, 0, 0};
  if (font->flFontType & FO_SIM_BOLD) BoldMargins(context, state.size, m);
  const int32_t w = width + m[0] + m[2], h = height + m[1] + m[3];
  // Rows are padded to whole bytes, both in the source and in the output: 10 pixels take 2 bytes.
  const int32_t rowBytes = (width + 7) / 8, newRow = (w + 7) / 8;
  const uint64_t total = 10 + uint64_t(newRow) * uint64_t(h);
  if (total > 0x7FFFFFFF) return -1;
  std::vector<uint8_t> character(static_cast<size_t>(total), 0);
  PutBe16(&character[2], static_cast<uint16_t>(bits->ptlOrigin.x - m[0]));
  // The origin counts downwards and the field upwards, so the sign turns: origin -20 with a top
  // margin of 1 gives 21. The margins move the corner of the box, not the glyph itself.
  PutBe16(&character[4], static_cast<uint16_t>(m[1] - bits->ptlOrigin.y));
  PutBe16(&character[6], static_cast<uint16_t>(w));
  PutBe16(&character[8], static_cast<uint16_t>(h));
  uint8_t* out = &character[10];
  // Adds the glyph shifted by dx and dy to the output. Bits are ORed, so the copies merge, and
  // points outside the widened box are dropped.
  auto place = [&](int dx, int dy) {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        if (!(bits->aj[y * rowBytes + x / 8] & (0x80 >> (x % 8)))) continue;
        const int32_t tx = x + m[0] + dx, ty = y + m[1] + dy;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        out[ty * newRow + tx / 8] |= static_cast<uint8_t>(0x80 >> (tx % 8));
      }
  };
  if (m[0] == 0 && m[1] == 0 && m[2] == 0 && m[3] == 0) {
    place(0, 0);
  } else {
    // The bold look comes from copies set along the rim of the margins, plus one in the middle.
    // With margins 0, 1, 1, 0 the glyph is set one pixel up, one pixel to the right and in its own
    // place.
    for (int x = -m[0]; x <= m[2] - 1; ++x) place(x, -m[1]);
    for (int y = -m[1]; y <= m[3] - 1; ++y) place(-m[0], y);
    for (int x = m[2]; x >= -m[0] + 1; --x) place(x, m[3]);
    for (int y = m[3]; y >= -m[1] + 1; --y) place(m[2], y);
    place(0, 0);
  }
  return WriteCharData(context, code, static_cast<uint32_t>(character.size()), character.data());
}

int EnsureSoftFont(RendererContext* context, uint8_t route, uint32_t glyphs, const TextFontState& state,
                   const TrueTypeTableList* list) {
  const char* name = state.fontName;
  for (DownloadedFont* font = FirstDownloadedFont(context); font != nullptr; font = font->next) {
    if (std::strcmp(font->name, name) != 0) continue;
    // A full table makes the font go and come again, its characters
    // numbered from 0.
    const bool full = font->large ? font->characters + glyphs > font->capacity
                                  : font->characters + glyphs >= kBuiltInCharacters;
    if (full) {
      if (RemoveDownloadedFont(context, name) != 0) return -1;
      // The font set in the stream is gone, so the next text must set its font again.
      ResetTextAttributes(context);
    }
    // The record may have been freed above, so the loop may not go on to its next pointer.
    break;
  }
  int large = 0;
  uint32_t capacity = kBuiltInCharacters;
  // A run this long always finds an existing built-in table full, so that font has been removed
  // above and comes back with a large table.
  if (glyphs >= kBuiltInCharacters) {
    large = 1;
    if (route == kRouteTrueType) {
      if (list == nullptr || list->Find(Tag("maxp")) == nullptr) return -1;
      capacity = list->glyphCount;
    } else {
      capacity = glyphs;
    }
    // The table must hold at least the whole run, even when the font claims fewer glyphs.
    if (capacity < glyphs) capacity = glyphs;
  }
  int found = 0;
  if (FindOrAddDownloadedFont(context, route, large, capacity, name, &found) != 0) return -1;
  // The header was sent when the record was made; only characters may still be lacking.
  if (found) return 0;
  const uint16_t characters = static_cast<uint16_t>(std::min<uint32_t>(capacity, 0xFFFF));
  const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
  std::vector<uint8_t> header = route == kRouteTrueType && list != nullptr
                                    ? BuildTrueTypeHeader(*list, HeaderWithoutMetrics(context), characters)
                                    : BuildBitmapHeader(context, characters);
  if (WriteBeginFontHeader(context, nameLength, name) != 0) return Fail(&header);
  for (size_t at = 0; at < header.size();) {
    // The length of a piece has 16 bits: a header of 150000 bytes goes out as 65535, 65535 and
    // 18930.
    const size_t piece = std::min<size_t>(header.size() - at, 0xFFFF);
    if (WriteFontHeaderData(context, static_cast<uint16_t>(piece), header.data() + at) != 0) return Fail(&header);
    at += piece;
  }
  return PxlWriteByte(context, pxl::kEndFontHeader);
}

// Takes glyph numbers in `values` and leaves character codes there. After a failure the entries
// before the failing one already hold codes, so the array cannot be used for a second try.
int DownloadRunGlyphs(RendererContext* context, FONTOBJ* font, uint32_t count, GLYPHPOS* positions, uint8_t route,
                      const TextFontState& state, const TrueTypeTableList* list, uint16_t* values) {
  const bool withoutMetrics = route == kRouteTrueType && HeaderWithoutMetrics(context);
  bool begun = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t code = 0;
    int found = 0;
    if (FindOrAddGlyph(context, values[i], state.fontName, &code, &found) != 0) return -1;
    if (!found) {
      // The definitions are opened at the first glyph that is lacking, so a run whose glyphs were
      // all sent before writes nothing.
      if (!begun && WriteBeginChar(context, state.fontName) != 0) return -1;
      begun = true;
      const int result = route == kRouteTrueType && list != nullptr
                             ? DownloadTrueTypeGlyph(context, *list, withoutMetrics, values[i], code)
                             : DownloadBitmapGlyph(context, font, state, &positions[i], code);
      if (result != 0) {
        // The character definitions are closed all the same, so that what
        // follows in the stream is not taken as part of them.
        PxlWriteByte(context, pxl::kEndChar);
        return -1;
      }
    }
    // A glyph that occurs twice in the run is found the second time and gets the same code without
    // being sent again.
    values[i] = code;
  }
  return begun ? PxlWriteByte(context, pxl::kEndChar) : 0;
}

}  // namespace kzr
