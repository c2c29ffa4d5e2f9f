// The installer's settings file "qvinstaller.ini" beside the program: the
// model, the connections offered, the programs and documents the screens
// open, the time limits, the printer's USB identity and the languages.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "windows.h"

namespace qvinst {

// A settings file of the Windows profile format; Exists() false when the
// file is not there.
class CProfileFile {
 public:
  explicit CProfileFile(const std::u16string& path);
  bool Exists() const { return exists_; }
  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
  bool exists_;
};

// One section's values. A read that cannot be completed (the file gone, a
// value beyond the reader's limit) keeps its error: the reader's codes
// 0x80040311 (too long) and 0x80040312 (the file missing).
class CProfileSection {
 public:
  CProfileSection(const CProfileFile& file, const std::u16string& name) : file_(file), name_(name) {}
  // The value, or `fallback` when the key is missing.
  std::u16string GetString(const std::u16string& key, const std::u16string& fallback);
  // The value as a decimal number; `fallback` when the key is missing, the
  // value is no number in range or the read fails.
  int GetInt(const std::u16string& key, int fallback);
  // Whether the key is there at all.
  bool Has(const std::u16string& key);
  HRESULT Error() const { return error_; }

 private:
  const CProfileFile& file_;
  std::u16string name_;
  HRESULT error_ = S_OK;
};

// The document sections: the path of "Path", then one per language.
using DocumentPaths = std::vector<std::pair<LANGID, std::u16string>>;
// The languages of the document sections, in their order.
extern const LANGID kDocumentLanguages[13];

class CInstallerSettings {
 public:
  CInstallerSettings() = default;
  // True when the file was found and read whole; false when it is missing,
  // a list entry is empty or the reader failed.
  bool Load();

  // [Setting]
  int SearchTimeOut = 120;
  int SetTimeOut = 50;
  std::u16string ModelName;
  std::u16string DefaultName;
  bool SupportWireless = true;
  std::string PinDummy;  // ANSI, under 50 bytes
  bool WebPack = false;
  bool SupportUSB = true;
  bool SupportEthernet = true;
  std::u16string InstallSoftware, InstallSoftware_Param;
  std::u16string ConfigurePrint, ConfigurePrint_Param;
  std::u16string InstallEthernet, InstallEthernet_Param;
  std::u16string InstallEthernetAdvanced, InstallEthernetAdvanced_Param;
  std::u16string InstallUSB, InstallUSB_Param;
  std::u16string InstallPrintManual, InstallPrintManual_Param, InstallPrintManual_Param_NoSSID;
  std::u16string SearchPrinter, SearchPrinter_Param;
  std::u16string PrinterFound, PrinterFound_Param;
  std::u16string OneClickSearch_Param;
  int TimeCountDown = 30;  // the top screen's own countdown when the key is missing
  std::u16string InstallOneClick, InstallEthernetOneClick_Param, InstallUSBOneClick_Param;
  bool DisableUPnP = false;
  // [USB Prn Search]
  int SearchUSBTimeOut = 10;
  std::vector<std::u16string> LocationInfo;
  std::vector<std::u16string> UsbIds;
  // Documents
  DocumentPaths UsersGuide, TroubleShootingGuide, StartupLicense, ProductFeaturesGuide, EnvironmentalNotice;
  std::u16string InstallationVideo;
  // [LANGUAGE]
  std::vector<int> Languages;

  std::u16string Path;

  // The most entries LOCATION_INFO_NUM and USB_ID_NUM may give: a larger
  // count fails the load.
  static constexpr int kMaxListEntries = 256;

 private:
  bool ReadList(CProfileSection& section, const char16_t* count, const char16_t* format,
                std::vector<std::u16string>* list);
};
extern CInstallerSettings* g_pSetting;

// The document path of a language, with the fallbacks of the licence: the
// language's own, else "Path", else English; empty when none.
std::u16string DocumentFor(const DocumentPaths& paths, LANGID language);

}  // namespace qvinst
