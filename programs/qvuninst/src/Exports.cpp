// The uninstaller library's exports: undecorated names, ANSI texts, 32-bit
// results, each forwarding to the engine. No exception leaves an export.
#include <windows.h>

#include "Uninst.h"
#include "qvplat/guard.h"

namespace {

// Each removal export first finishes what a killed run left (once per
// load), so that its answer and its work start from the machine as a run
// never killed would have left it.
template <class Result, class Work>
Result Removal(const char* name, Result failure, Work&& work) {
  return qvplat::Guarded(name, failure, [&] {
    qvuninst::FinishUnfinishedWork();
    return work();
  });
}

}  // namespace

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return qvplat::Guarded("DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) qvuninst::Lib();
    if (reason == DLL_PROCESS_DETACH) qvuninst::ResetState();
    return TRUE;
  });
}

QV_EXPORT int WINAPI CheckDriverInstalled(LPCSTR driver) {
  return Removal("CheckDriverInstalled", 0, [&] { return qvuninst::CheckDriverInstalled(driver); });
}

QV_EXPORT int WINAPI GetNumberOfPrinters(LPCSTR driver) {
  return Removal("GetNumberOfPrinters", 0, [&] { return qvuninst::GetNumberOfPrinters(driver); });
}

QV_EXPORT int WINAPI GetPrinterName(int index, LPCSTR driver, LPSTR buffer) {
  return Removal("GetPrinterName", 0, [&] { return qvuninst::GetPrinterName(index, driver, buffer); });
}

QV_EXPORT int WINAPI DeleteLogicalPrinter(LPCSTR printer) {
  return Removal("DeleteLogicalPrinter", 0, [&] { return qvuninst::DeleteLogicalPrinter(printer); });
}

QV_EXPORT int WINAPI UninstallPrinterDriver(LPCSTR driver) {
  return Removal("UninstallPrinterDriver", -1, [&] { return qvuninst::UninstallPrinterDriver(driver); });
}

QV_EXPORT int WINAPI DeleteDPUPort() {
  return Removal("DeleteDPUPort", 0, [] { return qvuninst::DeleteDPUPort(); });
}

QV_EXPORT int WINAPI DeleteUsedFile() {
  return Removal("DeleteUsedFile", -1, [] { return qvuninst::DeleteUsedFile(); });
}

QV_EXPORT int WINAPI DeleteOemInfFile(LPCSTR model) {
  return Removal("DeleteOemInfFile", 1, [&] { return qvuninst::DeleteOemInfFile(model); });
}

QV_EXPORT int WINAPI DeletePnPRegistryKey(LPCSTR ignored, LPCSTR ids, LPCSTR folder, LPCSTR key) {
  return Removal("DeletePnPRegistryKey", 1,
                         [&] { return qvuninst::DeletePnPRegistryKey(ignored, ids, folder, key); });
}

QV_EXPORT int WINAPI UIHook(HWND window) {
  return qvplat::Guarded("UIHook", 0, [&] { return qvuninst::UIHook(window); });
}

QV_EXPORT int WINAPI UIUnhook() {
  return qvplat::Guarded("UIUnhook", 1, [] { return qvuninst::UIUnhook(); });
}

QV_EXPORT int WINAPI RebootSpooler() {
  return Removal("RebootSpooler", 0, [] { return qvuninst::RebootSpooler(); });
}

QV_EXPORT int WINAPI GetPrinterJobNumber(LPCSTR printer) {
  return Removal("GetPrinterJobNumber", -1, [&] { return qvuninst::GetPrinterJobNumber(printer); });
}

