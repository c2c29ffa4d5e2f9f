#include "AdcRetrieval.h"

#include <cstdlib>
#include <cstring>

#include "CustomizeRecords.h"
#include "DeviceModelMgr.h"
#include "KzText.h"
#include "win/winspool.h"

namespace Kzpf {

namespace {

std::string Narrow(const WCHAR* text) { return text != nullptr ? WideToUtf8(text) : std::string(); }

std::string Value(IDeviceModelMgr& manager, const char* feature) {
  std::string value;
  if (FAILED(manager.GetValue(std::string(feature), value))) value.clear();
  return value;
}

std::string Global(IDeviceModelMgr& manager, const char* key) {
  std::string value;
  if (FAILED(manager.GetGlobalAttribute(std::string(key), value))) value.clear();
  return value;
}

std::string FirstAttribute(IDeviceModelMgr& manager, const std::string& feature, const std::string& option,
                           const char* key) {
  std::vector<std::string> values;
  if (FAILED(manager.GetOptionAttribute(feature, option, std::string(key), values)) || values.empty()) return {};
  return values.front();
}

// The boolean text of a device flag: "True", "False", or empty when it
// cannot be read.
std::string Flag(CADCInterface& device, void* handle, const char* name) {
  WORD flag = 0;
  if (!AdcSucceeded(device.GetValueBoolean(handle, name, 0, &flag))) return {};
  return flag != 0 ? "True" : "False";
}

bool Integer(CADCInterface& device, void* handle, const char* name, LONG* value) {
  return AdcSucceeded(device.GetValueInteger(handle, name, 0, value));
}

// Rows whose device flag is written as it reads.
struct FlagRow {
  const char* keyword;
  const char* flag;
};
constexpr FlagRow kFlagRows[] = {
    {"HardDisk", "HardDisk"},          {"RamDisk", "RamDisk"},
    {"DuplexOption", "DuplexModule"},  {"SeparatorsCoversTray", "FinisherInterposer"},
    {"SideOutputTray", "OutTraySide"}, {"BookletTray", "FinisherBooklet"},
    {"TriFoldOutputTray", "FinisherFolder"}, {"TrimmerSquareFold", "TrimmerSquareFold"},
    {"CoilPunch", "BindPuncher"},      {"InnerOutputTray", "OutTrayCenter2"},
    {"MailboxTray", "OutTrayMailBox"}, {"FaxModule", "FAXUnit"},
    {"Stacker", "OutTrayHCS"},         {"PerfectBinder", "PerfectBinder"},
};

// Rows whose device integer gives "True" when it is 1 (or, for the
// nonzero rows, any value but 0).
struct IntegerRow {
  const char* keyword;
  const char* integer;
  bool anyNonzero;
};
constexpr IntegerRow kIntegerRows[] = {
    {"EnvelopeTraySetting", "EnvelopeTraySetting", false},
    {"EnvelopeFuser", "UseEnvelopeAsPaperType", false},
    {"SmallSizeFeederSetting", "SmallTraySetting", false},
    {"CancelGlossLimitation", "PrintLimitedOffCoating1", true},
    {"SpeedModeSetting", "SpeedModeSetting", true},
};

// The memory option whose "*DdmMap:" number is the device's megabytes.
void MapMemory(CADCInterface& device, void* handle, IDeviceModelMgr& manager, AdcResultMap* result) {
  LONG megabytes = 0;
  if (!Integer(device, handle, "MemorySizeInMByte", &megabytes)) return;
  std::vector<std::string> options;
  if (FAILED(manager.GetOptionList(std::string("InstalledMemory"), options, 0))) return;
  for (const std::string& option : options) {
    const std::string map = FirstAttribute(manager, "InstalledMemory", option, "*DdmMap:");
    char* end = nullptr;
    const long number = map.empty() ? -1 : std::strtol(map.c_str(), &end, 10);
    if (end != nullptr && *end == '\0' && number == megabytes) {
      (*result)["InstalledMemory"] = option;
      return;
    }
  }
}

std::string DefaultOption(IDeviceModelMgr& manager, const char* feature) {
  std::vector<std::string> values;
  if (FAILED(manager.GetFeatureAttribute(std::string(feature), std::string("DefaultOption"), values)) ||
      values.empty())
    return {};
  return values.front();
}

void MapTrayComposition(CADCInterface& device, void* handle, IDeviceModelMgr& manager, AdcResultMap* result) {
  if (Value(manager, "pfsst_DevicePF") == "Morvane") {
    WORD count = 0;
    if (!AdcSucceeded(device.GetNumberOfInputTrayInfo(handle, &count))) return;
    static constexpr const char* kByCount[] = {"1Tray", "2Tray", "3Tray", "4Tray"};
    if (count >= 2 && count <= 5)
      (*result)["TrayComposition"] = kByCount[count - 2];
    else if (std::string fallback = DefaultOption(manager, "TrayComposition"); !fallback.empty())
      (*result)["TrayComposition"] = fallback;
    return;
  }
  const std::string ex1 = Flag(device, handle, "InTrayEx1"), ex2 = Flag(device, handle, "InTrayEx2");
  const std::string ex2Hcf = Flag(device, handle, "InTrayEx2HCF"), ex3 = Flag(device, handle, "InTrayEx3");
  const std::string ex3Hcf = Flag(device, handle, "InTrayEx3HCF");
  std::vector<std::string> options;
  manager.GetOptionList(std::string("TrayComposition"), options, 0);
  bool threeTrayOffered = false;
  for (const std::string& option : options)
    if (option == "3Tray") threeTrayOffered = true;
  std::string option;
  if (ex2Hcf == "True" || ex3Hcf == "True")
    option = "4TrayHC";
  else if (ex3 == "True")
    option = "4Tray";
  else if (ex2 == "True")
    option = threeTrayOffered ? "3Tray" : "4Tray";
  else if (ex1 == "True")
    option = "2Tray";
  else
    option = DefaultOption(manager, "TrayComposition");
  (*result)["TrayComposition"] = option;
}

}  // namespace

void MapInstallableOptions(CADCInterface& device, void* handle, IDeviceModelMgr& manager,
                           const std::vector<std::string>& keywords, AdcResultMap* result) {
  for (const std::string& keyword : keywords) {
    bool done = false;
    for (const FlagRow& row : kFlagRows)
      if (keyword == row.keyword) {
        if (std::string text = Flag(device, handle, row.flag); !text.empty()) (*result)[keyword] = text;
        done = true;
      }
    for (const IntegerRow& row : kIntegerRows)
      if (!done && keyword == row.keyword) {
        LONG value = 0;
        if (Integer(device, handle, row.integer, &value))
          (*result)[keyword] = (row.anyNonzero ? value != 0 : value == 1) ? "True" : "False";
        done = true;
      }
    if (done) continue;
    if (keyword == "InstalledMemory") {
      MapMemory(device, handle, manager, result);
    } else if (keyword == "TrayComposition") {
      MapTrayComposition(device, handle, manager, result);
    } else if (keyword == "MinDigitPasscode") {
      LONG digits = 0;
      if (Integer(device, handle, "MinPasswordLength", &digits) && digits >= 0 && digits <= 99)
        (*result)[keyword] = std::to_string(digits);
    } else if (keyword == "SelectAccountingID") {
      LONG prompt = 0;
      if (Integer(device, handle, "UserPromptSetting", &prompt))
        (*result)[keyword] = prompt == 0 ? "None" : prompt == 1 ? "UserID" : prompt == 2 ? "AccountID" : "Both";
    }
  }
}

CADCInfomationControl::~CADCInfomationControl() {
  if (device_ != nullptr && backEnd_ != nullptr) backEnd_->CloseDevice(device_);
}

bool CADCInfomationControl::UsesLocalAdc() {
  if (local_ >= 0) return local_ == 1;
  if (manager_ == nullptr || Global(*manager_, "*CapSupport_LOCAL_ADC:") != "True") return false;
  // A printer on a parallel port or a USB port is asked through the local
  // library; a port that cannot be read is taken as a network one.
  local_ = 0;
  HANDLE printer = manager_->GetPrinterHandle();
  DWORD needed = 0;
  if (printer != nullptr) GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed != 0 && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
    const std::string port = Narrow(reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPortName);
    if (port == "LPT1:" || port == "LPT2:" || port == "LPT3:" || port.rfind("USB", 0) == 0) local_ = 1;
  }
  return local_ == 1;
}

