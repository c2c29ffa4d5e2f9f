/*
 * Decides, for each kind of settings storage, which place serves which target, and adds the upkeep
 * of old data that some kinds need. The base class drives the work: a save offers values to
 * StoreValue, a lazy cell load asks LoadValue, and both pass them on to the base readers and
 * writers as wide text. StoresToTarget has to agree with StoreValue, because it decides whether a
 * refusal counts as a failed save. The devmode and non-devmode storages also act before the base
 * binding, while the cached identity can still show that the description files have changed.
 */
#include "PreservationStorages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "FeatureDataCache.h"
#include "KzText.h"
#include "PrinterData.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

// The feature keyword, which is also the name of the older text value. The non-devmode storage
// reads and writes the feature under the binary name below and uses the text only when there is no
// binary.
constexpr const char16_t* kSpecialPages = u"SpecialPagesSummary";
constexpr const char16_t* kSpecialPagesBinary = u"SpecialPagesSummary_Ex";

// Converts a wide load back to the narrow text the cells take.
bool Narrow(bool read, const std::u16string& wide, std::string* text) {
  // The callers pass the read call and the string it fills in one argument list. This works
  // because wide is a reference and the body runs only after the read has finished. A failed read
  // leaves the caller's text untouched.
  if (read) *text = WideToUtf8(wide);
  return read;
}

// The two keywords that the devmode storage keeps out of a favorite. StoreValue, LoadValue and
// StoresToTarget share this test, so skipping them is not reported as a failed save.
bool IsFavoriteOnlyKeyword(const char* keyword) {
  return std::strcmp(keyword, "DocPropFileName") == 0 || std::strcmp(keyword, "PrinterPreference") == 0;
}

}  // namespace

// ---- Devmode -------------------------------------------------------------------

bool CPreservation_Devmode::StoreValue(DWORD target, const char* keyword, const char* text) {
  if (target != kTargetFavorite || keyword == nullptr || text == nullptr || IsFavoriteOnlyKeyword(keyword)) {
    return false;
  }
  std::u16string name;
  // Without the "SettingName" property there is no favorite to write to. StoresToTarget still
  // answers true for the keyword, so this refusal counts as a value the save could not keep.
  if (!GetProperty(u"SettingName", &name)) return false;
  return WriteUserValue(GetFavoriteSubKey(name), Utf8ToWide(keyword), Utf8ToWide(text));
}

bool CPreservation_Devmode::LoadValue(DWORD target, const char* keyword, std::string* text) {
  if (target != kTargetFavorite || keyword == nullptr || text == nullptr || IsFavoriteOnlyKeyword(keyword)) {
    return false;
  }
  std::u16string name;
  if (!GetProperty(u"SettingName", &name)) return false;
  std::u16string value;
  const bool read = ReadUserValue(GetFavoriteSubKey(name), Utf8ToWide(keyword), &value);
  *text = WideToUtf8(value);
  return read;
}

bool CPreservation_Devmode::StoresToTarget(DWORD target, const char* keyword) {
  return target == kTargetFavorite && keyword != nullptr && !IsFavoriteOnlyKeyword(keyword);
}

// Sorts by the text of each feature's order entry, compared byte by byte and not as a number:
// "100" comes before "20". Features without an order text have an empty key and come first. The
// stable sort keeps description order among equal keys, so the same description gives the same
// layout each time.
void CPreservation_Devmode::OrderDefinitions(std::vector<FeatureDefinition>* definitions) {
  CDeviceDescription_PlugIn* description = Description();
  auto orderText = [description](const FeatureDefinition& d) -> std::string {
    // Position 0 means that the feature has no order entry. Other positions count from the node's
    // first child, so position 3 reads the text at the first child's index plus 3.
    if (description == nullptr || d.orderPosition == 0) return {};
    const DxdNodeKey node{nullptr, d.node};
    const char* text = description->GetTextByIndex(description->GetFirstChild(&node) + d.orderPosition);
    return text != nullptr ? text : "";
  };
  // The keys are looked up once per definition, so the sort compares finished strings and does not
  // go back to the description for each comparison.
  std::vector<std::pair<std::string, FeatureDefinition>> keyed;
  keyed.reserve(definitions->size());
  for (const FeatureDefinition& d : *definitions) keyed.emplace_back(orderText(d), d);
  // std::string compares as unsigned bytes (char_traits<char>::compare).
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) (*definitions)[i] = keyed[i].second;
}

