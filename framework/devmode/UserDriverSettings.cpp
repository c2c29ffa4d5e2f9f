/*
 * Keeps the feature values of one settings section as a masked package, in the printer's data and
 * in a copy of the user's own. Initialize first collects values left in an earlier layout, and
 * ApplyImportedValues later writes them back in the current one. Reload compares the two update
 * times to choose the copy to read, but the package itself is loaded only when a kept feature is
 * first read or changed. A change stamps the update time, and SaveAllFeatures writes the package
 * and then that time, which the next Reload compares.
 */
#include "UserDriverSettings.h"

#include <cstring>

#include "FeatureDataCache.h"
#include "KzText.h"
#include "PrinterData.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

constexpr const char16_t* kUpdateTime = u"UpdateTime";
// Keywords starting with one of these have their tray number remapped when ReadLegacyValue looks
// in the shared section.
constexpr const char* kLegacyTrayPrefixes[] = {"PaperColor_Tray", "PaperDirection_Tray", "PaperLength_Tray",
                                               "PaperSize_Tray",  "PaperType_Tray",      "PaperWidth_Tray"};

// An all-zero time stands for "none recorded", which is also what TimeOf returns for a missing or
// malformed value.
bool IsZero(const SYSTEMTIME& t) {
  const auto* p = reinterpret_cast<const BYTE*>(&t);
  for (size_t i = 0; i < sizeof(t); ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Reads a 16-byte time; a missing or malformed one counts as zero.
SYSTEMTIME TimeOf(const std::vector<BYTE>& bytes) {
  SYSTEMTIME t{};
  if (bytes.size() == sizeof(t)) std::memcpy(&t, bytes.data(), sizeof(t));
  return t;
}

// Gives a single number that can be compared with >. A time that cannot be converted becomes 0 and
// so never counts as newer.
ULONGLONG FileTimeOf(const SYSTEMTIME& t) {
  FILETIME f{};
  if (!SystemTimeToFileTime(&t, &f)) return 0;
  return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

}  // namespace

// Derives the value names of both layouts from one part name. With deviceOptions the package is
// "PackageData_DeviceOptions_Ex" and its older form "PackageData_DeviceOptions"; the distinct
// names let old values be read and deleted without touching current ones.
CPreservation_UserDriverSettings::CPreservation_UserDriverSettings(bool deviceOptions)
    : deviceOptions_(deviceOptions) {
  const std::u16string part = deviceOptions ? u"DeviceOptions" : u"DeviceCommunication";
  section_ = std::u16string(kDriverSettingsSection) + u"\\" + part;
  package_ = u"PackageData_" + part + u"_Ex";
  keywordList_ = part + u"FeatureKeywordCache_Ex";
  block_ = u"FeatureDataCache_User" + part + u"_Ex";
  legacyPackage_ = u"PackageData_" + part;
  legacyKeywordList_ = part + u"FeatureKeywordCache";
  legacyBlock_ = u"FeatureDataCache_User" + part;
}

CPreservation_UserDriverSettings::~CPreservation_UserDriverSettings() = default;

// Runs the imports before the base Initialize. StoreFeatureKeywordList writes under the same
// keywordList_ name that ImportPreviousPackage reads, so the earlier list must be consumed before
// it is replaced. The imported values only wait in memory here until ApplyImportedValues is
// called.
bool CPreservation_UserDriverSettings::Initialize(CDeviceDescription_PlugIn* description, HANDLE printer,
                                                  const char* dataType, const char* featureType,
                                                  const char* featureProperty, bool writeCache) {
  Bind(description);
  SetContext(printer);
  dataType_ = dataType != nullptr ? dataType : "";
  featureProperty_ = featureProperty != nullptr ? featureProperty : "";
  const DWORD identity = Description() != nullptr ? Description()->GetOption() : 0;
  CFeatureDataCache cache;
  if (Description() != nullptr && printer != nullptr && !cache.IsFeatureDataCacheIdMatch(printer, identity)) {
    // Only a consistent set of printer data is carried over: a process that
    // stopped between the two identity writes left it half-written.
    if (cache.IsFeatureDataCacheIdChecked(printer)) {
      ImportPreviousPackage(Description(), printer, dataType, featureType, featureProperty, 0);
    }
    // The deletion uses a separate handle; when that is null, the printer's old-layout values
    // simply stay.
    FullAccessPrinter admin(printer);
    if (admin.get() != nullptr) DeleteLegacyData(admin.get(), dataType, featureType, featureProperty, 0);
  }
  // The user's copy carries an identity of its own, because it can still be in an earlier layout
  // when the printer's data already match the description.
  if (Description() != nullptr && printer != nullptr && IsUserLayoutStale(printer, identity)) {
    ImportPreviousPackage(Description(), printer, dataType, featureType, featureProperty, 1);
    DeleteLegacyData(printer, dataType, featureType, featureProperty, 1);
  }
  return CPreservation::Initialize(description, printer, dataType, featureType, featureProperty, writeCache);
}

// A copy without a stored identity is not stale: there is no known earlier layout to import from.
// WriteUserCopy therefore has to test for the missing identity separately.
bool CPreservation_UserDriverSettings::IsUserLayoutStale(HANDLE printer, DWORD identity) {
  std::vector<BYTE> stored;
  if (!ReadUserPrinterBinary(printer, DriverKey(), section_.c_str(), kFeatureDataCacheId, &stored)) return false;
  DWORD id = 0;
  // Low byte first: 02 01 00 00 gives 0x102. Fewer than four bytes fill only the low part, and
  // bytes past the fourth are ignored.
  for (size_t i = 0; i < stored.size() && i < 4; ++i) id |= static_cast<DWORD>(stored[i]) << (8 * i);
  return id != identity;
}

// Fails only when the keyword list is missing. A missing block still returns true with `block`
// empty, and ImportPreviousPackage then gives up without trying the older names. The printer keeps
// list and block outside the section, the user's copy keeps them inside it.
bool CPreservation_UserDriverSettings::ReadPreviousLayout(HANDLE printer, const std::u16string& blockName,
                                                          const std::u16string& listName, DWORD source,
                                                          WideList* keywords, std::vector<BYTE>* block) {
  keywords->clear();
  block->clear();
  if (source == 0) {
    if (!GetPrinterDataMultiSz(printer, nullptr, listName.c_str(), keywords)) return false;
    DWORD size = 0;
    if (std::unique_ptr<BYTE[]> value = GetPrinterDataAlloc(printer, blockName.c_str(), &size)) {
      block->assign(value.get(), value.get() + size);
    }
    return true;
  }
  if (source == 1) {
    if (!ReadUserPrinterMultiSz(printer, DriverKey(), section_.c_str(), listName.c_str(), keywords)) return false;
    ReadUserPrinterBinary(printer, DriverKey(), section_.c_str(), blockName.c_str(), block);
    return true;
  }
  return false;
}

bool CPreservation_UserDriverSettings::ReadPackageData(HANDLE printer, const std::u16string& name, DWORD source,
                                                       DWORD length, BYTE* bytes) {
  if (length == 0 || bytes == nullptr) return false;
  if (source == 0) {
    // ReadMaskedPrinterData takes no handle, so the context has to be set to this printer first.
    SetContext(printer);
    return ReadMaskedPrinterData(section_, name, length, bytes);
  }
  if (source != 1) return false;
  std::vector<BYTE> stored;
  // The length comes from the layout the caller works with; a package of another size cannot
  // belong to it and is refused whole.
  if (!ReadUserPrinterBinary(printer, DriverKey(), section_.c_str(), name.c_str(), &stored) || stored.size() != length) {
    return false;
  }
  // XOR with the same mask undoes what WriteUserCopy did, since b ^ m ^ m is b.
  for (DWORD i = 0; i < length; ++i) bytes[i] = stored[i] ^ kPackageMask;
  return true;
}

// Rebuilds the cells of the earlier layout from its keyword list and block, takes the package size
// from them, and only then reads and decodes the package. The current names are tried before the
// legacy ones. False means nothing was collected, which Initialize accepts.
bool CPreservation_UserDriverSettings::ImportPreviousPackage(CDeviceDescription_PlugIn* description, HANDLE printer,
                                                             const char* dataType, const char* featureType,
                                                             const char* featureProperty, DWORD source) {
  WideList keywords;
  std::vector<BYTE> block;
  bool current = false;
  const char16_t* currentBlock = GetCacheValueNameEx(dataType, featureType, featureProperty);
  const char16_t* legacyBlock = GetCacheValueName(dataType, featureType, featureProperty);
  if (currentBlock != nullptr && ReadPreviousLayout(printer, currentBlock, keywordList_, source, &keywords, &block)) {
    current = true;
  } else if (legacyBlock == nullptr ||
             !ReadPreviousLayout(printer, legacyBlock, legacyKeywordList_, source, &keywords, &block)) {
    return false;
  }
  if (block.empty()) return false;
  if (!BuildPreviousLayoutStores(description, keywords, block.data(), static_cast<DWORD>(block.size()))) {
    return false;
  }
  const DWORD length = GetPreviousDataSize();
  // The size is computed from stored data, so it is bounded before the buffer is allocated.
  if (length == 0 || length > MaxDataSize()) return false;
  std::vector<BYTE> package(length, 0);
  // The package name must come from the same layout as the list and block, or the cells would read
  // their values from the wrong places.
  const bool read = ReadPackageData(printer, current ? package_ : legacyPackage_, source, length, package.data());
  if (read) CollectPreviousValues(source, package.data(), length);
  return read;
}

void CPreservation_UserDriverSettings::CollectPreviousValues(DWORD source, const BYTE* package, DWORD length) {
  if (package == nullptr || PreviousCells().empty()) return;
  // The two sources stay in separate maps so that each can go back to its own target.
  WideValueMap& imported = source == 0 ? importedPrinter_ : importedUser_;
  imported.clear();
  // The cast only meets FeatureBuffer's non-const pointer; the loop does nothing with the buffer
  // but hand it to GetText.
  FeatureBuffer buffer{const_cast<BYTE*>(package), length};
  for (const auto& [keyword, cell] : PreviousCells()) {
    const char* text = nullptr;
    if (!cell->GetText(buffer, &text) || text == nullptr) continue;
    // An encrypted cell's text is passed through EncodeScrambledText before it is kept, so whoever
    // consumes these maps must expect it in that form.
    imported[keyword] = Utf8ToWide(cell->IsEncrypted() ? EncodeScrambledText(text) : std::string(text));
  }
}

// Both passes go through the one attached buffer. The printer's values must be applied and written
// before the user's are applied; in the other order the user's values could end up in the
// printer-wide package. Clearing each map makes a second call write nothing.
void CPreservation_UserDriverSettings::ApplyImportedValues() {
  if (!importedPrinter_.empty()) {
    WideValueMap copy = importedPrinter_;
    ApplyValues(&copy);
    WritePackageData(kTargetPrinterData, AttachedBuffer().data, AttachedBuffer().length);
    importedPrinter_.clear();
  }
  if (!importedUser_.empty()) {
    WideValueMap copy = importedUser_;
    ApplyValues(&copy);
    WritePackageData(kTargetUser, AttachedBuffer().data, AttachedBuffer().length);
    importedUser_.clear();
  }
}

// Saves the list under the name that a later import looks for first.
void CPreservation_UserDriverSettings::StoreFeatureKeywordList(HANDLE printer,
                                                               const std::vector<FeatureDefinition>& records) {
  StoreKeywordList(printer, records, keywordList_.c_str());
}

// Removes only the older names; the "_Ex" values stay. For the user's copy the identity goes too,
// so IsUserLayoutStale turns false and the import is not repeated, and the next WriteUserCopy
// records the identity and layout afresh. Failed deletions are not reported.
bool CPreservation_UserDriverSettings::DeleteLegacyData(HANDLE printer, const char* dataType,
                                                        const char* featureType, const char* featureProperty,
                                                        DWORD source) {
  const char16_t* legacyBlock = GetCacheValueName(dataType, featureType, featureProperty);
  if (source == 0) {
    DeletePrinterDataValue(printer, section_.c_str(), legacyPackage_.c_str());
    if (legacyBlock != nullptr) DeletePrinterDataValue(printer, nullptr, legacyBlock);
    DeletePrinterDataValue(printer, nullptr, legacyKeywordList_.c_str());
  } else if (source == 1) {
    DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), legacyPackage_.c_str());
    DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), legacyKeywordList_.c_str());
    if (legacyBlock != nullptr) DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), legacyBlock);
    DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), kFeatureDataCacheId);
  }
  return true;
}

