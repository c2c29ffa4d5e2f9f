// The device-settings storage: the features of "EXTERNAL_PRINTERDATA" with
// the property "DEVICE_OPTIONS" (the device's options, such as its trays) or
// "DEVICE_COMMUNICATION". A user without the right to change the printer
// cannot write the printer's data, so the whole data buffer is kept as one
// masked package in two places, each with its update time, and the newer one
// wins when values are loaded:
//
//   "PrinterDriverData"                    definition block, keyword list
//   "PrinterDriverData\DriverSettings\<s>" package, "UpdateTime"; legacy REG_SZ values
//   "PrinterDriverData\DriverSettings"     legacy REG_SZ values of both storages
//   per-user "<printer key>\DriverSettings\<s>"  the user's copy: package, "UpdateTime",
//                                          "FeatureDataCache_ID", keyword list, definition block
//
// (<s> is "DeviceOptions" or "DeviceCommunication".) When the description
// files change, the previous layout is rebuilt from the stored keyword list
// and definition block, the old package read with it, and its values written
// into the new layout by keyword (ApplyImportedValues, once the owner has
// recorded the new identity). Values older versions kept one by one as texts
// are read as a fallback, with tray numbers renumbered for some models.
#pragma once

#include <string>

#include "Preservation.h"

namespace Kzpf {

class CPreservation_UserDriverSettings : public CPreservation {
 public:
  // true: the device-options storage; false: the device-communication one.
  explicit CPreservation_UserDriverSettings(bool deviceOptions);
  ~CPreservation_UserDriverSettings() override;

  bool Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                  const char* featureType, const char* featureProperty, bool writeCache) override;
  // The keywords scrambled, as the REG_MULTI_SZ keyword list in "PrinterDriverData".
  void StoreFeatureKeywordList(HANDLE printer, const std::vector<FeatureDefinition>& records) override;
  // The package is loaded from the load target before the first read or
  // write; a write stamps the update time.
  HRESULT UpdateFeature(const FeatureBuffer* buffer, const char* keyword, const char* text) override;
  HRESULT ReadFeatureValue(const FeatureBuffer* buffer, const char* keyword, const char** text) override;
  // Writes the package to the target (0 printer data, 1 the user's copy, 6
  // both as the mode allows) and, for 0 and 6, the update time. False when
  // the package could not be written where the target asks (with target 6:
  // when the user's copy could not be written).
  bool SaveAllFeatures(HANDLE printer, DWORD target) override;
  // Decides which copy is newer by the two "UpdateTime" values.
  bool Reload(HANDLE printer, DWORD target, DWORD kind) override;
  void ApplyImportedValues() override;
  void ResetFeatureStores() override;
  // The package is written whole: nothing to store per value.
  bool StoreValue(DWORD target, const char* keyword, const char* text) override;
  // Only while no package is loaded: 0 the legacy text, 6 the legacy or the
  // user's text, 8 the default.
  bool LoadValue(DWORD target, const char* keyword, std::string* text) override;
  bool DeleteLegacyData(HANDLE printer, const char* dataType, const char* featureType, const char* featureProperty,
                        DWORD source) override;

  virtual bool ImportPreviousPackage(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                                     const char* featureType, const char* featureProperty, DWORD source);
  // Source 0 the printer's data, 1 the user's copy; true when the keyword
  // list was read (the block may still be missing).
  virtual bool ReadPreviousLayout(HANDLE printer, const std::u16string& blockName, const std::u16string& listName,
                                  DWORD source, WideList* keywords, std::vector<BYTE>* block);
  // Exactly `length` bytes, unmasked.
  virtual bool ReadPackageData(HANDLE printer, const std::u16string& name, DWORD source, DWORD length, BYTE* bytes);
  virtual bool DeletePreviousValues(HANDLE printer, const std::u16string& name1, const std::u16string& name2,
                                    const std::u16string& name3, DWORD source);
  virtual void CollectPreviousValues(DWORD source, const BYTE* package, DWORD length);
  // The user's copy was written for other description files.
  virtual bool IsUserLayoutStale(HANDLE printer, DWORD identity);

  bool WritePackageData(DWORD target, const BYTE* bytes, DWORD length);
  bool LoadPackageData(DWORD target, DWORD length, BYTE* bytes);
  // The tray number of an older version's keyword, renumbered for the
  // device's tray composition.
  std::string MapLegacyTrayKeyword(const std::string& keyword);

  // The printer's data may be written now: the mode is that of a save or
  // load that may change the printer (0, 7, 8, 9) and no printer-data write
  // of this storage failed since the printer handle last changed.
  bool CanWritePrinterData() const;
  bool IsUserCopyNewer() const { return userNewer_; }
  bool IsPackageLoaded() const { return packageLoaded_; }
  const std::u16string& Section() const { return section_; }

 private:
  bool WriteUserCopy(const BYTE* bytes, DWORD length);
  void WriteUpdateTime(DWORD target);
  bool ReadLegacyValue(const std::string& keyword, std::u16string* value, bool* stored);
  bool EnsurePackage();

  [[maybe_unused]] bool deviceOptions_;
  SYSTEMTIME updateTime_{};
  bool userNewer_ = false;
  bool printerWritable_ = true;
  std::u16string section_;
  bool packageLoaded_ = false;
  WideValueMap importedPrinter_;
  WideValueMap importedUser_;
  // The names of this storage's values.
  std::u16string package_, keywordList_, block_, legacyPackage_, legacyKeywordList_, legacyBlock_;
  // The kind texts the storage was bound with.
  std::string dataType_, featureProperty_;
};

}  // namespace Kzpf
