// Five storage classes over the base CPreservation: each names the section
// where its values live and says, target by target, which reader or writer
// serves (StoreValue, LoadValue):
//
//   class                          kind                       section
//   CPreservation_Devmode          OEMDM_MUST                 the private devmode block; a favorite's key
//   CPreservation_UserInfo_DocProp EXTERNAL / DOC_PROPERTY    "UserInfo"
//   CPreservation_UserInfo_UserOnly EXTERNAL / PRINTER_PROPERTY and POPUP   "UserInfo"
//   CPreservation_NonDev           OEMDM                      "NonDev" (printer data, per user, file)
//   CPreservation_Temp             TEMPORARY                  none: memory only
//
// In a section each value is a REG_SZ named by the feature keyword; the
// non-devmode section keeps "SpecialPagesSummary" as the REG_BINARY
// "SpecialPagesSummary_Ex" (its hexadecimal text decoded).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Preservation.h"

namespace Kzpf {

inline constexpr const char16_t* kUserInfoSection = u"UserInfo";
inline constexpr const char16_t* kNonDevSection = u"NonDev";

// The values are the private devmode block itself (target 7 reads them
// straight from it); target 2 copies them to and from a favorite.
class CPreservation_Devmode : public CPreservation {
 public:
  // Target 2 only; never "DocPropFileName" or "PrinterPreference", and only
  // while "SettingName" is set.
  bool StoreValue(DWORD target, const char* keyword, const char* text) override;
  bool LoadValue(DWORD target, const char* keyword, std::string* text) override;
  bool StoresToTarget(DWORD target, const char* keyword) override;
  // By the "*DMOrder:" texts, byte by byte; features without one first, and
  // equal texts in description order (both plug-ins lay blocks out alike).
  void OrderDefinitions(std::vector<FeatureDefinition>* definitions) override;
  // The block, header included, is at most 64 KB.
  DWORD MaxDataSize() const override;

  // Bound by the settings' owner (the cache written), the layout's keyword
  // list is kept beside its definitions ("DevmodeFeatureKeywordCache"); when
  // the description files changed, the layout they replace is kept first
  // (both values with "_Previous"), so that the devmodes written under it
  // (the queue's, an application's) can still be read by keyword.
  bool Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                  const char* featureType, const char* featureProperty, bool writeCache) override;
  void StoreFeatureKeywordList(HANDLE printer, const std::vector<FeatureDefinition>& records) override;
  // The cells of the layout the current one replaced (PreviousCells, sized
  // GetPreviousDataSize): the one still cached when no binding has rebuilt
  // the cache for these description files yet, else the one kept. False
  // when none is known.
  bool BuildReplacedLayoutStores(HANDLE printer);

 private:
  bool writeLayout_ = false;
  // The layout being replaced while a binding builds the new one.
  std::vector<BYTE> replacedBlock_;
  WideList replacedKeywords_;
};

class CPreservation_UserInfo_UserOnly : public CPreservation {
 public:
  // 0: printer data, 1: per user.
  bool StoreValue(DWORD target, const char* keyword, const char* text) override;
  // 1: per user, else printer data, else default; 8: default.
  bool LoadValue(DWORD target, const char* keyword, std::string* text) override;
  bool StoresToTarget(DWORD target, const char* keyword) override;
};

class CPreservation_UserInfo_DocProp : public CPreservation_UserInfo_UserOnly {
 public:
  // 0: printer data, else default; 1: per user, else printer data, else
  // default; 8: default. "MailNotify" of the legacy models also looks in
  // "NonDev", where older versions kept it.
  bool LoadValue(DWORD target, const char* keyword, std::string* text) override;
};

// Memory only: a save with target 0 is done and stores nothing; a load with
// target 7 gives the defaults.
class CPreservation_Temp : public CPreservation {
 public:
  bool StoreValue(DWORD target, const char* keyword, const char* text) override;
  bool LoadValue(DWORD target, const char* keyword, std::string* text) override;
};

class CPreservation_NonDev : public CPreservation {
 public:
  ~CPreservation_NonDev() override;
  // After new description files, converts an old REG_SZ "SpecialPagesSummary"
  // once (and deletes it when the user may administer the printer).
  bool Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                  const char* featureType, const char* featureProperty, bool writeCache) override;
  bool Reload(HANDLE printer, DWORD target, DWORD kind) override;
  // 0 printer data, 1 per user, 2 favorite, 4 document-property file.
  bool StoreValue(DWORD target, const char* keyword, const char* text) override;
  // The same, and 8 the defaults.
  bool LoadValue(DWORD target, const char* keyword, std::string* text) override;
  bool StoresToTarget(DWORD target, const char* keyword) override;
  // The per-user copy wins only with the property "PrinterPreference" "True";
  // otherwise the printer's data serve.
  bool ReadUserValueOrPrinterData(const std::u16string& section, const std::u16string& keyword,
                                  std::u16string* value) override;
  bool ReadPrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                            std::u16string* value) override;
  // "SpecialPagesSummary" is decoded from hexadecimal into the binary value;
  // a text that is not hexadecimal writes nothing and fails.
  bool WritePrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                             const std::u16string& value) override;
  // Every value of the per-user "NonDev" section into the map; false when the
  // printer has no per-user key.
  virtual bool LoadUserNonDevValues();
  void MigrateSpecialPagesSummary();

 private:
  std::map<std::u16string, std::u16string> userValues_;
};

}  // namespace Kzpf
