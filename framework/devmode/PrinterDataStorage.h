// The printer-data storage: the features whose "*OEMDataType:" is
// "PRINTERDATA", settings of the printer for all users. Their whole data
// buffer is kept masked as "PackageData_DriverSettings_Ex" in
// "PrinterDriverData\DriverSettings"; the first value of a feature may also
// come from a REG_SZ of its own there. After a driver update the values of
// the previous layout are carried over keyword by keyword and the values of
// the previous format (the names without "_Ex") removed.
//
// The storage owns the printer's account settings (CDevicePortal), kept as
// "OEMJobAccountMode" (REG_DWORD, 1 "User") and "OEMJobAccountInfo"
// (REG_MULTI_SZ: "Flags=<n>", then "<name>=<value>" per identity). Their
// values take precedence over the stored ones when a feature of one of their
// keywords is loaded, and a change of such a feature goes to the portal too,
// so that it is saved with the account values and survives the next load.
#pragma once

#include <map>
#include <string>

#include "Preservation.h"

namespace Kzpf {

inline constexpr const char16_t* kAccountModeValue = u"OEMJobAccountMode";
inline constexpr const char16_t* kAccountInfoValue = u"OEMJobAccountInfo";

class CDevicePortal {
 public:
  CDevicePortal() = default;
  CDevicePortal(const CDevicePortal&) = delete;
  CDevicePortal& operator=(const CDevicePortal&) = delete;
  virtual ~CDevicePortal();

  // True with the value when the key is a portal key the map holds.
  virtual bool GetAccountValue(const std::u16string& key, std::u16string* value) const;
  // False for a key that is not a portal key.
  virtual bool SetAccountValue(const std::u16string& key, const std::u16string& value);
  // "OEMJobAccountMode", then "OEMJobAccountInfo"; false at the first failed
  // write. A value stored as it would be written is not written again, nor
  // one not stored while no value was changed since the load.
  virtual bool SaveAccountSettings(HANDLE printer);
  virtual bool LoadAccountSettings(HANDLE printer);
  // "AccountMode", the five flag keys and the five identity keys (exact).
  static bool IsAccountKey(const std::u16string& key);

  const std::map<std::u16string, std::u16string>& Values() const { return values_; }

 private:
  std::map<std::u16string, std::u16string> values_;
  bool changed_ = false;  // a value set since the load or the last save
};

class CPreservation_PrinterData_PS : public CPreservation {
 public:
  CPreservation_PrinterData_PS();
  ~CPreservation_PrinterData_PS() override;

  bool Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                  const char* featureType, const char* featureProperty, bool writeCache) override;
  virtual bool ImportPreviousPackage(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                                     const char* featureType, const char* featureProperty);
  bool DeleteLegacyData(HANDLE printer, const char* dataType, const char* featureType, const char* featureProperty,
                        DWORD source) override;
  void StoreFeatureKeywordList(HANDLE printer, const std::vector<FeatureDefinition>& records) override;
  void ApplyImportedValues() override;
  HRESULT ReadFeatureValue(const FeatureBuffer* buffer, const char* keyword, const char** text) override;
  HRESULT UpdateFeature(const FeatureBuffer* buffer, const char* keyword, const char* text) override;
  // Target 0: the package and the account settings; false at the first that
  // could not be written. Only a change is written: the package when it
  // differs from the stored one (or, none stored, once a feature changed).
  bool SaveAllFeatures(HANDLE printer, DWORD target) override;
  bool Reload(HANDLE printer, DWORD target, DWORD kind) override;
  void ResetFeatureStores() override;
  // Under a PostScript model ("PDLKind" defaults to "PS") the account
  // features stay not loaded, so that they are read through the portal.
  void SetFeatureStoresState(DWORD state) override;
  bool StoreValue(DWORD target, const char* keyword, const char* text) override;
  // 0: the REG_SZ, else the default; 8: the default; either replaced by the
  // portal's value.
  bool LoadValue(DWORD target, const char* keyword, std::string* text) override;

  CDevicePortal& Portal() { return portal_; }
  bool IsPackageLoaded() const { return packageLoaded_; }

 private:
  bool LoadPackage();
  bool WritePackage();
  bool SavePackage();

  CDevicePortal portal_;
  bool packageLoaded_ = false;
  bool changed_ = false;  // a feature's value changed since the load or the last write
  WideValueMap imported_;
};

}  // namespace Kzpf
