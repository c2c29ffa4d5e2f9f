#include "OemUI.h"

#include <atomic>

#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "AdcRetrieval.h"
#include "DebugLog.h"
#include "DocEvent.h"
#include "DocEventDispatch.h"
#include "DevCaps.h"
#include "DriverCustomizeInfo.h"
#include "DxdSingleton.h"
#include "FontSubstitute.h"
#include "KzText.h"
#include "Locks.h"
#include "ModuleState.h"
#include "PrinterData.h"
#include "PrivateDevmode.h"
#include "SPListViewDisplayInfo.h"
#include "SettingsDump.h"
#include "UiProcessState.h"
#include "UserRegistry.h"
#include "qvplat/guard.h"

using namespace Kzpf;

namespace {

// The call trace of DevMode, the property sheets and DeviceCapabilities: an
// entry line, the lines of the call, the result and the time taken, while the
// trace switch is on (latched by the first devmode handler of the process).
// Set once the first devmode handler of the module was made: the log's
// switch is read from the customisation file that handler names, so nothing
// may read it before.
std::atomic<bool> traceSwitchLatched{false};

class CallTrace {
 public:
  explicit CallTrace(const char* method)
      : method_(method), on_(traceSwitchLatched.load() && CLog::IsTraceEnabled()) {
    if (!on_) return;
    CLog log(kCallTraceFileName, kLogEdgeIn);
    log << method << "\n";
  }
  void Line(const std::string& text) const {
    if (!on_) return;
    CLog log(kCallTraceFileName, -1);
    log << text << "\n";
  }
  void Result(HRESULT hr) const {
    if (!on_) return;
    Line(std::string(method_) + (hr == S_OK ? " = S_OK" : " = S_FALSE"));
    Time();
  }
  void Time() const {
    if (!on_) return;
    CLog log(kCallTraceFileName, kLogEdgeOut);
    std::ostringstream micro;
    micro << CLog::GetElapsedSeconds() * 1e6F;
    log << method_ << " -> Calling Time is " << micro.str() << " microseconds.\n\n";
  }

