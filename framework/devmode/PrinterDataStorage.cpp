/*
 * Keeps settings that belong to the printer itself as one masked block in the printer's data, with
 * the account settings beside it as two values of their own. Binding first rescues the values of
 * an earlier layout into a keyword map, which is applied and written once the new layout has a
 * buffer. Reads and updates load the block on first use, and an update that alters a value sets a
 * mark that the save consults. Account keywords are mirrored in the portal, whose text replaces
 * the one read from storage when a single value is loaded.
 */
#include "PrinterDataStorage.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FeatureDataCache.h"
#include "KzText.h"
#include "PrinterData.h"

namespace Kzpf {

namespace {

// Package and keyword list are used in pairs: the list tells which cells the package was laid out
// with, so a package must not be read with the list of the other pair.
constexpr const char16_t* kPackage = u"PackageData_DriverSettings_Ex";
constexpr const char16_t* kKeywordList = u"DriverSettingsFeatureKeywordCache_Ex";
constexpr const char16_t* kLegacyPackage = u"PackageData_DriverSettings";
constexpr const char16_t* kLegacyKeywordList = u"DriverSettingsFeatureKeywordCache";

// One account switch: a bit of the "Flags" number and the texts for the bit set and clear. Saving
// sets the bit only on an exact match with the set text, so a missing or different text is stored
// as clear.
struct FlagKey {
  const char16_t* key;
  DWORD bit;
  const char16_t* set;
  const char16_t* clear;
};
// With "EnterName" and a hidden account ID the bits are 0x01 and 0x10, stored as "Flags=17".
// Loading 17 tests 0x02, finds it clear and gives "AccountPopup_Admin" the text "Off". The bits
// are part of the stored format and must keep their meaning.
constexpr FlagKey kFlagKeys[] = {
    {u"SpecifyJobOwnerName_Admin", 0x01, u"EnterName", u"LoginName"},
    {u"AccountPopup_Admin", 0x02, u"On", u"Off"},
    {u"DisplayPreviousAccountSettings_Admin", 0x04, u"True", u"False"},
    {u"HideJobOwnerName_Admin", 0x08, u"True", u"False"},
    {u"HideAccountID_Admin", 0x10, u"True", u"False"},
};

struct IdentityKey {
  const char16_t* key;
  const char16_t* name;
};
// The order here is the order of the stored strings. The save compares the list as a whole, so
// reordering the rows would make an unchanged list look different and have it written again.
constexpr IdentityKey kIdentityKeys[] = {
    {u"JobOwnerName_Admin", u"UserId"},
    {u"AccountID_Admin", u"AccountId"},
    {u"JobOwnerNamePassword_Admin", u"Password"},
    {u"BillingID_Admin", u"ChargeUserId"},
    {u"BillingIDPassword_Admin", u"ChargePassword"},
};

constexpr const char16_t* kAccountMode = u"AccountMode";

}  // namespace

// ---- Account settings ----------------------------------------------------------------

CDevicePortal::~CDevicePortal() = default;

// Both accessors ask this first and the load takes its keys from the same tables, so the map holds
// portal keys only.
bool CDevicePortal::IsAccountKey(const std::u16string& key) {
  if (key == kAccountMode) return true;
  for (const FlagKey& f : kFlagKeys) {
    if (key == f.key) return true;
  }
  for (const IdentityKey& i : kIdentityKeys) {
    if (key == i.key) return true;
  }
  return false;
}

bool CDevicePortal::GetAccountValue(const std::u16string& key, std::u16string* value) const {
  if (value == nullptr || !IsAccountKey(key)) return false;
  auto it = values_.find(key);
  // A key not yet held leaves the output untouched, which lets a caller tell it from a key held
  // with an empty text.
  if (it == values_.end()) return false;
  *value = it->second;
  return true;
}

bool CDevicePortal::SetAccountValue(const std::u16string& key, const std::u16string& value) {
  if (!IsAccountKey(key)) return false;
  auto it = values_.find(key);
  // A first value counts as a change even when it is empty; setting the text already held does
  // not.
  if (it == values_.end() || it->second != value) changed_ = true;
  values_[key] = value;
  return true;
}

// Only what differs from the stored values is written, and a value not stored
// only once the portal's values were changed: a user who may not change the
// printer's data can still save settings that leave the printer's as they were.
bool CDevicePortal::SaveAccountSettings(HANDLE printer) {
  auto mode = values_.find(kAccountMode);
  // Anything but "User", a missing mode included, is stored as 0, which the load turns into
  // "Administrator".
  const DWORD user = mode != values_.end() && mode->second == u"User" ? 1 : 0;
  DWORD storedMode = 0;
  const bool modeKept = GetPrinterDataDword(printer, nullptr, kAccountModeValue, &storedMode) ? storedMode == user
                                                                                             : !changed_;
  if (!modeKept && !SetPrinterDataDword(printer, nullptr, kAccountModeValue, user)) return false;
  DWORD flags = 0;
  for (const FlagKey& f : kFlagKeys) {
    auto it = values_.find(f.key);
    if (it != values_.end() && it->second == f.set) flags |= f.bit;
  }
  WideList strings;
  strings.push_back(u"Flags=" + Utf8ToWide(std::to_string(flags)));
  for (const IdentityKey& i : kIdentityKeys) {
    auto it = values_.find(i.key);
    // An identity the map lacks gives no string at all, while one held with an empty text gives a
    // bare "UserId=".
    if (it != values_.end()) strings.push_back(std::u16string(i.name) + u"=" + it->second);
  }
  WideList stored;
  const bool infoKept =
      GetPrinterDataMultiSz(printer, nullptr, kAccountInfoValue, &stored) ? stored == strings : !changed_;
  if (!infoKept && !SetPrinterDataMultiSz(printer, nullptr, kAccountInfoValue, strings)) return false;
  // Reached only with both values in place. After a failed write the mark stays set, so the next
  // save still writes a value that is not stored yet; a mode already written is then found equal
  // and skipped.
  changed_ = false;
  return true;
}

// Lays the stored values over the map: what the printer does not hold keeps its earlier text.
// Missing values are no failure, so the result is true either way.
bool CDevicePortal::LoadAccountSettings(HANDLE printer) {
  DWORD mode = 0;
  if (GetPrinterDataDword(printer, nullptr, kAccountModeValue, &mode)) {
    values_[kAccountMode] = mode == 1 ? u"User" : u"Administrator";
  }
  WideList strings;
  // Tells a missing "Flags" from "Flags=0". Without it a list lacking the number would force the
  // switches to their clear texts.
  bool haveFlags = false;
  long flags = 0;
  if (GetPrinterDataMultiSz(printer, nullptr, kAccountInfoValue, &strings)) {
    for (const std::u16string& s : strings) {
      // Split at the first equals sign, so a value may contain more of them: "UserId=a=b" gives
      // the name "UserId" and the value "a=b". A string without one is skipped.
      const size_t equal = s.find(u'=');
      if (equal == std::u16string::npos) continue;
      const std::u16string name = s.substr(0, equal);
      const std::u16string value = s.substr(equal + 1);
      if (name == u"Flags") {
        // A text that is not a number parses as 0 and so clears every switch.
        flags = std::strtol(WideToUtf8(value).c_str(), nullptr, 10);
        haveFlags = true;
        continue;
      }
      for (const IdentityKey& i : kIdentityKeys) {
        if (name == i.name) {
          values_[i.key] = value;
          break;
        }
      }
    }
  }
  if (haveFlags) {
    for (const FlagKey& f : kFlagKeys) values_[f.key] = (static_cast<DWORD>(flags) & f.bit) != 0 ? f.set : f.clear;
  }
  changed_ = false;
  return true;
}

// ---- The storage --------------------------------------------------------------------------

CPreservation_PrinterData_PS::CPreservation_PrinterData_PS() = default;
CPreservation_PrinterData_PS::~CPreservation_PrinterData_PS() = default;

// The import must come before both the deletion and the base call: it reads the old list, cached
// block and package, which the deletion removes or the new layout's values replace.
bool CPreservation_PrinterData_PS::Initialize(CDeviceDescription_PlugIn* description, HANDLE printer,
                                              const char* dataType, const char* featureType,
                                              const char* featureProperty, bool writeCache) {
  Bind(description);
  SetContext(printer);
  CFeatureDataCache cache;
  const DWORD identity = Description() != nullptr ? Description()->GetOption() : 0;
  if (Description() != nullptr && printer != nullptr && !cache.IsFeatureDataCacheIdMatch(printer, identity)) {
    if (cache.IsFeatureDataCacheIdChecked(printer)) {
      ImportPreviousPackage(Description(), printer, dataType, featureType, featureProperty);
    }
    // Deleting needs more rights than the caller's handle may have. When no full-access handle can
    // be had, the old values stay and the binding goes on.
    FullAccessPrinter admin(printer);
    if (admin.get() != nullptr) DeleteLegacyData(admin.get(), dataType, featureType, featureProperty, 0);
  }
  return CPreservation::Initialize(description, printer, dataType, featureType, featureProperty, writeCache);
}

// Rebuilds the old cells from the keyword list and the cached layout block, reads the package at
// their size and collects each text by keyword. A feature that moved within the block thus still
// finds its value. On false the map of imported values is unchanged.
bool CPreservation_PrinterData_PS::ImportPreviousPackage(CDeviceDescription_PlugIn* description, HANDLE printer,
                                                         const char* dataType, const char* featureType,
                                                         const char* featureProperty) {
  WideList keywords;
  const char16_t* blockName = nullptr;
  const char16_t* package = nullptr;
  if (GetPrinterDataMultiSz(printer, nullptr, kKeywordList, &keywords)) {
    blockName = GetCacheValueNameEx(dataType, featureType, featureProperty);
    package = kPackage;
  } else if (GetPrinterDataMultiSz(printer, nullptr, kLegacyKeywordList, &keywords)) {
    blockName = GetCacheValueName(dataType, featureType, featureProperty);
    package = kLegacyPackage;
  }
  if (blockName == nullptr || keywords.empty()) return false;
  DWORD size = 0;
  std::unique_ptr<BYTE[]> block = GetPrinterDataAlloc(printer, blockName, &size);
  if (!block) return false;
  if (!BuildPreviousLayoutStores(description, keywords, block.get(), size)) return false;
  const DWORD length = GetPreviousDataSize();
  // The length comes from stored data, so it is bounded before it sizes the buffer.
  if (length == 0 || length > MaxDataSize()) return false;
  std::vector<BYTE> buffer(length, 0);
  SetContext(printer);
  if (!ReadMaskedPrinterData(kDriverSettingsSection, package, length, buffer.data())) return false;
  imported_.clear();
  FeatureBuffer previous{buffer.data(), length};
  for (const auto& [keyword, cell] : PreviousCells()) {
    const char* text = nullptr;
    // A cell that yields no text is left out and the others are still imported.
    if (!cell->GetText(previous, &text) || text == nullptr) continue;
    // Texts of encrypted cells travel in scrambled form, as UpdateFeature also hands them to the
    // portal.
    imported_[keyword] = Utf8ToWide(cell->IsEncrypted() ? EncodeScrambledText(text) : std::string(text));
  }
  return true;
}

// Needs a handle that may write. Results of the single deletions are ignored, since a value that
// was not there is no failure; the current "_Ex" values are not touched.
bool CPreservation_PrinterData_PS::DeleteLegacyData(HANDLE printer, const char* dataType, const char* featureType,
                                                    const char* featureProperty, DWORD /*source*/) {
  DeletePrinterDataValue(printer, kDriverSettingsSection, kLegacyPackage);
  if (const char16_t* block = GetCacheValueName(dataType, featureType, featureProperty)) {
    DeletePrinterDataValue(printer, nullptr, block);
  }
  DeletePrinterDataValue(printer, nullptr, kLegacyKeywordList);
  return true;
}

// Replaces the list that ImportPreviousPackage decodes a package with, so it may run only after
// the import.
void CPreservation_PrinterData_PS::StoreFeatureKeywordList(HANDLE printer,
                                                           const std::vector<FeatureDefinition>& records) {
  StoreKeywordList(printer, records, kKeywordList);
}

// Call it once a buffer is attached, because WritePackage stores that buffer. The map is emptied
// afterwards, so a second call does nothing.
void CPreservation_PrinterData_PS::ApplyImportedValues() {
  if (imported_.empty()) return;
  WideValueMap copy = imported_;
  ApplyValues(&copy);
  WritePackage();
  imported_.clear();
}

// Fills the attached buffer at most once until ResetFeatureStores. A load source other than the
// printer's data leaves the buffer alone, and a failed read is tried again at the next access.
bool CPreservation_PrinterData_PS::LoadPackage() {
  if (packageLoaded_) return true;
  if (GetLoadSource() != kTargetPrinterData) return false;
  const FeatureBuffer& buffer = AttachedBuffer();
  if (buffer.data == nullptr || !ReadMaskedPrinterData(kDriverSettingsSection, kPackage, buffer.length, buffer.data)) {
    return false;
  }
  packageLoaded_ = true;
  SetFeatureStoresState(kCellLoaded);
  return true;
}

bool CPreservation_PrinterData_PS::WritePackage() {
  const FeatureBuffer& buffer = AttachedBuffer();
  if (buffer.data != nullptr && buffer.length != 0) {
    std::vector<BYTE> stored(buffer.length);
    // Comparing first lets a user without the right to change the printer's data save an unchanged
    // package. One that cannot be read counts as different.
    if (ReadMaskedPrinterData(kDriverSettingsSection, kPackage, buffer.length, stored.data()) &&
        std::equal(stored.begin(), stored.end(), buffer.data))
      return true;  // stored as it is
  }
  if (!WriteMaskedPrinterData(kDriverSettingsSection, kPackage, buffer.data, buffer.length)) return false;
  changed_ = false;
  return true;
}

// Without a stored package a load gives every feature its stored REG_SZ or
// default, which is what the buffer holds while nothing was changed.
bool CPreservation_PrinterData_PS::SavePackage() {
  std::vector<BYTE> stored;
  // A stored package goes on to WritePackage even without a change mark; the comparison there
  // decides whether anything is written.
  if (!changed_ && !GetPrinterDataBinary(Printer(), kDriverSettingsSection, kPackage, &stored)) return true;
  return WritePackage();
}

HRESULT CPreservation_PrinterData_PS::ReadFeatureValue(const FeatureBuffer* buffer, const char* keyword,
                                                       const char** text) {
  // Checked before loading, so that asking for a feature of another storage does not read the
  // package.
  if (keyword == nullptr || text == nullptr || PickBuffer(buffer) == nullptr || FindFeatureStore(keyword) == nullptr) {
    return E_FAIL;
  }
  // The result is ignored: without a package the base class still serves the value.
  LoadPackage();
  return CPreservation::ReadFeatureValue(buffer, keyword, text);
}

HRESULT CPreservation_PrinterData_PS::UpdateFeature(const FeatureBuffer* buffer, const char* keyword,
                                                    const char* text) {
  CFeatureOnDevmode* cell = FindFeatureStore(keyword);
  if (cell == nullptr) return E_FAIL;
  // The package has to be in the buffer before the change, or a later load would overwrite the new
  // value with the stored one.
  LoadPackage();
  const char* before = nullptr;
  const bool known = SUCCEEDED(CPreservation::ReadFeatureValue(buffer, keyword, &before)) && before != nullptr;
  // Copied, because the pointer may lead into the buffer that the update is about to overwrite.
  const std::string earlier = known ? before : "";
  const HRESULT hr = CPreservation::UpdateFeature(buffer, keyword, text);
  if (SUCCEEDED(hr) && (!known || text == nullptr || earlier != text)) changed_ = true;
  // The portal's values win on the next load: a change of an account
  // feature must reach them, or it is lost once the settings are read again.
  const std::u16string key = Utf8ToWide(keyword);
  if (SUCCEEDED(hr) && CDevicePortal::IsAccountKey(key)) {
    const std::string stored = cell->IsEncrypted() ? EncodeScrambledText(text) : std::string(text);
    portal_.SetAccountValue(key, Utf8ToWide(stored));
  }
  return hr;
}

bool CPreservation_PrinterData_PS::SaveAllFeatures(HANDLE printer, DWORD target) {
  CPreservation::SaveAllFeatures(printer, target);
  if (target != kTargetPrinterData) return true;
  // Both parts are tried before the results are joined, so a package that cannot be written does
  // not keep the account settings from being saved. Without cells the package part counts as done.
  const bool package = Cells().empty() || SavePackage();
  const bool accounts = portal_.SaveAccountSettings(printer);
  return package && accounts;
}

bool CPreservation_PrinterData_PS::Reload(HANDLE printer, DWORD target, DWORD kind) {
  // The portal comes first, since LoadValue asks it for each account keyword.
  if (target == kTargetPrinterData) portal_.LoadAccountSettings(printer);
  return CPreservation::Reload(printer, target, kind);
}

void CPreservation_PrinterData_PS::ResetFeatureStores() {
  CPreservation::ResetFeatureStores();
  // The buffer no longer stands for the stored package, so the next access has to read it again.
  packageLoaded_ = false;
  changed_ = false;
}

void CPreservation_PrinterData_PS::SetFeatureStoresState(DWORD state) {
  std::string pdl;
  // Without a "PDLKind" feature the text stays empty and every cell takes the given state.
  if (CFeatureOnDevmode* kind = FindFeatureStore("PDLKind")) kind->GetDefaultText(&pdl);
  const bool postScript = pdl == "PS";
  for (const auto& [keyword, cell] : Cells()) {
    cell->SetState(postScript && CDevicePortal::IsAccountKey(Utf8ToWide(keyword)) ? kCellNotLoaded : state);
  }
}

// Features are not written one by one here: SavePackage stores them together, so there is nothing
// to do and nothing to fail.
bool CPreservation_PrinterData_PS::StoreValue(DWORD, const char*, const char*) { return true; }

bool CPreservation_PrinterData_PS::LoadValue(DWORD target, const char* keyword, std::string* text) {
  if (keyword == nullptr || text == nullptr) return false;
  const std::u16string key = Utf8ToWide(keyword);
  std::u16string value;
  bool read = false;
  if (target == kTargetPrinterData) {
    read = ReadPrinterDataValue(kDriverSettingsSection, key, &value);
  } else if (target == kTargetDefaults) {
    read = ReadDefaultValue(key, &value);
  } else {
    return false;
  }
  std::u16string account;
  if (portal_.GetAccountValue(key, &account)) {
    value = account;
    MarkStoredRead();
  }
  *text = WideToUtf8(value);
  return read;
}

}  // namespace Kzpf
