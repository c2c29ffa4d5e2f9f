#include "DeviceFonts.h"

#include <algorithm>
#include <cstring>

#include "Support.h"

namespace kzr {
namespace {

constexpr uint32_t kHeader = 6;     // the record header before the body
constexpr uint32_t kBodyFields = 0x4F;
constexpr uint32_t kMetricsSize = 52;

// The descriptor block: header (7 values), identifier, metrics, the width
// flag, the 256 widths, the IFIMETRICS area, the kerning pairs, the record.
constexpr uint32_t kIdentifierAt = 28, kMetricsAt = 32, kWidthFlagAt = 84, kWidthsAt = 184, kIfiAt = 696;
// The platform's IFIMETRICS is 224 bytes, its names and simulations follow.
constexpr uint32_t kIfiArea = 432;
constexpr uint32_t kKerningAt = kIfiAt + kIfiArea;
static_assert(kWidthsAt + 512 == kIfiAt);

// The simulations behind the names, with 32-bit offsets.
struct FontSim {
  uint32_t dpBold, dpItalic, dpBoldItalic;
};
#pragma pack(push, 1)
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
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 80);

uint16_t U16(const uint8_t* p, uint32_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
int16_t S16(const uint8_t* p, uint32_t at) { return static_cast<int16_t>(U16(p, at)); }
uint32_t U32(const uint8_t* p, uint32_t at) {
  return static_cast<uint32_t>(U16(p, at)) | (static_cast<uint32_t>(U16(p, at + 2)) << 16);
}

uint16_t Read16(DeviceFontWidths* r, uint32_t offset) {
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
  if (offset >= size) return false;
  const void* end = std::memchr(body + offset, 0, size - offset);
  if (end == nullptr) return false;
  text->assign(reinterpret_cast<const char*>(body + offset), static_cast<const uint8_t*>(end) - (body + offset));
  return true;
}

std::u16string Cut32(std::u16string text) {
  if (text.size() > 32) text.resize(32);
  return text;
}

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
  return GetACP();
}

WCHAR From1252(uint8_t byte) {
  WCHAR w = 0;
  const char c = static_cast<char>(byte);
  return MultiByteToWideChar(1252, 0, &c, 1, &w, 1) == 1 ? w : byte;
}

}  // namespace

int OpenDeviceFontWidths(const uint8_t* body, DeviceFontWidths* r, uint32_t size) {
  if (body == nullptr || r == nullptr) return -1;
  *r = DeviceFontWidths{};
  r->body = body;
  r->size = size;
  r->valid = 1;
  r->first = size > 0x1D ? body[0x1D] : 0;
  r->last = size > 0x1E ? body[0x1E] : 0;
  const uint32_t simple = Read32(r, 0x39);
  r->simpleArray = simple < size ? static_cast<uint16_t>(simple) : 0;
  if (simple >= size) r->valid = simple == 0 ? r->valid : 0;
  const uint16_t e = Read16(r, 0x4D);
  if (e != 0 && e < size) {
    r->extended = e;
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

uint16_t GetDeviceFontWidth(DeviceFontWidths* r, uint16_t code) {
  if (r == nullptr) return 0xFFFF;
  if (code >= r->first && code <= r->last) {
    if (r->simpleArray == 0) return 0xFFFF;
    return Read16(r, r->simpleArray + 2u * (code - r->first));
  }
  if (r->extended == 0) return 0xFFFF;
  // Pairs sorted by code; every entry, the last included, is compared.
  int32_t low = 0, high = static_cast<int32_t>(r->pairCount) - 1;
  while (low <= high) {
    const int32_t mid = (low + high) / 2;
    const uint16_t at = static_cast<uint16_t>(r->pairs + 4 * mid);
    const uint16_t entry = Read16(r, at);
    if (!r->valid) break;
    if (entry == code) return Read16(r, at + 2u);
    if (entry < code) low = mid + 1;
    else high = mid - 1;
  }
  for (uint32_t i = 0; i < r->rangeCount && r->valid; ++i) {
    const uint32_t at = r->ranges + 6 * i;
    if (Read16(r, at) <= code && code <= Read16(r, at + 2)) return Read16(r, at + 4);
  }
  for (uint32_t i = 0; i < r->segmentCount && r->valid; ++i) {
    const uint32_t at = r->segments + 8 * i;
    const uint16_t first = Read16(r, at);
    if (first <= code && code <= Read16(r, at + 2)) return Read16(r, Read32(r, at + 4) + 2u * (code - first));
  }
  return 0xFFFF;
}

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
      return w < 0 ? 0 : static_cast<uint16_t>(w);
    };
    std::fill(widths, widths + 256, entry(body[0x1F]));
    for (uint32_t c = first; c <= last && c < 256; ++c) widths[c] = entry(c - first);
    return;
  }
  uint16_t maximum = U16(body, 0x1B);
  if (DoubleByteCharset(body[0x13])) maximum = static_cast<uint16_t>(maximum >> 1);
  std::fill(widths, widths + 256, maximum);
}

