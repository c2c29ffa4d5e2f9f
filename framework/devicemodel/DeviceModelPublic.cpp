/*
 * Presents fixed fields of a DEVMODEW as keyword and text pairs that can be listed, read, written
 * and kept as named favourites. A keyword is looked up in one static table, whose row gives the
 * field's offset, kind and width; after a bounds check the field is converted to or from text.
 * Calls that bring no DEVMODE work on the borrowed one in devmode_, so that must be set first.
 * Texts made on the way out are kept in the model, while keywords, defaults and option names are
 * static. Favourites run the same getter and setter over the keyword list, with the user registry
 * at the other end.
 */
#include "DeviceModelPublic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cuchar>

#include "DxdSingleton.h"
#include "KzText.h"
#include "UserRegistry.h"

namespace {

using Row = CDeviceModel_public::FieldRow;
using Kind = CDeviceModel_public::FieldKind;

// Names and values are parallel arrays paired by index, so both must keep the same order and
// length. The index is not the stored value: "DuplexLongEdge" has index 1 but stands for
// DMDUP_VERTICAL, which is 2.
constexpr const char* kColorNames[] = {"Mono", "Color"};
constexpr DWORD kColorValues[] = {DMCOLOR_MONOCHROME, DMCOLOR_COLOR};
constexpr const char* kTTOptionNames[] = {"Bitmap", "SubDev", "Download", "DownloadOutline"};
constexpr DWORD kTTOptionValues[] = {DMTT_BITMAP, DMTT_SUBDEV, DMTT_DOWNLOAD, DMTT_DOWNLOAD_OUTLINE};
constexpr const char* kICMMethodNames[] = {"None", "System", "Driver", "Device"};
constexpr DWORD kICMMethodValues[] = {1, 2, 3, 4};
constexpr const char* kICMIntentNames[] = {"Saturate", "Contrast", "ColorIMetric", "AbsColorIMetric"};
constexpr DWORD kICMIntentValues[] = {1, 2, 3, 4};
constexpr const char* kOrientationNames[] = {"Portrait", "Landscape"};
constexpr DWORD kOrientationValues[] = {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE};
constexpr const char* kDuplexNames[] = {"None", "DuplexLongEdge", "DuplexShortEdge"};
constexpr DWORD kDuplexValues[] = {DMDUP_SIMPLEX, DMDUP_VERTICAL, DMDUP_HORIZONTAL};
constexpr const char* kCollateNames[] = {"On", "Off"};
constexpr DWORD kCollateValues[] = {DMCOLLATE_TRUE, DMCOLLATE_FALSE};

// Fills the last three columns of a row. The count comes from the values array alone, so a names
// array that is shorter would be read past its end by the option loops.
#define QV_ENUM(names, values) names, values, static_cast<DWORD>(sizeof(values) / sizeof(values[0]))

// Width counts bytes for numbers and enumerated fields but characters for wide text: dmFormName
// has width 32 and takes 64 bytes. Numeric and enumerated widths must be 2 or 4, because the read
// and write helpers know no others. The default text only answers the "DefaultOption" attribute;
// it is never written into a DEVMODE.
constexpr Row kRows[CDeviceModel_public::kFieldCount] = {
    {"DMFields", offsetof(DEVMODEW, dmFields), Kind::kNumber32, 4, "0", nullptr, nullptr, 0},
    {"dmPaperSize", offsetof(DEVMODEW, dmPaperSize), Kind::kNumber16, 2, "A4", nullptr, nullptr, 0},
    {"PaperLength", offsetof(DEVMODEW, dmPaperLength), Kind::kNumber16, 2, "210", nullptr, nullptr, 0},
    {"PaperWidth", offsetof(DEVMODEW, dmPaperWidth), Kind::kNumber16, 2, "297", nullptr, nullptr, 0},
    {"dmFormName", offsetof(DEVMODEW, dmFormName), Kind::kWideText, CCHFORMNAME, "A4", nullptr, nullptr, 0},
    {"InputBin", offsetof(DEVMODEW, dmDefaultSource), Kind::kNumber16, 2, "Auto", nullptr, nullptr, 0},
    {"AppZoomValue", offsetof(DEVMODEW, dmScale), Kind::kNumber16, 2, "100", nullptr, nullptr, 0},
    {"Copies", offsetof(DEVMODEW, dmCopies), Kind::kNumber16, 2, "1", nullptr, nullptr, 0},
    {"ColorMode", offsetof(DEVMODEW, dmColor), Kind::kEnumerated, 2, "Color", QV_ENUM(kColorNames, kColorValues)},
    {"TTOption", offsetof(DEVMODEW, dmTTOption), Kind::kEnumerated, 2, "SubDev",
     QV_ENUM(kTTOptionNames, kTTOptionValues)},
    {"ICMMethod", offsetof(DEVMODEW, dmICMMethod), Kind::kEnumerated, 4, "None",
     QV_ENUM(kICMMethodNames, kICMMethodValues)},
    {"ICMIntent", offsetof(DEVMODEW, dmICMIntent), Kind::kEnumerated, 4, "Contrast",
     QV_ENUM(kICMIntentNames, kICMIntentValues)},
    {"Orientation", offsetof(DEVMODEW, dmOrientation), Kind::kEnumerated, 2, "Portrait",
     QV_ENUM(kOrientationNames, kOrientationValues)},
    {"Duplex", offsetof(DEVMODEW, dmDuplex), Kind::kEnumerated, 2, "None", QV_ENUM(kDuplexNames, kDuplexValues)},
    {"Collate", offsetof(DEVMODEW, dmCollate), Kind::kEnumerated, 2, "On", QV_ENUM(kCollateNames, kCollateValues)},
    // Only the low 16 bits of dmMediaType.
    {"PaperType", offsetof(DEVMODEW, dmMediaType), Kind::kNumber16, 2, "None", nullptr, nullptr, 0},
    {"PrintQuality", offsetof(DEVMODEW, dmPrintQuality), Kind::kNumber16, 2, "600", nullptr, nullptr, 0},
    {"YResolution", offsetof(DEVMODEW, dmYResolution), Kind::kNumber16, 2, "600", nullptr, nullptr, 0},
};

#undef QV_ENUM

// GetFeatureList needs one contiguous array of pointers, which the rows cannot give. A new row
// needs an entry here too, because a larger kFieldCount would otherwise leave a null pointer at
// the end.
constexpr const char* kKeywords[CDeviceModel_public::kFieldCount] = {
    kRows[0].keyword,  kRows[1].keyword,  kRows[2].keyword,  kRows[3].keyword,  kRows[4].keyword,  kRows[5].keyword,
    kRows[6].keyword,  kRows[7].keyword,  kRows[8].keyword,  kRows[9].keyword,  kRows[10].keyword, kRows[11].keyword,
    kRows[12].keyword, kRows[13].keyword, kRows[14].keyword, kRows[15].keyword, kRows[16].keyword, kRows[17].keyword,
};

// "OpenGroupType" answers an empty text with a size of 2: both bytes exist.
constexpr char kEmptyGroupType[2] = {0, 0};

// Bytes the field takes in the DEVMODE.
size_t FieldBytes(const Row& row) { return row.kind == Kind::kWideText ? row.width * sizeof(WCHAR) : row.width; }

// The field lies inside the DEVMODE: inside its dmSize and, when the caller
// gave a size, inside that too. dmSize itself is read only when the given
// size (if any) covers it.
bool FieldInside(const DEVMODEW* devmode, DWORD givenSize, const Row& row) {
  // In the Windows layout dmSize starts at offset 68, so kSizeFieldEnd is 70 and a given size of 1
  // to 69 is refused before dmSize is touched. A given size of 0 means the caller named none, and
  // dmSize alone sets the limit.
  constexpr size_t kSizeFieldEnd = offsetof(DEVMODEW, dmSize) + sizeof(WORD);
  if (givenSize != 0 && givenSize < kSizeFieldEnd) return false;
  size_t limit = devmode->dmSize;
  if (givenSize != 0 && givenSize < limit) limit = givenSize;
  // With dmSize 220 and a given size of 100 the limit is 100: dmTTOption, bytes 98 and 99, still
  // passes, while dmCollate, bytes 100 and 101, is refused.
  return row.offset + FieldBytes(row) <= limit;
}

// Copies the bytes out, so the field's address need not be aligned. A two-byte value is widened
// with zeros, which lets it compare directly with the DWORD option values.
DWORD ReadUnsigned(const BYTE* field, DWORD width) {
  if (width == 2) {
    WORD v;
    std::memcpy(&v, field, sizeof(v));
    return v;
  }
  DWORD v;
  std::memcpy(&v, field, sizeof(v));
  return v;
}

void WriteUnsigned(BYTE* field, DWORD width, DWORD value) {
  if (width == 2) {
    // Keeps the low 16 bits, so a negative number survives the trip: -4 arrives as 0xFFFFFFFC, is
    // stored as 0xFFFC and reads back as -4 through the signed 16-bit read.
    const WORD v = static_cast<WORD>(value);
    std::memcpy(field, &v, sizeof(v));
  } else {
    std::memcpy(field, &value, sizeof(value));
  }
}

}  // namespace

