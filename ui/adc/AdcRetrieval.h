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

class IDataMgr;
class IDeviceModelMgr;

// Retrieval results besides the back end's own codes.
inline constexpr DWORD kRetrievalOk = 0;
inline constexpr DWORD kRetrievalFailed = 1;  // preparation or connection failed, or nothing may be applied

// The device's answers turned into option keywords of the installable
// options named by "InstallableOptionList": keyword to option, by keyword.
using AdcResultMap = std::map<std::string, std::string>;

// What the rules read: the open device, the printer's description and
// settings, and (when there is one) the data manager, whose constraints say
// which options are prohibited.
struct AdcSource {
  CADCInterface& device;
  void* handle;
  IDeviceModelMgr& manager;
  IDataMgr* data = nullptr;
};
void MapInstallableOptions(const AdcSource& source, const std::vector<std::string>& keywords, AdcResultMap* result);
// "DualColorPrint" from the device's colour limit; the nine diffusion values.
void MapDualColorLimit(const AdcSource& source, AdcResultMap* result);
void MapDiffusionValues(const AdcSource& source, AdcResultMap* result);
// The paper of each input tray: "PaperSize_Tray"k, "PaperDirection_Tray"k,
// "PaperType_Tray"k, "PaperColor_Tray"k, "PaperWidth_Tray"k and
// "PaperLength_Tray"k. The custom paper names are cleared first and those the
// device names are written. S_OK, or E_FAIL with the map empty when the trays
// cannot be read. `installed` is the result map of the installable options.
HRESULT MapTrayPapers(const AdcSource& source, const AdcResultMap& installed, AdcResultMap* trays);
// The option of "PaperSize" for a paper of `width` x `length` (or of the
// device's medium-size code when above 0): "*Undefined" for no paper,
// "*Size:small,large" when no option fits.
std::string FindPaperSizeOption(const AdcSource& source, LONG width, LONG length, LONG mediumSize);
// The option of a device paper-type or paper-colour name ("*Undefined" when
// none); a custom name in parentheses is written to its option's
// "_CustomName" feature.
std::string MapPaperTypeName(const AdcSource& source, const std::string& name);
std::string MapPaperColorName(const AdcSource& source, const std::string& name);

void MapInstallableOptions(CADCInterface& device, void* handle, IDeviceModelMgr& manager,
                           const std::vector<std::string>& keywords, AdcResultMap* result);

class CADCInfomationControl {
 public:
  CADCInfomationControl(HWND owner, IDeviceModelMgr* manager) : owner_(owner), manager_(manager) {}
  // With the dialog's data manager: the string resources (the language, the
  // result texts, the message of a locked feature) and the constraints.
  CADCInfomationControl(HWND owner, IDataMgr& data);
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
  const AdcResultMap& TrayResults() const { return trays_; }

 protected:
  virtual bool ReadDeviceIdentity(DWORD connection);
  virtual bool ApplyDeviceConfiguration();

 private:
  bool PrepareRetrieval();
  DWORD ConnectDevice();
  void SetChangeFlags();
  void ShowLockedMessage();

  HWND owner_;
  IDeviceModelMgr* manager_;
  IDataMgr* data_ = nullptr;
  void* device_ = nullptr;
  WORD languageId_ = 0;
  WORD mode_ = 0;
  std::string deviceDll_, sysObjectId_, adcPath_, addResoDll_, driverName_, portName_;
  std::string networkAddress_, communityName_;
  AdcResultMap results_, trays_;
  std::unique_ptr<CADCInterface> backEnd_;
  int local_ = -1;  // UsesLocalAdc's answer once worked out
};

}  // namespace Kzpf