 private:
  const char* method_;
  bool on_;
};

// A printer opened for the length of one call and closed with it.
class PrinterForCall {
 public:
  PrinterForCall(PWSTR name, ACCESS_MASK access) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    if (name == nullptr || !OpenPrinterW(name, &handle_, access != 0 ? &defaults : nullptr)) handle_ = nullptr;
  }
  ~PrinterForCall() {
    if (handle_ != nullptr) ClosePrinter(handle_);
  }
  PrinterForCall(const PrinterForCall&) = delete;
  PrinterForCall& operator=(const PrinterForCall&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

const char* DevModeName(DWORD mode) {
  switch (mode) {
    case OEMDM_SIZE: return "Mode = OEMDM_SIZE";
    case OEMDM_DEFAULT: return "Mode = OEMDM_DEFAULT";
    case OEMDM_CONVERT: return "Mode = OEMDM_CONVERT";
    case OEMDM_MERGE: return "Mode = OEMDM_MERGE";
    default: return "Mode = UNKNOWN, default branch.";
  }
}

std::string CapabilityName(WORD capability) {
  static constexpr const char* kNames[] = {
      "DC_FIELDS",        "DC_PAPERS",       "DC_PAPERSIZE",     "DC_MINEXTENT",     "DC_MAXEXTENT",
      "DC_BINS",          "DC_DUPLEX",       "DC_SIZE",          "DC_EXTRA",         "DC_VERSION",
      "DC_DRIVER",        "DC_BINNAMES",     "DC_ENUMRESOLUTIONS", "DC_FILEDEPENDENCIES", "DC_TRUETYPE",
      "DC_PAPERNAMES",    "DC_ORIENTATION",  "DC_COPIES",        "DC_BINADJUST",     "DC_EMF_COMPLIANT",
      "DC_DATATYPE_PRODUCED", "DC_COLLATE",  "DC_MANUFACTURER",  "DC_MODEL",         "DC_PERSONALITY",
      "DC_PRINTRATE",     "DC_PRINTRATEUNIT", "DC_PRINTERMEM",   "DC_MEDIAREADY",    "DC_STAPLE",
      "DC_PRINTRATEPPM",  "DC_COLORDEVICE",  "DC_NUP",           "DC_MEDIATYPENAMES", "DC_MEDIATYPES"};
  if (capability >= 1 && capability <= 35) return std::string("Capability = ") + kNames[capability - 1];
  return "Capability = UNKNOWN";
}

// The version word GetInfo answers: the parts of the version text that a
// "." ends, packed as a.b.c.d; the last part has none, so "6.7.2.2" gives
// 0x67020000, the word every release of the plug-in has answered the core
// driver with (the private block's version word is packed in full).
DWORD InterfaceVersionWord(const char* text) {
  DWORD parts[4] = {0, 0, 0, 0};
  DWORD value = 0;
  int count = 0;
  for (const char* p = text; *p != 0 && count < 4; ++p) {
    if (*p == '.') {
      parts[count++] = value;
      value = 0;
    } else if (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<DWORD>(*p - '0');
    }
  }
  return (parts[0] << 28) | ((parts[1] & 0xF) << 24) | ((parts[2] & 0xFF) << 16) | (parts[3] & 0xFFFF);
}

// The settings a debug dump shows: the public fields only, and the private
// settings through the feature model, whose dump masks protected values. The
// private block's raw bytes are never written.
void DumpDevmodes(const char* heading, const DEVMODEW* publicDevmode, IDeviceModelMgr* manager, bool withSettings) {
  CLog log;
  log << heading << "\n";
  if (publicDevmode != nullptr) log.DumpPublicDevmode(publicDevmode);
  if (withSettings && manager != nullptr) DumpPrivateDevmode(log, manager);
}

}  // namespace

IOemUI::IOemUI() { kzui::ObjectMade(); }

IOemUI::~IOemUI() {
  // The special pages of this object's settings go with them.
  Kzpf::ReleaseSPDisplayInfo(&data_);
  if (coreHelper_ != nullptr) coreHelper_->Release();
  if (coreUI_ != nullptr) coreUI_->Release();
  kzui::ObjectGone();
}

HRESULT IOemUI::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPrintOemUI || riid == IID_IPrintOemUI2) {
    *ppv = static_cast<IPrintOemUI2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG IOemUI::AddRef() { return static_cast<ULONG>(++references_); }

ULONG IOemUI::Release() {
  const LONG count = --references_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT IOemUI::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  return qvplat::GuardedHr("IOemUI::GetInfo", [&]() -> HRESULT {
    if (needed == nullptr || (mode != OEMGI_GETSIGNATURE && mode != OEMGI_GETVERSION &&
                              mode != OEMGI_GETPUBLISHERINFO && mode != OEMGI_GETREQUESTEDHELPERINTERFACES)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
    }
    *needed = sizeof(DWORD);
    if (size < sizeof(DWORD) || buffer == nullptr) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return E_FAIL;
    }
    DWORD value = 0;
    switch (mode) {
      case OEMGI_GETSIGNATURE: value = kOemUiSignature; break;
      case OEMGI_GETVERSION: value = InterfaceVersionWord(kOemUiVersionText); break;
      case OEMGI_GETPUBLISHERINFO:
        *needed = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return E_FAIL;
      default: value = OEMPUBLISH_IPRINTCOREHELPER; break;
    }
    std::memcpy(buffer, &value, sizeof(value));
    return S_OK;
  });
}

HRESULT IOemUI::PublishDriverInterface(IUnknown* unknown) {
  return qvplat::GuardedHr("IOemUI::PublishDriverInterface", [&]() -> HRESULT {
    CHostScope scope(&host_);
    if (unknown == nullptr) return E_FAIL;
    if (coreHelper_ == nullptr) {
      IPrintCoreHelperPS* ps = nullptr;
      if (SUCCEEDED(unknown->QueryInterface(IID_IPrintCoreHelperPS, reinterpret_cast<void**>(&ps))) && ps) {
        coreHelper_ = ps;
        SetPscriptHostFlag(kHostPscript);
        manager_.SetCoreHelperPS(ps);
        hostIsPostScript_ = true;
        return S_OK;
      }
      IPrintCoreHelperUni* uni = nullptr;
      if (SUCCEEDED(unknown->QueryInterface(IID_IPrintCoreHelperUni, reinterpret_cast<void**>(&uni))) && uni) {
        coreHelper_ = uni;
        SetPscriptHostFlag(kHostUnidrv);
        manager_.SetCoreHelperUni(uni);
        hostIsPostScript_ = false;
        return S_OK;
      }
    }
    if (coreUI_ != nullptr) return E_FAIL;
    IPrintCoreUI2* ui = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IPrintCoreUI2, reinterpret_cast<void**>(&ui))) || ui == nullptr)
      return E_FAIL;
    coreUI_ = ui;
    return S_OK;
  });
}

