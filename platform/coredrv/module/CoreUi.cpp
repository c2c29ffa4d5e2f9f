// "qvcoreui.dll": the core printer driver's UI module, which the print
// system's document-settings and printer-properties calls reach. Each call
// sets up the core driver over the printer's data file, loads the printer's
// UI plug-in through the core driver's UI side and answers through it.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "qvcoredrv/UiHost.h"
#include "qvplat/guard.h"
#include "win/msgbox.h"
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

}  // namespace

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
