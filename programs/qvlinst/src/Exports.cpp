// The driver install library's fourteen exports, each forwarding to the
// process's one engine. No exception leaves an export.
#include <windows.h>

#include "TargetPrinter.h"
#include "qvplat/guard.h"

using qvlinst::Engine;

// The engine lives while the library is loaded.
QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // An exception while the engine is made turns into FALSE, which on process attach makes the load
  // of the library fail. Thread notifications fall through to TRUE.
  return qvplat::Guarded("DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) Engine();
    if (reason == DLL_PROCESS_DETACH) qvlinst::DestroyEngine();
    return TRUE;
  });
}

// The second argument of Guarded is what the caller gets if the engine throws. It is chosen per
// export to read as that call's own failure; here 0, as for a refused model INI path.
QV_EXPORT int WINAPI InitializePrinterInfo(const qvinst::RecordVector* const* models,
                                           const qvinst::RecordVector* const* printers, LPCSTR modelIni,
                                           int postScript) {
  return qvplat::Guarded("InitializePrinterInfo", 0,
                         [&] { return Engine().InitializePrinterInfo(models, printers, modelIni, postScript); });
}

QV_EXPORT int WINAPI SetSetupMode(int mode) {
  // After an exception the caller gets its own mode back.
  return qvplat::Guarded("SetSetupMode", mode, [&] { return Engine().SetSetupMode(mode); });
}

QV_EXPORT int WINAPI SetDefaultDuplexMode(int mode) {
  return qvplat::Guarded("SetDefaultDuplexMode", mode, [&] { return Engine().SetDefaultDuplexMode(mode); });
}

QV_EXPORT int WINAPI GetInstallNumber() {
  return qvplat::Guarded("GetInstallNumber", 0, [&] { return Engine().GetInstallNumber(); });
}

QV_EXPORT int WINAPI GetPrinterNumber(LPCSTR modelIni, LPCSTR kindKey) {
  // The fallback is -1 because 0 is a real answer here, no queue of that kind; -1 is also what an
  // unreadable model list gives.
  return qvplat::Guarded("GetPrinterNumber", -1, [&] { return Engine().GetPrinterNumber(modelIni, kindKey); });
}

QV_EXPORT int WINAPI GetExistPrinterNumber(LPCSTR modelIni, LPCSTR kindKey) {
  return qvplat::Guarded("GetExistPrinterNumber", -1,
                         [&] { return Engine().GetExistPrinterNumber(modelIni, kindKey); });
}

QV_EXPORT int WINAPI CopyDriverFile_PnP(LPCSTR modelIni) {
  return qvplat::Guarded("CopyDriverFile_PnP", 0, [&] { return Engine().CopyDriverFilePnP(modelIni); });
}

QV_EXPORT int WINAPI InstallPrinterDriver() {
  // Callers take a negative result as failure, so the fallback must have the top bit set; 0 would
  // read as a driver installed.
  return qvplat::Guarded("InstallPrinterDriver", static_cast<int>(qvlinst::kPackageFailed),
                         [&] { return Engine().InstallPrinterDriver(); });
}

QV_EXPORT int WINAPI GetCreatePrinterName(int index, LPSTR buffer) {
  return qvplat::Guarded("GetCreatePrinterName", 0, [&] { return Engine().GetCreatePrinterName(index, buffer); });
}

QV_EXPORT int WINAPI CreatePrinter(int index) {
  // An exception looks the same as a queue that could not be made, and as an index past the
  // accepted records: 0x80020000.
  return qvplat::Guarded("CreatePrinter", static_cast<int>(qvlinst::kQueueFailed),
                         [&] { return Engine().CreatePrinter(index); });
}

QV_EXPORT int WINAPI PrintTestPage() {
  return qvplat::Guarded("PrintTestPage", 0, [&] { return Engine().PrintTestPage(); });
}

QV_EXPORT void WINAPI SendFaxParams(LPCSTR text) {
  // With no result to return, an exception here ends the call without the caller learning of it.
  qvplat::GuardedVoid("SendFaxParams", [&] { Engine().SendFaxParams(text); });
}

QV_EXPORT int WINAPI ExecuteFaxSetupTool(LPCSTR folder, LPCSTR option) {
  return qvplat::Guarded("ExecuteFaxSetupTool", 0, [&] { return Engine().ExecuteFaxSetupTool(folder, option); });
}

QV_EXPORT int WINAPI FreeINFFile() {
  // 0 is left for the exception, since the engine answers 1 even when no INF is held.
  return qvplat::Guarded("FreeINFFile", 0, [&] { return Engine().FreeINFFile(); });
}
