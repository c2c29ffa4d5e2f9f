/*
 * Turns resident-font records from the device data into the metrics, widths, kerning pairs and
 * glyph sets that GDI asks a printer driver for. LoadDeviceFonts drives the setup: it counts the
 * records, lets SelectDeviceFonts choose one font per family that Windows lacks as TrueType, and
 * has BuildDeviceFontTables pack a flat descriptor for every chosen font plus a short entry for
 * every record. The getters then find a descriptor by one-based face number and return pointers
 * into it, and QueryFontData scales its values through the font's transform. They answer null or
 * failure while the context holds no tables. Descriptors live in the context's heap, whereas the
 * TrueType family list and the two glyph sets are shared by the whole process.
 */
#include "DeviceFonts.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "DeviceData.h"
#include "DeviceParams.h"
#include "DllLocks.h"
#include "Drawing.h"
#include "PdevJob.h"
#include "RendererContext.h"
#include "Support.h"
#include "TextMath.h"

namespace kzr {
namespace {

// Offsets stored inside a record count from the body, so they are relative to the byte after this
// header.
constexpr uint32_t kHeader = 6;     // the record header before the body
// The last fixed field is the 16-bit value at 0x4D, which ends at 0x4F. A body at least this long
// can have its fixed fields read without further checks.
constexpr uint32_t kBodyFields = 0x4F;
constexpr uint32_t kMetricsSize = 52;

// The descriptor block: header (7 values), identifier, metrics, the width
// flag, the 256 widths, the IFIMETRICS area, the kerning pairs, the record.
constexpr uint32_t kIdentifierAt = 28, kMetricsAt = 32, kWidthFlagAt = 84, kWidthsAt = 184, kIfiAt = 696;
// The platform's IFIMETRICS is 224 bytes, its names and simulations follow.
constexpr uint32_t kIfiArea = 432;
// 696 + 432 = 1128. The area before this point has the same size in every descriptor, so a block
// shorter than this cannot hold metrics or widths.
constexpr uint32_t kKerningAt = kIfiAt + kIfiArea;
// 184 + 256 widths of 2 bytes = 696, so the metrics start right where the widths end.
static_assert(kWidthsAt + 512 == kIfiAt);

// The simulations behind the names, with 32-bit offsets.
struct FontSim {
  // Offsets count from the start of this structure, not from the start of the metrics.
  uint32_t dpBold, dpItalic, dpBoldItalic;
};
#pragma pack(push, 1)
// One simulated style as it differs from the base font. Three of these follow the FontSim, and the
// sizes asserted below fix the distances between them.
struct FontDiff {
  uint8_t reserved[3];
  uint8_t bWeight;
  uint16_t usWinWeight;
  uint16_t fsSelection;
  int16_t fwdAveCharWidth;
  int16_t fwdMaxCharInc;
  POINTL ptlCaret;
};
#pragma pack(pop)
static_assert(sizeof(FontSim) == 12 && sizeof(FontDiff) == 20);

// Rows hold the key as it stands in the record, then the face and family names to show. A null
// face means the key is shown, and a null family means the face name serves for both: "Arial Bd
// It" gives "Arial BdIt" twice, while "Times Bd" stays as it is in the family "Times Roman".
constexpr ResidentFontName kNames[] = {
    {u"Albertus Extra Bold", u"Albertus XBd", nullptr}, {u"Albertus Medium", u"Albertus Md", nullptr},
    {u"Antique Olive", u"AntiqueOlv", nullptr}, {u"Antique Olive Bd", u"AntiqueOlv Bd", nullptr},
    {u"Antique Olive It", u"AntiqueOlv It", nullptr}, {u"Arial", nullptr, nullptr}, {u"Arial Bd", nullptr, nullptr},
    {u"Arial Bd It", u"Arial BdIt", nullptr}, {u"Arial It", u"Arial Italic", nullptr},
    {u"AvantGarde Bk", u"ITC A G Go Bk", nullptr}, {u"AvantGarde Bk Obl", u"ITC A G Go BkOb", nullptr},
    {u"AvantGarde Demi", u"ITC A G Go Dm", nullptr}, {u"AvantGarde Demi Obl", u"ITC A G Go DmOb", nullptr},
    {u"Bookman Demi", u"ITCBookmanDm", nullptr}, {u"Bookman Demi It", u"ITCBookmanDm It", nullptr},
    {u"Bookman Light", u"ITCBookman Lt", nullptr}, {u"Bookman Light It", u"ITCBookman LtIt", nullptr},
    {u"CG Omega", nullptr, nullptr}, {u"CG Omega Bd", nullptr, nullptr}, {u"CG Omega Bd It", u"CG Omega BdIt", nullptr},
    {u"CG Omega It", nullptr, nullptr}, {u"CG Times", nullptr, nullptr}, {u"CG Times Bd", nullptr, nullptr},
    {u"CG Times Bd It", u"CG Times BdIt", nullptr}, {u"CG Times It", nullptr, nullptr},
    {u"Clarendon Condensed", u"Clarendon Cd", nullptr}, {u"Coronet", nullptr, nullptr}, {u"Courier", nullptr, nullptr},
    {u"Courier Bd", nullptr, nullptr}, {u"Courier Bd It", u"Courier BdIt", nullptr},
    {u"Courier It", u"Courier Italic", nullptr}, {u"CourierPS", nullptr, nullptr}, {u"CourierPS Bd", nullptr, nullptr},
    {u"CourierPS Bd Obl", u"CourierPS BdOb", nullptr}, {u"CourierPS Obl", u"CourierPS Ob", nullptr},
    {u"Garamond Antiqua", u"GaramondAntiqua", nullptr}, {u"Garamond Halbfett", u"Garamond Hlb", nullptr},
    {u"Garamond Kursiv", u"Garamond Krsv", nullptr}, {u"Garamond Kurs Halb", u"GaramondKrsvHlb", nullptr},
    {u"Helvetica", nullptr, nullptr}, {u"Helvetica Bd", nullptr, nullptr},
    {u"Helvetica Bd Obl", u"Helvetica BdOb", nullptr}, {u"Helvetica-Narrow", u"HelveticaNr", nullptr},
    {u"Helvetica-Narrow Bd", u"HelveticaNr Bd", nullptr}, {u"Helvetica-Narrow Bd Obl", u"HelveticaNrBdOb", nullptr},
    {u"Helvetica-Narrow Obl", u"HelveticaNr Ob", nullptr}, {u"Helvetica Obl", u"Helvetica Ob", nullptr},
    {u"Letter Gothic", u"LetterGothic", nullptr}, {u"Letter Gothic Bd", u"LetterGothic Bd", nullptr},
    {u"Letter Gothic It", u"LetterGothic It", nullptr}, {u"Marigold", nullptr, nullptr},
    {u"NewCenturySchlbk Bd", u"N C Schbk Bd", nullptr}, {u"NewCenturySchlbk Bd It", u"N C Schbk BdIt", nullptr},
    {u"NewCenturySchlbk It", u"N C Schbk It", nullptr}, {u"NewCenturySchlbk Rm", u"N C Schbk Roman", nullptr},
    {u"Palatino", u"Palatino Roman", nullptr}, {u"Palatino Bd", nullptr, nullptr},
    {u"Palatino Bd It", u"Palatino BdIt", nullptr}, {u"Palatino It", nullptr, nullptr}, {u"Symbol", nullptr, nullptr},
    {u"SymbolPS", nullptr, nullptr}, {u"Times Bd", nullptr, u"Times Roman"},
    {u"Times Bd It", u"Times BdIt", u"Times Roman"}, {u"Times It", nullptr, u"Times Roman"},
    {u"Times New Roman", u"Times New", nullptr}, {u"Times New Roman Bd", u"Times New Bd", u"Times New"},
    {u"Times New Roman Bd It", u"Times New BdIt", u"Times New"}, {u"Times New Roman It", u"Times New It", u"Times New"},
    {u"Times Rm", u"Times Roman", nullptr}, {u"Univers Bd", nullptr, nullptr},
    {u"Univers Bd It", u"Univers BdIt", nullptr}, {u"Univers Condensed Bd", u"Univers BdCd", nullptr},
    {u"Univers Condensed Bd It", u"Univers BdCdIt", nullptr}, {u"Univers Condensed Md", u"Univers MdCd", nullptr},
    {u"Univers Condensed Md It", u"Univers MdCdIt", nullptr}, {u"Univers Md", nullptr, nullptr},
    {u"Univers Md It", u"Univers MdIt", nullptr}, {u"Wingdings", nullptr, nullptr},
    {u"ZapfChancery", u"ZapfC MdIt", nullptr}, {u"ZapfDingbats", nullptr, nullptr},
};
// LoadDeviceFonts hands out a bare pointer to the table without a count, so a change in the number
// of rows has to be noticed here.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 80);

// Little-endian and read bytewise, so odd offsets are fine. There is no bounds check: the caller
// must have proved that at + 1 lies inside the data.
uint16_t U16(const uint8_t* p, uint32_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
int16_t S16(const uint8_t* p, uint32_t at) { return static_cast<int16_t>(U16(p, at)); }
uint32_t U32(const uint8_t* p, uint32_t at) {
  return static_cast<uint32_t>(U16(p, at)) | (static_cast<uint32_t>(U16(p, at + 2)) << 16);
}

// The bounds-checked read for width lookups. A read past the end gives 0 and clears valid, which
// stays cleared until the reader is opened again, so callers can test it after a group of reads.
uint16_t Read16(DeviceFontWidths* r, uint32_t offset) {
  // The sum is made in 64 bits so that a large offset from the record cannot wrap round and pass
  // the check.
  const uint64_t at = uint64_t{r->cursor} + offset;
  if (at + 2 > r->size) {
    r->valid = 0;
    return 0;
  }
  return U16(r->body, static_cast<uint32_t>(at));
}
uint32_t Read32(DeviceFontWidths* r, uint32_t offset) {
  return static_cast<uint32_t>(Read16(r, offset)) | (static_cast<uint32_t>(Read16(r, offset + 2)) << 16);
}

// A NUL-terminated ANSI text at `offset` of the body, within it.
bool TextAt(const uint8_t* body, uint32_t size, uint32_t offset, std::string* text) {
  // This test comes first because size - offset below would wrap for an offset past the end. On
  // failure the caller's string is left untouched.
  if (offset >= size) return false;
  const void* end = std::memchr(body + offset, 0, size - offset);
  if (end == nullptr) return false;
  text->assign(reinterpret_cast<const char*>(body + offset), static_cast<const uint8_t*>(end) - (body + offset));
  return true;
}

std::u16string Cut32(std::u16string text) {
  // The cut guarantees that the names fit the metrics area: 224 + 66 + 66 for two names with
  // terminators, + 12 + 60 for the simulations, is 428 of the 432 bytes.
  if (text.size() > 32) text.resize(32);
  return text;
}

// Shift-JIS, Hangul, GB2312 and Big5, in that order.
bool DoubleByteCharset(uint8_t charset) { return charset == 0x80 || charset == 0x81 || charset == 0x86 || charset == 0x88; }

// The code page of a Windows character set (the system's for the default set).
UINT CodePageOfCharset(uint8_t charset) {
  static constexpr struct {
    uint8_t charset;
    UINT codePage;
  } kSets[] = {{128, 932}, {129, 949}, {134, 936}, {136, 950}, {161, 1253}, {162, 1254}, {177, 1255},
               {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}};
  for (const auto& s : kSets)
    if (s.charset == charset) return s.codePage;
  // Character set 0 is not in the table either, so its kerning pairs are decoded with the system's
  // ANSI code page and can differ between machines.
  return GetACP();
}

WCHAR From1252(uint8_t byte) {
  WCHAR w = 0;
  const char c = static_cast<char>(byte);
  // A byte that cannot be converted keeps its own value as the character.
  return MultiByteToWideChar(1252, 0, &c, 1, &w, 1) == 1 ? w : byte;
}

}  // namespace

// Fails with -1 for null pointers alone. A damaged body still returns 0 and shows in valid
// instead. The reader keeps the pointer, so the body has to outlive it.
int OpenDeviceFontWidths(const uint8_t* body, DeviceFontWidths* r, uint32_t size) {
  if (body == nullptr || r == nullptr) return -1;
  *r = DeviceFontWidths{};
  r->body = body;
  r->size = size;
  r->valid = 1;
  // The short-body case gives 0 here, because these two bytes are read directly and not through
  // Read16.
  r->first = size > 0x1D ? body[0x1D] : 0;
  r->last = size > 0x1E ? body[0x1E] : 0;
  const uint32_t simple = Read32(r, 0x39);
  // Zero stands for "no simple array". It is a legal state, whereas a non-zero offset past the end
  // marks the reader invalid below.
  r->simpleArray = simple < size ? static_cast<uint16_t>(simple) : 0;
  if (simple >= size) r->valid = simple == 0 ? r->valid : 0;
  const uint16_t e = Read16(r, 0x4D);
  if (e != 0 && e < size) {
    r->extended = e;
    // The extended table holds the offsets of three lists. A list starts with its count, and the
    // entries follow: with the ranges at 0x200 the count is read there and the entries start at
    // 0x202. The segment list has 4 more bytes before its count, hence + 4 and + 6.
    const uint16_t ranges = Read16(r, e + 6u), segments = Read16(r, e + 10u), pairs = Read16(r, e + 14u);
    r->rangeCount = Read16(r, ranges);
    r->ranges = static_cast<uint16_t>(ranges + 2);
    r->segmentCount = Read16(r, segments + 4u);
    r->segments = static_cast<uint16_t>(segments + 6);
    r->pairCount = Read16(r, pairs);
    r->pairs = static_cast<uint16_t>(pairs + 2);
  } else if (e != 0) {
    r->valid = 0;
  }
  return 0;
}

// 0xFFFF means that no width is known. Codes within first..last are answered from the simple array
// alone. Others go through the pairs, the ranges and the segments, and the first hit wins. The
// reader is changed by a failed read: once valid is cleared, later searches of the three lists end
// in 0xFFFF, while the simple array does not look at the flag.
uint16_t GetDeviceFontWidth(DeviceFontWidths* r, uint16_t code) {
  if (r == nullptr) return 0xFFFF;
  if (code >= r->first && code <= r->last) {
    if (r->simpleArray == 0) return 0xFFFF;
    // With first = 32, code 65 is entry 33, found 66 bytes into the array.
    return Read16(r, r->simpleArray + 2u * (code - r->first));
  }
  if (r->extended == 0) return 0xFFFF;
  // Pairs sorted by code; every entry, the last included, is compared.
  int32_t low = 0, high = static_cast<int32_t>(r->pairCount) - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const uint16_t at = static_cast<uint16_t>(r->pairs + 4 * mid);
    const uint16_t entry = Read16(r, at);
    // A failed read returns 0, which would look like a small code and steer the search, so it
    // stops here.
    if (!r->valid) break;
    if (entry == code) return Read16(r, at + 2u);
    if (entry < code) low = mid + 1;
    else high = mid - 1;
  }
  for (uint32_t i = 0; i < r->rangeCount && r->valid; ++i) {
    // A range entry is 6 bytes: first code, last code and one width shared by all codes between
    // them.
    const uint32_t at = r->ranges + 6 * i;
    if (Read16(r, at) <= code && code <= Read16(r, at + 2)) return Read16(r, at + 4);
  }
  for (uint32_t i = 0; i < r->segmentCount && r->valid; ++i) {
    // A segment entry is 8 bytes: first code, last code and the 32-bit body offset of its own
    // width array. With first = 0x3000, code 0x3005 reads the width 10 bytes into that array.
    const uint32_t at = r->segments + 8 * i;
    const uint16_t first = Read16(r, at);
    if (first <= code && code <= Read16(r, at + 2)) return Read16(r, Read32(r, at + 4) + 2u * (code - first));
  }
  return 0xFFFF;
}

// Fills the flat table for single-byte codes. A body that is missing or too short leaves all
// widths 0, so the table is defined in every case.
void FillDeviceFontWidths(uint16_t widths[256], const uint8_t* body, uint32_t size) {
  std::fill(widths, widths + 256, 0);
  if (body == nullptr || size < kBodyFields) return;
  const uint8_t first = body[0x1D], last = body[0x1E];
  const uint32_t simple = U32(body, 0x39);
  if (simple != 0) {
    auto entry = [&](uint32_t index) -> uint16_t {
      const uint64_t at = uint64_t{simple} + 2 * index;
      if (at + 2 > size) return 0;
      const int16_t w = S16(body, static_cast<uint32_t>(at));
      // Negative widths are stored as 0, since the table is unsigned and they would otherwise turn
      // into huge values.
      return w < 0 ? 0 : static_cast<uint16_t>(w);
    };
    // Codes outside first..last get the width of the default character. The byte at 0x1F is an
    // index from the first character, not a code: with first = 32 a value of 31 means code 63.
    std::fill(widths, widths + 256, entry(body[0x1F]));
    // The counter is wider than a byte, so the loop ends even when last is 255.
    for (uint32_t c = first; c <= last && c < 256; ++c) widths[c] = entry(c - first);
    return;
  }
  // Without a simple array the maximum width serves for all codes. Double-byte character sets take
  // half of it for these single-byte codes, so 1000 becomes 500.
  uint16_t maximum = U16(body, 0x1B);
  if (DoubleByteCharset(body[0x13])) maximum = static_cast<uint16_t>(maximum >> 1);
  std::fill(widths, widths + 256, maximum);
}

// The match is exact, including case and spaces. Null means that the record's own texts are to be
// used. A returned row belongs to the static table and must not be freed.
const ResidentFontName* FindDeviceFontRow(const char* faceText) {
  if (faceText == nullptr) return nullptr;
  const std::u16string face = AnsiToWide(faceText);
  for (const ResidentFontName& row : kNames)
    if (face == row.key) return &row;
  return nullptr;
}

// Returns an empty vector when the record is unusable. The result holds offsets instead of
// pointers, so it can be copied elsewhere as plain bytes, which BuildDeviceFontTables relies on.
std::vector<uint8_t> BuildDeviceFontDescriptor(const uint8_t* record, uint32_t size) {
  // Everything the block is made of is checked before a byte of it is written.
  if (record == nullptr || size < kHeader + kBodyFields) return {};
  const uint8_t* body = record + kHeader;
  const uint32_t bodySize = size - kHeader;
  std::string faceText, familyText;
  const uint32_t textAt = U32(body, 0x27);
  // The family text follows the face text directly: with "Arial" at 100 the family starts at 106.
  // The face must be read first, because its length gives the second offset.
  if (!TextAt(body, bodySize, textAt, &faceText) ||
      !TextAt(body, bodySize, textAt + static_cast<uint32_t>(faceText.size()) + 1, &familyText))
    return {};
  const uint32_t metricsAt = U32(body, 0x35);
  // Comparing the remaining space instead of adding to the offset avoids an overflow with large
  // offsets.
  if (metricsAt > bodySize || bodySize - metricsAt < kMetricsSize) return {};
  const uint8_t* m = body + metricsAt;
  const uint32_t kerningAt = U32(body, 0x41);
  uint32_t pairs = 0;
  if (kerningAt != 0) {
    if (kerningAt > bodySize || bodySize - kerningAt < 2) return {};
    pairs = U16(body, kerningAt);
    // A pair takes 4 bytes in the record, after the 2-byte count. Checking here allows the copy
    // loop at the end to read without tests.
    if ((bodySize - kerningAt - 2) / 4 < pairs) return {};
  }
  std::string idText;
  const uint32_t idAt = U32(body, 0x49);
  // A zero offset means that there is no identifier, which is allowed. A non-zero one without a
  // terminated text rejects the record.
  if (idAt != 0 && !TextAt(body, bodySize, idAt, &idText)) return {};

  const ResidentFontName* row = FindDeviceFontRow(faceText.c_str());
  const std::u16string face = Cut32(row != nullptr ? (row->face ? row->face : row->key) : AnsiToWide(faceText));
  // The family falls back to the face name that was just chosen, so this line has to follow the
  // one above.
  const std::u16string family = Cut32(row != nullptr ? (row->family ? row->family : face) : AnsiToWide(familyText));
  const uint32_t faceAt = sizeof(IFIMETRICS);
  const uint32_t familyAt = faceAt + 2 * static_cast<uint32_t>(face.size() + 1);
  const uint32_t simAt = familyAt + 2 * static_cast<uint32_t>(family.size() + 1);
  const uint32_t ifiSize = simAt + sizeof(FontSim) + 3 * sizeof(FontDiff);
  if (ifiSize > kIfiArea) return {};
  // The pairs grow from 4 to 6 bytes, and one extra entry is left zeroed to end the list as GDI
  // expects. Three pairs take 24 bytes, so the record copy then starts at 1152.
  const uint32_t kerningBytes = pairs != 0 ? 6 * pairs + 6 : 0;
  const uint32_t total = kKerningAt + kerningBytes + size;

  std::vector<uint8_t> block(total, 0);
  auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
  // The seven header values occupy offsets 0 to 24. The functions below read some of them by
  // number: 12 and 16 for the count and place of the kerning pairs, 24 for the place of the record
  // copy.
  put32(0, 0x10000);
  put32(4, total);
  put32(8, kIfiAt);
  put32(12, pairs);
  put32(16, pairs != 0 ? kKerningAt : 0);
  put32(20, size);
  put32(24, kKerningAt + kerningBytes);
  uint32_t identifier = 0;
  // The record stores the identifier as hexadecimal digits without a prefix, so one is added for
  // the parser. Without a text the identifier stays 0.
  if (!idText.empty()) ParseNumberA(("0x" + idText).c_str(), &identifier);
  put32(kIdentifierAt, identifier);
  std::memcpy(&block[kMetricsAt], m, kMetricsSize);
  // The reader that this flag announces is still zeroed here. BuildDeviceFontTables opens it in
  // the final memory and then overwrites the flag, so DescriptorWidthReader must not be used on a
  // block before that.
  put32(kWidthFlagAt, 1);
  auto* widths = reinterpret_cast<uint16_t*>(&block[kWidthsAt]);
  FillDeviceFontWidths(widths, body, bodySize);

  IFIMETRICS ifi{};
  const uint8_t charset = body[0x13], pitch = body[0x18], first = body[0x1D], last = body[0x1E];
  // A low nibble of 0 means fixed pitch in the record. It is translated to the Windows pitch bits
  // below, so 0x30 becomes 0x31 and 0x11 becomes 0x12.
  const bool fixed = (pitch & 0x0F) == 0;
  const int16_t a = S16(body, 0x08), d = S16(body, 0x0A), g = S16(body, 0x0C);
  ifi.cjThis = ifiSize;
  ifi.dpwszFaceName = faceAt;
  ifi.dpwszFamilyName = familyAt;
  // Style and unique names are empty texts: the family name's terminator.
  ifi.dpwszStyleName = ifi.dpwszUniqueName = simAt - 2;
  ifi.dpFontSim = simAt;
  ifi.lItalicAngle = S16(m, 22);
  ifi.jWinCharSet = charset;
  ifi.jWinPitchAndFamily = static_cast<BYTE>((pitch & 0xF0) | (fixed ? 1 : 2));
  const uint16_t weight = U16(body, 0x11);
  // Weights outside 1..1000 are replaced by 400, the normal weight.
  ifi.usWinWeight = weight == 0 || weight > 1000 ? 400 : weight;
  ifi.flInfo = 0x82010;
  if (fixed) {
    ifi.flInfo |= 0x401000;
    // A fixed double-byte font must not claim constant width, since its characters come in two
    // widths. The bit 0x1000 is exchanged for 0x10000000, which turns 0x483010 into 0x10482010.
    // QueryFontData tests both bits.
    if (DoubleByteCharset(charset)) ifi.flInfo = (ifi.flInfo & ~0x1000u) | 0x10400000;
  }
  // Bits 0x02 and 0x10 are the underscore and strikeout selections.
  ifi.fsSelection = static_cast<USHORT>((body[0x0F] ? 0x02 : 0) | (body[0x10] ? 0x10 : 0));
  ifi.fsType = 2;
  ifi.fwdUnitsPerEm = 1000;
  ifi.fwdLowestPPEm = S16(m, 8);
  ifi.fwdWinAscender = ifi.fwdMacAscender = ifi.fwdTypoAscender = a;
  // Ascender and descender together make d + 1000. With a = 905, d = 117 and g = 150 the descender
  // is 212 and the line gap is 33. The Windows field holds it as a positive number, while the two
  // below it hold it as a negative one.
  ifi.fwdWinDescender = static_cast<FWORD>(d - a + 1000);
  ifi.fwdMacDescender = ifi.fwdTypoDescender = static_cast<FWORD>(-(d - a + 1000));
  ifi.fwdMacLineGap = ifi.fwdTypoLineGap = static_cast<FWORD>(std::max(0, g - d));
  int average = S16(body, 0x19);
  // A record without an average gets one from the widths of first..last, rounded to nearest: 500,
  // 600 and 601 give (1701 + 1) / 3 = 567. An empty range gives 0 and avoids the division.
  if (average == 0) {
    const int n = last >= first ? last - first + 1 : 0;
    int sum = 0;
    for (int c = first; c <= last; ++c) sum += widths[c];
    average = n != 0 ? (sum + n / 2) / n : 0;
  }
  ifi.fwdAveCharWidth = static_cast<FWORD>(average);
  // The maximum is raised to the average where the record gives a smaller one.
  ifi.fwdMaxCharInc = static_cast<FWORD>(std::max<int>(S16(body, 0x1B), average));
  ifi.fwdCapHeight = S16(m, 14);
  ifi.fwdXHeight = S16(m, 16);
  ifi.fwdSubscriptYSize = S16(m, 30);
  ifi.fwdSubscriptYOffset = S16(m, 26);
  ifi.fwdSuperscriptYSize = S16(m, 28);
  ifi.fwdSuperscriptYOffset = S16(m, 24);
  ifi.fwdUnderscoreSize = S16(m, 34);
  // The position is the centre line below the baseline, so a thickness of 50 gives -25.
  ifi.fwdUnderscorePosition = static_cast<FWORD>(-(S16(m, 34) / 2));
  ifi.fwdStrikeoutSize = S16(m, 46);
  const int strike = S16(m, 18);
  // The divisor changes above 880: a value of 880 gives 440, but 900 gives 225.
  ifi.fwdStrikeoutPosition = static_cast<FWORD>(strike > 880 ? strike / 4 : strike / 2);
  ifi.chFirstChar = first;
  ifi.chLastChar = last;
  if (charset == 0x80) {
    // 0xA5 in Shift-JIS is the halfwidth katakana middle dot, U+FF65, so both default characters
    // agree.
    ifi.chDefaultChar = 0xA5, ifi.chBreakChar = 0x20;
    ifi.wcDefaultChar = 0xFF65, ifi.wcBreakChar = 0x0020, ifi.wcFirstChar = 0, ifi.wcLastChar = 0xFFE5;
  } else {
    // Default and break characters are stored as distances from the first character: with first =
    // 32 a break value of 0 gives the space, 32.
    ifi.chDefaultChar = static_cast<BYTE>(first + body[0x1F]);
    ifi.chBreakChar = static_cast<BYTE>(first + body[0x20]);
    ifi.wcDefaultChar = From1252(ifi.chDefaultChar);
    ifi.wcBreakChar = From1252(ifi.chBreakChar);
    // The bounds have to be searched because code page 1252 is not in Unicode order: bytes from
    // 0x80 on can map far above 0xFF, such as 0x99 to U+2122.
    WCHAR low = 0xFFFF, high = 0;
    for (int c = 0; c < 256; ++c) {
      const WCHAR w = From1252(static_cast<uint8_t>(c));
      low = std::min(low, w), high = std::max(high, w);
    }
    ifi.wcFirstChar = low, ifi.wcLastChar = high;
  }
  ifi.ptlBaseline = {1, 0};
  ifi.ptlAspect = {U16(body, 0x06), U16(body, 0x04)};
  ifi.ptlCaret = ifi.lItalicAngle == 0 ? POINTL{0, 1} : POINTL{1, 2};
  // The box has y pointing up, so its bottom is negative. QueryFontData depends on that sign when
  // it computes the leading and the descender.
  ifi.rclFontBox = {0, ifi.fwdTypoAscender, ifi.fwdMaxCharInc, ifi.fwdTypoDescender};
  std::memcpy(ifi.achVendId, "Unkn", 4);
  ifi.cKerningPairs = pairs;
  const uint8_t familyNibble = ifi.jWinPitchAndFamily & 0xF0;
  // The cases are the Windows family values in the high nibble. Families 0x00, 0x10 and 0x30 keep
  // the zeroed PANOSE bytes here, which mean "any".
  switch (familyNibble) {
    case 0x00: case 0x10: case 0x30: break;
    case 0x20: ifi.panose.bSerifStyle = 11; break;
    case 0x40: ifi.panose.bFamilyType = 3; break;
    case 0x50: ifi.panose.bFamilyType = 4; break;
    default: ifi.panose.bFamilyType = 1, ifi.panose.bSerifStyle = 1; break;
  }
  // 400 gives 5 and 700 gives 8.
  ifi.panose.bWeight = static_cast<BYTE>(ifi.usWinWeight / 100 + 1);
  // The modern family is tested first, so a fixed font of family 0x30 gets 3 and not 9.
  ifi.panose.bProportion = familyNibble == 0x30 ? 3 : fixed ? 9 : 0;
  uint8_t* out = &block[kIfiAt];
  std::memcpy(out, &ifi, sizeof(ifi));
  std::memcpy(out + faceAt, face.c_str(), 2 * (face.size() + 1));
  std::memcpy(out + familyAt, family.c_str(), 2 * (family.size() + 1));
  // The offsets come to 12, 32 and 52. Copies are made with memcpy because the names before them
  // can leave simAt off a 4-byte boundary.
  FontSim sim{sizeof(FontSim), sizeof(FontSim) + sizeof(FontDiff), sizeof(FontSim) + 2 * sizeof(FontDiff)};
  std::memcpy(out + simAt, &sim, sizeof(sim));
  FontDiff own{};
  own.bWeight = ifi.panose.bWeight;
  own.usWinWeight = ifi.usWinWeight;
  own.fsSelection = ifi.fsSelection;
  own.fwdAveCharWidth = ifi.fwdAveCharWidth;
  own.fwdMaxCharInc = ifi.fwdMaxCharInc;
  own.ptlCaret = ifi.ptlCaret;
  FontDiff bold = own, italic = own, both = own;
  // Bold adds one PANOSE step, 300 to the weight (400 becomes 700) and one unit to both widths.
  // The combined style starts from this result, so these changes must be complete before it is
  // copied.
  bold.bWeight = static_cast<uint8_t>(bold.bWeight + 1);
  bold.usWinWeight = static_cast<uint16_t>(bold.usWinWeight + 300);
  bold.fsSelection |= FM_SEL_BOLD;
  bold.fwdAveCharWidth = static_cast<int16_t>(bold.fwdAveCharWidth + 1);
  bold.fwdMaxCharInc = static_cast<int16_t>(bold.fwdMaxCharInc + 1);
  italic.fsSelection |= FM_SEL_ITALIC;
  italic.ptlCaret = {1, 3};
  both = bold;
  both.fsSelection |= FM_SEL_ITALIC;
  both.ptlCaret = {1, 3};
  std::memcpy(out + simAt + sim.dpBold, &bold, sizeof(bold));
  std::memcpy(out + simAt + sim.dpItalic, &italic, sizeof(italic));
  std::memcpy(out + simAt + sim.dpBoldItalic, &both, sizeof(both));

  // Kerning pairs from the record's code page.
  const uint8_t effective = charset == 1 || charset == 2 || charset == 255 ? 0 : charset;
  const UINT codePage = CodePageOfCharset(effective);
  for (uint32_t i = 0; i < pairs; ++i) {
    const uint8_t* e = body + kerningAt + 2 + 4 * i;
    const char bytes[2] = {static_cast<char>(e[0]), static_cast<char>(e[1])};
    WCHAR wide[2] = {0, 0};
    MultiByteToWideChar(codePage, 0, bytes, 2, wide, 2);
    // The record's pair is two character bytes and a signed 16-bit amount. The two characters are
    // widened, the amount is kept.
    FD_KERNINGPAIR pair{wide[0], wide[1], S16(e, 2)};
    std::memcpy(&block[kKerningAt + 6 * i], &pair, 6);
  }
  // The record goes in whole, header included, so a reader of this copy has to skip kHeader bytes
  // to reach the body.
  std::memcpy(&block[kKerningAt + kerningBytes], record, size);
  return block;
}

// The pointer borrows from the vector and dies with it or when it is resized. A block too short to
// hold the metrics, such as the empty one of a failed build, gives null.
const IFIMETRICS* DescriptorMetrics(const std::vector<uint8_t>& d) {
  return d.size() >= kKerningAt ? reinterpret_cast<const IFIMETRICS*>(&d[kIfiAt]) : nullptr;
}

const FD_KERNINGPAIR* DescriptorKerning(const std::vector<uint8_t>& d, uint32_t* count) {
  // For such a block the caller's count is not written, so it should be set beforehand.
  if (d.size() < kKerningAt) return nullptr;
  uint32_t n = 0;
  std::memcpy(&n, &d[12], 4);
  if (count != nullptr) *count = n;
  return n != 0 ? reinterpret_cast<const FD_KERNINGPAIR*>(&d[kKerningAt]) : nullptr;
}

const uint16_t* DescriptorWidths(const std::vector<uint8_t>& d) {
  return d.size() >= kKerningAt ? reinterpret_cast<const uint16_t*>(&d[kWidthsAt]) : nullptr;
}

int CALLBACK CollectTrueTypeFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM collector) {
  auto* c = reinterpret_cast<TrueTypeFaceCollector*>(collector);
  // Returning 1 keeps the enumeration going, so fonts of other kinds are passed over without
  // ending it.
  if (c == nullptr || font == nullptr || !(type & TRUETYPE_FONTTYPE)) return 1;
  const size_t n = std::char_traits<char16_t>::length(font->lfFaceName);
  // A buffer never takes more than it holds.
  if (c->buffer != nullptr && c->length + n + 1 <= c->capacity) {
    std::memcpy(c->buffer + c->length, font->lfFaceName, n * sizeof(WCHAR));
    c->buffer[c->length + n] = 0;
  }
  // The length grows even when nothing was stored. A pass without a buffer thereby measures the
  // space, and after a filling pass a length above the capacity shows that names were left out.
  c->length += n + 1;
  return 1;
}

