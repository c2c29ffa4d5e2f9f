#include "TmbHandler.h"

#include <vector>

#include "DebugLog.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "DriverInfo.h"
#include "KzText.h"
#include "ResourceHandler.h"

#ifndef ERROR_PRINT_CANCELLED
#define ERROR_PRINT_CANCELLED 63L
#endif

namespace Kzpf {
namespace {

// The model's trust-mark source number in its string libraries.
constexpr DWORD kTrustMarkSourceString = 8308;

}  // namespace

CTmbHandler::CTmbHandler(HANDLE printer, IDeviceModelMgr* manager) : printer_(printer), manager_(manager) {}

CTmbHandler::~CTmbHandler() = default;

bool CTmbHandler::IsInteractionEnabled() {
  std::string value;
  const bool described = manager_ != nullptr &&
                         SUCCEEDED(manager_->GetGlobalAttribute(std::string("*CapSupport_ENABLE_TMB_INTERACTION:"),
                                                                value)) &&
                         value == "True";
  // What an interaction would be is defined nowhere for this driver: a
  // description that asks for one still gets none.
  (void)described;
  return false;
}

bool CTmbHandler::ReadTrustMarkSource() {
  PrinterInfoBuffer info(printer_, 4);
  if (info.Load() && info.Info4() != nullptr && info.Info4()->pPrinterName != nullptr) {
    printerName_ = WideToAnsi(info.Info4()->pPrinterName);
  }
  std::string kind;
  if (manager_ == nullptr || FAILED(manager_->GetValue(std::string("PDLKind"), kind))) return false;
  std::string pdlName;
  if (kind == "KOVA") pdlName = "PLIMO";
  if (kind == "PCL") pdlName = "PCLXL";
  if (kind == "RHDL") pdlName = "RHDL";
  if (pdlName.empty()) return false;
  if (CDeviceDescription_PlugIn_bin* description = manager_->GetDeviceDescription()) {
    CResourceHandler resources(description->GetSourcePath());
    std::u16string text;
    if (resources.LoadDefaultDllString(description, kTrustMarkSourceString, &text)) {
      (void)StringToNumber(WideToAnsi(text).c_str());  // the number decides nothing yet
    }
  }
  return false;
}

int CTmbHandler::GetInteractionState() {
  ReadTrustMarkSource();
  return 2;
}

int CTmbHandler::OpenSettings(HWND) {
  GetTrustMarkData();
  return kTmbSettingsApplied;
}

int CTmbHandler::GetTrustMarkData() {
  ReadTrustMarkSource();
  return -1;
}

bool CTmbHandler::HasTrustMarkSource() { return ReadTrustMarkSource(); }

HRESULT CTmbHandler::ApplyToJob(DEVMODEW* jobDevmode, DWORD jobDevmodeSize, bool* switchedOff) {
  if (switchedOff != nullptr) *switchedOff = false;
  if (IsInteractionEnabled()) return HRESULT_FROM_WIN32(ERROR_PRINT_CANCELLED);
  if (manager_ == nullptr) return E_FAIL;
  const char* current = nullptr;
  if (FAILED(manager_->GetValue(jobDevmode, jobDevmodeSize, "TrustMarking", &current)) || current == nullptr ||
      std::string(current) != "On") {
    return S_OK;
  }
  // Only this job's DEVMODE changes: the setting the user chose stays, and
  // the log says why the job goes without it.
  const HRESULT hr = manager_->SetValue(jobDevmode, jobDevmodeSize, "TrustMarking", "Off");
  if (FAILED(hr)) return hr;
  if (switchedOff != nullptr) *switchedOff = true;
  CLog log;
  log << "TrustMarking is On, but no trust-mark interaction is available: this job prints with TrustMarking Off"
      << std::endl;
  return S_OK;
}

}  // namespace Kzpf
