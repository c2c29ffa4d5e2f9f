// "qvcoreui.dll": the core printer driver's UI module, which the print
// system's document-settings and printer-properties calls reach. Each call
// sets up the core driver over the printer's data file, loads the printer's
// UI plug-in through the core driver's UI side and answers through it.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "qvcoredrv/UiHost.h"
#include "qvplat/guard.h"
#include "win/msgbox.h"
#include "win/winddiui.h"
#include "win/winspool.h"

namespace {

struct PrinterDriver {
  std::u16string printerName;
  std::u16string dataFile;
};

bool ReadPrinter(HANDLE printer, PrinterDriver* out) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  const auto* level2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  if (level2->pPrinterName != nullptr) out->printerName = level2->pPrinterName;
  needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed ? needed : 1);
  if (!GetPrinterDriverW(printer, nullptr, 2, driver.data(), needed, &needed)) return false;
  const auto* level2Driver = reinterpret_cast<const DRIVER_INFO_2W*>(driver.data());
  if (level2Driver->pDataFile != nullptr) out->dataFile = level2Driver->pDataFile;
  return !out->dataFile.empty();
}

LONG Failed(DWORD error) {
  SetLastError(error);
  return -1;
}

LONG DocumentProperties(HWND owner, HANDLE printer, const DEVMODEW* in, DEVMODEW* out, DWORD mode) {
  PrinterDriver driver;
  if (!ReadPrinter(printer, &driver)) return Failed(ERROR_INVALID_HANDLE);
  qvcoredrv::CoreDriverInstance core(driver.dataFile, driver.printerName);
  if (!core.Ok()) return Failed(ERROR_INVALID_DATA);
  std::string error;
  std::unique_ptr<qvcoredrv::UiPlugin> plugin = qvcoredrv::UiPlugin::Load(printer, core, &error);
  if (plugin == nullptr) return Failed(ERROR_UNKNOWN_PRINTER_DRIVER);
  HRESULT hr = E_FAIL;
  std::vector<BYTE> devmode =
      in != nullptr ? plugin->MergedDevmode(driver.printerName, in, &hr) : plugin->DefaultDevmode(driver.printerName, &hr);
  if (devmode.empty()) return Failed(ERROR_INVALID_DATA);
  if (mode == 0) return static_cast<LONG>(devmode.size());
  LONG answer = IDOK;
  if ((mode & DM_IN_PROMPT) != 0) {
    // The sheet's core driver works on the DEVMODE it shows.
    qvcoredrv::CoreDriverInstance shown(driver.dataFile, devmode);
    if (!shown.Ok()) return Failed(ERROR_INVALID_DATA);
    std::unique_ptr<qvcoredrv::UiPlugin> sheetPlugin = qvcoredrv::UiPlugin::Load(printer, shown, &error);
    if (sheetPlugin == nullptr) return Failed(ERROR_UNKNOWN_PRINTER_DRIVER);
    DWORD result = CPSUI_CANCEL;
    const LONG sheet = sheetPlugin->DocumentPropertySheets(owner, &devmode, &result);
    if (sheet < 0) return Failed(ERROR_CANCELLED);
    answer = result == CPSUI_OK ? IDOK : IDCANCEL;
  }
  // The caller's buffer holds the size mode 0 answered.
  if ((mode & DM_OUT_BUFFER) != 0) std::memcpy(out, devmode.data(), devmode.size());
  return answer;
}

// The UI plug-in of each printer handle a printer DC was made with, loaded
// at the DC's first event and kept to its DELETEDC: the plug-in keeps the
// DC's handler in between.
struct DcSession {
  // The DC's settings (its DEVMODE as the core driver merges it), which the
  // core helper's calls without a DEVMODE of their own work on from the
  // DC's CREATEDCPRE on, as for the device the DC renders with: what the
  // plug-in reads at print time is the document's, not the queue's.
  std::vector<BYTE> dcDevmode;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  std::unique_ptr<qvcoredrv::UiPlugin> plugin;
};

std::mutex& DcSessionsLock() {
  static std::mutex lock;
  return lock;
}
std::map<HANDLE, std::shared_ptr<DcSession>>& DcSessions() {
  static std::map<HANDLE, std::shared_ptr<DcSession>> sessions;
  return sessions;
}