// 65,504 bytes. A 10-byte value at offset 65,490 ends at 65,500 and fits; at offset 65,496 it
// would end at 65,506 and is refused.
DWORD CPreservation_Devmode::MaxDataSize() const { return 0x10000u - 32u; }

namespace {

constexpr const char16_t* kDevmodeKeywordList = u"DevmodeFeatureKeywordCache";
// The replaced layout's block and keyword list belong together, one keyword per record. Write and
// read them as a pair, since a list whose count differs from the block's is refused when the cells
// are rebuilt.
constexpr const char16_t* kReplacedDevmodeBlock = u"FeatureDataCache_Devmode_Previous";
constexpr const char16_t* kReplacedDevmodeKeywordList = u"DevmodeFeatureKeywordCache_Previous";

// A layout as the printer's data keeps it: its definition block and keyword
// list; false when either is missing.
bool ReadLayout(HANDLE printer, const char16_t* blockName, const char16_t* listName, std::vector<BYTE>* block,
                WideList* keywords) {
  DWORD size = 0;
  std::unique_ptr<BYTE[]> value = GetPrinterDataAlloc(printer, blockName, &size);
  // The list is read only when a block exists, and the caller's block is filled only when both are
  // there.
  if (!value || size == 0 || !GetPrinterDataMultiSz(printer, nullptr, listName, keywords) || keywords->empty())
    return false;
  block->assign(value.get(), value.get() + size);
  return true;
}

}  // namespace

bool CPreservation_Devmode::Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                                       const char* featureType, const char* featureProperty, bool writeCache) {
  // Must be set before the base binding, which can call StoreFeatureKeywordList, where this flag
  // decides whether anything is written.
  writeLayout_ = writeCache;
  const char16_t* blockName = GetCacheValueNameEx(dataType, featureType, featureProperty);
  CFeatureDataCache cache;
  const DWORD identity = description != nullptr ? description->GetOption() : 0;
  // New description files: the layout cached so far is the one the new one
  // replaces (kept by StoreFeatureKeywordList once the new one is known).
  replacedBlock_.clear();
  replacedKeywords_.clear();
  // Has to run before the base binding, which may overwrite the cached block with the new layout.
  // When no list is found, replacedKeywords_ stays empty and StoreFeatureKeywordList keeps
  // nothing.
  if (writeCache && printer != nullptr && blockName != nullptr && !cache.IsFeatureDataCacheIdMatch(printer, identity))
    ReadLayout(printer, blockName, kDevmodeKeywordList, &replacedBlock_, &replacedKeywords_);
  const bool bound = CPreservation::Initialize(description, printer, dataType, featureType, featureProperty, writeCache);
  // The copy is meant for this one binding. Left in place, it could be written as the replaced
  // layout by a later call.
  replacedBlock_.clear();
  replacedKeywords_.clear();
  // A layout cached before its keyword list was kept gets the list now.
  WideList present;
  std::vector<FeatureDefinition> records;
  // A layout built just now already has its list from StoreFeatureKeywordList, so this applies
  // only to a layout taken from the cache. ReadCachedLayout accepts only sound records of this
  // description.
  if (bound && writeCache && printer != nullptr && blockName != nullptr &&
      !GetPrinterDataMultiSz(printer, nullptr, kDevmodeKeywordList, &present) && ReadCachedLayout(blockName, &records))
    StoreKeywordList(printer, records, kDevmodeKeywordList);
  return bound;
}