HRESULT IOemUI::CommonUIProp(DWORD mode, POEMCUIPPARAM param) {
  return qvplat::GuardedHr("IOemUI::CommonUIProp", [&]() -> HRESULT {
    if ((mode != OEMCUIP_DOCPROP && mode != OEMCUIP_PRNPROP) || param == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
    }
    // The plug-in adds no items of its own to the common UI.
    if (param->pOEMOptItems == nullptr) param->cOEMOptItems = 0;
    return S_OK;
  });
}

// ---- Framework assembly ------------------------------------------------------------------
void IOemUI::EnsureDescription(HANDLE printer) {
  if (description_ != nullptr || printer == nullptr) return;
  try {
    description_ = CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
  } catch (...) {
    // A printer whose description cannot be read gets no framework: the
    // calls that need one fail or answer the core driver's defaults.
    description_ = nullptr;
  }
}

HRESULT IOemUI::InitFramework(void* privateDevmode) {
  if (description_ == nullptr) return E_FAIL;
  manager_.SetPrivateDevmode(privateDevmode);
  manager_.SetDeviceDescription(description_);
  return manager_.Initialize(1, 0, 0);
}

void IOemUI::ConnectDataMgr() {
  if (description_ == nullptr) return;
  if (layout_ == nullptr) {
    layout_ = std::make_unique<CLayoutHandler>();
    layout_->Initialize(description_, &manager_);
  }
  if (constraints_ == nullptr) constraints_ = CCstHandler::Create(description_, &manager_);
  if (resources_ == nullptr) resources_ = std::make_unique<CResourceHandler>(description_->GetSourcePath());
  data_.SetDeviceModelMgr(&manager_);
  data_.SetLayoutHandler(layout_.get());
  data_.SetCstHandler(constraints_.get());
  data_.SetResourceHandler(resources_.get());
}

// ---- DevMode --------------------------------------------------------------------------------
HRESULT IOemUI::DevMode(DWORD mode, POEMDMPARAM param) {
  return qvplat::GuardedHr("IOemUI::DevMode", [&]() -> HRESULT {
    CHostScope scope(&host_);
    CCriticalSection2Lock lock(Kzpf::DevModeLock());
    return DevModeRequest(mode, param);
  });
}

