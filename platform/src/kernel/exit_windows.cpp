// ExitWindowsEx: the machine is the tests' and the host's, so the session's
// end is only recorded; a shut-down or restart goes the way of this
// computer's InitiateSystemShutdownEx (privilege checked, request recorded).
#include "qvplat/recorded_calls.h"
#include "win/sysinfo.h"

extern "C" {

BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reason) {
  const UINT kind = flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF);
  if (kind == EWX_LOGOFF) {
    qvplat::RecordCall("ExitWindowsEx", "logoff");
    return TRUE;
  }
  const BOOL force = (flags & (EWX_FORCE | EWX_FORCEIFHUNG)) != 0;
  return InitiateSystemShutdownExW(nullptr, nullptr, 0, force, (kind & EWX_REBOOT) != 0, reason);
}

}  // extern "C"
