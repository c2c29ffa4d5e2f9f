// Document settings and the printer's property sheets through the printer's
// driver: the calls go to the core driver's UI module, which loads the
// driver's UI plug-in (its configuration file) and answers through it.
#include "internal/driver_events.h"
#include "qvplat/wow64.h"
#include "win/modules.h"
#include "win/msgbox.h"
#include "win/winspool.h"

namespace {

using DocumentPropertiesEntry = LONG(WINAPI*)(HWND, HANDLE, PDEVMODEW, PDEVMODEW, DWORD);
using PrinterPropertiesEntry = BOOL(WINAPI*)(HWND, HANDLE);
// The core driver's UI module, loaded once per process and kept: the
// module it loads holds the plug-in's state between the calls.
using qvplat::spool::CoreUiEntry;

}  // namespace

LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR, PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput,
                                DWORD fMode) {
  qvplat::PrintHostScope host;  // a 32-bit program's call is the 64-bit print host's
  if (hPrinter == nullptr || ((fMode & DM_OUT_BUFFER) != 0 && pDevModeOutput == nullptr) ||
      ((fMode & DM_IN_BUFFER) != 0 && pDevModeInput == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto entry = reinterpret_cast<DocumentPropertiesEntry>(CoreUiEntry("QvCoreDocumentProperties"));
  if (entry == nullptr) return -1;
  return entry(hWnd, hPrinter, (fMode & DM_IN_BUFFER) != 0 ? pDevModeInput : nullptr, pDevModeOutput, fMode);
}

LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                        PDEVMODEW pDevModeInput) {
  const LONG result = DocumentPropertiesW(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput,
                                          DM_IN_PROMPT | DM_OUT_BUFFER | (pDevModeInput != nullptr ? DM_IN_BUFFER : 0));
  return result < 0 ? result : (result == IDOK ? 1 : 0);
}

BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter) {
  qvplat::PrintHostScope host;  // a 32-bit program's call is the 64-bit print host's
  if (hPrinter == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto entry = reinterpret_cast<PrinterPropertiesEntry>(CoreUiEntry("QvCorePrinterProperties"));
  return entry != nullptr && entry(hWnd, hPrinter);
}