bool CADCInfomationControl::PrepareRetrieval() {
  if (manager_ == nullptr) return false;
  HANDLE printer = manager_->GetPrinterHandle();
  if (printer == nullptr) return false;
  if (std::string address = Value(*manager_, "NetworkAddress"); !address.empty()) networkAddress_ = address;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed == 0 || !GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  const auto* record = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  driverName_ = Narrow(record->pDriverName);
  portName_ = Narrow(record->pPortName);
  needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 3, driver.data(), needed, &needed)) return false;
  const auto* files = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data());
  const std::string first = files->pDependentFiles != nullptr ? Narrow(files->pDependentFiles) : std::string();
  const size_t slash = first.find_last_of("\\/");
  const std::string library = Global(*manager_, UsesLocalAdc() ? "*DriverLocalADCDLL:" : "*DriverADCDLL:");
  // Only a plain file name joins the driver's folder: a name with a folder
  // of its own would load from elsewhere.
  if (slash == std::string::npos || library.empty() || library.find_first_of("\\/:") != std::string::npos)
    return false;
  adcPath_ = first.substr(0, slash + 1) + library;
  addResoDll_ = Global(*manager_, "*AddResoDLL:");
  deviceDll_ = Global(*manager_, "*DeviceDLL:");
  sysObjectId_ = Global(*manager_, "*SysObjectID:");
  if (std::string community = Value(*manager_, "CommunityName"); !community.empty()) communityName_ = community;
  return true;
}

