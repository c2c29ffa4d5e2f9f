// The print system's document events for a printer DC: they go to the
// core driver's UI module, which hands them to the printer's UI plug-in.
#include "win/gdi_print.h"
#include "qvplat/wow64.h"
#include "win/modules.h"

namespace {

using DocumentEventEntry = int(WINAPI*)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

// Loaded once per process and kept: the plug-in it loads keeps each DC's
// handler from CREATEDCPRE to DELETEDC.
DocumentEventEntry DocumentEventOfCoreUi() {
  static const DocumentEventEntry entry = [] {
    HMODULE module = LoadLibraryW(u"qvcoreui.dll");
    return module != nullptr ? reinterpret_cast<DocumentEventEntry>(GetProcAddress(module, "QvCoreDocumentEvent"))
                             : nullptr;
  }();
  return entry;
}

}  // namespace

int WINAPI DocumentEvent(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut, PVOID pvOut) {
  qvplat::PrintHostScope host;  // a 32-bit program's call is the 64-bit print host's
  if (hPrinter == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return DOCUMENTEVENT_FAILURE;
  }
  DocumentEventEntry entry = DocumentEventOfCoreUi();
  // A driver without a UI module that takes document events wants none.
  if (entry == nullptr) return DOCUMENTEVENT_UNSUPPORTED;
  return entry(hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut);
}
