/*
 * Loads the status manager library at run time and forwards calls to it through five function
 * pointers. The result code starts at -1 and becomes 0 only when all five were found, which the
 * constructor taking a name checks before it opens a handle. Reading and notification calls then
 * depend on that handle alone.
 */
#include "PrinterStatusManager.h"

namespace qvprnlist {

void CPrinterStatusManager::Bind() {
  // Only the system's copy: a QVSRM.DLL beside the program or in the current
  // folder is never loaded in its place.
  module_ = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module_) return;
  open_ = reinterpret_cast<PFN_OpenManagerExW>(GetProcAddress(module_, "OpenManagerExW"));
  close_ = reinterpret_cast<PFN_CloseManager>(GetProcAddress(module_, "CloseManager"));
  get_ = reinterpret_cast<PFN_GetPrinterStatusW>(GetProcAddress(module_, "GetPrinterStatusW"));
  notify_ = reinterpret_cast<PFN_SetNotificationMsgExW>(GetProcAddress(module_, "SetNotificationMsgExW"));
  kill_ = reinterpret_cast<PFN_KillNotificationMsg>(GetProcAddress(module_, "KillNotificationMsg"));
  if (open_ && close_ && get_ && notify_ && kill_) last_ = 0;
}

CPrinterStatusManager::CPrinterStatusManager() { Bind(); }

CPrinterStatusManager::CPrinterStatusManager(const std::u16string& printer) {
  Bind();
  if (last_ == 0 && !printer.empty()) {
    last_ = open_(printer.c_str(), nullptr, QVSRM_CLIENT_SELECTION_LIST, &handle_);
    // last_ keeps the reason of the failure; the zero handle makes later calls return -1 without
    // reaching the library.
    if (last_ != 0) handle_ = 0;
  }
}

CPrinterStatusManager::~CPrinterStatusManager() {
  // The handle is closed while the library behind close_ is still loaded.
  if (handle_ && close_) close_(handle_);
  if (module_) FreeLibrary(module_);
}

int CPrinterStatusManager::Read(const char16_t* name, void* buffer, DWORD size, DWORD* returned) const {
  if (!handle_) return -1;
  return get_(handle_, name, buffer, size, returned);
}

int CPrinterStatusManager::SetNotification(DWORD count, const char16_t* names, HWND window, const UINT* messages,
                                           QVSRM_HANDLE* cookie) {
  if (!handle_) return -1;
  // Unlike Read, this overwrites last_, so LastResult() no longer tells of the open.
  last_ = notify_(handle_, count, names, window, messages, cookie);
  return last_;
}

int CPrinterStatusManager::KillNotification(QVSRM_HANDLE cookie) {
  if (!handle_) return -1;
  last_ = kill_(handle_, cookie);
  return last_;
}

}  // namespace qvprnlist
