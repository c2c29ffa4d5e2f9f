/*
 * Keeps which printer font replaces each TrueType font, in one of two ways that Create picks by
 * the "PluginType" value: through the core driver's own substitution calls for "PScript",
 * otherwise in a map that is stored in the printer's data. Create builds the object and then calls
 * Initialize, which fills the font lists by GDI enumeration. The map works with display names but
 * is stored with "*XFMName:" names, so saving and loading translate in opposite directions through
 * BuildNameMap. Changes to the map by SetSubstitution stay in memory until SaveTable, and a stored
 * table is read only when LoadTable is called.
 */
#include "FontSubstitute.h"

#include <algorithm>
#include <cstring>

#include "DataMgr.h"
#include "DeviceModel.h"
#include "DriverInfo.h"
#include "KzText.h"
#include "PrinterData.h"
#include "win/gdi.h"
#include "win/gdi_dc.h"

namespace Kzpf {

namespace {

constexpr const char16_t* kTableName = u"FontSubTable";
constexpr const char16_t* kTableSizeName = u"FontSubTableSize";
// A face the PostScript core driver lists as a device font but that is an
// OpenType font it downloads: not a printer font.
constexpr DWORD kNtmPsOpenType = 0x20000;

// Low byte first, then the closing NUL: "A" becomes the bytes 41 00 00 00, and an empty text is
// the two zero bytes alone.
void AppendText(std::vector<BYTE>& out, const std::u16string& text) {
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// The device font's "DisplayName" as the description gives it.
bool DeviceFontDisplayName(IDataMgr& data, const std::string& font, std::u16string& name) {
  DWORD type = 0, size = 0;
  const BYTE* bytes = nullptr;
  if (FAILED(data.GetDeviceFontAttribute(font.c_str(), "DisplayName", &type, &bytes, &size)) || bytes == nullptr) {
    return false;
  }
  if (type == kAttrTypeWideString) {
    // An odd last byte is dropped. Copying into a string of its own gives the text a sure end, and
    // assigning from c_str() then cuts it at the first NUL, so the attribute may come with or
    // without one.
    std::u16string text(size / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes, text.size() * sizeof(char16_t));
    name.assign(text.c_str());
    return true;
  }
  if (type == kAttrTypeString || type == kAttrTypeBinary) {
    const char* chars = reinterpret_cast<const char*>(bytes);
    // The search for the NUL is bounded by the attribute's size, so a text stored without one is
    // not read past its end.
    name = Utf8ToWide(std::string(chars, strnlen(chars, size)));
    return true;
  }
  return false;
}

// Families are first collected and only afterwards looked into, so that the enumeration of faces
// does not run inside that of the families. The table pointer is what the face callback adds to.
struct FamilyWalk {
  CFontSubstitute* table = nullptr;
  std::vector<std::u16string> families;
};

int CALLBACK CollectTrueTypeFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* walk = reinterpret_cast<FamilyWalk*>(param);
  if ((type & TRUETYPE_FONTTYPE) != 0 && font != nullptr) {
    // The name is a fixed array; the bounded search also copes with one that fills it without a
    // NUL.
    const auto* face = reinterpret_cast<const char16_t*>(font->lfFaceName);
    walk->families.emplace_back(face, std::find(face, face + LF_FACESIZE, u'\0'));
  }
  // A result of 0 would end the enumeration at this font, so skipped fonts return 1 as well.
  return 1;
}

int CALLBACK CollectTrueTypeFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto* walk = reinterpret_cast<FamilyWalk*>(param);
  if ((type & TRUETYPE_FONTTYPE) != 0 && font != nullptr) {
    // The enumeration passes the larger structure, which begins with the LOGFONTW. Its full name
    // tells the faces of one family apart, where lfFaceName would be the same for them.
    const auto* full = reinterpret_cast<const char16_t*>(reinterpret_cast<const ENUMLOGFONTW*>(font)->elfFullName);
    walk->table->AddTrueTypeFont(std::u16string(full, std::find(full, full + LF_FULLFACESIZE, u'\0')));
  }
  return 1;
}

struct DeviceWalk {
  CFontSubstitutePS* table = nullptr;
};

int CALLBACK CollectDeviceFamily(const LOGFONTW* font, const TEXTMETRICW* metric, DWORD type, LPARAM param) {
  auto* walk = reinterpret_cast<DeviceWalk*>(param);
  const auto* ntm = reinterpret_cast<const NEWTEXTMETRICW*>(metric);
  // Takes device fonts that are not TrueType as well, and leaves out the downloaded OpenType ones
  // by their flag. Without metrics the flag cannot be tested, and the font is taken.
  if ((type & DEVICE_FONTTYPE) != 0 && (type & TRUETYPE_FONTTYPE) == 0 && font != nullptr &&
      (ntm == nullptr || (ntm->ntmFlags & kNtmPsOpenType) == 0)) {
    const auto* full = reinterpret_cast<const char16_t*>(reinterpret_cast<const ENUMLOGFONTW*>(font)->elfFullName);
    walk->table->AddDeviceFont(std::u16string(full, std::find(full, full + LF_FULLFACESIZE, u'\0')));
  }
  return 1;
}

}  // namespace

