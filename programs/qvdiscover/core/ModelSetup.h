// The model settings file the installation package names (SetDiscoveryDlgInfo):
// the general settings of [Setting] and the record of the model to install.
#pragma once

#include <cstdint>
#include <string>

#include "OsInfo.h"

namespace qvdisc {

inline constexpr size_t kFieldChars = 260;  // 259 characters and the zero

struct ModelRecord {
  char section[kFieldChars];
  char oidPrinter[kFieldChars];
  char nameNet[kFieldChars];    // PRINTERNAME_NET
  char nameAdd[kFieldChars];    // PRINTERNAME_ADD
  char nameShare[kFieldChars];  // PRINTERNAME_SHARE
  char pcl[kFieldChars];
  char psColor[kFieldChars];
  char psMono[kFieldChars];
  char fax[kFieldChars];
  char settingToolPath[kFieldChars];
  char wsdPrinterName[kFieldChars];
  uint32_t wsdSearchTimeout;  // ms
  uint32_t wsdSearchRetry;
  char pnpKey[kFieldChars];
  char pnpName[kFieldChars];
  char printerVidPid[kFieldChars];
  char scannerVidPid[kFieldChars];
  char usbId[kFieldChars];
  char locationInfo[kFieldChars];
};

class ModelSetupData {
 public:
  ModelSetupData();
  // Keeps the path; false when the file cannot be opened.
  bool SetFile(const std::string& path);
  void Read();

  const ModelRecord& model() const { return model_; }
  const std::string& path() const { return ini_.path(); }
  const std::string& type() const { return type_; }
  int timeCountDown() const { return timeCountDown_; }
  const std::string& threeClick() const { return threeClick_; }
  const std::string& threeClickParam() const { return threeClickParam_; }
  bool webPack() const { return webPack_; }

 private:
  CIniReader ini_;
  std::string type_, threeClick_, threeClickParam_;
  int timeCountDown_ = 30;
  bool webPack_ = false;
  ModelRecord model_{};
};

// The name formats of the model settings take one argument: a format must
// hold exactly one conversion of that kind ("%s" or "%d", with flags, width
// and precision) and no other ("%%" aside), or it is not used.
bool IsOneConversionFormat(const char* format, char kind);

}  // namespace qvdisc
