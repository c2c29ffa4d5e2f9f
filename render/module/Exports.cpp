// The exports of kzrender: the COM server's two entry points and the
// module's start and end in a process.
#include <windows.h>

#include "Plugin.h"
#include "qvplat/guard.h"

// The loader calls it: an exception stops here as a refused load.
QV_EXPORT BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  return qvplat::Guarded<BOOL>("kzrender DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) kzr::ModuleAttach(reinterpret_cast<HMODULE>(module));
    if (reason == DLL_PROCESS_DETACH) kzr::ModuleDetach();
    return TRUE;
  });
}

QV_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return kzr::GetClassObject(rclsid, riid, ppv);
}

QV_EXPORT HRESULT WINAPI DllCanUnloadNow() {
  return qvplat::GuardedHr("DllCanUnloadNow", [] { return kzr::CanUnloadNow(); });
}