void SelectDeviceFonts(const std::vector<ResidentFontRecord>& records, const std::vector<std::u16string>* trueType,
                       std::vector<uint16_t>* offered, std::vector<uint16_t>* all) {
  offered->clear();
  all->clear();
  std::string previous;
  bool first = true;
  // Records of one family are expected next to each other, because a record is compared with the
  // family just before it. The sequence A, A, B, A offers the first A, B and the last A, unless
  // they are installed.
  for (const ResidentFontRecord& r : records) {
    all->push_back(r.number);
    // The first flag lets an initial record with an empty family through, which would otherwise
    // equal the empty previous text.
    if (!first && r.family == previous) continue;
    first = false;
    previous = r.family.substr(0, 80);
    // The first record's name decides for the whole run: if it is installed as TrueType, the rest
    // of the run is not offered either. Without a list nothing counts as installed.
    const bool installed = trueType != nullptr && std::find(trueType->begin(), trueType->end(), r.name) != trueType->end();
    if (!installed) offered->push_back(r.number);
  }
}

// ---- The device fonts of a renderer context -----------------------------------------------------
namespace {

// The width reader lives inside the descriptor, in the gap from 88 to the widths at 184. The
// assertion below stops the build if it outgrows these 96 bytes.
constexpr uint32_t kReaderAt = kWidthFlagAt + 4;
static_assert(kReaderAt + sizeof(DeviceFontWidths) <= kWidthsAt);

constexpr FLONG kConstantWidth = 0x1000, kDbcsFixedPitch = 0x10000000;
// Sixteen characters padded with spaces and a terminator, used until a record supplies a name.
constexpr char kStartName[17] = "Courier         ";

// Both sets are made on first use and returned to callers of any context as shared pointers, so a
// caller must not free them.
FD_GLYPHSET* g_defaultGlyphSet = nullptr;
FD_GLYPHSET* g_japaneseGlyphSet = nullptr;

// The face and family texts of a resident-font record, when the record has them.
bool RecordTexts(const std::vector<uint8_t>& record, std::string* face, std::string* family) {
  if (record.size() < kHeader + kBodyFields) return false;
  const uint8_t* body = record.data() + kHeader;
  const uint32_t size = static_cast<uint32_t>(record.size() - kHeader);
  const uint32_t at = U32(body, 0x27);
  std::string f;
  // The face is handed over before the family is read, so a false result can still come with a
  // filled face.
  if (!TextAt(body, size, at, &f)) return false;
  if (face != nullptr) *face = f;
  return family == nullptr || TextAt(body, size, at + static_cast<uint32_t>(f.size()) + 1, family);
}

template <typename T>
T* FromHeap(RendererContext* context, size_t count) {
  // At least one element is requested, so a null result means an allocation failure even for a
  // count of 0. The memory is zeroed and belongs to the context's heap.
  return static_cast<T*>(HeapAlloc(context->heap, HEAP_ZERO_MEMORY, std::max<size_t>(count, 1) * sizeof(T)));
}

// Pointers and counts are cleared together, because the getters check a face or index against the
// counts. Of the font memory, this frees just the descriptor pointer array.
void DropDeviceFonts(RendererContext* context) {
  if (context->deviceFontDescriptors != nullptr) HeapFree(context->heap, 0, context->deviceFontDescriptors);
  context->deviceFontDescriptors = nullptr;
  context->offeredDeviceFonts = 0;
  context->deviceFontTable = nullptr;
  context->deviceFontTableCount = 0;
}

}  // namespace