void CPreservation_Devmode::StoreFeatureKeywordList(HANDLE printer, const std::vector<FeatureDefinition>& records) {
  if (!writeLayout_) return;
  const WideList keywords = KeywordListOf(records);
  // A binding that stopped before the identity was recorded left this
  // layout cached already: that is no layout to keep in place of the one
  // replaced.
  if (!replacedKeywords_.empty() && replacedKeywords_ != keywords) {
    SetPrinterDataBinaryRaw(printer, kReplacedDevmodeBlock, replacedBlock_.data(),
                            static_cast<DWORD>(replacedBlock_.size()));
    SetPrinterDataMultiSz(printer, nullptr, kReplacedDevmodeKeywordList, replacedKeywords_);
  }
  SetPrinterDataMultiSz(printer, nullptr, kDevmodeKeywordList, keywords);
}

// Makes the cells of the layout that the current one replaced, so that values written under it can
// still be read. False when there is no such layout, or when its block and list do not fit
// together.
bool CPreservation_Devmode::BuildReplacedLayoutStores(HANDLE printer) {
  CDeviceDescription_PlugIn* description = Description();
  const char16_t* blockName = GetCacheValueNameEx("OEMDM_MUST", nullptr, nullptr);
  if (description == nullptr || printer == nullptr) return false;
  CFeatureDataCache cache;
  // A matching identity means that the cached layout already belongs to this description, so the
  // older one is under the "_Previous" names. Without a match the cached layout is itself the
  // older one.
  const bool rebuilt = cache.IsFeatureDataCacheIdMatch(printer, description->GetOption());
  std::vector<BYTE> block;
  WideList keywords;
  if (!ReadLayout(printer, rebuilt ? kReplacedDevmodeBlock : blockName,
                  rebuilt ? kReplacedDevmodeKeywordList : kDevmodeKeywordList, &block, &keywords))
    return false;
  return BuildPreviousLayoutStores(description, keywords, block.data(), static_cast<DWORD>(block.size()));
}

// ---- User information -------------------------------------------------------------

bool CPreservation_UserInfo_UserOnly::StoreValue(DWORD target, const char* keyword, const char* text) {
  if (keyword == nullptr || text == nullptr) return false;
  if (target == kTargetPrinterData) return WritePrinterDataValue(kUserInfoSection, Utf8ToWide(keyword), Utf8ToWide(text));
  if (target == kTargetUser) return WriteUserValue(kUserInfoSection, Utf8ToWide(keyword), Utf8ToWide(text));
  return false;
}

// Loads only for the user and the defaults; a printer-data load answers false, although StoreValue
// writes there.
bool CPreservation_UserInfo_UserOnly::LoadValue(DWORD target, const char* keyword, std::string* text) {
  if (keyword == nullptr || text == nullptr) return false;
  std::u16string value;
  if (target == kTargetUser) return Narrow(ReadUserValueOrPrinterData(kUserInfoSection, Utf8ToWide(keyword), &value), value, text);
  if (target == kTargetDefaults) return Narrow(ReadDefaultValue(Utf8ToWide(keyword), &value), value, text);
  return false;
}

bool CPreservation_UserInfo_UserOnly::StoresToTarget(DWORD target, const char*) {
  return target == kTargetPrinterData || target == kTargetUser;
}

bool CPreservation_UserInfo_DocProp::LoadValue(DWORD target, const char* keyword, std::string* text) {
  if (keyword == nullptr || text == nullptr) return false;
  const std::u16string wide = Utf8ToWide(keyword);
  std::u16string value;
  if (target == kTargetDefaults) return Narrow(ReadDefaultValue(wide, &value), value, text);
  if (target != kTargetPrinterData && target != kTargetUser) return false;
  // For these models the value is looked for in order: the user's copies (user target only), the
  // printer's user-information section, the printer's "NonDev" section, then the default. The
  // default must stay last, since reading it marks the storage as having used one.
  if (std::strcmp(keyword, "MailNotify") == 0 && IsLegacyModel()) {
    // Older versions kept it in "NonDev".
    bool read = false;
    if (target == kTargetUser) {
      read = ReadUserPrinterString(Printer(), DriverKey(), kUserInfoSection, wide.c_str(), &value) ||
             ReadUserPrinterString(Printer(), DriverKey(), kNonDevSection, wide.c_str(), &value);
    }
    read = read || GetPrinterDataString(Printer(), kUserInfoSection, wide.c_str(), &value) ||
           GetPrinterDataString(Printer(), kNonDevSection, wide.c_str(), &value) || ReadDefaultValue(wide, &value);
    return Narrow(read, value, text);
  }
  if (target == kTargetPrinterData) return Narrow(ReadPrinterDataValue(kUserInfoSection, wide, &value), value, text);
  return Narrow(ReadUserValueOrPrinterData(kUserInfoSection, wide, &value), value, text);
}

