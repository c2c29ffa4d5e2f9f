// Reading from the printer what is installed in it and writing the answers
// into the settings (the printer properties of the description), so that the
// driver shows the real device: one object a request, through the ADC back
// end (AdcInterface.h). The device's answers become option keywords by the
// rules of MapInstallableOptions.
//
// Modes: 1 a full retrieval reported to the user, 2 the device's network
// address only, 3 a silent retrieval (printer initialisation, the
// device-data escape's device-options update).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "AdcInterface.h"

namespace Kzpf {

class IDeviceModelMgr;

// Retrieval results besides the back end's own codes.
inline constexpr DWORD kRetrievalOk = 0;
inline constexpr DWORD kRetrievalFailed = 1;  // preparation or connection failed, or nothing may be applied

// The device's answers turned into option keywords of the installable
// options named by "InstallableOptionList": keyword to option, by keyword.
using AdcResultMap = std::map<std::string, std::string>;
void MapInstallableOptions(CADCInterface& device, void* handle, IDeviceModelMgr& manager,
                           const std::vector<std::string>& keywords, AdcResultMap* result);

class CADCInfomationControl {
 public:
  CADCInfomationControl(HWND owner, IDeviceModelMgr* manager) : owner_(owner), manager_(manager) {}
  ~CADCInfomationControl();
  CADCInfomationControl(const CADCInfomationControl&) = delete;
  CADCInfomationControl& operator=(const CADCInfomationControl&) = delete;

  // `address` in: the caller's (mode 3: one given means the device's
  // identity is not read back); out: the device's network address.
  virtual DWORD Retrieve(WORD mode, std::string* address);
  // Mode 1; the change flags of the capabilities "On" after a success.
  virtual void RetrieveAndReport(std::string* address);
  // Mode 3 against the address and community given; the settings'
  // "NetworkAddress" is put back after a failure, "CommunityName" always.
  DWORD RetrieveFromAddress(const std::string& address, const std::string& community);
  bool UsesLocalAdc();

  // The back end a retrieval uses; a test may hand its own over first.
  void SetBackEnd(std::unique_ptr<CADCInterface> backEnd) { backEnd_ = std::move(backEnd); }
  const AdcResultMap& Results() const { return results_; }

 protected:
  virtual bool ReadDeviceIdentity(DWORD connection);
  virtual bool ApplyDeviceConfiguration();

 private:
  bool PrepareRetrieval();
  DWORD ConnectDevice();
  void SetChangeFlags();

  HWND owner_;
  IDeviceModelMgr* manager_;
  void* device_ = nullptr;
  WORD languageId_ = 0;
  WORD mode_ = 0;
  std::string deviceDll_, sysObjectId_, adcPath_, addResoDll_, driverName_, portName_;
  std::string networkAddress_, communityName_;
  AdcResultMap results_;
  std::unique_ptr<CADCInterface> backEnd_;
  int local_ = -1;  // UsesLocalAdc's answer once worked out
};

}  // namespace Kzpf