// Copies one record's block and its two values, and releases the record again. It returns 1 on
// success. A record with fewer than two values leaves pclName and symbolSet as the caller had
// them.
int ReadDeviceFontRecord(RendererContext* context, std::vector<uint8_t>* copy, uint32_t number, char pclName[16],
                         uint16_t* symbolSet) {
  if (context == nullptr || copy == nullptr || pclName == nullptr || symbolSet == nullptr) return 0;
  DeviceDataRecord* record = nullptr;
  if (FindRecordByIndex(context->definitionPart, context->companionPart, 11, number, &record) != kDataOk ||
      record == nullptr) {
    FreeDeviceDataRecord(&record, -1);
    return 0;
  }
  *copy = record->block;
  if (record->values.size() > 1) {
    const TypedValue& name = record->values[0];
    if (name.type == 6) {
      const std::string ansi = WideToAnsi(name.text);
      // At most 16 bytes are copied and no terminator is added. Positions beyond a shorter name
      // keep their previous content.
      std::memcpy(pclName, ansi.data(), std::min<size_t>(ansi.size(), 16));
    }
    const TypedValue& set = record->values[1];
    // The set is a little-endian 16-bit value. A zero, another type or too little data all lead to
    // 590.
    uint16_t value = 0;
    if ((set.type == 2 || set.type == 3) && set.data.size() >= 2) value = static_cast<uint16_t>(set.data[0] | (set.data[1] << 8));
    *symbolSet = value != 0 ? value : 590;
  }
  // A record that cannot be released counts as a failure, and the copy is emptied so that it is
  // not used by mistake.
  if (FreeDeviceDataRecord(&record, 11) != kDataOk) {
    copy->clear();
    return 0;
  }
  return 1;
}

