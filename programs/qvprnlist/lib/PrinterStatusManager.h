// The status manager (QVSRM.DLL) as one printer of the selection list uses
// it: a binding of its own and one open handle for the printer.
#pragma once

#include <windows.h>

#include <string>

#include "qvsrm.h"

namespace qvprnlist {

class CPrinterStatusManager {
 public:
  // Binds the library; with a name, also opens the manager for that printer.
  CPrinterStatusManager();
  explicit CPrinterStatusManager(const std::u16string& printer);
  ~CPrinterStatusManager();
  CPrinterStatusManager(const CPrinterStatusManager&) = delete;
  CPrinterStatusManager& operator=(const CPrinterStatusManager&) = delete;

  // 0 after a binding and open that succeeded; -1 without a binding;
  // otherwise the failed open's result.
  int LastResult() const { return last_; }
  bool HasHandle() const { return handle_ != 0; }

  // -1 without an open handle, else the manager's result.
  int Read(const char16_t* name, void* buffer, DWORD size, DWORD* returned) const;
  // Names joined by ';', one message each; the registration in *cookie.
  int SetNotification(DWORD count, const char16_t* names, HWND window, const UINT* messages, QVSRM_HANDLE* cookie);
  int KillNotification(QVSRM_HANDLE cookie);

 private:
  void Bind();
  HMODULE module_ = nullptr;
  QVSRM_HANDLE handle_ = 0;
  int last_ = -1;
  PFN_OpenManagerExW open_ = nullptr;
  PFN_CloseManager close_ = nullptr;
  PFN_GetPrinterStatusW get_ = nullptr;
  PFN_SetNotificationMsgExW notify_ = nullptr;
  PFN_KillNotificationMsg kill_ = nullptr;
};

}  // namespace qvprnlist