DWORD CADCInfomationControl::ConnectDevice() {
  device_ = nullptr;
  if (backEnd_->OpenLibrary(adcPath_) == 0) return kRetrievalFailed;
  void* handle = backEnd_->OpenDevice(addResoDll_, deviceDll_, 0);
  if (handle == nullptr) return kRetrievalFailed;
  DWORD rc = kAdcOk;
  if (languageId_ != 0) rc = backEnd_->SetAttribute(handle, "_KZZADC_LangId", &languageId_);
  if (AdcSucceeded(rc)) rc = backEnd_->SetAttribute(handle, "_KZZADC_Mode", &mode_);
  if (AdcSucceeded(rc) && (mode_ == 2 || mode_ == 3) && !networkAddress_.empty())
    rc = backEnd_->SetAttribute(handle, "_KZZADC_EWSTryAddress", networkAddress_.c_str());
  if (AdcSucceeded(rc)) rc = backEnd_->SetAttribute(handle, "_KZZADC_CommunityName", communityName_.c_str());
  if (AdcSucceeded(rc)) rc = backEnd_->SelectDevice(handle, owner_, portName_, driverName_, sysObjectId_);
  if (!AdcSucceeded(rc)) {
    backEnd_->CloseDevice(handle);
    return rc;
  }
  device_ = handle;
  return rc;
}

bool CADCInfomationControl::ReadDeviceIdentity(DWORD connection) {
  std::string address;
  if (mode_ == 2 && connection != kAdcOk) return false;
  if (AdcSucceeded(connection)) {
    char text[256] = {};
    if (!AdcSucceeded(backEnd_->GetValueString(device_, "_KZZADC_NetworkAddress", 0, text, sizeof text))) return false;
    address = text;
    if (mode_ == 1) {
      char community[32] = {};
      if (!AdcSucceeded(backEnd_->GetValueString(device_, "_KZZADC_CommunityName", 0, community, sizeof community)))
        return false;
      if (communityName_ != community) {
        communityName_ = community;
        manager_->SetValue(std::string("CommunityName"), communityName_);
      }
    }
  }
  if (mode_ == 1) manager_->SetValue(std::string("NetworkAddress"), address);
  networkAddress_ = address;
  return true;
}

bool CADCInfomationControl::ApplyDeviceConfiguration() {
  std::vector<std::string> keywords;
  manager_->GetOptionList(std::string("InstallableOptionList"), keywords, 0);
  results_.clear();
  MapInstallableOptions(*backEnd_, device_, *manager_, keywords, &results_);
  // A feature the driver's customisation locks takes no other option from
  // the device: then nothing is applied.
  CCustomizeInfo customized(manager_);
  for (const auto& [feature, option] : results_)
    if (customized.IsNotChange(feature.c_str()) && !customized.IsLockedTo(feature.c_str(), option.c_str())) {
      results_.clear();
      return false;
    }
  for (const auto& [feature, option] : results_) manager_->SetValue(feature, option);
  return true;
}

DWORD CADCInfomationControl::Retrieve(WORD mode, std::string* address) {
  if (backEnd_ == nullptr) {
    if (UsesLocalAdc())
      backEnd_ = std::make_unique<CADCIFLocal>(manager_, manager_->GetPrinterHandle());
    else
      backEnd_ = std::make_unique<CADCIFNet>();
  }
  mode_ = mode;
  const bool given = mode == 3 && address != nullptr && !address->empty();
  if (given) networkAddress_ = *address;
  DWORD result = kRetrievalFailed;
  if (PrepareRetrieval()) {
    if (given) networkAddress_ = *address;
    result = ConnectDevice();
  }
  if (given || ReadDeviceIdentity(result)) {
    if (address != nullptr) *address = networkAddress_;
    if (result == kAdcOk && mode != 2 && device_ != nullptr && !ApplyDeviceConfiguration()) result = kRetrievalFailed;
  }
  if (device_ != nullptr) {
    backEnd_->CloseDevice(device_);
    device_ = nullptr;
  }
  return result;
}

void CADCInfomationControl::SetChangeFlags() {
  for (const char* flag : {"CapsOtherChanged", "CapsPapersChanged", "CapsInputBinsChanged", "CapsExtentChanged"})
    manager_->SetValue(std::string(flag), std::string("On"));
}

void CADCInfomationControl::RetrieveAndReport(std::string* address) {
  if (manager_ != nullptr && Retrieve(1, address) == kAdcOk) SetChangeFlags();
}

DWORD CADCInfomationControl::RetrieveFromAddress(const std::string& address, const std::string& community) {
  if (manager_ == nullptr) return kRetrievalFailed;
  const std::string oldAddress = Value(*manager_, "NetworkAddress");
  const std::string oldCommunity = Value(*manager_, "CommunityName");
  const std::string utf8Community = AnsiToUtf8(community);
  manager_->SetValue(std::string("NetworkAddress"), address);
  manager_->SetValue(std::string("CommunityName"), utf8Community);
  // Kept here too: a description without the two settings still asks the
  // device at the given address.
  networkAddress_ = address;
  communityName_ = utf8Community;
  std::string tried = address;
  const DWORD result = Retrieve(3, &tried);
  if (result != kAdcOk)
    manager_->SetValue(std::string("NetworkAddress"), oldAddress);
  else
    SetChangeFlags();
  manager_->SetValue(std::string("CommunityName"), oldCommunity);
  return result;
}

}  // namespace Kzpf