std::shared_ptr<DcSession> SessionOf(HANDLE printer) {
  {
    std::lock_guard<std::mutex> hold(DcSessionsLock());
    auto found = DcSessions().find(printer);
    if (found != DcSessions().end()) return found->second;
  }
  PrinterDriver driver;
  if (!ReadPrinter(printer, &driver)) return nullptr;
  auto session = std::make_shared<DcSession>();
  session->core = std::make_unique<qvcoredrv::CoreDriverInstance>(driver.dataFile, driver.printerName);
  if (!session->core->Ok()) return nullptr;
  std::string error;
  session->plugin = qvcoredrv::UiPlugin::Load(printer, *session->core, &error);
  if (session->plugin == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(DcSessionsLock());
  return DcSessions().emplace(printer, session).first->second;
}

// Makes `devmode` (null: the queue's) the DC's settings, merged as the core
// driver merges one; a DEVMODE it cannot take leaves the settings as they were.
void UseDcDevmode(HANDLE printer, DcSession& session, const DEVMODEW* devmode) {
  std::vector<BYTE> queue;
  if (devmode == nullptr) {
    queue = qvcoredrv::QueueDevmode(printer);
    if (!queue.empty()) devmode = reinterpret_cast<const DEVMODEW*>(queue.data());
  }
  std::vector<BYTE> merged = session.plugin->MergedDevmode(session.core->Devmode()->dmDeviceName, devmode);
  if (merged.empty()) return;
  // The helper borrows the bytes: the vector's buffer moves with it.
  if (qvcoredrv::SetCurrentDevmode(session.core->Helper(), reinterpret_cast<DEVMODEW*>(merged.data()),
                                   static_cast<DWORD>(merged.size())) == S_OK)
    session.dcDevmode = std::move(merged);
}

int DocumentEventOf(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out) {
  std::shared_ptr<DcSession> session = SessionOf(printer);
  if (session == nullptr) return DOCUMENTEVENT_UNSUPPORTED;
  if (event == DOCUMENTEVENT_CREATEDCPRE && in != nullptr && inBytes >= sizeof(DOCEVENT_CREATEDCPRE))
    UseDcDevmode(printer, *session, static_cast<const DOCEVENT_CREATEDCPRE*>(in)->pdm);
  if (event == DOCUMENTEVENT_RESETDCPRE && in != nullptr && inBytes >= sizeof(const DEVMODEW*) &&
      *static_cast<const DEVMODEW* const*>(in) != nullptr)
    UseDcDevmode(printer, *session, *static_cast<const DEVMODEW* const*>(in));
  const int result = session->plugin->DocumentEvent(hdc, event, inBytes, in, outBytes, out);
  if (event == DOCUMENTEVENT_DELETEDC) {
    std::lock_guard<std::mutex> hold(DcSessionsLock());
    DcSessions().erase(printer);
  }
  return result;
}

// The UI plug-in each printer's capabilities are asked of, loaded at the
// first question and kept with its own printer handle: its answers' objects
// and their cache live in it.
struct CapabilitiesSession {
  HANDLE printer = nullptr;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  std::unique_ptr<qvcoredrv::UiPlugin> plugin;
  std::mutex lock;  // one question at a time
  ~CapabilitiesSession() {
    plugin.reset();
    core.reset();
    if (printer != nullptr) ClosePrinter(printer);
  }
};

std::shared_ptr<CapabilitiesSession> CapabilitiesOf(const std::u16string& name) {
  static std::mutex lock;
  static std::map<std::u16string, std::shared_ptr<CapabilitiesSession>> sessions;
  std::lock_guard<std::mutex> hold(lock);
  if (auto found = sessions.find(name); found != sessions.end()) return found->second;
  auto session = std::make_shared<CapabilitiesSession>();
  std::u16string opened = name;
  if (!OpenPrinterW(opened.data(), &session->printer, nullptr)) return nullptr;
  PrinterDriver driver;
  if (!ReadPrinter(session->printer, &driver)) return nullptr;
  session->core = std::make_unique<qvcoredrv::CoreDriverInstance>(driver.dataFile, driver.printerName);
  if (!session->core->Ok()) return nullptr;
  std::string error;
  session->plugin = qvcoredrv::UiPlugin::Load(session->printer, *session->core, &error);
  if (session->plugin == nullptr) return nullptr;
  return sessions.emplace(name, session).first->second;
}

// The core driver's own answers where the plug-in has none.
int CoreCapability(const qvcoredrv::CoreDriverData& data, WORD capability) {
  if (capability == DC_COPIES) {
    auto found = data.GlobalAttributes().find("MaxCopies");
    if (found != data.GlobalAttributes().end() && found->second.type == kADT_DWORD && found->second.bytes.size() >= 4) {
      DWORD value = 0;
      std::memcpy(&value, found->second.bytes.data(), 4);
      return static_cast<int>(value);
    }
    return 1;
  }
  if (capability == DC_DRIVER) return 0x0400;
  return 0;
}

int DeviceCapabilitiesOf(LPCWSTR device, WORD capability, LPWSTR output, const DEVMODEW* devmode) {
  std::shared_ptr<CapabilitiesSession> session = CapabilitiesOf(device);
  if (session == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return -1;
  }
  std::lock_guard<std::mutex> hold(session->lock);
  // The plug-in reads the settings of the call: the given DEVMODE merged
  // as the core driver merges one, else the queue's.
  std::vector<BYTE> settings =
      devmode != nullptr ? session->plugin->MergedDevmode(session->core->Devmode()->dmDeviceName, devmode)
                         : qvcoredrv::QueueDevmode(session->printer);
  DWORD result = 0;
  const HRESULT hr = session->plugin->DeviceCapabilities(
      capability, output, settings.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(settings.data()), &result);
  if (hr == S_OK || hr == 0x0004DC01) return static_cast<int>(result);
  return CoreCapability(*session->core->Data(), capability);
}

}  // namespace

