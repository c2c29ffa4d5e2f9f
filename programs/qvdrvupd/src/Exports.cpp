// The driver update library's four exports, each forwarding to the
// process's one engine. No exception leaves an export.
#include <windows.h>

#include "DriverUpdate.h"
#include "qvplat/guard.h"

using qvdrvupd::Engine;

// The engine lives while the library is loaded.
QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return qvplat::Guarded("DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) Engine();
    if (reason == DLL_PROCESS_DETACH) qvdrvupd::DestroyEngine();
    return TRUE;
  });
}

QV_EXPORT int WINAPI IsExistPrinterDriver(LPCSTR updateIni, LPCSTR kindKey, int32_t* result) {
  return qvplat::Guarded("IsExistPrinterDriver", 0,
                         [&] { return Engine().IsExistPrinterDriver(updateIni, kindKey, result); });
}

QV_EXPORT int WINAPI UpdatePrinterDriver(LPCSTR updateIni, LPCSTR kindKey, int flags, int32_t* done) {
  return qvplat::Guarded("UpdatePrinterDriver", -1,
                         [&] { return Engine().UpdatePrinterDriver(updateIni, kindKey, flags, done); });
}

QV_EXPORT int WINAPI RegisterINFFile(LPCSTR updateIni, LPCSTR name) {
  return qvplat::Guarded("RegisterINFFile", 0, [&] { return Engine().RegisterINFFile(updateIni, name); });
}

QV_EXPORT int WINAPI RegisterPrinterDriver(LPCSTR updateIni, int ignored) {
  return qvplat::Guarded("RegisterPrinterDriver", 0, [&] { return Engine().RegisterPrinterDriver(updateIni, ignored); });
}
