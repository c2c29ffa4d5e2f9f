/*
 * Moves whole watermarks into and out of the current print settings, from a read-only catalogue in
 * the device description and from the user's registry store. The catalogue maps display names to
 * option keywords once, in its constructor; applying one reads its attributes as text, converts
 * them and writes them to the device-model manager. The user store caches nothing but its key
 * path, so each operation reads the registry again and sees changes made elsewhere. Saving,
 * loading and comparing a user watermark walk one shared table of values, which keeps the three in
 * step. The "Order" values should run from 0 without gaps, because listing uses them as positions
 * and a new watermark takes the current count as its own.
 */
#include "WaterMark.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <windows.h>

#include "DataMgr.h"
#include "DxdSingleton.h"
#include "KzText.h"
#include "ProcessState.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

// The attribute keys of a predefined watermark and the settings they write.
struct AttributeRow {
  const char* key;
  const char* setting;
};
// The font attributes have no row here, so a font attribute that is missing reads as empty text
// and ends up as 0 or false, not as a setting's default.
constexpr AttributeRow kAttributes[] = {
    {"*Name:", "wmName"},         {"*Type:", "wmType"},
    {"*Text:", "wmText"},         {"*Bitmap:", "wmBitmap"},
    {"*TimeFormat:", "wmTimeFormat"}, {"*Color:", "wmColor"},
    {"*Angle:", "wmAngle"},       {"*Density:", "wmDensity"},
    {"*Scale:", "wmScale"},       {"*Position:", "wmPosition"},
    {"*Horizontal:", "wmHorizontal"}, {"*Vertical:", "wmVertical"},
    {"*IsRepeatOnWholePage:", "wmRepeatOnWholePage"}, {"*Border:", "wmBorder"},
};

// The Windows GDI font constants a description may name, with their values.
struct Constant {
  const char* name;
  int32_t value;
};
// Several names share a value, such as FW_HEAVY and FW_BLACK, so the table works only from name to
// value.
constexpr Constant kConstants[] = {
    {"FW_DONTCARE", 0},
    {"FW_THIN", 100},
    {"FW_EXTRALIGHT", 200},
    {"FW_ULTRALIGHT", 200},
    {"FW_LIGHT", 300},
    {"FW_NORMAL", 400},
    {"FW_REGULAR", 400},
    {"FW_MEDIUM", 500},
    {"FW_SEMIBOLD", 600},
    {"FW_DEMIBOLD", 600},
    {"FW_BOLD", 700},
    {"FW_EXTRABOLD", 800},
    {"FW_ULTRABOLD", 800},
    {"FW_HEAVY", 900},
    {"FW_BLACK", 900},
    {"ANSI_CHARSET", 0},
    {"BALTIC_CHARSET", 186},
    {"CHINESEBIG5_CHARSET", 136},
    {"DEFAULT_CHARSET", 1},
    {"EASTEUROPE_CHARSET", 238},
    {"GB2312_CHARSET", 134},
    {"GREEK_CHARSET", 161},
    {"HANGUL_CHARSET", 129},
    {"MAC_CHARSET", 77},
    {"OEM_CHARSET", 255},
    {"RUSSIAN_CHARSET", 204},
    {"SHIFTJIS_CHARSET", 128},
    {"SYMBOL_CHARSET", 2},
    {"TURKISH_CHARSET", 162},
    {"VIETNAMESE_CHARSET", 163},
    {"JOHAB_CHARSET", 130},
    {"ARABIC_CHARSET", 178},
    {"HEBREW_CHARSET", 177},
    {"THAI_CHARSET", 222},
    {"OUT_CHARACTER_PRECIS", 2},
    {"OUT_DEFAULT_PRECIS", 0},
    {"OUT_DEVICE_PRECIS", 5},
    {"OUT_OUTLINE_PRECIS", 8},
    {"OUT_PS_ONLY_PRECIS", 10},
    {"OUT_RASTER_PRECIS", 6},
    {"OUT_STRING_PRECIS", 1},
    {"OUT_STROKE_PRECIS", 3},
    {"OUT_TT_ONLY_PRECIS", 7},
    {"OUT_TT_PRECIS", 4},
    {"CLIP_CHARACTER_PRECIS", 1},
    {"CLIP_DEFAULT_PRECIS", 0},
    {"CLIP_DFA_DISABLE", 64},
    {"CLIP_EMBEDDED", 128},
    {"CLIP_LH_ANGLES", 16},
    {"CLIP_MASK", 15},
    {"CLIP_DFA_OVERRIDE", 64},
    {"CLIP_STROKE_PRECIS", 2},
    {"CLIP_TT_ALWAYS", 32},
    {"ANTIALIASED_QUALITY", 4},
    {"CLEARTYPE_QUALITY", 5},
    {"DEFAULT_QUALITY", 0},
    {"DRAFT_QUALITY", 1},
    {"NONANTIALIASED_QUALITY", 3},
    {"PROOF_QUALITY", 2},
    {"DEFAULT_PITCH", 0},
    {"FIXED_PITCH", 1},
    {"VARIABLE_PITCH", 2},
    {"FF_DECORATIVE", 80},
    {"FF_DONTCARE", 0},
    {"FF_MODERN", 48},
    {"FF_ROMAN", 16},
    {"FF_SCRIPT", 64},
    {"FF_SWISS", 32},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(sizeof(kConstants) / sizeof(kConstants[0]) == 68);

// Leading blanks, a sign, digits up to the first non-digit; 0 without any.
int32_t DecimalOf(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  // The sign is consumed in the same step that tests it: "-45" leaves `negative` true and the loop
  // starts at the 4, while "+45" leaves it false.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Once past the limit, each further digit brings the value back to 0x80000000, so the 64-bit
    // product cannot overflow however long the text is. The cast then gives -2147483648 for either
    // sign: "3000000000" and "-3000000000" read alike.
    if (value > 0x7FFFFFFFLL) value = 0x80000000LL;  // saturate; wraps like the 32-bit read
  }
  return static_cast<int32_t>(negative ? -value : value);
}


}  // namespace