// ---- Temporary -------------------------------------------------------------------------

bool CPreservation_Temp::StoreValue(DWORD target, const char*, const char*) { return target == kTargetPrinterData; }

// StoreValue above accepts printer data without writing anything, so there is nothing stored to
// read back. A load from the buffer target therefore gives the feature's default.
bool CPreservation_Temp::LoadValue(DWORD target, const char* keyword, std::string* text) {
  if (target != kTargetNone || keyword == nullptr || text == nullptr) return false;
  std::u16string value;
  return Narrow(ReadDefaultValue(Utf8ToWide(keyword), &value), value, text);
}

// ---- Non-devmode ----------------------------------------------------------------------

CPreservation_NonDev::~CPreservation_NonDev() = default;

bool CPreservation_NonDev::Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                                      const char* featureType, const char* featureProperty, bool writeCache) {
  // The migration below works on Printer(), so the handle must be set before the base binding
  // runs.
  SetContext(printer);
  CFeatureDataCache cache;
  const DWORD identity = description != nullptr ? description->GetOption() : 0;
  if (printer != nullptr && !cache.IsFeatureDataCacheIdMatch(printer, identity)) {
    // The copy must come before the deletion, which removes the text it reads. Deleting needs full
    // access; without it the text stays, and later migrations stop at the binary value.
    MigrateSpecialPagesSummary();
    FullAccessPrinter admin(printer);
    if (admin.get() != nullptr) DeletePrinterDataValue(admin.get(), kNonDevSection, kSpecialPages);
  }
  return CPreservation::Initialize(description, printer, dataType, featureType, featureProperty, writeCache);
}

void CPreservation_NonDev::MigrateSpecialPagesSummary() {
  std::vector<BYTE> binary;
  // An existing binary value wins, so an old text never overwrites newer data.
  if (GetPrinterDataBinary(Printer(), kNonDevSection, kSpecialPagesBinary, &binary) && !binary.empty()) return;
  std::u16string text;
  if (!GetPrinterDataString(Printer(), kNonDevSection, kSpecialPages, &text)) return;
  // This class's own WritePrinterDataValue turns this keyword's hex text into the binary value, so
  // the call does not write the text back under its old name.
  WritePrinterDataValue(kNonDevSection, kSpecialPages, text);
}

bool CPreservation_NonDev::Reload(HANDLE printer, DWORD target, DWORD kind) {
  // userValues_ is a snapshot of the user's section. Clearing it makes the next user read fetch
  // the section again and see values written since.
  userValues_.clear();
  if (kind == 6) {
    ResetFeatureStores();
    SetStorageState(kStorageNotLoaded);
  }
  return CPreservation::Reload(printer, target, kind);
}

bool CPreservation_NonDev::StoreValue(DWORD target, const char* keyword, const char* text) {
  if (keyword == nullptr || text == nullptr) return false;
  const std::u16string key = Utf8ToWide(keyword);
  const std::u16string value = Utf8ToWide(text);
  switch (target) {
    case kTargetPrinterData:
      return WritePrinterDataValue(kNonDevSection, key, value);
    case kTargetUser:
      return WriteUserValue(kNonDevSection, key, value);
    // Favorite values lie directly in the favorite's own subkey, not under the "NonDev" section.
    case kTargetFavorite: {
      std::u16string name;
      return GetProperty(u"SettingName", &name) && WriteUserValue(GetFavoriteSubKey(name), key, value);
    }
    case kTargetDocPropFile:
      return WriteDocPropFileValue(kNonDevSection, key, value);
    default:
      return false;
  }
}

