// The status manager (QVSRM.DLL) as the status console uses it: bound once
// at start, and one shared handle per monitored printer, which the poll
// threads hold on to while they use it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvsrm.h"

namespace qvstatprov {

class StatusManager {
 public:
  // Loads QVSRM.DLL from the system folder and binds every operation the
  // console calls; false (and nothing bound) when one is missing.
  bool Bind();
  void Unbind();
  bool bound() const { return module_ != nullptr; }

  PFN_OpenManagerExW open = nullptr;
  PFN_CloseManager close = nullptr;
  PFN_GetPrinterStatusW get = nullptr;
  PFN_UpdatePrinterStatusW update = nullptr;
  PFN_SetPrinterStatusDirectA direct = nullptr;
  PFN_SetNotificationMsgExW notify = nullptr;
  PFN_KillNotificationMsg kill = nullptr;
  PFN_RegSetValueHKLM regSetHklm = nullptr;  // may be missing

 private:
  HMODULE module_ = nullptr;
};

// The process's one binding.
StatusManager& Manager();

// One open printer of the manager; closed when the last holder lets go.
class ManagerHandle {
 public:
  static std::shared_ptr<ManagerHandle> Open(const std::u16string& printer);
  ~ManagerHandle();
  ManagerHandle(const ManagerHandle&) = delete;
  ManagerHandle& operator=(const ManagerHandle&) = delete;

  QVSRM_HANDLE get() const { return handle_; }
  // The variable's bytes, at most `max`; false when it cannot be read.
  bool Read(const char16_t* name, std::vector<BYTE>* out, DWORD max) const;
  bool ReadDword(const char16_t* name, DWORD* out) const;
  // A text variable as the manager keeps it (UTF-16), cut at its
  // terminator or at the end of the value.
  bool ReadText(const char16_t* name, std::u16string* out) const;
  int WriteDword(const char16_t* name, DWORD value) const;
  int Write(const char16_t* name, const void* data, DWORD size) const;

 private:
  explicit ManagerHandle(QVSRM_HANDLE h) : handle_(h) {}
  QVSRM_HANDLE handle_;
};

// The "PortEx" value: a flag word and the port's name.
struct PortData {
  uint32_t flags = 0;
  std::u16string port;
};
inline constexpr uint32_t kPortStatusWindow = 1u << 0;
inline constexpr uint32_t kPortNotListed = 1u << 1;
inline constexpr uint32_t kPortWebPage = 1u << 2;
inline constexpr DWORD kPortExSize = 264;
// The flag word at byte 4 and the single-byte port name from byte 8, cut
// at its terminator or at the end of the value.
PortData ParsePortEx(const std::vector<BYTE>& value);

}  // namespace qvstatprov