// At most `maxChars` units, up to the first NUL.
bool CDeviceModel_public::WideToLocale(const WCHAR* text, size_t maxChars, std::string* out) {
  if (text == nullptr) return false;
  std::string narrow;
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  // The bound matters for a fixed-size field that is full and has no terminator: reading stops
  // after maxChars units instead of running into the next field.
  for (size_t i = 0; i < maxChars; ++i) {
    char16_t c;
    std::memcpy(&c, reinterpret_cast<const BYTE*>(text) + i * sizeof(char16_t), sizeof(c));
    if (c == 0) break;
    // For the first half of a surrogate pair c16rtomb returns 0 and keeps it in the state, so
    // nothing is appended until the second half arrives. That is why one state must serve the
    // whole loop.
    const size_t n = std::c16rtomb(buffer, c, &state);
    if (n == static_cast<size_t>(-1)) return false;
    narrow.append(buffer, n);
  }
  *out = std::move(narrow);
  return true;
}

bool CDeviceModel_public::LocaleToWide(const char* text, std::u16string* out) {
  if (text == nullptr) return false;
  std::u16string wide;
  std::mbstate_t state{};
  const char* p = text;
  const char* end = text + std::strlen(text);
  while (p < end) {
    char16_t c;
    const size_t n = std::mbrtoc16(&c, p, static_cast<size_t>(end - p), &state);
    // An invalid sequence (-1) and one cut off by the end of the text (-2) both fail the whole
    // conversion. *out is assigned only after the loop, so the caller's string is untouched then.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) return false;
    if (n == static_cast<size_t>(-3)) {  // the second half of a surrogate pair
      wide.push_back(c);
      continue;
    }
    if (n == 0) break;
    wide.push_back(c);
    p += n;
  }
  *out = std::move(wide);
  return true;
}