// For the printer only name1 is deleted, and name2 and name3 are ignored. For the user all three
// go, together with the identity that described them.
bool CPreservation_UserDriverSettings::DeletePreviousValues(HANDLE printer, const std::u16string& name1,
                                                            const std::u16string& name2, const std::u16string& name3,
                                                            DWORD source) {
  if (source == 1) {
    DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), name1.c_str());
    DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), name3.c_str());
    DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), name2.c_str());
    DeleteUserPrinterValue(printer, DriverKey(), section_.c_str(), kFeatureDataCacheId);
    return true;
  }
  if (source == 0) {
    DeletePrinterDataValue(printer, section_.c_str(), name1.c_str());
    return true;
  }
  return false;
}

// ---- The package -------------------------------------------------------------------

bool CPreservation_UserDriverSettings::CanWritePrinterData() const {
  // Both conditions must hold: the mode has to be one of these four, and no printer write may have
  // been refused since the handle last changed.
  const DWORD mode = GetMode();
  return printerWritable_ && (mode == 0 || mode == 7 || mode == 8 || mode == 9);
}

bool CPreservation_UserDriverSettings::LoadPackageData(DWORD target, DWORD length, BYTE* bytes) {
  bool read = false;
  if (target == kTargetPrinterData) {
    read = ReadMaskedPrinterData(section_, package_, length, bytes);
  } else if (target == kTargetPrinterAndUser) {
    // The user's copy is tried only when Reload found it newer. If it is missing or has another
    // length, the printer's package is read instead.
    read = (userNewer_ && ReadPackageData(Printer(), package_, 1, length, bytes)) ||
           ReadMaskedPrinterData(section_, package_, length, bytes);
  }
  // The flag is set only after a successful read, so a failed load is tried again at the next
  // access.
  if (read) {
    packageLoaded_ = true;
    SetFeatureStoresState(kCellLoaded);
  }
  return read;
}

