// The remote installer's exports over the process's one master procedure
// and one remote-PC procedure, with the two checks the package runs while the user types. No exception
// leaves an export.
#include <windows.h>

#include <cstring>
#include <memory>

#include "MasterProc.h"
#include "RemoteAccess.h"
#include "RemotePCProc.h"
#include "StatusWindowHook.h"
#include "qvplat/guard.h"

namespace {

std::unique_ptr<qvrinst::CMasterProc>& Master() {
  static std::unique_ptr<qvrinst::CMasterProc> master;
  return master;
}

qvrinst::CMasterProc& M() {
  if (!Master()) Master() = std::make_unique<qvrinst::CMasterProc>();
  return *Master();
}

std::unique_ptr<qvrinst::CRemotePCProc>& Remote() {
  static std::unique_ptr<qvrinst::CRemotePCProc> remote;
  return remote;
}

qvrinst::CRemotePCProc& R() {
  if (!Remote()) Remote() = std::make_unique<qvrinst::CRemotePCProc>();
  return *Remote();
}

}  // namespace

// The procedures live while the library is loaded.
QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  return qvplat::Guarded("DllMain", FALSE, [&]() -> BOOL {
    if (reason == DLL_PROCESS_ATTACH) {
      M().Reset();
      R().Reset();
    }
    if (reason == DLL_PROCESS_DETACH) {
      Remote().reset();
      Master().reset();
    }
    return TRUE;
  });
}

QV_EXPORT int WINAPI InitializeAllInfo() {
  return qvplat::Guarded("InitializeAllInfo", 0, [&] {
    M().Reset();
    R().Reset();
    qvrinst::g_remoteCleanup = 0;
    qvrinst::g_registryViewProcessor = 0;
    return 0;
  });
}

QV_EXPORT int WINAPI SetSetupMode(int mode) {
  return qvplat::Guarded("SetSetupMode", mode, [&] { return M().setupData.setupMode = mode; });
}

QV_EXPORT int WINAPI SetDefaultDuplexMode(int mode) {
  return qvplat::Guarded("SetDefaultDuplexMode", mode, [&] { return M().setupData.duplexMode = mode; });
}

QV_EXPORT int WINAPI StartMasterProc(LPCSTR sourceFolder, LPCSTR setupIni, LPCSTR monitorIni, LPCSTR destination,
                                     int utilitySelection, const qvinst::RecordVector* const* models,
                                     const qvinst::RecordVector* const* printers) {
  return qvplat::Guarded("StartMasterProc", -2, [&] {
    return M().Start(sourceFolder, setupIni, monitorIni, destination, utilitySelection, models, printers);
  });
}

QV_EXPORT int WINAPI RunningMasterProc(int step) {
  return qvplat::Guarded("RunningMasterProc", step >= 1 && step <= 5 ? -2 - step : 0,
                         [&] { return M().Run(step); });
}

QV_EXPORT int WINAPI EndMasterProc() {
  return qvplat::Guarded("EndMasterProc", -9, [&] { return M().End(); });
}

// `resolved` takes the PC's canonical name (at least 260 bytes).
QV_EXPORT int WINAPI CheckRemotePc(LPCSTR pc, LPCSTR user, LPCSTR password, LPSTR resolved, LPCSTR setupIni) {
  return qvplat::Guarded("CheckRemotePc", -1, [&] {
    if (resolved) *resolved = '\0';
    std::string name;
    const int result = qvrinst::CheckRemotePc(pc, user, password, &name, setupIni ? setupIni : "");
    if (result != 0) return result;
    if (!resolved || name.size() >= MAX_PATH) return -1;
    std::memcpy(resolved, name.c_str(), name.size() + 1);
    return 0;
  });
}

// The password (before the user name here) is kept for the share connection
// of step 1 only and wiped when the procedure ends or starts again.
QV_EXPORT int WINAPI StartRemotePCProc(LPCSTR pc, LPCSTR password, LPCSTR user, LPCSTR dialogPrefix, int language) {
  return qvplat::Guarded("StartRemotePCProc", 0,
                         [&] { return R().Start(pc, password, user, dialogPrefix, language, M()); });
}

QV_EXPORT int WINAPI RunningRemotePCProc(int step) {
  // A failure the step could not report is its own failure code.
  return qvplat::Guarded("RunningRemotePCProc", qvrinst::StepFailure(step), [&] {
    // Cancel in the status window ends the step early.
    qvrinst::StepScope scope;
    return R().Run(step);
  });
}

QV_EXPORT int WINAPI EndRemotePCProc() {
  return qvplat::Guarded("EndRemotePCProc", -34, [&] { return R().End(); });
}

QV_EXPORT int WINAPI RebootRemotePCProc() {
  return qvplat::Guarded("RebootRemotePCProc", -35, [&] { return R().Reboot(); });
}

QV_EXPORT int WINAPI CheckValidityPath(LPCSTR path) {
  return qvplat::Guarded("CheckValidityPath", -1, [&] { return qvrinst::CheckValidityPath(path); });
}

// The package's status window held open while the remote steps run.
QV_EXPORT int WINAPI SetStatusWindowHook() {
  return qvplat::Guarded("SetStatusWindowHook", 0, [&] { return qvrinst::SetStatusWindowHook(); });
}

QV_EXPORT int WINAPI UnStatusWindowHook() {
  return qvplat::Guarded("UnStatusWindowHook", 1, [&] { return qvrinst::UnStatusWindowHook(); });
}

QV_EXPORT HWND WINAPI GetStatusWindowHandle() {
  return qvplat::Guarded("GetStatusWindowHandle", static_cast<HWND>(nullptr),
                         [&] { return qvrinst::GetStatusWindowHandle(); });
}

QV_EXPORT int WINAPI IsStatusWindowExit() {
  return qvplat::Guarded("IsStatusWindowExit", 0, [&] { return qvrinst::IsStatusWindowExit(); });
}