// ---- CWaterMarkPreDef ---------------------------------------------------------------

CWaterMarkPreDef* CWaterMarkPreDef::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkPreDef>::Get([&] { return std::unique_ptr<CWaterMarkPreDef>(new CWaterMarkPreDef(dataMgr)); });
}

CWaterMarkPreDef::CWaterMarkPreDef(IDataMgr* dataMgr) {
  // Filled before the early return below, so the attribute readers have their fallbacks even when
  // the catalogue stays empty.
  for (const AttributeRow& row : kAttributes) fallbackSettings_[row.key] = row.setting;
  StringVector options;
  if (dataMgr == nullptr || FAILED(dataMgr->GetOptionList(listFeature_, options, 0))) return;
  for (const std::string& option : options) {
    // Made anew for each option, so a failed read cannot pick up the previous option's name.
    StringVector values;
    // An option whose display name cannot be read is listed by its keyword.
    std::u16string name = SUCCEEDED(dataMgr->GetOptionAttribute(listFeature_, option, "*Name:", values)) &&
                                  !values.empty()
                              ? Utf8ToWide(values.front())
                              : Utf8ToWide(option);
    // Skipping here, before both containers are touched, keeps the list and the map at the same
    // set of names; GetCount and Exists therefore agree.
    if (optionByName_.count(name) != 0) continue;  // the first of a name wins
    names_.push_back(name);
    optionByName_[name] = option;
  }
}

CWaterMarkPreDef::~CWaterMarkPreDef() = default;

bool CWaterMarkPreDef::Exists(const std::u16string& name) const { return optionByName_.count(name) != 0; }