namespace {

// The installed TrueType families, asked of GDI by the first PDEV of the
// process and kept for the later ones (each job enables a PDEV, and the
// enumeration realises every installed face).
// Held as objects of the module: freed when the module is unloaded.
std::mutex g_familiesLock;
std::vector<std::u16string> g_knownFamilies;
// Kept apart from the list because an empty list can also be a valid answer.
bool g_familiesKnown = false;

}  // namespace

int SelectDeviceFonts(RendererContext* context, std::vector<uint16_t>* offered, std::vector<uint16_t>* all) {
  // The lock is held during the enumeration, so a second caller waits and then finds the finished
  // list. It is released before the records are read, as the function works on its own copy from
  // there.
  std::unique_lock familiesGuard(g_familiesLock);
  // The families of the installed TrueType fonts: counted, then collected.
  std::vector<std::u16string> families;
  bool haveFamilies = false;
  if (g_familiesKnown) {
    families = g_knownFamilies;
    haveFamilies = true;
  } else if (HDC dc = GetDC(GetDesktopWindow())) {
    TrueTypeFaceCollector count{nullptr, 0, 0};
    EnumFontFamiliesW(dc, nullptr, reinterpret_cast<FONTENUMPROCW>(CollectTrueTypeFace),
                      reinterpret_cast<LPARAM>(&count));
    // The extra element keeps the buffer non-empty and zero-terminated even if no TrueType font
    // was reported.
    std::vector<WCHAR> names(count.length + 1, 0);
    TrueTypeFaceCollector fill{names.data(), names.size(), 0};
    if (EnumFontFamiliesW(dc, nullptr, reinterpret_cast<FONTENUMPROCW>(CollectTrueTypeFace),
                          reinterpret_cast<LPARAM>(&fill)) != 0) {
      haveFamilies = true;
      // Fonts can be installed between the two passes, which would make the length larger than the
      // buffer, so both bounds are tested along with the empty name that ends the list.
      for (size_t at = 0; at < fill.length && at < names.size() && names[at] != 0;) {
        const std::u16string name(names.data() + at);
        at += name.size() + 1;
        families.push_back(name);
      }
    }
    ReleaseDC(GetDesktopWindow(), dc);
    // Stored after a successful enumeration alone, so a failed one is tried again by the next
    // caller. In the meantime no font counts as installed.
    if (haveFamilies) g_knownFamilies = families, g_familiesKnown = true;
  }
  familiesGuard.unlock();
  std::vector<ResidentFontRecord> records;
  // Records are numbered from 1 without gaps, and the first number not found ends the list.
  for (uint32_t index = 1;; ++index) {
    DeviceDataRecord* record = nullptr;
    const uint16_t status = FindRecordByIndex(context->definitionPart, context->companionPart, 11, index, &record);
    if (status == kDataNotFound) break;
    if (status != kDataOk || record == nullptr) {
      FreeDeviceDataRecord(&record, -1);
      return 0;
    }
    ResidentFontRecord r;
    r.number = static_cast<uint16_t>(index);
    r.name = record->name;
    // The result is ignored on purpose of the flow: a record without texts keeps an empty family
    // and still takes part in the selection.
    RecordTexts(record->block, nullptr, &r.family);
    if (FreeDeviceDataRecord(&record, 11) != kDataOk) return 0;
    records.push_back(std::move(r));
  }
  SelectDeviceFonts(records, haveFamilies ? &families : nullptr, offered, all);
  return 1;
}