const CDeviceModel_public::FieldRow* CDeviceModel_public::FieldTable() { return kRows; }

const CDeviceModel_public::FieldRow* CDeviceModel_public::FindRow(const char* keyword) {
  // Null gives no row, so callers may pass an unchecked keyword. The comparison is exact and
  // case-sensitive: "DMFields" is found, "dmFields" is not.
  if (keyword == nullptr) return nullptr;
  for (const Row& row : kRows) {
    if (std::strcmp(row.keyword, keyword) == 0) return &row;
  }
  return nullptr;
}

// The DEVMODE is borrowed and may be null; until one is set, calls that bring none of their own
// return E_INVALIDARG. It must outlive its use here, as later reads and writes go straight to it.
CDeviceModel_public::CDeviceModel_public(DEVMODEW* devmode) : devmode_(devmode) {}

CDeviceModel_public::~CDeviceModel_public() { devmode_ = nullptr; }

void CDeviceModel_public::SetPublicDevmode(DEVMODEW* devmode) { devmode_ = devmode; }

HRESULT CDeviceModel_public::GetFeatureList(const char* const** list, DWORD* count) {
  if (list == nullptr || count == nullptr) return E_INVALIDARG;
  *list = kKeywords;
  *count = kFieldCount;
  return S_OK;
}

