// The library's entry points: the load and unload, and the one export the
// spooler looks up.
#include "LangMon.h"
#include "qvplat/guard.h"

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  return qvplat::Guarded<BOOL>("qvlangmon DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) {
      if (!qvlm::ProcessAttach()) return FALSE;
      DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(module));
    } else if (reason == DLL_PROCESS_DETACH) {
      qvlm::ProcessDetach();
    }
    return TRUE;
  });
}

QV_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) {
  return qvplat::GuardedLastError<LPMONITOR2>("InitializePrintMonitor2", nullptr, [&]() -> LPMONITOR2 {
    return qvlm::InitializeMonitor(pMonitorInit, phMonitor);
  });
}