// The option keyword comes from the catalogue built at construction, but the attribute texts come
// from the manager passed in. Results of the single SetValue calls are not looked at, so S_OK
// means that the name was found and a device-model manager was there, not that every setting was
// accepted.
HRESULT CWaterMarkPreDef::Apply(IDataMgr* dataMgr, const std::u16string& name) {
  if (dataMgr == nullptr || !Exists(name)) return E_FAIL;
  IDeviceModelMgr* manager = dataMgr->GetDeviceModelMgr();
  if (manager == nullptr) return E_FAIL;
  // `at` cannot throw here, because Exists has already found the name.
  const std::string option = optionByName_.at(name);
  LOGFONTW font;
  ReadLogFont(dataMgr, option, &font);
  // Straight to the device-model manager: no constraint resolution.
  manager->SetValue(std::string("wmName"), GetWideStringAttribute(dataMgr, option, "*Name:"));
  manager->SetValue(std::string("wmType"), GetStringAttribute(dataMgr, option, "*Type:"));
  manager->SetValue(std::string("wmText"), GetWideStringAttribute(dataMgr, option, "*Text:"));
  manager->SetValue(std::string("wmBitmap"), GetWideStringAttribute(dataMgr, option, "*Bitmap:"));
  manager->SetValue(std::string("wmTimeFormat"), GetStringAttribute(dataMgr, option, "*TimeFormat:"));
  // The font goes over as the raw bytes of the structure, so its size and layout are part of the
  // setting's format; Write and Load in the user store handle it the same way.
  manager->SetValue(std::string("wmLogfont"), reinterpret_cast<const BYTE*>(&font), static_cast<DWORD>(sizeof font));
  manager->SetValue(std::string("wmColor"), static_cast<int>(GetIntAttribute(dataMgr, option, "*Color:")));
  manager->SetValue(std::string("wmAngle"), static_cast<int>(GetIntAttribute(dataMgr, option, "*Angle:")));
  manager->SetValue(std::string("wmDensity"), static_cast<int>(GetIntAttribute(dataMgr, option, "*Density:")));
  manager->SetValue(std::string("wmScale"), static_cast<int>(GetIntAttribute(dataMgr, option, "*Scale:")));
  manager->SetValue(std::string("wmPosition"), GetStringAttribute(dataMgr, option, "*Position:"));
  manager->SetValue(std::string("wmHorizontal"), static_cast<int>(GetIntAttribute(dataMgr, option, "*Horizontal:")));
  manager->SetValue(std::string("wmVertical"), static_cast<int>(GetIntAttribute(dataMgr, option, "*Vertical:")));
  manager->SetValue(std::string("wmRepeatOnWholePage"), GetStringAttribute(dataMgr, option, "*IsRepeatOnWholePage:"));
  manager->SetValue(std::string("wmBorder"), GetStringAttribute(dataMgr, option, "*Border:"));
  return S_OK;
}

void CWaterMarkPreDef::ReadLogFont(IDataMgr* dataMgr, const std::string& option, LOGFONTW* font) {
  // Zeroing also clears the tail of the face name. That matters beyond this method, since
  // CWaterMarkUserDef::IsModified compares fonts byte by byte and leftover bytes would count as a
  // difference.
  std::memset(font, 0, sizeof *font);
  font->lfHeight = GetIntAttribute(dataMgr, option, "*FontHeight:");
  font->lfWidth = GetIntAttribute(dataMgr, option, "*FontWidth:");
  font->lfEscapement = GetIntAttribute(dataMgr, option, "*FontEscapement:");
  font->lfOrientation = GetIntAttribute(dataMgr, option, "*FontOrientation:");
  font->lfWeight = LookupConstant(GetStringAttribute(dataMgr, option, "*FontWeight:"));
  font->lfItalic = GetBoolAttribute(dataMgr, option, "*FontItalic:") ? 1 : 0;
  font->lfUnderline = GetBoolAttribute(dataMgr, option, "*FontUnderline:") ? 1 : 0;
  font->lfStrikeOut = GetBoolAttribute(dataMgr, option, "*FontStrikeOut:") ? 1 : 0;
  font->lfCharSet = static_cast<BYTE>(LookupConstant(GetStringAttribute(dataMgr, option, "*FontCharSet:")));
  font->lfOutPrecision = static_cast<BYTE>(LookupConstant(GetStringAttribute(dataMgr, option, "*FontOutPrecision:")));
  // Clip precision, like pitch and family below, may combine several constants and so goes through
  // ParseFlags; the neighbouring fields take a single constant or number.
  font->lfClipPrecision = static_cast<BYTE>(ParseFlags(GetStringAttribute(dataMgr, option, "*FontClipPrecision:")));
  font->lfQuality = static_cast<BYTE>(LookupConstant(GetStringAttribute(dataMgr, option, "*FontQuality:")));
  font->lfPitchAndFamily =
      static_cast<BYTE>(ParseFlags(GetStringAttribute(dataMgr, option, "*FontPitchAndFamily:")));
  // The face name keeps its terminator within the field.
  const std::u16string face = GetWideStringAttribute(dataMgr, option, "*FontFaceName:");
  // LF_FACESIZE is 32, so at most 31 units are copied: a face name of 40 is cut to 31, and the
  // zeroed last unit ends the text.
  const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::memcpy(font->lfFaceName, face.data(), n * sizeof(char16_t));
}