int BuildDeviceFontTables(RendererContext* context, const std::vector<uint16_t>& offered,
                          const std::vector<uint16_t>& all) {
  // The name and the symbol set live across both loops. A record without these values therefore
  // takes over what the record read before it left here.
  char pclName[17];
  std::memcpy(pclName, kStartName, sizeof(pclName));
  uint16_t symbolSet = 590;
  // LoadDeviceFonts must have allocated both arrays with one slot per number. A failure returns 0
  // with the slots partly filled, and the caller then drops the tables.
  auto** descriptors = reinterpret_cast<uint8_t**>(context->deviceFontDescriptors);
  for (size_t i = 0; i < offered.size(); ++i) {
    std::vector<uint8_t> copy;
    if (!ReadDeviceFontRecord(context, &copy, offered[i], pclName, &symbolSet)) return 0;
    const std::vector<uint8_t> block =
        BuildDeviceFontDescriptor(copy.data(), static_cast<uint32_t>(copy.size()));
    if (block.empty()) return 0;
    auto* d = FromHeap<uint8_t>(context, block.size());
    if (d == nullptr) return 0;
    std::memcpy(d, block.data(), block.size());
    // The width reader reads the attached copy in the context's heap.
    uint32_t copyAt = 0;
    // Header value 24 is where the record copy starts. It moves with the number of kerning pairs,
    // so it has to be read from the block.
    std::memcpy(&copyAt, d + 24, 4);
    auto* reader = reinterpret_cast<DeviceFontWidths*>(d + kReaderAt);
    // Opened here and not while building, because the reader stores a pointer to the body and the
    // vector's memory is gone after this pass. The comparison turns the success code 0 into a flag
    // of 1. The size cannot go below zero, since a successful build proves a long enough record.
    const int32_t opened = OpenDeviceFontWidths(d + copyAt + kHeader, reader, static_cast<uint32_t>(copy.size() - kHeader)) == 0;
    std::memcpy(d + kWidthFlagAt, &opened, 4);
    descriptors[i] = d;
  }
  auto** table = reinterpret_cast<DeviceFontEntry**>(context->deviceFontTable);
  for (size_t i = 0; i < all.size(); ++i) {
    std::vector<uint8_t> copy;
    std::string face;
    if (!ReadDeviceFontRecord(context, &copy, all[i], pclName, &symbolSet) || !RecordTexts(copy, &face, nullptr))
      return 0;
    const uint8_t* body = copy.data() + kHeader;
    auto* e = FromHeap<DeviceFontEntry>(context, 1);
    const std::u16string wide = Cut32(AnsiToWide(face));
    // The name is allocated only if the entry was, so the single test below covers both failures.
    WCHAR* name = e != nullptr ? FromHeap<WCHAR>(context, wide.size() + 1) : nullptr;
    if (name == nullptr) return 0;
    std::memcpy(name, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    e->faceName = name;
    std::memcpy(e->pclName, pclName, 16);
    // The reading function copies no terminator, so the 17th character is set here.
    e->pclName[16] = 0;
    e->symbolSet = symbolSet;
    std::string idText;
    const uint32_t idAt = U32(body, 0x49);
    if (idAt != 0 && TextAt(body, static_cast<uint32_t>(copy.size() - kHeader), idAt, &idText) && !idText.empty())
      ParseNumberA(("0x" + idText).c_str(), &e->id);
    e->pitchFamily = body[0x18];
    e->charset = body[0x13];
    e->weight = U16(body, 0x11);
    e->style = body[0x0E];
    table[i] = e;
  }
  return 1;
}

// Returns 0 when there are no fonts as well as on errors. The first loop walks through all records
// before anything is allocated, so a damaged one is found with the context's tables untouched.
int LoadDeviceFonts(RendererContext* context) {
  if (context == nullptr) return 0;
  context->offeredDeviceFonts = 0;
  uint32_t count = 0;
  for (;; ++count) {
    DeviceDataRecord* record = nullptr;
    const uint16_t status = FindRecordByIndex(context->definitionPart, context->companionPart, 11, count + 1, &record);
    if (status == kDataNotFound) break;
    if (status != kDataOk || record == nullptr || FreeDeviceDataRecord(&record, 11) != kDataOk) {
      FreeDeviceDataRecord(&record, -1);
      return 0;
    }
  }
  if (count == 0) return 0;
  std::vector<uint16_t> offered, all;
  if (!SelectDeviceFonts(context, &offered, &all)) return 0;
  // The extra zeroed element ends the list, which works because record numbers start at 1.
  auto* allList = FromHeap<uint16_t>(context, all.size() + 1);
  if (allList == nullptr) return 0;
  std::copy(all.begin(), all.end(), allList);
  context->allFontsList = allList;
  context->deviceFontDescriptors = reinterpret_cast<void**>(FromHeap<uint8_t*>(context, offered.size()));
  context->deviceFontTable = reinterpret_cast<void**>(FromHeap<DeviceFontEntry*>(context, all.size()));
  // Offered fonts and table entries are counted separately: faces known to GDI index the first,
  // while the table covers every record.
  context->offeredDeviceFonts = static_cast<uint32_t>(offered.size());
  context->deviceFontTableCount = static_cast<uint32_t>(all.size());
  context->residentFontNames = kNames;
  if (context->deviceFontDescriptors == nullptr || context->deviceFontTable == nullptr ||
      !BuildDeviceFontTables(context, offered, all)) {
    // Partly built tables stay in the heap and go with it; nothing points at them.
    DropDeviceFonts(context);
    return 0;
  }
  return 1;
}

const uint8_t* DeviceFontDescriptorOf(RendererContext* context, ULONG face) {
  if (context == nullptr || context->deviceFontDescriptors == nullptr || face < 1 || face > context->offeredDeviceFonts)
    return nullptr;
  // GDI numbers faces from 1, so face 1 is slot 0.
  return reinterpret_cast<const uint8_t*>(context->deviceFontDescriptors[face - 1]);
}

DeviceFontWidths* DescriptorWidthReader(const uint8_t* d) {
  if (d == nullptr) return nullptr;
  int32_t opened = 0;
  std::memcpy(&opened, d + kWidthFlagAt, 4);
  // The const is removed because a width lookup can clear the reader's valid flag inside the
  // descriptor.
  return opened ? reinterpret_cast<DeviceFontWidths*>(const_cast<uint8_t*>(d) + kReaderAt) : nullptr;
}

uint32_t DescriptorIdentifier(const uint8_t* d) {
  uint32_t id = 0;
  if (d != nullptr) std::memcpy(&id, d + kIdentifierAt, 4);
  return id;
}

// The index is zero-based and counts all resident fonts, so it is not interchangeable with a face
// number.
DeviceFontEntry* DeviceFontEntryAt(RendererContext* context, uint32_t index) {
  if (context == nullptr || context->deviceFontTable == nullptr || index >= context->deviceFontTableCount)
    return nullptr;
  return reinterpret_cast<DeviceFontEntry*>(context->deviceFontTable[index]);
}

IFIMETRICS* GetDeviceFontMetrics(RendererContext* context, ULONG face) {
  const uint8_t* d = DeviceFontDescriptorOf(context, face);
  // The result points into the context's descriptor and is not a copy, so it lasts no longer than
  // the context's heap.
  return d != nullptr ? reinterpret_cast<IFIMETRICS*>(const_cast<uint8_t*>(d) + kIfiAt) : nullptr;
}

FD_KERNINGPAIR* GetDeviceFontKerning(RendererContext* context, ULONG face, ULONG* count) {
  // The count is cleared first so that it is defined on the null returns too.
  if (count != nullptr) *count = 0;
  const uint8_t* d = DeviceFontDescriptorOf(context, face);
  if (d == nullptr) return nullptr;
  uint32_t n = 0, at = 0;
  std::memcpy(&n, d + 12, 4);
  std::memcpy(&at, d + 16, 4);
  if (count != nullptr) *count = n;
  return n != 0 && at != 0 ? reinterpret_cast<FD_KERNINGPAIR*>(const_cast<uint8_t*>(d) + at) : nullptr;
}

int32_t GetGlyphWidth(RendererContext* context, ULONG face, uint16_t glyph) {
  DeviceFontWidths* reader = DescriptorWidthReader(DeviceFontDescriptorOf(context, face));
  if (reader == nullptr) return -1;
  const uint16_t w = GetDeviceFontWidth(reader, glyph);
  // The marker for an unknown width becomes -1, which no 16-bit width can equal.
  return w == 0xFFFF ? -1 : w;
}

FD_GLYPHSET* GetDefaultGlyphSet() {
  if (g_defaultGlyphSet == nullptr) g_defaultGlyphSet = EngComputeGlyphSet(0, 0, 256);
  return g_defaultGlyphSet;
}

void FreeDefaultGlyphSet() {
  EnterGlyphSetLock();
  if (g_defaultGlyphSet != nullptr) EngFreeMem(g_defaultGlyphSet);
  // Clearing the pointer makes the next request compute a new set. Pointers handed out earlier are
  // dead after this call.
  g_defaultGlyphSet = nullptr;
  LeaveGlyphSetLock();
}

// Rebuilds a glyph set from its stored form: four 32-bit values, then 8 bytes per run and then the
// 32-bit handles of all runs. The stored runs cannot be used in place because WCRUN holds real
// pointers. Two runs of 3 and 5 glyphs put the handles at 32 and need 64 bytes in all.
FD_GLYPHSET* GlyphSetFromResource(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < 16) return nullptr;
  const uint32_t runs = U32(data, 12);
  if (runs > (size - 16) / 8) return nullptr;
  uint64_t handles = 0;
  for (uint32_t i = 0; i < runs; ++i) handles += U16(data, 16 + 8 * i + 2);
  const uint64_t handlesAt = 16 + uint64_t{8} * runs;
  if (handlesAt + 4 * handles > size) return nullptr;
  // Structure, runs and handles share one allocation, so a single EngFreeMem releases the set and
  // the run pointers never need freeing.
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN) * std::max<uint32_t>(runs, 1);
  const size_t bytes = head + sizeof(HGLYPH) * handles;
  auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), 0));
  if (set == nullptr) return nullptr;
  set->cjThis = U32(data, 0);
  set->flAccel = U32(data, 4);
  set->cGlyphsSupported = U32(data, 8);
  set->cRuns = runs;
  auto* area = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + head);
  uint64_t next = 0;
  for (uint32_t i = 0; i < runs; ++i) {
    WCRUN& run = set->awcrun[i];
    run.wcLow = U16(data, 16 + 8 * i);
    run.cGlyphs = U16(data, 16 + 8 * i + 2);
    // The handles of a run start where the previous run's end: in a set of 3 and 5 glyphs the
    // second run points at handle 3.
    run.phg = area + next;
    for (uint32_t g = 0; g < run.cGlyphs; ++g) run.phg[g] = U32(data, static_cast<uint32_t>(handlesAt + 4 * (next + g)));
    next += run.cGlyphs;
  }
  return set;
}