HRESULT IOemUI::DevModeRequest(DWORD mode, POEMDMPARAM param) {
  if (param == nullptr) return E_POINTER;
  if (devmodeHandler_ == nullptr) {
    // The handler records the customisation file the log's switch is read
    // from; the first one of the module then latches the call-trace switch.
    devmodeHandler_.reset(new (std::nothrow) CDevmodeHandler(param->hPrinter, CDevmodeHandler::kUiPlugIn));
    CLog::IsTraceEnabled();
    traceSwitchLatched = true;
  }
  const CallTrace trace("IOemUI::DevMode");
  // Without a handler nothing was written: the core driver must not take
  // the untouched buffer for the plug-in's part.
  if (devmodeHandler_ == nullptr) {
    trace.Result(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  trace.Line(DevModeName(mode));
  HRESULT hr = S_OK;
  switch (mode) {
    case OEMDM_SIZE:
      param->cbBufSize = devmodeHandler_->GetSize(param);
      break;
    case OEMDM_DEFAULT:
      hr = devmodeHandler_->CopyDefault(param, true);
      // A buffer too small for the default is the caller's to fix: building
      // a new default would not fit either.
      if (SUCCEEDED(hr) || hr == E_OUTOFMEMORY) {
        hr = SUCCEEDED(hr) ? S_OK : hr;
        break;
      }
      EnsureDescription(param->hPrinter);
      manager_.SetPrinterHandle(param->hPrinter);
      InitFramework(nullptr);
      manager_.LoadSettings(param->hPrinter, 0, false, false);
      hr = devmodeHandler_->BuildDefault(param, &manager_);
      break;
    case OEMDM_CONVERT:
      if (CLog::GetMask() & kLogBeforeConvert) {
        EnsureDescription(param->hPrinter);
        DumpDevmodes("<IOemUI::DevMode OEMDM_CONVERT> in", param->pPublicDMIn, nullptr, false);
      }
      hr = devmodeHandler_->Convert(param);
      break;
    case OEMDM_MERGE:
      hr = devmodeHandler_->Merge(param);
      if (hr == S_OK)
        devmodeHandler_->LoadFeaturesFromDevmode(param->pPublicDMOut,
                                                 static_cast<PrivateDevmodeBlock*>(param->pOEMDMOut), coreHelper_);
      // The merged paper, whether or not the merge took the plug-ins' part:
      // a document session started on this object compares the DEVMODE it
      // shows with it.
      if (param->pPublicDMOut != nullptr)
        manager_.SetAuxValues(param->pPublicDMOut->dmPaperSize, param->pPublicDMOut->dmFields & DM_PAPERSIZE);
      if (CLog::GetMask() & kLogAfterMerge) {
        EnsureDescription(param->hPrinter);
        DumpDevmodes("<IOemUI::DevMode OEMDM_MERGE> out", param->pPublicDMOut, nullptr, false);
      }
      break;
    default:
      break;
  }
  trace.Line(hr == S_OK ? "IOemUI::DevMode RetValue = S_OK" : "IOemUI::DevMode RetValue = S_FALSE");
  trace.Time();
  return hr;
}

// ---- Property sheets --------------------------------------------------------------------------
HRESULT IOemUI::DocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  return qvplat::GuardedHr("IOemUI::DocumentPropertySheets", [&]() -> HRESULT {
    CHostScope scope(&host_);
    const CallTrace trace("IOemUI::DocumentPropertySheets");
    const HRESULT hr = SheetRequest(info, lParam, kSessionDocumentProperties);
    trace.Result(hr);
    return hr;
  });
}

HRESULT IOemUI::DevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  return qvplat::GuardedHr("IOemUI::DevicePropertySheets", [&]() -> HRESULT {
    CHostScope scope(&host_);
    return SheetRequest(info, lParam, kSessionDeviceProperties);
  });
}

HRESULT IOemUI::SheetRequest(PPROPSHEETUI_INFO info, LPARAM lParam, int kind) {
  if (info == nullptr || info->Version != PROPSHEETUI_INFO_VERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::unique_ptr<CPropSheet>& sheet = kind == kSessionDocumentProperties ? documentSheet_ : deviceSheet_;
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    auto* param = reinterpret_cast<OEMUIPSPARAM*>(info->lParamInit);
    if (param == nullptr || param->hPrinter == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return static_cast<HRESULT>(-1);
    }
    EnsureDescription(param->hPrinter);
    if (description_ == nullptr) {
      SetLastError(ERROR_INVALID_DATA);
      return static_cast<HRESULT>(-1);
    }
    manager_.SetPrinterHandle(param->hPrinter);
    manager_.SetPublicDevmode(kind == kSessionDocumentProperties ? param->pPublicDM : nullptr);
    InitFramework(kind == kSessionDocumentProperties ? param->pOEMDM : nullptr);
    ConnectDataMgr();
    if (kind == kSessionDocumentProperties)
      sheet = std::make_unique<CDocumentPropSheet>(info->hComPropSheet, param, info->pfnComPropSheet, &data_);
    else
      sheet = std::make_unique<CDevicePropSheet>(info->hComPropSheet, param, info->pfnComPropSheet, &data_);
  }
  if (sheet == nullptr) return 0;
  // The document sheet's settings before and after each of its calls: the
  // public part, and with the private-dump bit the settings too.
  const DWORD mask = kind == kSessionDocumentProperties && traceSwitchLatched.load() ? CLog::GetMask() : 0;
  const bool dump = (mask & kLogDocumentProperties) != 0;
  if (dump) {
    DumpDevmodes("<IOemUI::DocumentPropertySheets> in", manager_.GetPublicDevmode(), &manager_,
                 (mask & kLogPrivateDevmode) != 0);
  }
  const LONG result = sheet->Callback(info, lParam);
  if (dump) {
    DumpDevmodes("<IOemUI::DocumentPropertySheets> out", manager_.GetPublicDevmode(), &manager_,
                 (mask & kLogPrivateDevmode) != 0);
  }
  if (info->Reason == PROPSHEETUI_REASON_DESTROY) {
    // The core driver's parameter block and DEVMODE end with the sheet.
    sheet.reset();
    manager_.SetPublicDevmode(nullptr);
    manager_.SetPrinterHandle(nullptr);
  }
  return static_cast<HRESULT>(result);
}

