// What a printer's driver can do: the core driver's UI module answers
// through the printer's UI plug-in and, where that has no answer, itself.
#include <string>

#include "qvplat/wow64.h"
#include "win/devicecaps.h"
#include "win/winddiui.h"
#include "win/modules.h"
#include "win/winspool.h"

namespace {

using DeviceCapabilitiesEntry = int(WINAPI*)(LPCWSTR, WORD, LPWSTR, const DEVMODEW*);

// Loaded once per process and kept: the plug-in it loads keeps its answers'
// objects from call to call.
DeviceCapabilitiesEntry DeviceCapabilitiesOfCoreUi() {
  static const DeviceCapabilitiesEntry entry = [] {
    HMODULE module = LoadLibraryW(u"qvcoreui.dll");
    return module != nullptr
               ? reinterpret_cast<DeviceCapabilitiesEntry>(GetProcAddress(module, "QvCoreDeviceCapabilities"))
               : nullptr;
  }();
  return entry;
}

}  // namespace

int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput, const DEVMODEW* pDevMode) {
  qvplat::PrintHostScope host;  // a 32-bit program's call is the 64-bit print host's
  if (pDevice == nullptr || pDevice[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DeviceCapabilitiesEntry entry = DeviceCapabilitiesOfCoreUi();
  if (entry == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return -1;
  }
  return entry(pDevice, fwCapability, pOutput, pDevMode);
}