// The match is exact, including case and blanks. "FW_BOLD" gives 700, "650" falls through to the
// number reader and gives 650, and an unknown word gives 0.
int32_t CWaterMarkPreDef::LookupConstant(const std::string& text) {
  for (const Constant& c : kConstants) {
    if (text == c.name) return c.value;
  }
  return DecimalOf(text);
}

// Cuts the text at the bars and combines what LookupConstant gives for each part:
// "VARIABLE_PITCH|FF_SWISS" is 2 | 32 = 34. Parts are not trimmed, so a constant with a blank
// beside it is not recognised and adds 0.
int32_t CWaterMarkPreDef::ParseFlags(const std::string& text) {
  int32_t flags = 0;
  size_t at = 0;
  while (at < text.size()) {
    // Leading, doubled and trailing bars are stepped over one at a time and add nothing.
    if (text[at] == '|') {
      ++at;
      continue;
    }
    // Without another bar `find` returns npos, and the minimum turns that into the end of the
    // text. The current character is not a bar, so `end` lies beyond `at` and the loop moves on.
    const size_t end = std::min(text.find('|', at), text.size());
    flags |= LookupConstant(text.substr(at, end - at));
    at = end;
  }
  return flags;
}

// The fallback is used only when the read fails or returns no value at all; an attribute present
// with an empty first text is returned as empty. The setting's name serves as the feature name in
// the second read.
std::string CWaterMarkPreDef::GetStringAttribute(IDataMgr* dataMgr, const std::string& option, const std::string& key) {
  if (dataMgr == nullptr) return {};
  StringVector values;
  if (SUCCEEDED(dataMgr->GetOptionAttribute(listFeature_, option, key, values)) && !values.empty())
    return values.front();
  auto fallback = fallbackSettings_.find(key);
  if (fallback == fallbackSettings_.end()) return {};
  // Drops whatever the first read may have left, so the test below sees only the fallback's
  // result.
  values.clear();
  if (SUCCEEDED(dataMgr->GetFeatureAttribute(fallback->second, "DefaultOption", values)) && !values.empty())
    return values.front();
  return {};
}

std::u16string CWaterMarkPreDef::GetWideStringAttribute(IDataMgr* dataMgr, const std::string& option,
                                                        const std::string& key) {
  return Utf8ToWide(GetStringAttribute(dataMgr, option, key));
}

// Only the exact text "True" counts; "true", "1" and a missing attribute are all false.
bool CWaterMarkPreDef::GetBoolAttribute(IDataMgr* dataMgr, const std::string& option, const std::string& key) {
  return GetStringAttribute(dataMgr, option, key) == "True";
}

int32_t CWaterMarkPreDef::GetIntAttribute(IDataMgr* dataMgr, const std::string& option, const std::string& key) {
  return DecimalOf(GetStringAttribute(dataMgr, option, key));
}

// ---- CWaterMarkUserDef --------------------------------------------------------------

CWaterMarkUserDef* CWaterMarkUserDef::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkUserDef>::Get([&] {
    return std::unique_ptr<CWaterMarkUserDef>(new CWaterMarkUserDef(dataMgr, u"WaterMark"));
  });
}

// The data manager is only asked for the key path: the store outlives the
// manager it was first built for (the escape's lives for one call), and every
// operation is handed the one to use.
CWaterMarkUserDef::CWaterMarkUserDef(IDataMgr* dataMgr, const char16_t* subkey) {
  // An empty key path is the valid state "no store": Enumerate then gives an empty list, GetCount
  // gives 0, and Write, Load and DeleteKey fail without touching the registry.
  if (dataMgr == nullptr || subkey == nullptr) return;
  std::u16string driverKey = GetDriverRegKeyPath(dataMgr->GetPrinterHandle());
  if (!driverKey.empty()) keyPath_ = driverKey + u"\\" + subkey;
}

CWaterMarkUserDef::~CWaterMarkUserDef() = default;