// ---- Capabilities, upgrade and printer events --------------------------------------------------
HRESULT IOemUI::DeviceCapabilities(POEMUIOBJ, HANDLE printer, PWSTR, WORD capability, PVOID output,
                                   PDEVMODEW devmode, PVOID privateDevmode, DWORD, DWORD* result) {
  return qvplat::GuardedHr("IOemUI::DeviceCapabilities", [&]() -> HRESULT {
    CHostScope scope(&host_);
    const CallTrace trace("IOemUI::DeviceCapabilities");
    trace.Line(CapabilityName(capability));
    HRESULT hr = E_NOTIMPL;
    if (result != nullptr && printer != nullptr && IsHandledDeviceCapability(capability, hostIsPostScript_)) {
      if (capabilities_ == nullptr)
        capabilities_ = std::make_unique<CDevCaps_Handler>(&manager_, hostIsPostScript_, printer, true);
      CDevCaps* object = capabilities_->GetCapabilityObject(capability);
      if (object != nullptr) {
        const HRESULT state = object->GetState();
        // First from the caches and constants, without the call's settings.
        if (capabilities_->Query(false, capability, output, result)) {
          hr = state;
        } else {
          EnsureDescription(printer);
          manager_.SetPrinterHandle(printer);
          manager_.SetPublicDevmode(devmode);
          if (SUCCEEDED(InitFramework(privateDevmode))) {
            manager_.LoadSettings(printer, 4, true, false);
            if (capabilities_->Query(true, capability, output, result)) hr = state;
          }
          // Both are the caller's and end with this call.
          manager_.SetPublicDevmode(nullptr);
          manager_.SetPrivateDevmode(nullptr);
          manager_.SetPrinterHandle(nullptr);
        }
      }
    }
    char line[64];
    std::snprintf(line, sizeof line, "IOemUI::DeviceCapabilities RetValue = 0X%lx", static_cast<unsigned long>(hr));
    trace.Line(line);
    trace.Time();
    return hr;
  });
}

void IOemUI::RefreshCapabilities(HANDLE printer, IDeviceModelMgr* manager) {
  // The long-lived answers of the printer computed anew with the settings
  // the caller loaded.
  if (printer == nullptr || manager == nullptr) return;
  CDevCaps_Handler handler(manager, hostIsPostScript_, printer, true);
  handler.UpdateLongTimeCaches(kDevCapsRefreshAll, std::size(kDevCapsRefreshAll), 1, false);
  // What this object's own handler kept answers no question after this.
  capabilities_.reset();
}

HRESULT IOemUI::UpgradePrinter(DWORD level, PBYTE upgradeInfo) {
  return qvplat::GuardedHr("IOemUI::UpgradePrinter", [&]() -> HRESULT {
    CHostScope scope(&host_);
    if (manager_.GetLoadedStorageKind() == kStorageKindNotLoaded) return E_NOTIMPL;
    if (upgradeInfo == nullptr || (level != 1 && level != 2)) return E_NOTIMPL;
    const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_1*>(upgradeInfo);
    const PrinterForCall printer(info->pPrinterName, PRINTER_ALL_ACCESS);
    if (printer.Get() == nullptr) return E_NOTIMPL;
    manager_.SetPrinterHandle(printer.Get());
    manager_.LoadSettings(printer.Get(), 8, false, false);
    manager_.SaveSettings(printer.Get(), 8);
    DeletePrinterDataValue(printer.Get(), u"", u"DeviceFontTable");
    RefreshCapabilities(printer.Get(), &manager_);
    // The handle closes with this call: the manager keeps none of it.
    manager_.SetPrinterHandle(nullptr);
    return E_NOTIMPL;
  });
}