// The pair "A", "B" gives ten bytes: 41 00 00 00, 42 00 00 00 and the closing 00 00. The second
// text of a pair may be empty, but an empty first one would read as the end of the table and hide
// the pairs after it.
std::vector<BYTE> EncodeFontSubTable(const FontSubstitutionPairs& pairs) {
  std::vector<BYTE> out;
  for (const auto& [trueType, xfm] : pairs) {
    AppendText(out, trueType);
    AppendText(out, xfm);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

FontSubstitutionPairs DecodeFontSubTable(const std::vector<BYTE>& bytes) {
  const size_t units = bytes.size() / sizeof(char16_t);
  std::u16string all(units, u'\0');
  // Put together byte by byte, so the result depends neither on the alignment of the buffer nor on
  // the byte order of the machine.
  for (size_t i = 0; i < units; ++i) all[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  FontSubstitutionPairs pairs;
  size_t at = 0;
  // Steps over the NUL behind the text. Where the last text has none, the position ends up one
  // past the end of the data, and substr would throw there; each call is therefore preceded by a
  // check of the position.
  auto take = [&](std::u16string& out) {
    const size_t end = std::min(all.find(u'\0', at), all.size());
    out = all.substr(at, end - at);
    at = end + 1;
  };
  while (at < all.size()) {
    std::u16string trueType, xfm;
    take(trueType);
    if (trueType.empty()) break;
    // At the end of the data the second text stays empty, and the pair is still kept.
    if (at < all.size()) take(xfm);
    pairs.emplace_back(std::move(trueType), std::move(xfm));
  }
  return pairs;
}

// ---- The base ------------------------------------------------------------------------

std::unique_ptr<CFontSubstitute> CFontSubstitute::Create(IDataMgr& data, HANDLE printer) {
  std::string kind;
  std::unique_ptr<CFontSubstitute> made;
  // If the value cannot be read, the plug-in's own table is used, as for any kind other than
  // "PScript".
  if (SUCCEEDED(data.GetValue(std::string("PluginType"), kind)) && kind == "PScript") {
    made = std::make_unique<CFontSubstitutePS>(data, printer);
  } else {
    made = std::make_unique<CFontSubstituteUni>(data, printer);
  }
  // Called here and not in the constructor, because a virtual call from the base's constructor
  // would not reach the derived class.
  made->Initialize();
  return made;
}

CFontSubstitute::CFontSubstitute(IDataMgr& data, HANDLE printer) : data_(data), printer_(printer) {
  // The device context is borrowed from the desktop window and goes back to that same window in
  // the destructor.
  screen_ = GetDC(GetDesktopWindow());
}

CFontSubstitute::~CFontSubstitute() {
  if (screen_ != nullptr) ReleaseDC(GetDesktopWindow(), screen_);
}

HRESULT CFontSubstitute::GetTrueTypeFonts(std::vector<std::u16string>& fonts) {
  if (trueTypeFonts_.empty()) return E_FAIL;
  // The names go in front of what the caller's list already holds. With no fonts the list stays
  // untouched and the call fails.
  fonts.insert(fonts.begin(), trueTypeFonts_.begin(), trueTypeFonts_.end());
  return S_OK;
}

void CFontSubstitute::Initialize() { SortUnique(trueTypeFonts_); }

// unique removes only equal neighbours, so the sorting has to come first.
void CFontSubstitute::SortUnique(std::vector<std::u16string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// The text of the choice that means no replacement. Both classes put it at the head of their
// choices and compare against it when a substitution is set, so the two places must get it from
// here.
bool CFontSubstitute::NoSubstitutionText(std::u16string& text) {
  return data_.GetFeatureDisplayName(std::string("DontSubstiture"), text);
}

// ---- PostScript: the core driver's table -----------------------------------------------

CFontSubstitutePS::CFontSubstitutePS(IDataMgr& data, HANDLE printer) : CFontSubstitute(data, printer) {
  PrinterInfoBuffer info(printer, 4);
  if (info.Load() && info.Info4() != nullptr && info.Info4()->pPrinterName != nullptr) {
    // An information context is enough to list the printer's fonts. Without a printer name none is
    // created, and Initialize then leaves the device fonts empty.
    printerIC_ = CreateICW(nullptr, info.Info4()->pPrinterName, nullptr, nullptr);
    if (printerIC_ != nullptr) SetGraphicsMode(printerIC_, GM_ADVANCED);
  }
}

CFontSubstitutePS::~CFontSubstitutePS() {
  if (printerIC_ != nullptr) DeleteDC(printerIC_);
}

void CFontSubstitutePS::Initialize() {
  FamilyWalk walk;
  walk.table = this;
  if (screen_ != nullptr) {
    EnumFontFamiliesW(screen_, nullptr, &CollectTrueTypeFamily, reinterpret_cast<LPARAM>(&walk));
  }
  // Only family names are listed here, while the Unidrv class lists the full name of each face.
  for (const std::u16string& family : walk.families) AddTrueTypeFont(family);
  DeviceWalk devices{this};
  if (printerIC_ != nullptr) {
    EnumFontFamiliesW(printerIC_, nullptr, &CollectDeviceFamily, reinterpret_cast<LPARAM>(&devices));
  }
  // The base sorts the TrueType names, so this has to follow the enumeration that adds them.
  CFontSubstitute::Initialize();
  SortUnique(deviceFonts_);
}

HRESULT CFontSubstitutePS::GetDeviceFontChoices(std::vector<std::u16string>& choices) {
  choices.clear();
  std::u16string none;
  NoSubstitutionText(none);
  choices.push_back(none);
  choices.insert(choices.end(), deviceFonts_.begin(), deviceFonts_.end());
  return S_OK;
}

HRESULT CFontSubstitutePS::GetSubstitution(const std::u16string& trueType, std::u16string& device) {
  device.clear();
  const WCHAR* name = nullptr;
  const HRESULT hr = data_.GetFontSubstitution(reinterpret_cast<const WCHAR*>(trueType.c_str()), &name);
  if (FAILED(hr)) return hr;
  // Success with a null name means that the font is not replaced, which the caller sees as an
  // empty device name.
  if (name != nullptr) device = reinterpret_cast<const char16_t*>(name);
  return S_OK;
}

HRESULT CFontSubstitutePS::SetSubstitution(const std::u16string& trueType, const std::u16string& device) {
  std::u16string none;
  NoSubstitutionText(none);
  // An empty name and the text for no replacement both reach the core driver as null.
  const bool replaced = !device.empty() && device != none;
  return data_.SetFontSubstitution(reinterpret_cast<const WCHAR*>(trueType.c_str()),
                                   replaced ? reinterpret_cast<const WCHAR*>(device.c_str()) : nullptr);
}

// Writes no table itself: it sets the value of a single feature again, unchanged. That is the
// first one in the list for which IsPrinterProperty gives 2 and which has a "*PPDKeywordMap:"
// attribute; the rest are not looked at.
void CFontSubstitutePS::SaveTable() {
  StringVector features;
  if (FAILED(data_.GetFeatureList(features))) return;
  for (const std::string& feature : features) {
    if (data_.IsPrinterProperty(feature) != 2) continue;
    StringVector keywords;
    if (FAILED(data_.GetFeatureAttribute(feature, std::string("*PPDKeywordMap:"), keywords)) || keywords.empty()) {
      continue;
    }
    std::string value;
    if (SUCCEEDED(data_.GetValue(feature, value))) data_.SetValue(feature, value);
    return;
  }
}

// ---- Unidrv: the plug-in's own table ---------------------------------------------------

void CFontSubstituteUni::Initialize() {
  FamilyWalk walk;
  walk.table = this;
  if (screen_ != nullptr) {
    EnumFontFamiliesW(screen_, nullptr, &CollectTrueTypeFamily, reinterpret_cast<LPARAM>(&walk));
    for (const std::u16string& family : walk.families) {
      // Naming a family makes GDI report its individual faces. The callback adds to the table's
      // list and not to walk.families, so the loop's range stays valid.
      EnumFontFamiliesW(screen_, reinterpret_cast<LPCWSTR>(family.c_str()), &CollectTrueTypeFace,
                        reinterpret_cast<LPARAM>(&walk));
    }
  }
  CFontSubstitute::Initialize();
}

HRESULT CFontSubstituteUni::GetDeviceFontChoices(std::vector<std::u16string>& choices) {
  choices.clear();
  std::u16string none;
  NoSubstitutionText(none);
  choices.push_back(none);
  StringVector fonts;
  // From here on a failure leaves the choices partly filled, with at least the first entry in
  // them.
  if (FAILED(data_.GetDeviceFontList(fonts))) return E_FAIL;
  for (const std::string& font : fonts) {
    std::u16string name;
    if (!DeviceFontDisplayName(data_, font, name)) return E_FAIL;
    choices.push_back(name);
  }
  return S_OK;
}

HRESULT CFontSubstituteUni::GetSubstitution(const std::u16string& trueType, std::u16string& device) {
  const auto it = table_.find(trueType);
  if (it != table_.end()) {
    device = it->second;
    return S_OK;
  }
  // A font without an entry gets the text for no replacement and S_FALSE, which still counts as
  // success but can be told from a found entry.
  device.clear();
  return NoSubstitutionText(device) ? S_FALSE : S_OK;
}

HRESULT CFontSubstituteUni::SetSubstitution(const std::u16string& trueType, const std::u16string& device) {
  std::u16string none;
  NoSubstitutionText(none);
  // Only the text for no replacement removes the entry; any other text is stored as it is.
  if (device != none) {
    table_[trueType] = device;
  } else {
    table_.erase(trueType);
  }
  return S_OK;
}

// Direction 0 maps display names to "*XFMName:" names, any other value the reverse. A font without
// that attribute is skipped, but one without a display name ends the call with the map partly
// filled. Where two fonts share a key, the later one wins.
HRESULT CFontSubstituteUni::BuildNameMap(std::map<std::u16string, std::u16string>& map, int direction) {
  map.clear();
  StringVector fonts;
  if (FAILED(data_.GetDeviceFontList(fonts))) return E_FAIL;
  for (const std::string& font : fonts) {
    std::u16string display;
    if (!DeviceFontDisplayName(data_, font, display)) return E_FAIL;
    StringVector xfm;
    if (FAILED(data_.GetDeviceFontAttribute(font, std::string("*XFMName:"), xfm)) || xfm.empty()) continue;
    const std::u16string name = Utf8ToWide(xfm.front());
    if (direction == 0) {
      map[display] = name;
    } else {
      map[name] = display;
    }
  }
  return S_OK;
}

void CFontSubstituteUni::SaveTable() {
  std::map<std::u16string, std::u16string> xfmOf;
  BuildNameMap(xfmOf, 0);
  FontSubstitutionPairs pairs;
  for (const auto& [trueType, display] : table_) {
    const auto it = xfmOf.find(display);
    // A display name that no device font has is stored as an empty second text, so the TrueType
    // font keeps its place in the table.
    pairs.emplace_back(trueType, it != xfmOf.end() ? it->second : std::u16string());
  }
  std::vector<BYTE> bytes = EncodeFontSubTable(pairs);
  // Taken before the bytes are moved away in the next call.
  const auto size = static_cast<DWORD>(bytes.size());
  SetPrinterDataBytes(printer_, nullptr, reinterpret_cast<const WCHAR*>(kTableName), std::move(bytes));
  SetPrinterDataDword(printer_, nullptr, reinterpret_cast<const WCHAR*>(kTableSizeName), size);
}

void CFontSubstituteUni::LoadTable() {
  std::vector<BYTE> bytes;
  // Without stored data the present table stays as it is.
  if (!GetPrinterDataBinary(printer_, nullptr, reinterpret_cast<const WCHAR*>(kTableName), &bytes)) return;
  std::map<std::u16string, std::u16string> displayOf;
  BuildNameMap(displayOf, 1);
  for (auto& [trueType, xfm] : DecodeFontSubTable(bytes)) {
    const auto it = displayOf.find(xfm);
    // emplace does not replace an entry, so substitutions already in the map win over stored ones,
    // and of two stored pairs for one font the first counts.
    table_.emplace(trueType, it != displayOf.end() ? it->second : std::u16string());
  }
}

void CFontSubstituteUni::ResetToDefaults() {
  std::vector<std::u16string> trueTypes;
  GetTrueTypeFonts(trueTypes);
  StringVector fonts;
  data_.GetDeviceFontList(fonts);
  table_.clear();
  for (const std::string& font : fonts) {
    std::vector<std::u16string> replaced;
    data_.GetSubstFont(font, replaced);
    std::u16string display;
    if (!DeviceFontDisplayName(data_, font, display)) continue;
    for (const std::u16string& trueType : replaced) {
      // The description may name TrueType fonts that this system lacks; only those found by the
      // enumeration are entered. If two device fonts claim the same one, the later takes it.
      if (std::find(trueTypes.begin(), trueTypes.end(), trueType) != trueTypes.end()) table_[trueType] = display;
    }
  }
  if (!table_.empty()) SaveTable();
}

void CFontSubstituteUni::GetTable(FontSubstitutionMap& table) {
  if (&table != &table_) table = table_;
}

void CFontSubstituteUni::SetTable(FontSubstitutionMap&& table) {
  // Without this check, passing the object's own map would empty it, since the argument is cleared
  // at the end.
  if (&table == &table_) return;
  table_ = table;
  // The caller's map is left empty and its memory is released.
  FontSubstitutionMap().swap(table);
}

std::unique_ptr<IFontSubstitutionTable> MakeFontSubstitutionTable(IDataMgr& data, HANDLE printer) {
  return CFontSubstitute::Create(data, printer);
}

}  // namespace Kzpf