const ResidentFontName* FindDeviceFontRow(const char* faceText) {
  if (faceText == nullptr) return nullptr;
  const std::u16string face = AnsiToWide(faceText);
  for (const ResidentFontName& row : kNames)
    if (face == row.key) return &row;
  return nullptr;
}

std::vector<uint8_t> BuildDeviceFontDescriptor(const uint8_t* record, uint32_t size) {
  // Everything the block is made of is checked before a byte of it is written.
  if (record == nullptr || size < kHeader + kBodyFields) return {};
  const uint8_t* body = record + kHeader;
  const uint32_t bodySize = size - kHeader;
  std::string faceText, familyText;
  const uint32_t textAt = U32(body, 0x27);
  if (!TextAt(body, bodySize, textAt, &faceText) ||
      !TextAt(body, bodySize, textAt + static_cast<uint32_t>(faceText.size()) + 1, &familyText))
    return {};
  const uint32_t metricsAt = U32(body, 0x35);
  if (metricsAt > bodySize || bodySize - metricsAt < kMetricsSize) return {};
  const uint8_t* m = body + metricsAt;
  const uint32_t kerningAt = U32(body, 0x41);
  uint32_t pairs = 0;
  if (kerningAt != 0) {
    if (kerningAt > bodySize || bodySize - kerningAt < 2) return {};
    pairs = U16(body, kerningAt);
    if ((bodySize - kerningAt - 2) / 4 < pairs) return {};
  }
  std::string idText;
  const uint32_t idAt = U32(body, 0x49);
  if (idAt != 0 && !TextAt(body, bodySize, idAt, &idText)) return {};

  const ResidentFontName* row = FindDeviceFontRow(faceText.c_str());
  const std::u16string face = Cut32(row != nullptr ? (row->face ? row->face : row->key) : AnsiToWide(faceText));
  const std::u16string family = Cut32(row != nullptr ? (row->family ? row->family : face) : AnsiToWide(familyText));
  const uint32_t faceAt = sizeof(IFIMETRICS);
  const uint32_t familyAt = faceAt + 2 * static_cast<uint32_t>(face.size() + 1);
  const uint32_t simAt = familyAt + 2 * static_cast<uint32_t>(family.size() + 1);
  const uint32_t ifiSize = simAt + sizeof(FontSim) + 3 * sizeof(FontDiff);
  if (ifiSize > kIfiArea) return {};
  const uint32_t kerningBytes = pairs != 0 ? 6 * pairs + 6 : 0;
  const uint32_t total = kKerningAt + kerningBytes + size;

  std::vector<uint8_t> block(total, 0);
  auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(&block[at], &v, 4); };
  put32(0, 0x10000);
  put32(4, total);
  put32(8, kIfiAt);
  put32(12, pairs);
  put32(16, pairs != 0 ? kKerningAt : 0);
  put32(20, size);
  put32(24, kKerningAt + kerningBytes);
  uint32_t identifier = 0;
  if (!idText.empty()) ParseNumberA(("0x" + idText).c_str(), &identifier);
  put32(kIdentifierAt, identifier);
  std::memcpy(&block[kMetricsAt], m, kMetricsSize);
  put32(kWidthFlagAt, 1);
  auto* widths = reinterpret_cast<uint16_t*>(&block[kWidthsAt]);
  FillDeviceFontWidths(widths, body, bodySize);

  IFIMETRICS ifi{};
  const uint8_t charset = body[0x13], pitch = body[0x18], first = body[0x1D], last = body[0x1E];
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
  ifi.usWinWeight = weight == 0 || weight > 1000 ? 400 : weight;
  ifi.flInfo = 0x82010;
  if (fixed) {
    ifi.flInfo |= 0x401000;
    if (DoubleByteCharset(charset)) ifi.flInfo = (ifi.flInfo & ~0x1000u) | 0x10400000;
  }
  ifi.fsSelection = static_cast<USHORT>((body[0x0F] ? 0x02 : 0) | (body[0x10] ? 0x10 : 0));
  ifi.fsType = 2;
  ifi.fwdUnitsPerEm = 1000;
  ifi.fwdLowestPPEm = S16(m, 8);
  ifi.fwdWinAscender = ifi.fwdMacAscender = ifi.fwdTypoAscender = a;
  ifi.fwdWinDescender = static_cast<FWORD>(d - a + 1000);
  ifi.fwdMacDescender = ifi.fwdTypoDescender = static_cast<FWORD>(-(d - a + 1000));
  ifi.fwdMacLineGap = ifi.fwdTypoLineGap = static_cast<FWORD>(std::max(0, g - d));
  int average = S16(body, 0x19);
  if (average == 0) {
    const int n = last >= first ? last - first + 1 : 0;
    int sum = 0;
    for (int c = first; c <= last; ++c) sum += widths[c];
    average = n != 0 ? (sum + n / 2) / n : 0;
  }
  ifi.fwdAveCharWidth = static_cast<FWORD>(average);
  ifi.fwdMaxCharInc = static_cast<FWORD>(std::max<int>(S16(body, 0x1B), average));
  ifi.fwdCapHeight = S16(m, 14);
  ifi.fwdXHeight = S16(m, 16);
  ifi.fwdSubscriptYSize = S16(m, 30);
  ifi.fwdSubscriptYOffset = S16(m, 26);
  ifi.fwdSuperscriptYSize = S16(m, 28);
  ifi.fwdSuperscriptYOffset = S16(m, 24);
  ifi.fwdUnderscoreSize = S16(m, 34);
  ifi.fwdUnderscorePosition = static_cast<FWORD>(-(S16(m, 34) / 2));
  ifi.fwdStrikeoutSize = S16(m, 46);
  const int strike = S16(m, 18);
  ifi.fwdStrikeoutPosition = static_cast<FWORD>(strike > 880 ? strike / 4 : strike / 2);
  ifi.chFirstChar = first;
  ifi.chLastChar = last;
  if (charset == 0x80) {
    ifi.chDefaultChar = 0xA5, ifi.chBreakChar = 0x20;
    ifi.wcDefaultChar = 0xFF65, ifi.wcBreakChar = 0x0020, ifi.wcFirstChar = 0, ifi.wcLastChar = 0xFFE5;
  } else {
    ifi.chDefaultChar = static_cast<BYTE>(first + body[0x1F]);
    ifi.chBreakChar = static_cast<BYTE>(first + body[0x20]);
    ifi.wcDefaultChar = From1252(ifi.chDefaultChar);
    ifi.wcBreakChar = From1252(ifi.chBreakChar);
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
  ifi.rclFontBox = {0, ifi.fwdTypoAscender, ifi.fwdMaxCharInc, ifi.fwdTypoDescender};
  std::memcpy(ifi.achVendId, "Unkn", 4);
  ifi.cKerningPairs = pairs;
  const uint8_t familyNibble = ifi.jWinPitchAndFamily & 0xF0;
  switch (familyNibble) {
    case 0x00: case 0x10: case 0x30: break;
    case 0x20: ifi.panose.bSerifStyle = 11; break;
    case 0x40: ifi.panose.bFamilyType = 3; break;
    case 0x50: ifi.panose.bFamilyType = 4; break;
    default: ifi.panose.bFamilyType = 1, ifi.panose.bSerifStyle = 1; break;
  }
  ifi.panose.bWeight = static_cast<BYTE>(ifi.usWinWeight / 100 + 1);
  ifi.panose.bProportion = familyNibble == 0x30 ? 3 : fixed ? 9 : 0;
  uint8_t* out = &block[kIfiAt];
  std::memcpy(out, &ifi, sizeof(ifi));
  std::memcpy(out + faceAt, face.c_str(), 2 * (face.size() + 1));
  std::memcpy(out + familyAt, family.c_str(), 2 * (family.size() + 1));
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
    FD_KERNINGPAIR pair{wide[0], wide[1], S16(e, 2)};
    std::memcpy(&block[kKerningAt + 6 * i], &pair, 6);
  }
  std::memcpy(&block[kKerningAt + kerningBytes], record, size);
  return block;
}