HRESULT IOemUI::PrinterEvent(PWSTR printerName, INT event, DWORD, LPARAM) {
  return qvplat::GuardedHr("IOemUI::PrinterEvent", [&]() -> HRESULT {
    CHostScope scope(&host_);
    switch (event) {
      case PRINTER_EVENT_DELETE_CONNECTION:
      case PRINTER_EVENT_DELETE: {
        const PrinterForCall printer(printerName, 0);
        if (printer.Get() != nullptr) ResetDontShowAgainState(printer.Get(), GetDriverRegKeyPath(printer.Get()));
        return S_OK;
      }
      case PRINTER_EVENT_INITIALIZE: {
        const PrinterForCall printer(printerName, PRINTER_ALL_ACCESS);
        if (printer.Get() != nullptr) InitializePrinter(printer.Get());
        return S_OK;
      }
      default:
        return E_NOTIMPL;
    }
  });
}

// The printer's first settings: everything made here works on the handle
// opened for this call, so all of it is local to the call (the object's own
// framework keeps no handle that is closed when the call ends).
HRESULT IOemUI::InitializePrinter(HANDLE printer) {
  std::u16string id;
  if (GetPrinterId(printer, &id))
    SetPrinterDataString(printer, nullptr, u"UserEntrySubPath", GetDriverRegKeyPath(printer) + u"\\" + id);

  CDevmodeHandler handler(printer, CDevmodeHandler::kUiPlugIn);
  handler.EnsureCurrentStoredDefault();
  const PrivateDevmodeBlock* stored = handler.ReadStoredDefault();

  EnsureDescription(printer);
  if (description_ == nullptr) return S_OK;
  CDeviceModelMgr manager;
  if (hostIsPostScript_)
    manager.SetCoreHelperPS(static_cast<IPrintCoreHelperPS*>(coreHelper_));
  else
    manager.SetCoreHelperUni(static_cast<IPrintCoreHelperUni*>(coreHelper_));
  manager.SetPrinterHandle(printer);
  manager.SetPrivateDevmode(const_cast<PrivateDevmodeBlock*>(stored));
  manager.SetDeviceDescription(description_);
  manager.Initialize(1, 0, 0);
  manager.LoadSettings(printer, 7, false, false);
  manager.SaveSettings(printer, 7);
  // Under Unidrv the plug-in keeps the font substitution table: a new
  // printer starts with the description's defaults.
  if (!hostIsPostScript_) {
    CDataMgr data;
    data.SetDeviceModelMgr(&manager);
    CFontSubstitute::Create(data, printer)->ResetToDefaults();
  }

  CDriverCustomizeInfo customize(&manager, printer);
  customize.SaveToPrinterData();
  if (hostIsPostScript_ && customize.IsCustomized(nullptr)) handler.ApplyCustomizedDefaults(&manager);

  std::u16string library;
  if (GetDefaultResourceDllName(description_, "String", &library)) {
    const size_t comma = library.rfind(u',');
    SetPrinterDataString(printer, nullptr, u"ResourseStringdll",
                         comma == std::u16string::npos ? library : library.substr(comma + 1));
  }
  // A device platform whose printers report their installed options over
  // USB: the new queue starts with what the printer has.
  std::string platform, oem;
  if (SUCCEEDED(manager.GetValue(std::string("pfsst_DevicePF"), platform)) &&
      SUCCEEDED(manager.GetValue(std::string("pfsst_OEM"), oem)) && platform == "Morvane" && oem != "Lisk")
    UpdateFromUsbDevice(printer, manager);
  RefreshCapabilities(printer, &manager);
  return S_OK;
}

void IOemUI::UpdateFromUsbDevice(HANDLE printer, CDeviceModelMgr& manager) {
  DWORD needed = 0;
  GetPrinterA(printer, 5, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_5A)) return;
  std::vector<BYTE> info(needed);
  if (!GetPrinterA(printer, 5, info.data(), needed, &needed)) return;
  const char* port = reinterpret_cast<const PRINTER_INFO_5A*>(info.data())->pPortName;
  if (port == nullptr || std::strncmp(port, "USB", 3) != 0) return;
  // Handlers of its own: the retrieval runs without a sheet and ends here.
  CLayoutHandler layout;
  layout.Initialize(description_, &manager);
  std::unique_ptr<ICstHandler> constraints = CCstHandler::Create(description_, &manager);
  CResourceHandler resources(description_->GetSourcePath());
  CDataMgr data;
  data.SetDeviceModelMgr(&manager);
  data.SetLayoutHandler(&layout);
  data.SetCstHandler(constraints.get());
  data.SetResourceHandler(&resources);
  manager.SetPrinterHandle(printer);
  CADCInfomationControl retrieval(nullptr, data);
  if (retrieval.RetrieveFromAddress(std::string(), std::string()) == kAdcOk) data.SaveSettings(printer, 9);
}