// Loads the package into the attached buffer on first use, from the source the last load selected.
// Without an attached buffer there is nowhere to put it.
bool CPreservation_UserDriverSettings::EnsurePackage() {
  if (packageLoaded_) return true;
  const FeatureBuffer& buffer = AttachedBuffer();
  if (buffer.data == nullptr || buffer.length == 0) return false;
  return LoadPackageData(GetLoadSource(), buffer.length, buffer.data);
}

HRESULT CPreservation_UserDriverSettings::ReadFeatureValue(const FeatureBuffer* buffer, const char* keyword,
                                                           const char** text) {
  // A keyword this storage does not keep causes no package read. The result is ignored: without a
  // package the base class still decides the answer.
  if (FindFeatureStore(keyword) != nullptr) EnsurePackage();
  return CPreservation::ReadFeatureValue(buffer, keyword, text);
}

HRESULT CPreservation_UserDriverSettings::UpdateFeature(const FeatureBuffer* buffer, const char* keyword,
                                                        const char* text) {
  // The stored package has to be in the buffer before the change. Loaded afterwards it would
  // overwrite the new value, and a save without it would write the other cells without their
  // stored values.
  if (FindFeatureStore(keyword) != nullptr) EnsurePackage();
  const HRESULT hr = CPreservation::UpdateFeature(buffer, keyword, text);
  // GetSystemTime gives UTC, so stamps made under different time zones still compare correctly.
  if (SUCCEEDED(hr)) GetSystemTime(&updateTime_);
  return hr;
}

