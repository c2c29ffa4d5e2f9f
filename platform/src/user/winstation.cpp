// The process's window station: one per process, visible unless the process
// said it runs without a desktop.
#include <atomic>
#include <cstring>

#include "win/winstation.h"

namespace {
std::atomic<bool> g_visible{true};
// Its address is the handle that gets handed out and compared against; the contents are not read
// here.
HWINSTA__ g_station{};
}  // namespace

namespace qvplat {
void SetWindowStationVisible(bool visible) { g_visible = visible; }
}  // namespace qvplat

extern "C" {

HWINSTA WINAPI GetProcessWindowStation() { return &g_station; }

BOOL WINAPI GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded) {
  if (hObj != static_cast<HANDLE>(&g_station)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool visible = g_visible;
  if (nIndex == UOI_FLAGS) {
    // The needed size is stored before the buffer is checked, so a caller can pass a null buffer,
    // fail with ERROR_INSUFFICIENT_BUFFER and still learn how much to allocate.
    if (lpnLengthNeeded) *lpnLengthNeeded = sizeof(USEROBJECTFLAGS);
    if (pvInfo == nullptr || nLength < sizeof(USEROBJECTFLAGS)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    USEROBJECTFLAGS flags{FALSE, FALSE, static_cast<DWORD>(visible ? WSF_VISIBLE : 0)};
    std::memcpy(pvInfo, &flags, sizeof(flags));
    return TRUE;
  }
  if (nIndex == UOI_NAME) {
    const char16_t* name = visible ? u"WinSta0" : u"Service-0x0-3e7$";
    // The size is in bytes and counts the terminating zero: "WinSta0" has 7 characters, so (7 + 1)
    // * 2 = 16, and the 16-character service name needs 34.
    const DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t));
    if (lpnLengthNeeded) *lpnLengthNeeded = bytes;
    if (pvInfo == nullptr || nLength < bytes) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(pvInfo, name, bytes);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // extern "C"
