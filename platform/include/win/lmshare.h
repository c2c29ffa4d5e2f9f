// The share look-up of the network management API ("netapi32.dll",
// platform/modules/netapi32): this computer's shares are its shared printers
// (their share names) and the folders of its UNC tree
// (\\<computer name>\<share>, the machine's unc/<computer>/<share>).
// Another computer ("\\pc") tells its own, through the process's share
// connection to it.
#pragma once

#include "win/base.h"

typedef DWORD NET_API_STATUS;
typedef WCHAR* LMSTR;

#define NERR_Success 0
#define NERR_BASE 2100
#define NERR_InvalidComputer (NERR_BASE + 251)
#define NERR_NetNameNotFound (NERR_BASE + 210)
#define MAX_PREFERRED_LENGTH ((DWORD)-1)

#define STYPE_DISKTREE 0
#define STYPE_PRINTQ 1
#define STYPE_IPC 3
#define STYPE_SPECIAL 0x80000000u  // an administrative share (C$, ADMIN$, IPC$)

typedef struct _SHARE_INFO_0 {
  LMSTR shi0_netname;
} SHARE_INFO_0, *PSHARE_INFO_0;

typedef struct _SHARE_INFO_1 {
  LMSTR shi1_netname;
  DWORD shi1_type;
  LMSTR shi1_remark;
} SHARE_INFO_1, *PSHARE_INFO_1;

typedef struct _SHARE_INFO_2 {
  LMSTR shi2_netname;
  DWORD shi2_type;
  LMSTR shi2_remark;
  DWORD shi2_permissions;
  DWORD shi2_max_uses;
  DWORD shi2_current_uses;
  LMSTR shi2_path;
  LMSTR shi2_passwd;
} SHARE_INFO_2, *PSHARE_INFO_2;

extern "C" {
// Levels 0, 1 and 2; level 2 for administrators only (ERROR_ACCESS_DENIED).
// The record is one block freed with NetApiBufferFree.
typedef NET_API_STATUS(WINAPI* PFN_NetShareGetInfo)(LMSTR servername, LMSTR netname, DWORD level, BYTE** bufptr);
typedef NET_API_STATUS(WINAPI* PFN_NetApiBufferFree)(void* Buffer);
// Levels 0, 1 and 2, as many records as prefmaxlen bytes hold (at least
// one) from *resume_handle on; ERROR_MORE_DATA when more are left, with
// *resume_handle where the next call goes on.
typedef NET_API_STATUS(WINAPI* PFN_NetShareEnum)(LMSTR servername, DWORD level, BYTE** bufptr, DWORD prefmaxlen,
                                                 LPDWORD entriesread, LPDWORD totalentries, LPDWORD resume_handle);
// Ends a share of this computer; a printer's share leaves the printer
// unshared (NERR_NetNameNotFound when there is no such share).
typedef NET_API_STATUS(WINAPI* PFN_NetShareDel)(LMSTR servername, LMSTR netname, DWORD reserved);
}