void CPreservation_UserDriverSettings::ResetFeatureStores() {
  CPreservation::ResetFeatureStores();
  // Makes the next access read the package again instead of relying on the buffer.
  packageLoaded_ = false;
}

bool CPreservation_UserDriverSettings::WriteUserCopy(const BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length == 0) return false;
  // The mask is applied to a copy, because `bytes` can be the attached buffer, whose cells must
  // stay readable.
  std::vector<BYTE> masked(bytes, bytes + length);
  for (BYTE& b : masked) b ^= kPackageMask;
  if (!WriteUserPrinterBinary(Printer(), DriverKey(), section_.c_str(), package_.c_str(), std::move(masked))) return false;
  const DWORD identity = Description() != nullptr ? Description()->GetOption() : 0;
  std::vector<BYTE> userId;
  // The identity must exist and match. IsUserLayoutStale alone returns false for a missing
  // identity, which would leave a first copy without its layout.
  const bool sameLayout = ReadUserPrinterBinary(Printer(), DriverKey(), section_.c_str(), kFeatureDataCacheId, &userId) &&
                          !IsUserLayoutStale(Printer(), identity);
  if (!sameLayout) {
    // The layout that the copy was written in goes with it.
    DWORD size = 0;
    // Identity, keyword list and block are copied from the printer's data into the user's section,
    // where ReadPreviousLayout looks for them once the description changes.
    if (std::unique_ptr<BYTE[]> id = GetPrinterDataAlloc(Printer(), kFeatureDataCacheId, &size)) {
      WriteUserPrinterData(Printer(), DriverKey(), section_.c_str(), kFeatureDataCacheId, id.get(), size);
    }
    WideList keywords;
    if (GetPrinterDataMultiSz(Printer(), nullptr, keywordList_.c_str(), &keywords)) {
      WriteUserPrinterMultiSz(Printer(), DriverKey(), section_.c_str(), keywordList_.c_str(), keywords);
    }
    if (std::unique_ptr<BYTE[]> block = GetPrinterDataAlloc(Printer(), block_.c_str(), &size)) {
      WriteUserPrinterData(Printer(), DriverKey(), section_.c_str(), block_.c_str(), block.get(), size);
    }
  }
  return true;
}

