#include "ValueConversions.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "DxdAccess.h"
#include "KzText.h"
#include "ModelNumber.h"

namespace Kzpf {

namespace {

constexpr const char* kPaperSize = "PaperSize";
constexpr const char* kDdmMapKey = "*DdmMap:";

// The leading decimal number of a text as the C library's atoi reads it
// (blanks and a sign may lead, reading stops at the first other character,
// no digits give 0), but saturating instead of overflowing.
long long LeadingDecimal(const char* text) {
  if (text == nullptr) return 0;
  return std::strtoll(text, nullptr, 10);
}


// The option list of PaperSize for a selection; false when it cannot be read.
bool PaperList(IDeviceModelMgr* manager, int selection, std::vector<std::string>* options) {
  options->clear();
  return SUCCEEDED(manager->GetOptionList(std::string(kPaperSize), *options, selection));
}

// The first value of the option's "*DdmMap:"; false when there is none.
bool ReadDdmMap(IDeviceModelMgr* manager, const std::string& option, std::string* value) {
  std::vector<std::string> values;
  if (FAILED(manager->GetOptionAttribute(std::string(kPaperSize), option, std::string(kDdmMapKey), values)) ||
      values.empty()) {
    return false;
  }
  *value = values.front();
  return true;
}

// The code of the "*DdmMap:" number; `missing` when the option has none.
std::string DdmMapCode(IDeviceModelMgr* manager, const std::string& option, const char* missing) {
  std::string map;
  if (!ReadDdmMap(manager, option, &map)) return missing;
  return std::to_string(StringToNumber(map.c_str()));
}

// Index of the first exact match, or -1.
long IndexOf(const std::vector<std::string>& list, const std::string& option) {
  auto it = std::find(list.begin(), list.end(), option);
  return it == list.end() ? -1 : static_cast<long>(it - list.begin());
}

// The CRC-16 table of the polynomial 0x1021, most significant bit first.
constexpr std::array<WORD, 256> MakeCrcTable() {
  std::array<WORD, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    table[i] = static_cast<WORD>(crc & 0xFFFF);
  }
  return table;
}
constexpr std::array<WORD, 256> kCrcTable = MakeCrcTable();

BYTE ReverseBits(BYTE b) {
  BYTE r = 0;
  for (int i = 0; i < 8; ++i) {
    r = static_cast<BYTE>((r << 1) | (b & 1));
    b = static_cast<BYTE>(b >> 1);
  }
  return r;
}

// The text's length in bytes in the code page; 0 when the conversion
// refuses it.
DWORD ByteLength(const std::u16string& text, UINT codePage) {
  if (text.empty()) return 0;
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  return n > 0 ? static_cast<DWORD>(n) : 0;
}

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

int LeadingInt(const std::string& text) {
  const long long value = LeadingDecimal(text.c_str());
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

size_t GetDdmTypeSize(const char* typeText) {
  if (typeText == nullptr) return 0;
  // The field types of the description are short words; a longer text is
  // not a type (and must not be cut into one).
  const size_t length = ::strnlen(typeText, kMaxDdmTypeText + 1);
  if (length > kMaxDdmTypeText) return 0;
  const std::string text(typeText, length);

  long long count = 1;
  const size_t open = text.find('(');
  if (open != std::string::npos) {
    const size_t close = text.find(')', open + 1);
    if (close != std::string::npos) {
      count = LeadingDecimal(text.substr(open + 1, close - open - 1).c_str());
      // A negative or absurd count would size a field of gigabytes.
      if (count < 0 || count > INT_MAX) return 0;
    }
  }
  const size_t n = static_cast<size_t>(count);

  auto startsWith = [&](const char* word) { return text.compare(0, std::strlen(word), word) == 0; };
  if (startsWith("BOOL") || startsWith("BYTE")) return n;
  if (startsWith("WORD")) return 2 * n;
  if (startsWith("DWORD")) return 4 * n;
  if (startsWith("CHAR")) return n;
  if (startsWith("SHORT")) return 2 * n;
  if (startsWith("LONG") || startsWith("FLOAT")) return 4 * n;
  if (startsWith("DOUBLE")) return 8 * n;
  if (startsWith("STR")) return 2 * n;  // two bytes a character
  return 0;
}

std::string PaperSizeOptionToDdmValue(IDeviceModelMgr* manager, const std::string& option) {
  if (option == kPaperSizeNotDefined || manager == nullptr) return kDdmCodeNoPaper;

  std::vector<std::string> list;
  if (!PaperList(manager, kPaperListFixed, &list)) return kDdmCodeNoPaper;
  // A size of the description without a code of its own has none: "0".
  if (IndexOf(list, option) >= 0) return DdmMapCode(manager, option, kDdmCodeNoPaper);

  if (!PaperList(manager, kPaperListCommon, &list)) return kDdmCodeNoPaper;
  if (long i = IndexOf(list, option); i >= 0) return std::to_string(kDdmCommonFormBase + i);

  if (!PaperList(manager, kPaperListLocal, &list)) return kDdmCodeNoPaper;
  if (long i = IndexOf(list, option); i >= 0) return std::to_string(kDdmLocalFormBase + i);

  return DdmMapCode(manager, option, kDdmCodeUnreadable);
}

std::string DdmValueToPaperSizeOption(IDeviceModelMgr* manager, const std::string& code) {
  DWORD number = 0;
  if (manager == nullptr || !ParseDecimalDword(code.c_str(), &number) || number == 0) return kPaperSizeNotDefined;

  std::vector<std::string> list;
  if (number >= kDdmLocalFormBase) {
    const bool common = number >= kDdmCommonFormBase;
    if (!PaperList(manager, common ? kPaperListCommon : kPaperListLocal, &list)) return kPaperSizeNotDefined;
    const DWORD index = number - (common ? kDdmCommonFormBase : kDdmLocalFormBase);
    if (index < list.size()) return list[index];
    // A custom-form code past its list may still be a description's code.
  }

  if (!PaperList(manager, kPaperListFixed, &list)) return kPaperSizeNotDefined;
  for (const std::string& option : list) {
    std::string map;
    DWORD value = 0;
    if (ReadDdmMap(manager, option, &map) && ParseHexOrDecimalDword(map.c_str(), &value) && value == number) {
      return option;
    }
  }
  return kPaperSizeNotDefined;
}

WORD GetDxdModelId(CDeviceDescription_PlugIn* description) {
  return static_cast<WORD>(DescriptionModelNumber(description) & 0xFFF0);
}

bool UsesInvertedDdmFlags(WORD modelId) {
  switch (modelId) {
    case 0x7B0:
    case 0x7C0:
    case 0x7D0:
    case 0x800:
    case 0x810:
    case 0x820:
    case 0x830:
    case 0x840:
    case 0x850:
    case 0x860:
      return true;
    default:
      return false;
  }
}

WORD ComputeCrc16(const BYTE* bytes, DWORD count) {
  if (bytes == nullptr) return 0;
  WORD crc = 0;
  for (DWORD i = 0; i < count; ++i) {
    crc = static_cast<WORD>(kCrcTable[crc >> 8] ^ ReverseBits(bytes[i]) ^ static_cast<WORD>(crc << 8));
  }
  return crc;
}

UINT GetDxdCodePage(IDeviceModelMgr* manager) {
  UINT codePage = GetACP();
  if (manager == nullptr) return codePage;
  std::string featureSet;
  if (FAILED(manager->GetValue(std::string("pfsst_FeatureSet"), featureSet))) return codePage;
  std::vector<std::string> values;
  if (SUCCEEDED(manager->GetOptionAttribute(std::string("pfsst_FeatureSet"), featureSet, std::string("*CodePage:"),
                                            values)) &&
      !values.empty()) {
    codePage = static_cast<UINT>(LeadingInt(values.front()));
  }
  return codePage;
}

bool TruncateToByteLength(std::u16string* text, UINT codePage, DWORD maxBytes) {
  if (text == nullptr) return false;
  bool removed = false;
  DWORD length = ByteLength(*text, codePage);
  while (length > maxBytes && !text->empty()) {
    const bool pair = text->size() >= 2 && IsLowSurrogate(text->back()) && IsHighSurrogate((*text)[text->size() - 2]);
    text->resize(text->size() - (pair ? 2 : 1));
    removed = true;
    length = ByteLength(*text, codePage);
  }
  return removed;
}

std::u16string SelectTaggedText(const std::string& tag, const std::u16string& text) {
  constexpr char16_t kCr = u'\r';
  size_t pos = text.find(kCr);
  const std::u16string head = text.substr(0, pos);
  std::u16string fallback;
  while (pos != std::u16string::npos) {
    const size_t tagStart = pos + 1;
    const size_t tagEnd = text.find(kCr, tagStart);
    if (tagEnd == std::u16string::npos) break;  // a tag without its variant ends the walk
    const std::u16string variantTag = text.substr(tagStart, tagEnd - tagStart);
    const size_t variantStart = tagEnd + 1;
    const size_t next = text.find(kCr, variantStart);
    std::u16string variant =
        next == std::u16string::npos ? text.substr(variantStart) : text.substr(variantStart, next - variantStart);
    if (WideToUtf8(variantTag) == tag) return variant;
    if (variantTag.empty()) {
      // A default variant that another variant follows loses its last
      // character (its text ran up to that variant's line end).
      if (next != std::u16string::npos && !variant.empty()) variant.pop_back();
      fallback = std::move(variant);
    }
    pos = next;
  }
  return fallback.empty() ? head : fallback;
}

}  // namespace Kzpf
