// The process's window station: whether it has a desktop the user sees.
// A process has one unless it runs as the spooler or a print host does,
// without a desktop (qvplat::SetWindowStationVisible(false)); code that would
// ask the user something then logs and fails instead.
#pragma once

#include "win/base.h"

struct HWINSTA__ {
  int unused;
};
typedef HWINSTA__* HWINSTA;

#define UOI_FLAGS 1
#define UOI_NAME 2
#define WSF_VISIBLE 0x0001L

typedef struct tagUSEROBJECTFLAGS {
  BOOL fInherit;
  BOOL fReserved;
  DWORD dwFlags;
} USEROBJECTFLAGS, *PUSEROBJECTFLAGS;

extern "C" {

HWINSTA WINAPI GetProcessWindowStation();
// UOI_FLAGS (USEROBJECTFLAGS) and UOI_NAME ("WinSta0" or "Service-0x0-3e7$")
// of the process's window station; ERROR_INVALID_HANDLE for another handle,
// ERROR_INSUFFICIENT_BUFFER with *lpnLengthNeeded for a small buffer.
BOOL WINAPI GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength, LPDWORD lpnLengthNeeded);

}  // extern "C"

namespace qvplat {
// Whether this process's window station is the visible one (default true).
void SetWindowStationVisible(bool visible);
}  // namespace qvplat

#define GetUserObjectInformation GetUserObjectInformationW