HRESULT CDeviceModel_public::GetOptionList(const char* keyword, const char* const** list, DWORD* count) {
  if (list == nullptr || count == nullptr) return E_INVALIDARG;
  const Row* row = FindRow(keyword);
  // Numeric and text fields have no option list, so they fail just like an unknown keyword. The
  // outputs are cleared first, leaving the caller with an empty list.
  if (row == nullptr || row->kind != Kind::kEnumerated) {
    *list = nullptr;
    *count = 0;
    return E_FAIL;
  }
  *list = row->optionNames;
  *count = row->optionCount;
  return S_OK;
}

HRESULT CDeviceModel_public::GetValue(const char* keyword, const char** value) {
  return GetValueFromDevmode(nullptr, 0, keyword, value);
}

HRESULT CDeviceModel_public::GetValueFromDevmode(const DEVMODEW* devmode, DWORD size, const char* keyword,
                                                 const char** value) {
  // A caller's DEVMODE takes precedence over the model's own. The size applies only to the
  // caller's block; for devmode_ the bounds check gets 0 and relies on dmSize.
  const DEVMODEW* dm = devmode != nullptr ? devmode : devmode_;
  if (dm == nullptr || keyword == nullptr || value == nullptr) return E_INVALIDARG;
  const Row* row = FindRow(keyword);
  if (row == nullptr) return E_FAIL;
  if (!FieldInside(dm, devmode != nullptr ? size : 0, *row)) return E_FAIL;
  const BYTE* field = reinterpret_cast<const BYTE*>(dm) + row->offset;

  std::string text;
  switch (row->kind) {
    case Kind::kNumber16: {
      // Read as signed because some fields use negative codes: a dmPrintQuality of DMRES_HIGH
      // comes out as "-4", not "65532".
      int16_t v;
      std::memcpy(&v, field, sizeof(v));
      text = std::to_string(v);
      break;
    }
    case Kind::kNumber32: {
      int32_t v;
      std::memcpy(&v, field, sizeof(v));
      text = std::to_string(v);
      break;
    }
    case Kind::kWideText:
      if (!WideToLocale(reinterpret_cast<const WCHAR*>(field), row->width, &text)) return E_FAIL;
      break;
    case Kind::kEnumerated: {
      // The value is searched for, not used as an index: a dmDuplex of 2 matches at index 1 and
      // gives "DuplexLongEdge". The name returned is static, so values_ is not touched on this
      // path.
      const DWORD v = ReadUnsigned(field, row->width);
      for (DWORD i = 0; i < row->optionCount; ++i) {
        if (row->optionValues[i] == v) {
          *value = row->optionNames[i];
          return S_OK;
        }
      }
      // A value that names no option reads as an empty text, never as one of
      // the options.
      break;
    }
  }
  // There is one kept text per keyword, whichever DEVMODE it came from. The next read of the same
  // keyword replaces it, so a caller comparing "Copies" in two DEVMODEs must copy the first text
  // before asking for the second.
  std::string& stored = values_[keyword];
  stored = std::move(text);
  *value = stored.c_str();
  return S_OK;
}

HRESULT CDeviceModel_public::SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) {
  return SetValueInDevmode(nullptr, 0, pair, result);
}

