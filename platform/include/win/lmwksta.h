// The workstation look-up of the network management API ("netapi32.dll",
// platform/modules/netapi32): this computer's or another's platform,
// version and name. Another computer answers it as a null session, as
// Windows lets any caller ask it.
#pragma once

#include "win/lmshare.h"

#define PLATFORM_ID_DOS 300
#define PLATFORM_ID_OS2 400
#define PLATFORM_ID_NT 500

typedef struct _WKSTA_INFO_100 {
  DWORD wki100_platform_id;
  LMSTR wki100_computername;
  LMSTR wki100_langroup;
  DWORD wki100_ver_major;
  DWORD wki100_ver_minor;
} WKSTA_INFO_100, *PWKSTA_INFO_100;

extern "C" {
// Level 100 only (ERROR_INVALID_LEVEL otherwise); ERROR_BAD_NETPATH for a
// computer not reached. The record is one block freed with NetApiBufferFree.
typedef NET_API_STATUS(WINAPI* PFN_NetWkstaGetInfo)(LMSTR servername, DWORD level, BYTE** bufptr);
}