FD_GLYPHSET* GetDeviceFontGlyphSet(RendererContext* context, ULONG face) {
  const IFIMETRICS* ifi = GetDeviceFontMetrics(context, face);
  if (ifi == nullptr) return nullptr;
  if (ifi->jWinCharSet != SHIFTJIS_CHARSET) return GetDefaultGlyphSet();
  // The Japanese set is made once from the string library's resource 6 of type 260.
  if (g_japaneseGlyphSet == nullptr) {
    HMODULE module = Kzpf::GetStringResourceModule();
    HRSRC found = module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(260)) : nullptr;
    // The global stays null on a failure, so a later call tries the resource again.
    if (found == nullptr) return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    const auto* bytes = static_cast<const uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    g_japaneseGlyphSet = GlyphSetFromResource(bytes, SizeofResource(module, found));
  }
  return g_japaneseGlyphSet;
}

namespace {

// (v + 8) AND NOT 15: a 28.4 value rounded to a whole pixel.
LONG RoundFix(int64_t v) { return static_cast<LONG>((v + 8) & ~int64_t{15}); }

bool Transform(XFORMOBJ* xo, LONG x, LONG y, POINTFIX* out) {
  POINTL in{x, y};
  // The result is in 28.4 fixed point, that is sixteenths of a device pixel.
  return XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &in, out) != FALSE;
}