namespace {

// The stored values of a watermark, in the order they are written and loaded.
enum class Kind { Narrow, Wide, Font, Number };
struct StoredValue {
  const char16_t* name;  // both the registry value and the setting
  Kind kind;
};
// Write, Load and IsModified all loop over this table, so a row added here is saved, restored and
// compared without further code. "wmName" has no row because the registry key's own name carries
// it.
constexpr StoredValue kStored[] = {
    {u"wmType", Kind::Narrow},        {u"wmText", Kind::Wide},          {u"wmBitmap", Kind::Wide},
    {u"wmTimeFormat", Kind::Narrow},  {u"wmLogfont", Kind::Font},       {u"wmColor", Kind::Number},
    {u"wmAngle", Kind::Number},       {u"wmDensity", Kind::Number},     {u"wmScale", Kind::Number},
    {u"wmPosition", Kind::Narrow},    {u"wmHorizontal", Kind::Number},  {u"wmVertical", Kind::Number},
    {u"wmRepeatOnWholePage", Kind::Narrow}, {u"wmBorder", Kind::Narrow},
};

}  // namespace

// Enumerate's result is not checked; the search runs over whatever names it gathered. Each call
// opens every stored watermark's key, which is worth knowing before calling it in a loop.
bool CWaterMarkUserDef::Exists(const std::u16string& name) {
  std::vector<std::u16string> names;
  Enumerate(&names);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Sizes the list by the number of subkeys and then puts each name at the index its "Order" gives,
// so no sort is needed: keys read with Order 2, 0 and 1 land in places 2, 0 and 1.
HRESULT CWaterMarkUserDef::Enumerate(std::vector<std::u16string>* names) {
  names->clear();
  if (keyPath_.empty()) return S_OK;
  HKEY key = nullptr;
  // A key that cannot be opened is treated as an empty store, the normal case before the first
  // watermark is saved.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return S_OK;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return E_FAIL;
  }
  RegCloseKey(key);
  names->assign(count, std::u16string());
  CCurrentUserRegAccess store(keyPath_);
  WideList subkeys;
  store.EnumKeys(&subkeys);
  DWORD read = 0;
  for (const std::u16string& subkey : subkeys) {
    DWORD order = 0;
    CCurrentUserRegAccess(keyPath_ + u"\\" + subkey).ReadDword(u"Order", &order);
    // An "Order" out of place cannot be put into the list; it is passed over.
    if (order < count) (*names)[order] = HexToWide(subkey);
    // Counts subkeys visited, including those passed over above. A total different from `count`
    // means that the two looks at the registry disagree, for instance because another process
    // changed the store in between, and the result is then E_FAIL.
    ++read;
  }
  return read == count ? S_OK : E_FAIL;
}