bool CPreservation_UserDriverSettings::WritePackageData(DWORD target, const BYTE* bytes, DWORD length) {
  switch (target) {
    case kTargetPrinterData:
      return WriteMaskedPrinterData(section_, package_, bytes, length);
    case kTargetUser:
      return WriteUserCopy(bytes, length);
    case kTargetPrinterAndUser:
      // A user who may not change the printer keeps a copy of their own; the
      // printer's data are not tried again until the handle changes.
      if (CanWritePrinterData() && !WriteMaskedPrinterData(section_, package_, bytes, length)) {
        printerWritable_ = false;
      }
      // Only the user's copy decides the result here; a refused printer write does not make the
      // save fail.
      return WriteUserCopy(bytes, length);
    default:
      return false;
  }
}

// Must follow WritePackageData, which may just have cleared printerWritable_. In that case only
// the user's time advances, so the next Reload prefers the user's copy. When both are written they
// get the same time and the printer's package is used.
void CPreservation_UserDriverSettings::WriteUpdateTime(DWORD target) {
  if (CanWritePrinterData()) {
    SetPrinterDataBinary(Printer(), section_.c_str(), kUpdateTime, &updateTime_, sizeof(updateTime_));
  }
  if (target == kTargetPrinterAndUser) {
    WriteUserPrinterData(Printer(), DriverKey(), section_.c_str(), kUpdateTime, &updateTime_, sizeof(updateTime_));
  }
}

bool CPreservation_UserDriverSettings::SaveAllFeatures(HANDLE printer, DWORD target) {
  // Compared before the base class is handed the new printer: a refusal remembered for one handle
  // must not block writes through another.
  if (printer != Printer()) printerWritable_ = true;
  CPreservation::SaveAllFeatures(printer, target);
  // A storage without features has nothing to write, and the targets it does
  // not keep packages for are no failure.
  if (Cells().empty()) return true;
  const FeatureBuffer& buffer = AttachedBuffer();
  const bool written = WritePackageData(target, buffer.data, buffer.length);
  if (target == kTargetPrinterData || target == kTargetPrinterAndUser) WriteUpdateTime(target);
  if (target != kTargetPrinterData && target != kTargetUser && target != kTargetPrinterAndUser) return true;
  return written;
}

// Decides which copy is newer; the package is read later, by EnsurePackage. With the user's time
// at 10:05 and the printer's at 10:00 the user's copy is chosen, while equal times choose the
// printer's. The chosen time is kept in updateTime_, so a save without a change in between writes
// it back instead of a new one.
bool CPreservation_UserDriverSettings::Reload(HANDLE printer, DWORD target, DWORD kind) {
  const bool ok = CPreservation::Reload(printer, target, kind);
  std::vector<BYTE> bytes;
  SYSTEMTIME printerTime{};
  SYSTEMTIME userTime{};
  if (GetPrinterDataBinary(printer, section_.c_str(), kUpdateTime, &bytes)) printerTime = TimeOf(bytes);
  if (ReadUserPrinterBinary(printer, DriverKey(), section_.c_str(), kUpdateTime, &bytes)) userTime = TimeOf(bytes);
  if (IsZero(userTime)) {
    updateTime_ = printerTime;
    userNewer_ = false;
  } else if (IsZero(printerTime) || FileTimeOf(userTime) > FileTimeOf(printerTime)) {
    updateTime_ = userTime;
    userNewer_ = true;
  } else {
    updateTime_ = printerTime;
    userNewer_ = false;
  }
  return ok;
}

