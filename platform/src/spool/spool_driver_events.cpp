// The spooler's driver events (internal/driver_events.h): every route that
// adds a queue or replaces a driver under its queues gets them, as Windows'
// spooler sends them, not only the installers that know to.
#include "internal/driver_events.h"

#include "internal/spool.h"
#include "qvplat/text.h"
#include "win/modules.h"
#include "win/printoemui.h"

namespace qvplat::spool {

FARPROC CoreUiEntry(const char* name) {
  static HMODULE module = LoadLibraryW(u"qvcoreui.dll");
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  FARPROC entry = GetProcAddress(module, name);
  if (entry == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return entry;
}

void TellDriverOfNewPrinter(const std::u16string& printerName) {
  using Event = BOOL(WINAPI*)(LPCWSTR, INT, DWORD);
  // The driver's answer is its own affair: the queue stays as added.
  const DWORD error = GetLastError();
  if (auto entry = reinterpret_cast<Event>(CoreUiEntry("QvCorePrinterEvent")))
    entry(printerName.c_str(), PRINTER_EVENT_INITIALIZE, 0);
  SetLastError(error);
}

void TellDriverOfUpgrade(const std::u16string& driverName) {
  using Upgrade = BOOL(WINAPI*)(LPCWSTR);
  const DWORD error = GetLastError();
  auto entry = reinterpret_cast<Upgrade>(CoreUiEntry("QvCoreUpgradePrinter"));
  for (const std::u16string& printer : entry ? LocalPrinterNames() : std::vector<std::u16string>()) {
    PrinterRecord record;
    if (ReadPrinter(PrinterHandle(PrinterHandle::Kind::Printer, printer, 0), &record) &&
        EqualNoCase(record.driver, driverName))
      entry(printer.c_str());
  }
  SetLastError(error);
}

}  // namespace qvplat::spool