// The length of a transformed vector, negated for a negative source value.
LONG SignedLength(XFORMOBJ* xo, LONG y) {
  POINTFIX p{};
  if (!Transform(xo, 0, y, &p)) return 0;
  const LONG length = IntVectorLength(p.x, p.y);
  // Rounding happens after the sign is applied, so halves go upwards: a length of 40, or 2.5
  // pixels, becomes 48, but -40 becomes -32.
  return RoundFix(y < 0 ? -length : length);
}

POINTE UnitVector(const POINTFIX& p) {
  const float length = TextVectorLength(static_cast<float>(p.x), static_cast<float>(p.y));
  // A degenerate transform can collapse the vector, and the test avoids dividing by zero.
  if (length == 0) return POINTE{0, 0};
  return POINTE{static_cast<float>(p.x) / length, static_cast<float>(p.y) / length};
}

// a * b / c rounded to the nearest, halves away from zero.
LONG Scale(int64_t a, int64_t b, int64_t c) {
  // The same answer to a zero divisor as the Windows function MulDiv gives.
  if (c == 0) return -1;
  const int64_t product = a * b;
  const int64_t half = (c < 0 ? -c : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  // Integer division cuts towards zero, so the half is added to the magnitude and the sign
  // restored afterwards: 5 / 2 gives 3 and -5 / 2 gives -3.
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<LONG>(negative ? -magnitude : magnitude);
}

POINTL Pixel(XFORMOBJ* xo, LONG x, LONG y) {
  POINTFIX p{};
  if (!Transform(xo, x, y, &p)) return POINTL{0, 0};
  return POINTL{(p.x + 8) >> 4, (p.y + 8) >> 4};
}

}  // namespace

