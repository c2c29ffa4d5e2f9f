// The exports of kzdrvui: the COM server's two entry points and the module's
// start and end in a process.
#include <windows.h>

#include "ClassFactory.h"
#include "ModuleState.h"
#include "qvplat/guard.h"

// The loader calls it: an exception stops here as a refused load.
QV_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  return qvplat::Guarded<BOOL>("kzdrvui DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) kzui::ModuleAttach(reinterpret_cast<HMODULE>(module));
    if (reason == DLL_PROCESS_DETACH) kzui::ModuleDetach();
    return TRUE;
  });
}

QV_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return kzui::GetClassObject(rclsid, riid, ppv);
}

// S_FALSE while a server lock is held or an object of the module lives.
QV_EXPORT HRESULT WINAPI DllCanUnloadNow() {
  return qvplat::GuardedHr("DllCanUnloadNow", [] { return kzui::CanUnloadNow(); });
}
