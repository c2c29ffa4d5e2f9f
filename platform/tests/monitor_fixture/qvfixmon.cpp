// A port monitor whose AddPort makes the port "FIX_<window>" (the window's
// handle in hex, so a test sees which window it was given) below its own
// key, and whose DeletePort removes the port it is named.
#include <cstdio>
#include <string>

#include <windows.h>

#include "win/winsplp.h"

namespace {

MONITORINIT g_init{};

std::u16string PortKey(const std::u16string& port) { return u"Ports\\" + port; }

BOOL WINAPI FixAddPort(HANDLE, LPWSTR, HWND window, LPWSTR) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  std::u16string port = u"FIX_";
  for (const char* p = hex; *p; ++p) port += static_cast<char16_t>(*p);
  HANDLE key = nullptr;
  const LONG rc = g_init.pMonitorReg->fpCreateKey(g_init.hckRegistryRoot, PortKey(port).c_str(), 0, KEY_ALL_ACCESS,
                                                  nullptr, &key, nullptr, g_init.hSpooler);
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  g_init.pMonitorReg->fpCloseKey(key, g_init.hSpooler);
  return TRUE;
}

BOOL WINAPI FixDeletePort(HANDLE, LPWSTR, HWND, LPWSTR port) {
  const LONG rc = g_init.pMonitorReg->fpDeleteKey(g_init.hckRegistryRoot, PortKey(port).c_str(), g_init.hSpooler);
  if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
  return rc == ERROR_SUCCESS;
}

MONITOR2 g_table = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnAddPort = FixAddPort;
  t.pfnDeletePort = FixDeletePort;
  return t;
}();

}  // namespace

QV_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  g_init = *init;
  *monitor = reinterpret_cast<HANDLE>(&g_init);
  return &g_table;
}
