// The library's entry points: the load and unload, and the one export the
// spooler looks up.
#include "LangMon.h"

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!qvlm::ProcessAttach()) return FALSE;
    DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(module));
  } else if (reason == DLL_PROCESS_DETACH) {
    qvlm::ProcessDetach();
  }
  return TRUE;
}

QV_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) {
  return qvlm::InitializeMonitor(pMonitorInit, phMonitor);
}