HRESULT CDeviceModel_public::SetValueInDevmode(DEVMODEW* devmode, DWORD size, const PRINT_FEATURE_OPTION* pair,
                                               DWORD* result) {
  DEVMODEW* dm = devmode != nullptr ? devmode : devmode_;
  if (dm == nullptr || pair == nullptr || pair->pszFeature == nullptr || pair->pszOption == nullptr) {
    return E_INVALIDARG;
  }
  const Row* row = FindRow(pair->pszFeature);
  if (row == nullptr) return E_FAIL;
  // Checked before anything is written, so a field beyond the block leaves the DEVMODE unchanged.
  if (!FieldInside(dm, devmode != nullptr ? size : 0, *row)) return E_FAIL;
  BYTE* field = reinterpret_cast<BYTE*>(dm) + row->offset;

  switch (row->kind) {
    case Kind::kNumber16:
    case Kind::kNumber32: {
      const long v = std::strtol(pair->pszOption, nullptr, 10);
      WriteUnsigned(field, row->width, static_cast<DWORD>(v));
      break;
    }
    case Kind::kWideText: {
      std::u16string wide;
      if (!LocaleToWide(pair->pszOption, &wide)) return E_FAIL;
      // The field holds its characters and the terminator; a longer name is
      // refused whole rather than cut or written past the field.
      if (wide.size() + 1 > row->width) return E_INVALIDARG;
      // Clearing all 64 bytes first supplies the terminator and removes the rest of a longer old
      // name: "A4" over "Letter" leaves two characters and 30 zero units.
      std::memset(field, 0, FieldBytes(*row));
      std::memcpy(field, wide.data(), wide.size() * sizeof(char16_t));
      break;
    }
    case Kind::kEnumerated:
      for (DWORD i = 0; i < row->optionCount; ++i) {
        if (std::strcmp(row->optionNames[i], pair->pszOption) == 0) {
          WriteUnsigned(field, row->width, row->optionValues[i]);
          break;
        }
      }
      break;
  }
  if (result != nullptr) *result = 0;
  return S_OK;
}

HRESULT CDeviceModel_public::SetValues(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                       const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written, DWORD* result) {
  // Tested before the other arguments, so a count of 0 gives E_FAIL with resolveConflicts and
  // E_INVALIDARG without it.
  if (resolveConflicts && count != 1) return E_FAIL;
  if (pairs == nullptr || count == 0) return E_INVALIDARG;
  // Only the first pair is stored, and *written reports 1 even for a larger count. On failure
  // neither *written nor *result is changed.
  const HRESULT hr = SetValueInDevmode(devmode, size, pairs, nullptr);
  if (SUCCEEDED(hr)) {
    if (written != nullptr) *written = 1;
    if (result != nullptr) *result = 0;
  }
  return hr;
}

const WCHAR* CDeviceModel_public::KeepDisplayName(const char* text) {
  std::u16string wide;
  if (!LocaleToWide(text, &wide)) return nullptr;
  // The new text goes last because the callers take its length from displayNames_.back() straight
  // after this call. Nothing may be added to displayNames_ in between.
  displayNames_.push_back(std::move(wide));
  return displayNames_.back().c_str();
}