// Answers two modes: the metrics of one glyph and the extents of the whole font. A null font
// returns 0, while a bad context, face or mode returns -1.
LONG QueryFontData(RendererContext* context, DHPDEV, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                   PVOID buffer, ULONG size) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IsValidContext(context) || font->iFace < 1 || font->iFace > context->offeredDeviceFonts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const uint8_t* d = DeviceFontDescriptorOf(context, font->iFace);
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
  if (d == nullptr || xo == nullptr) return -1;
  const IFIMETRICS* ifi = GetDeviceFontMetrics(context, font->iFace);
  if (mode == QFD_GLYPHANDBITMAP) {
    if (data == nullptr) return 0;
    uint16_t w = 0xFFFF;
    if (DeviceFontWidths* reader = DescriptorWidthReader(d)) w = GetDeviceFontWidth(reader, static_cast<uint16_t>(glyph));
    // A glyph without a width of its own takes the font's average.
    const int64_t width = w == 0xFFFF ? ifi->fwdAveCharWidth : w;
    *data = GLYPHDATA{};
    // The ink limits come from the font box and are the same for all glyphs of the font.
    data->fxInkTop = SignedLength(xo, ifi->rclFontBox.top);
    data->fxInkBottom = SignedLength(xo, ifi->rclFontBox.bottom);
    POINTFIX unit{};
    // Transforming 4096 units and shifting by 12 afterwards keeps precision that a single glyph's
    // width would lose. If 4096 units come to 3277, a width of 556 gives 444, which rounds to 448,
    // or 28 pixels.
    if (!Transform(xo, 4096, 0, &unit)) return -1;
    const int64_t length = IntVectorLength(unit.x, unit.y);
    data->fxD = data->fxAB = RoundFix((length * width) >> 12);
    data->fxA = 0;
    // The 28.4 value goes into the upper half of the 64-bit field, and the fraction below stays 0.
    data->ptqD.x = static_cast<LONGLONG>(RoundFix((unit.x * width) >> 12)) << 32;
    data->ptqD.y = static_cast<LONGLONG>(RoundFix((unit.y * width) >> 12)) << 32;
    data->hg = glyph;
    return 0;
  }
  if (mode != QFD_MAXEXTENTS) return -1;
  // A null buffer asks for the size needed.
  if (buffer == nullptr) return sizeof(FD_DEVICEMETRICS);
  FD_DEVICEMETRICS m{};
  const LONG em = ifi->fwdUnitsPerEm;
  POINTFIX base{}, side{};
  // The side vector uses -em because device y grows downwards while the font's up direction is
  // wanted.
  if (em == 0 || !Transform(xo, em, 0, &base) || !Transform(xo, 0, -em, &side)) return -1;
  m.pteBase = UnitVector(base);
  m.pteSide = UnitVector(side);
  const LONG height = IntVectorLength(side.x, side.y) >> 4;
  // The value is used as dots per inch. The lower limit of 1 keeps it usable as a divisor: 100
  // pixels at 600 are 12 points.
  const LONG resolution = std::max<LONG>(1, GetParamUShort(context, 0x0015));
  const LONG points = Scale(height, 72, resolution);
  const uint8_t pitch = ifi->jWinPitchAndFamily;
  const bool dbcsFixed = (ifi->flInfo & kDbcsFixedPitch) != 0;
  LONG external = 0;
  // The bit 0x10 is also set in family 0x30, so that family is handled here and does not reach the
  // next test. Without either bit, 12 points give 12 * 196 / 1000, rounded to 2.
  if (pitch & 0x10) external = 2;
  else if (pitch & 0x20) external = points <= 12 ? 2 : points < 14 ? 3 : 4;
  else external = Scale(points, 196, em);
  // The bottom is negative, so this is the cell height less the em: 905 - 1000 + 212 = 117 units,
  // or 12 pixels at a height of 100.
  const LONG internal = std::max<LONG>(0, Scale(ifi->rclFontBox.top - em - ifi->rclFontBox.bottom, height, em));
  const bool noLeading = (pitch & 1) || dbcsFixed;
  // The external leading is converted from points to pixels and reduced by the internal part: 2
  // points at 600 are 17 pixels, less 12 leaves 5, stored as 80 sixteenths. Negative results and
  // fixed fonts get 0.
  m.lNonLinearExtLeading = (Scale(external, resolution, 72) - internal) * 16;
  if (m.lNonLinearExtLeading < 0 || noLeading) m.lNonLinearExtLeading = 0;
  m.lNonLinearIntLeading = noLeading ? 0 : internal * 16;
  POINTFIX widest{};
  if (!Transform(xo, ifi->fwdMaxCharInc, 0, &widest)) return -1;
  m.cxMax = static_cast<ULONG>(IntVectorLength(widest.x, widest.y) >> 4);
  // Zero tells GDI that advance widths vary. Fixed double-byte fonts end up here too, because
  // their constant-width bit was removed in the descriptor.
  m.lD = (ifi->flInfo & kConstantWidth) ? static_cast<LONG>(m.cxMax) : 0;
  m.fxMaxAscender = SignedLength(xo, ifi->rclFontBox.top);
  LONG down = std::abs(ifi->rclFontBox.bottom);
  // For a fixed single-byte font this reduces to em - top, so ascender and descender add up to one
  // em, in line with its zero leading: 212 + 1000 - 905 - 212 = 95.
  if ((pitch & 1) && !dbcsFixed) down = std::max<LONG>(0, down + em - ifi->rclFontBox.top + ifi->rclFontBox.bottom);
  m.fxMaxDescender = SignedLength(xo, down);
  // Font positions count upwards and device rows downwards, so the sign is reversed: -25 becomes
  // 25 units below the baseline.
  m.ptlUnderline1 = Pixel(xo, 0, -ifi->fwdUnderscorePosition);
  m.ptlStrikeOut = Pixel(xo, 0, -ifi->fwdStrikeoutPosition);
  m.ptlULThickness = m.ptlSOThickness = Pixel(xo, 0, ifi->fwdUnderscoreSize);
  // A buffer smaller than the answer gets what fits, never more.
  std::memcpy(buffer, &m, std::min<size_t>(size, sizeof(m)));
  return sizeof(FD_DEVICEMETRICS);
}

}  // namespace kzr
