// The uninstaller library's exports: undecorated names, ANSI texts, 32-bit
// results, each forwarding to the engine. No exception leaves an export.
#include <windows.h>

#include "Uninst.h"
#include "qvplat/guard.h"

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return qvplat::Guarded("DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) qvuninst::Lib();
    if (reason == DLL_PROCESS_DETACH) qvuninst::ResetState();
    return TRUE;
  });
}

QV_EXPORT int WINAPI CheckDriverInstalled(LPCSTR driver) {
  return qvplat::Guarded("CheckDriverInstalled", 0, [&] { return qvuninst::CheckDriverInstalled(driver); });
}

QV_EXPORT int WINAPI GetNumberOfPrinters(LPCSTR driver) {
  return qvplat::Guarded("GetNumberOfPrinters", 0, [&] { return qvuninst::GetNumberOfPrinters(driver); });
}

QV_EXPORT int WINAPI GetPrinterName(int index, LPCSTR driver, LPSTR buffer) {
  return qvplat::Guarded("GetPrinterName", 0, [&] { return qvuninst::GetPrinterName(index, driver, buffer); });
}

QV_EXPORT int WINAPI DeleteLogicalPrinter(LPCSTR printer) {
  return qvplat::Guarded("DeleteLogicalPrinter", 0, [&] { return qvuninst::DeleteLogicalPrinter(printer); });
}

QV_EXPORT int WINAPI UninstallPrinterDriver(LPCSTR driver) {
  return qvplat::Guarded("UninstallPrinterDriver", -1, [&] { return qvuninst::UninstallPrinterDriver(driver); });
}

QV_EXPORT int WINAPI DeleteDPUPort() {
  return qvplat::Guarded("DeleteDPUPort", 0, [] { return qvuninst::DeleteDPUPort(); });
}

QV_EXPORT int WINAPI DeleteUsedFile() {
  return qvplat::Guarded("DeleteUsedFile", -1, [] { return qvuninst::DeleteUsedFile(); });
}

QV_EXPORT int WINAPI DeleteOemInfFile(LPCSTR model) {
  return qvplat::Guarded("DeleteOemInfFile", 1, [&] { return qvuninst::DeleteOemInfFile(model); });
}

QV_EXPORT int WINAPI DeletePnPRegistryKey(LPCSTR ignored, LPCSTR ids, LPCSTR folder, LPCSTR key) {
  return qvplat::Guarded("DeletePnPRegistryKey", 1,
                         [&] { return qvuninst::DeletePnPRegistryKey(ignored, ids, folder, key); });
}

QV_EXPORT int WINAPI UIHook(HWND window) {
  return qvplat::Guarded("UIHook", 0, [&] { return qvuninst::UIHook(window); });
}

QV_EXPORT int WINAPI UIUnhook() {
  return qvplat::Guarded("UIUnhook", 1, [] { return qvuninst::UIUnhook(); });
}

QV_EXPORT int WINAPI RebootSpooler() {
  return qvplat::Guarded("RebootSpooler", 0, [] { return qvuninst::RebootSpooler(); });
}

QV_EXPORT int WINAPI GetPrinterJobNumber(LPCSTR printer) {
  return qvplat::Guarded("GetPrinterJobNumber", -1, [&] { return qvuninst::GetPrinterJobNumber(printer); });
}