// ---- Print-time calls ----------------------------------------------------------------------------
HRESULT IOemUI::QueryJobAttributes(HANDLE printer, PDEVMODEW devmode, DWORD level, LPBYTE attributeInfo) {
  return qvplat::GuardedHr("IOemUI::QueryJobAttributes", [&]() -> HRESULT {
    CHostScope scope(&host_);
    if (!hostIsPostScript_) return E_NOTIMPL;
    if (attributeInfo == nullptr || level < 1 || level > 4) return E_INVALIDARG;
    EnsureDescription(printer);
    manager_.SetPrinterHandle(printer);
    manager_.SetPublicDevmode(devmode);
    InitFramework(nullptr);
    ConnectDataMgr();
    if (!data_.AreSettingsLoaded()) data_.LoadSettings(printer, 4, true, false);
    const HRESULT hr = CopyDecision(attributeInfo);
    // Both are the caller's and end with this call.
    manager_.SetPublicDevmode(nullptr);
    manager_.SetPrinterHandle(nullptr);
    return hr;
  });
}

HRESULT IOemUI::CopyDecision(LPBYTE attributeInfo) {
  auto* attributes = reinterpret_cast<ATTRIBUTE_INFO_1*>(attributeInfo);
  auto read = [this](const char* feature, std::string* value) {
    return SUCCEEDED(data_.GetValue(std::string(feature), *value));
  };
  std::string platform, collate, hardDisk, ramDisk;
  if (!read("pfsst_DevicePF", &platform)) return S_OK;
  if (!read("Collate", &collate)) return E_NOTIMPL;
  if (collate == "Off") return S_OK;
  if (!read("HardDisk", &hardDisk) || !read("RamDisk", &ramDisk)) return S_OK;
  if (platform != "Morvane") {
    if (hardDisk == "False" && ramDisk == "False") attributes->dwDrvNumberOfCopies = 1;
    return S_OK;
  }
  std::string memory, deviceCollate, electronicSort;
  if (!read("InstalledMemory", &memory) || !read("DeviceCollate", &deviceCollate) ||
      !read("ElectronicSort", &electronicSort))
    return S_OK;
  std::string driverCollate;
  if (SUCCEEDED(data_.GetGlobalAttribute(std::string("*CapSupport_PSNEW_DRIVERCOLLATE:"), driverCollate)) &&
      driverCollate == "True") {
    StringVector defaults;
    const bool defaultMemory = SUCCEEDED(data_.GetFeatureAttribute("InstalledMemory", "DefaultOption", defaults)) &&
                               !defaults.empty() && defaults.front() == memory;
    if (hardDisk == "False" && ramDisk == "True") {
      std::string jobType;
      if (defaultMemory && read("JobType", &jobType) && jobType == "NormalPrint") attributes->dwDrvNumberOfCopies = 1;
    } else if (hardDisk == "False" && ramDisk == "False") {
      if (defaultMemory) attributes->dwDrvNumberOfCopies = 1;
    }
    return S_OK;
  }
  if (deviceCollate == "False" || electronicSort == "Off") attributes->dwDrvNumberOfCopies = 1;
  return S_OK;
}

HRESULT IOemUI::DocumentEvent(HANDLE printer, HDC hdc, INT escape, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out,
                              INT* result) {
  return qvplat::GuardedHr("IOemUI::DocumentEvent", [&]() -> HRESULT {
    // An event without a place for its result is not dispatched.
    if (result == nullptr) return S_OK;
    CHostScope scope(&host_);
    *result = DispatchDocumentEvent(printer, hdc, escape, inBytes, in, outBytes, out, coreHelper_,
                                    hostIsPostScript_ ? kDocEventHostPscript : kDocEventHostUnidrv);
    return S_OK;
  });
}