const IFIMETRICS* DescriptorMetrics(const std::vector<uint8_t>& d) {
  return d.size() >= kKerningAt ? reinterpret_cast<const IFIMETRICS*>(&d[kIfiAt]) : nullptr;
}

const FD_KERNINGPAIR* DescriptorKerning(const std::vector<uint8_t>& d, uint32_t* count) {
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
  if (c == nullptr || font == nullptr || !(type & TRUETYPE_FONTTYPE)) return 1;
  const size_t n = std::char_traits<char16_t>::length(font->lfFaceName);
  // A buffer never takes more than it holds.
  if (c->buffer != nullptr && c->length + n + 1 <= c->capacity) {
    std::memcpy(c->buffer + c->length, font->lfFaceName, n * sizeof(WCHAR));
    c->buffer[c->length + n] = 0;
  }
  c->length += n + 1;
  return 1;
}

void SelectDeviceFonts(const std::vector<ResidentFontRecord>& records, const std::vector<std::u16string>* trueType,
                       std::vector<uint16_t>* offered, std::vector<uint16_t>* all) {
  offered->clear();
  all->clear();
  std::string previous;
  bool first = true;
  for (const ResidentFontRecord& r : records) {
    all->push_back(r.number);
    if (!first && r.family == previous) continue;
    first = false;
    previous = r.family.substr(0, 80);
    const bool installed = trueType != nullptr && std::find(trueType->begin(), trueType->end(), r.name) != trueType->end();
    if (!installed) offered->push_back(r.number);
  }
}

}  // namespace kzr