// ---- Single values ---------------------------------------------------------------------

bool CPreservation_UserDriverSettings::StoreValue(DWORD, const char*, const char*) { return true; }

// Renumbers the tray at the end of an older keyword for the shared section. Tray 0 becomes 1, 1
// and 2 stay, and 5 and up move by one, so 5 becomes 6. Trays 3 and 4 stay unless the composition
// is "4TrayHC", when "PaperSize_Tray3" becomes "PaperSize_Tray5". A keyword without a usable
// number, or an unknown composition, leaves the keyword as it was.
std::string CPreservation_UserDriverSettings::MapLegacyTrayKeyword(const std::string& keyword) {
  const size_t digit = keyword.find_first_of("0123456789");
  if (digit == std::string::npos) return keyword;
  DWORD n = 0;
  if (!ParseDecimalDword(keyword.c_str() + digit, &n)) return keyword;
  std::string composition;
  // This leads back into ReadLegacyValue, but "TrayComposition" matches none of the tray prefixes,
  // so the recursion ends there.
  if (!LoadValue(kTargetPrinterAndUser, "TrayComposition", &composition)) return keyword;
  const bool highCapacity = composition == "4TrayHC";
  if (n == 0) {
    n = 1;
  } else if (n == 3 || n == 4) {
    n = highCapacity ? n + 2 : n;
  } else if (n >= 5) {
    n = n + 1;
  }
  return keyword.substr(0, digit) + std::to_string(n);
}

// Looks in this storage's own section, then in the shared section, then among the defaults. An
// empty string counts as missing. `stored` is true only for the first two, which lets LoadValue
// tell a saved value from a default.
bool CPreservation_UserDriverSettings::ReadLegacyValue(const std::string& keyword, std::u16string* value,
                                                       bool* stored) {
  *stored = false;
  bool tray = false;
  if (IsLegacyModel()) {
    for (const char* prefix : kLegacyTrayPrefixes) {
      if (keyword.compare(0, std::strlen(prefix), prefix) == 0) tray = true;
    }
  }
  const std::u16string wide = Utf8ToWide(keyword);
  std::u16string text;
  if (GetPrinterDataString(Printer(), section_.c_str(), wide.c_str(), &text) && !text.empty()) {
    *value = text;
    *stored = true;
    return true;
  }
  // Only the shared section uses the remapped tray numbers; the storage's own section and the
  // defaults are asked with the keyword unchanged.
  const std::u16string shared = tray ? Utf8ToWide(MapLegacyTrayKeyword(keyword)) : wide;
  if (GetPrinterDataString(Printer(), kDriverSettingsSection, shared.c_str(), &text) && !text.empty()) {
    *value = text;
    *stored = true;
    return true;
  }
  return ReadDefaultValue(wide, value);
}

// Reads one value from the places the target stands for and converts it to UTF-8. `text` is left
// alone on failure, and a target not listed here fails.
bool CPreservation_UserDriverSettings::LoadValue(DWORD target, const char* keyword, std::string* text) {
  if (keyword == nullptr || text == nullptr) return false;
  std::u16string value;
  bool stored = false;
  switch (target) {
    case kTargetPrinterData:
      if (!ReadLegacyValue(keyword, &value, &stored)) return false;
      *text = WideToUtf8(value);
      return true;
    case kTargetPrinterAndUser: {
      const bool read = ReadLegacyValue(keyword, &value, &stored);
      std::u16string user;
      // The user's value wins when it is newer or when the printer offers only a default. If the
      // printer has "A" stored and the user an older "B", the result is "A"; if "A" is just the
      // default, it is "B".
      if ((userNewer_ || !stored) &&
          ReadUserPrinterString(Printer(), DriverKey(), section_.c_str(), Utf8ToWide(keyword).c_str(), &user)) {
        value = user;
      } else if (!read) {
        return false;
      }
      *text = WideToUtf8(value);
      return true;
    }
    case kTargetDefaults:
      if (!ReadDefaultValue(Utf8ToWide(keyword), &value)) return false;
      *text = WideToUtf8(value);
      return true;
    default:
      return false;
  }
}

}  // namespace Kzpf