// The number of direct subkeys, which is the number of watermarks. With no gaps in "Order" it is
// also the next free position, and Write uses it as such.
uint32_t CWaterMarkUserDef::GetCount() {
  HKEY key = nullptr;
  if (keyPath_.empty() || RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  DWORD count = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    count = 0;
  RegCloseKey(key);
  return count;
}

int32_t CWaterMarkUserDef::GetMaxCount(IDataMgr* dataMgr) {
  StringVector options;
  if (dataMgr != nullptr) dataMgr->GetOptionList("Watermark", options, 0);
  return static_cast<int32_t>(options.size()) - 1;
}

// Stores the settings under the key named by the hex form of `name`. A backslash separates levels
// in a registry path, so a display name holding one could not serve as a key name directly.
HRESULT CWaterMarkUserDef::Write(IDataMgr* dataMgr, const std::u16string& name) {
  // A watermark without a name would be written over the store's own key.
  if (dataMgr == nullptr || keyPath_.empty() || name.empty()) return E_FAIL;
  CCurrentUserRegAccess key(keyPath_ + u"\\" + WideToHex(name));
  if (!Exists(name)) {
    // Taken before the new "Order" is written, so it counts only the watermarks already there:
    // with three stored, at 0 to 2, the new one gets 3.
    const uint32_t count = GetCount();
    // No options (-1) is no limit.
    if (count >= static_cast<uint32_t>(GetMaxCount(dataMgr))) return E_FAIL;
    // A failure here ends the write, unlike one in the values below, because the position is what
    // Enumerate needs to list the watermark.
    if (!key.WriteDword(u"Order", count)) return E_FAIL;
  }
  for (const StoredValue& value : kStored) {
    const std::string setting = WideToUtf8(value.name);
    switch (value.kind) {
      case Kind::Narrow: {
        std::string text;
        if (SUCCEEDED(dataMgr->GetValue(setting, text))) key.WriteString(value.name, Utf8ToWide(text));
        break;
      }
      case Kind::Wide: {
        std::u16string text;
        if (SUCCEEDED(dataMgr->GetValue(setting, text))) key.WriteString(value.name, text);
        break;
      }
      case Kind::Font: {
        LOGFONTW font{};
        DWORD size = sizeof font;
        if (SUCCEEDED(dataMgr->GetValue(setting, reinterpret_cast<BYTE*>(&font), &size)))
          key.WriteBinary(value.name, &font, sizeof font);
        break;
      }
      case Kind::Number: {
        int number = 0;
        // Negative numbers survive as their 32-bit pattern: -45 is stored as 4294967251, and the
        // cast back to int in Load gives -45 again.
        if (SUCCEEDED(dataMgr->GetValue(setting, number))) key.WriteDword(value.name, static_cast<DWORD>(number));
        break;
      }
    }
  }
  return S_OK;
}

HRESULT CWaterMarkUserDef::Load(IDataMgr* dataMgr, const std::u16string& name) {
  if (dataMgr == nullptr || !Exists(name)) return E_FAIL;
  // Read before the loop overwrites "wmType"; the check at the end needs to know whether this load
  // changed the type.
  std::string typeBefore;
  dataMgr->GetValue(std::string("wmType"), typeBefore);
  dataMgr->SetValue(std::string("wmName"), name);
  CCurrentUserRegAccess key(keyPath_ + u"\\" + WideToHex(name));
  for (const StoredValue& value : kStored) {
    const std::string setting = WideToUtf8(value.name);
    // Every setting is set in turn; one whose value is missing or of another
    // type gets what its reader leaves (empty, zero).
    switch (value.kind) {
      case Kind::Narrow:
      case Kind::Wide: {
        std::u16string text;
        key.ReadString(value.name, &text);
        if (value.kind == Kind::Narrow) {
          dataMgr->SetValue(setting, WideToUtf8(text));
        } else {
          dataMgr->SetValue(setting, text);
        }
        break;
      }
      case Kind::Font: {
        // Never past the 92 bytes of the LOGFONTW, whatever was stored.
        LOGFONTW font{};
        DWORD size = sizeof font;
        // A failed read may have filled part of the structure, so it is reset to zeros instead of
        // being passed on half filled.
        if (!key.ReadBinary(value.name, &font, &size)) font = LOGFONTW{};
        dataMgr->SetValue(setting, reinterpret_cast<const BYTE*>(&font), static_cast<DWORD>(sizeof font));
        break;
      }
      case Kind::Number: {
        DWORD number = 0;
        key.ReadDword(value.name, &number);
        dataMgr->SetValue(setting, static_cast<int>(number));
        break;
      }
    }
  }
  // A bitmap cannot be printed transparently by the PostScript path.
  std::string pdl, options, typeAfter;
  dataMgr->GetValue(std::string("PDLKind"), pdl);
  dataMgr->GetValue(std::string("WatermarkOptions"), options);
  dataMgr->GetValue(std::string("wmType"), typeAfter);
  // The option changes only when this load itself switched the type to Bitmap. If the type was
  // Bitmap before, the user's choice of Transparency is left as it is.
  if (pdl == "PS" && options == "Transparency" && typeAfter == "Bitmap" && typeBefore != typeAfter)
    dataMgr->SetValue(std::string("WatermarkOptions"), std::string("Background"));
  return S_OK;
}

// Answers true whenever there is nothing to compare with: no data manager, no store, an empty name
// or no key for the name. Otherwise each value must agree both in being present and in content.
bool CWaterMarkUserDef::IsModified(IDataMgr* dataMgr) {
  if (dataMgr == nullptr || keyPath_.empty()) return true;
  std::u16string name;
  dataMgr->GetValue(std::string("wmName"), name);
  CCurrentUserRegAccess key(keyPath_ + u"\\" + WideToHex(name));
  if (name.empty() || !key.KeyExists()) return true;
  for (const StoredValue& value : kStored) {
    const std::string setting = WideToUtf8(value.name);
    // A value agrees when both sides have it and it is the same, or when
    // neither has it (a setting Write could not read was not stored).
    bool same = false;
    switch (value.kind) {
      case Kind::Narrow:
      case Kind::Wide: {
        std::u16string stored;
        const bool isStored = key.ReadString(value.name, &stored);
        bool isCurrent = false;
        if (value.kind == Kind::Narrow) {
          std::string current;
          isCurrent = SUCCEEDED(dataMgr->GetValue(setting, current));
          same = isStored == isCurrent && (!isStored || WideToUtf8(stored) == current);
        } else {
          std::u16string current;
          isCurrent = SUCCEEDED(dataMgr->GetValue(setting, current));
          same = isStored == isCurrent && (!isStored || stored == current);
        }
        break;
      }
      case Kind::Font: {
        LOGFONTW stored{}, current{};
        DWORD storedSize = sizeof stored, currentSize = sizeof current;
        const bool isStored = key.ReadBinary(value.name, &stored, &storedSize);
        const bool isCurrent = SUCCEEDED(dataMgr->GetValue(setting, reinterpret_cast<BYTE*>(&current), &currentSize));
        same = isStored == isCurrent && (!isStored || std::memcmp(&stored, &current, storedSize) == 0);
        break;
      }
      case Kind::Number: {
        DWORD stored = 0;
        int current = 0;
        const bool isStored = key.ReadDword(value.name, &stored);
        const bool isCurrent = SUCCEEDED(dataMgr->GetValue(setting, current));
        // Compared as unsigned 32-bit patterns, the form Write stores, so a negative setting
        // equals its stored copy.
        same = isStored == isCurrent && (!isStored || stored == static_cast<DWORD>(current));
        break;
      }
    }
    if (!same) return true;
  }
  return false;
}

// The HRESULT of Load or Write is dropped here; a caller that must know whether it worked has to
// call those directly.
void CWaterMarkUserDef::SaveOrLoadCurrent(IDataMgr* dataMgr, bool load) {
  if (dataMgr == nullptr) return;
  std::u16string name;
  dataMgr->GetValue(std::string("wmName"), name);
  if (load) {
    Load(dataMgr, name);
  } else {
    Write(dataMgr, name);
  }
}

// The count is tested first because deleting a key that does not exist is an error in DeleteKey,
// while an empty store should count as success. The empty name selects the whole store.
HRESULT CWaterMarkUserDef::DeleteAll() { return GetCount() == 0 ? S_OK : DeleteKey(std::u16string()); }

HRESULT CWaterMarkUserDef::Delete(const std::u16string& name) {
  std::vector<std::u16string> names;
  // The list positions decide which watermarks are moved up, so nothing is changed when the
  // listing is not reliable.
  if (FAILED(Enumerate(&names))) return E_FAIL;
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return E_FAIL;
  // Each watermark after the removed one moves up a place: with positions 0 to 3 and the one at 1
  // removed, 2 becomes 1 and 3 becomes 2.
  for (auto later = it + 1; later != names.end(); ++later) {
    CCurrentUserRegAccess key(keyPath_ + u"\\" + WideToHex(*later));
    DWORD order = 0;
    // The test for zero keeps the subtraction from wrapping to 4294967295, a position Enumerate
    // would pass over, which would hide the watermark from the list.
    if (key.ReadDword(u"Order", &order) && order > 0) key.WriteDword(u"Order", order - 1);
  }
  return DeleteKey(name);
}

// Removes keys only and leaves the other watermarks' "Order" values alone; to remove one watermark
// from the list, go through Delete, which renumbers first.
HRESULT CWaterMarkUserDef::DeleteKey(const std::u16string& name) {
  if (keyPath_.empty()) return E_FAIL;
  HKEY key = nullptr;
  if (name.empty()) {
    return RegDeleteTreeW(HKEY_CURRENT_USER, keyPath_.c_str()) == ERROR_SUCCESS ? S_OK : E_FAIL;
  }
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return E_FAIL;
  // The status is kept so that the parent key is closed on failure as well as on success.
  const LSTATUS status = RegDeleteTreeW(key, WideToHex(name).c_str());
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// ---- CWaterMarkList -----------------------------------------------------------------

CWaterMarkList* CWaterMarkList::GetInstance(IDataMgr* dataMgr) {
  return ProcessObject<CWaterMarkList>::Get([&] {
    // Both stores are requested before the list is created, which gives the order of construction
    // that the exit list reverses. The list only borrows the two pointers.
    CWaterMarkPreDef* predefined = CWaterMarkPreDef::GetInstance(dataMgr);
    CWaterMarkUserDef* userDefined = CWaterMarkUserDef::GetInstance(dataMgr);
    return std::unique_ptr<CWaterMarkList>(new CWaterMarkList(predefined, userDefined));
  });
}

CWaterMarkList::~CWaterMarkList() = default;

}  // namespace Kzpf