HRESULT CDeviceModel_public::GetFeatureAttribute(const char* keyword, const char* attribute, DWORD* type,
                                                 const BYTE** data, DWORD* size) {
  if (keyword == nullptr || attribute == nullptr || data == nullptr || type == nullptr || size == nullptr) {
    return E_INVALIDARG;
  }
  const Row* row = FindRow(keyword);
  if (row == nullptr) return E_INVALIDARG;
  // The display name is the keyword itself as wide text. Its size is in bytes with the terminator:
  // "Copies" gives (6 + 1) * 2 = 14, whereas the narrow default "A4" gives 3.
  if (std::strcmp(attribute, "DisplayName") == 0) {
    const WCHAR* name = KeepDisplayName(row->keyword);
    if (name == nullptr) return E_FAIL;
    *type = Kzpf::kAttrTypeWideString;
    *data = reinterpret_cast<const BYTE*>(name);
    *size = static_cast<DWORD>((displayNames_.back().size() + 1) * sizeof(WCHAR));
    return S_OK;
  }
  if (std::strcmp(attribute, "DefaultOption") == 0) {
    *type = Kzpf::kAttrTypeString;
    *data = reinterpret_cast<const BYTE*>(row->defaultText);
    *size = static_cast<DWORD>(std::strlen(row->defaultText) + 1);
    return S_OK;
  }
  if (std::strcmp(attribute, "OpenGroupType") == 0) {
    *type = Kzpf::kAttrTypeString;
    *data = reinterpret_cast<const BYTE*>(kEmptyGroupType);
    *size = sizeof(kEmptyGroupType);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT CDeviceModel_public::GetGlobalAttribute(const char* /*attribute*/, DWORD* /*type*/, const BYTE** /*data*/,
                                                DWORD* /*size*/) {
  // These fields have no attributes above feature level, so every request fails and the outputs
  // stay as they were.
  return E_FAIL;
}

HRESULT CDeviceModel_public::GetOptionAttribute(const char* keyword, const char* option, const char* attribute,
                                                DWORD* type, const BYTE** data, DWORD* size) {
  if (keyword == nullptr || attribute == nullptr || data == nullptr || type == nullptr || size == nullptr) {
    return E_INVALIDARG;
  }
  // "DisplayName" is the only attribute an option has. Other attributes, fields without options
  // and unknown option names all end in E_INVALIDARG, with the outputs unwritten.
  if (std::strcmp(attribute, "DisplayName") != 0 || option == nullptr) return E_INVALIDARG;
  const Row* row = FindRow(keyword);
  if (row == nullptr || row->kind != Kind::kEnumerated) return E_INVALIDARG;
  for (DWORD i = 0; i < row->optionCount; ++i) {
    if (std::strcmp(row->optionNames[i], option) != 0) continue;
    const WCHAR* name = KeepDisplayName(row->optionNames[i]);
    if (name == nullptr) return E_FAIL;
    *type = Kzpf::kAttrTypeWideString;
    *data = reinterpret_cast<const BYTE*>(name);
    *size = static_cast<DWORD>((displayNames_.back().size() + 1) * sizeof(WCHAR));
    return S_OK;
  }
  return E_INVALIDARG;
}

void CDeviceModel_public::SaveToFavorite(HANDLE printer, std::u16string favoriteName) {
  if (printer == nullptr || favoriteName.empty()) return;
  const std::u16string subkey = Kzpf::GetFavoriteSubKey(favoriteName);
  const std::u16string driverKey = Kzpf::GetDriverRegKeyPath(printer);
  for (const char* keyword : kKeywords) {
    const char* value = nullptr;
    // A field that cannot be read, for instance one beyond a short dmSize, is skipped and the
    // others are still saved. Without a DEVMODE in the model every read fails and no value is
    // written.
    if (FAILED(GetValue(keyword, &value)) || value == nullptr) continue;
    Kzpf::WriteUserPrinterString(printer, driverKey, subkey.c_str(), Kzpf::Utf8ToWide(keyword).c_str(), Kzpf::Utf8ToWide(value));
  }
}

void CDeviceModel_public::LoadFromFavorite(HANDLE printer, std::u16string favoriteName) {
  if (printer == nullptr || favoriteName.empty()) return;
  const std::u16string subkey = Kzpf::GetFavoriteSubKey(favoriteName);
  const std::u16string driverKey = Kzpf::GetDriverRegKeyPath(printer);
  for (const char* keyword : kKeywords) {
    std::u16string stored;
    // A keyword with no stored string keeps its present value in the DEVMODE, so a partial
    // favourite changes only the fields it holds.
    if (!Kzpf::ReadUserPrinterString(printer, driverKey, subkey.c_str(), Kzpf::Utf8ToWide(keyword).c_str(), &stored)) continue;
    const std::string value = Kzpf::WideToUtf8(stored);
    // The pair only points at the text, so value must live until SetValue returns. The result is
    // ignored: a refused text, such as a form name of 32 or more characters, leaves its field
    // alone and the loop goes on.
    const PRINT_FEATURE_OPTION pair = {keyword, value.c_str()};
    SetValue(&pair, nullptr);
  }
}