bool CPreservation_NonDev::LoadValue(DWORD target, const char* keyword, std::string* text) {
  if (keyword == nullptr || text == nullptr) return false;
  const std::u16string key = Utf8ToWide(keyword);
  std::u16string value;
  switch (target) {
    case kTargetPrinterData:
      return Narrow(ReadPrinterDataValue(kNonDevSection, key, &value), value, text);
    case kTargetUser:
      // Both this reader and the printer-data one are overridden below, so the user snapshot and
      // the binary special-pages value apply here too.
      return Narrow(ReadUserValueOrPrinterData(kNonDevSection, key, &value), value, text);
    case kTargetFavorite: {
      std::u16string name;
      return GetProperty(u"SettingName", &name) &&
             Narrow(ReadUserValue(GetFavoriteSubKey(name), key, &value), value, text);
    }
    case kTargetDocPropFile:
      return Narrow(ReadDocPropFileValue(kNonDevSection, key, &value), value, text);
    case kTargetDefaults:
      return Narrow(ReadDefaultValue(key, &value), value, text);
    default:
      return false;
  }
}

// The same four targets as in StoreValue; a target added there must be added here, or its failures
// go unreported. Defaults can only be loaded.
bool CPreservation_NonDev::StoresToTarget(DWORD target, const char*) {
  return target == kTargetPrinterData || target == kTargetUser || target == kTargetFavorite ||
         target == kTargetDocPropFile;
}

bool CPreservation_NonDev::LoadUserNonDevValues() {
  std::u16string path;
  if (!GetPrinterRegKeyPath(Printer(), DriverKey(), &path)) return false;
  CCurrentUserRegAccess key(path + u"\\" + kNonDevSection);
  return key.EnumValues(&userValues_);
}

bool CPreservation_NonDev::ReadUserValueOrPrinterData(const std::u16string& section, const std::u16string& keyword,
                                                      std::u16string* value) {
  std::u16string preference;
  // The user's values count only when the property is exactly "True"; otherwise, or when the user
  // has no such value, the printer's data answers.
  if (GetProperty(u"PrinterPreference", &preference) && preference == u"True") {
    // An empty map counts as not loaded, so a section without values is enumerated again at the
    // next read.
    if (userValues_.empty()) LoadUserNonDevValues();
    if (auto it = userValues_.find(keyword); it != userValues_.end()) {
      *value = it->second;
      return true;
    }
  }
  return ReadPrinterDataValue(section, keyword, value);
}

bool CPreservation_NonDev::ReadPrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                                                std::u16string* value) {
  if (keyword == kSpecialPages) {
    std::vector<BYTE> bytes;
    // The bytes are handed back as hex text, two digits per byte, which is the form
    // WritePrinterDataValue takes. A missing or empty binary falls through to the older text
    // value.
    if (GetPrinterDataBinary(Printer(), section.c_str(), kSpecialPagesBinary, &bytes) && !bytes.empty()) {
      *value = Utf8ToWide(BytesToHex(bytes.data(), bytes.size()));
      return true;
    }
  }
  return CPreservation::ReadPrinterDataValue(section, keyword, value);
}

bool CPreservation_NonDev::WritePrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                                                 const std::u16string& value) {
  if (keyword != kSpecialPages) return CPreservation::WritePrinterDataValue(section, keyword, value);
  const std::string hex = WideToUtf8(value);
  DWORD size = 0;
  // This first call has no buffer and only asks for the size, so E_OUTOFMEMORY is the expected
  // answer: six hex digits need 3 bytes. Any other result, or a size of 0, ends the write and
  // leaves the stored value as it was.
  if (HexToBytes(hex.c_str(), nullptr, &size) != E_OUTOFMEMORY || size == 0) return false;
  std::vector<BYTE> bytes(size, 0);
  if (HexToBytes(hex.c_str(), bytes.data(), &size) != S_OK) return false;
  return SetPrinterDataBinary(Printer(), section.c_str(), kSpecialPagesBinary, bytes.data(), size);
}

}  // namespace Kzpf