QV_EXPORT int WINAPI QvCoreDeviceCapabilities(LPCWSTR device, WORD capability, LPWSTR output,
                                              const DEVMODEW* devmode) {
  return qvplat::Guarded<int>("QvCoreDeviceCapabilities", -1,
                              [&]() -> int { return DeviceCapabilitiesOf(device, capability, output, devmode); });
}

QV_EXPORT int WINAPI QvCoreDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes,
                                         PVOID out) {
  return qvplat::Guarded<int>("QvCoreDocumentEvent", DOCUMENTEVENT_FAILURE, [&]() -> int {
    return DocumentEventOf(printer, hdc, event, inBytes, in, outBytes, out);
  });
}

QV_EXPORT LONG WINAPI QvCoreDocumentProperties(HWND owner, HANDLE printer, PDEVMODEW in, PDEVMODEW out, DWORD mode) {
  return qvplat::Guarded<LONG>("QvCoreDocumentProperties", -1,
                               [&]() -> LONG { return DocumentProperties(owner, printer, in, out, mode); });
}

QV_EXPORT BOOL WINAPI QvCorePrinterProperties(HWND owner, HANDLE printer) {
  return qvplat::Guarded<BOOL>("QvCorePrinterProperties", FALSE, [&]() -> BOOL {
    PrinterDriver driver;
    if (!ReadPrinter(printer, &driver)) return Failed(ERROR_INVALID_HANDLE), FALSE;
    qvcoredrv::CoreDriverInstance core(driver.dataFile, driver.printerName);
    if (!core.Ok()) return Failed(ERROR_INVALID_DATA), FALSE;
    std::string error;
    std::unique_ptr<qvcoredrv::UiPlugin> plugin = qvcoredrv::UiPlugin::Load(printer, core, &error);
    if (plugin == nullptr) return Failed(ERROR_UNKNOWN_PRINTER_DRIVER), FALSE;
    DWORD result = CPSUI_CANCEL;
    return plugin->DevicePropertySheets(owner, &result) >= 0 ? TRUE : (Failed(ERROR_CANCELLED), FALSE);
  });
}

// The spooler's driver events (DrvPrinterEvent, DrvUpgradePrinter): a queue
// just added gets the initialise event, a queue whose driver was replaced the
// upgrade call, both through the driver's UI plug-in with the core driver's
// data. A driver whose data the core cannot read, or whose plug-in does not
// load, is told nothing (FALSE).
namespace {

BOOL TellDriver(LPCWSTR printerName, bool upgrade, INT event, DWORD flags) {
  if (printerName == nullptr) return Failed(ERROR_INVALID_PARAMETER), FALSE;
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name.data(), &printer, &defaults)) return FALSE;
  BOOL told = FALSE;
  PrinterDriver driver;
  if (ReadPrinter(printer, &driver)) {
    qvcoredrv::CoreDriverInstance core(driver.dataFile, driver.printerName);
    std::string error;
    std::unique_ptr<qvcoredrv::UiPlugin> plugin = core.Ok() ? qvcoredrv::UiPlugin::Load(printer, core, &error) : nullptr;
    if (plugin != nullptr)
      told = SUCCEEDED(upgrade ? plugin->UpgradePrinter(name) : plugin->PrinterEvent(name, event, flags));
  }
  ClosePrinter(printer);
  return told;
}

}  // namespace

QV_EXPORT BOOL WINAPI QvCorePrinterEvent(LPCWSTR printerName, INT event, DWORD flags) {
  return qvplat::Guarded<BOOL>("QvCorePrinterEvent", FALSE,
                               [&]() -> BOOL { return TellDriver(printerName, false, event, flags); });
}

QV_EXPORT BOOL WINAPI QvCoreUpgradePrinter(LPCWSTR printerName) {
  return qvplat::Guarded<BOOL>("QvCoreUpgradePrinter", FALSE,
                               [&]() -> BOOL { return TellDriver(printerName, true, 0, 0); });
}
