// Network connections (winnetwk.h). A drive or port connection is what the
// user's profile remembers of one, the key HKEY_CURRENT_USER\Network\<device>
// with its "RemotePath" value, as Windows keeps a persistent one. A
// connection without a local device (WNetAddConnection2) is the process's
// logon to a share of another computer, whose credentials its files,
// registry, services and spooler calls of that computer then use; it lasts
// until it is cancelled or the process ends.
#pragma once

#include "win/base.h"

#define ERROR_BAD_DEVICE 1200L
#define ERROR_CONNECTION_UNAVAIL 1201L
#define ERROR_NOT_CONNECTED 2250L
#define ERROR_BAD_NET_NAME 67L
#define ERROR_UNEXP_NET_ERR 59L
#define ERROR_BAD_PROVIDER 1204L
#define ERROR_SESSION_CREDENTIAL_CONFLICT 1219L
#define ERROR_LOGON_FAILURE 1326L

#define RESOURCETYPE_ANY 0x00000000
#define RESOURCETYPE_DISK 0x00000001
#define RESOURCETYPE_PRINT 0x00000002
#define CONNECT_UPDATE_PROFILE 0x00000001
#define CONNECT_TEMPORARY 0x00000004

typedef struct _NETRESOURCEA {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPSTR lpLocalName;
  LPSTR lpRemoteName;
  LPSTR lpComment;
  LPSTR lpProvider;
} NETRESOURCEA, *LPNETRESOURCEA;

typedef struct _NETRESOURCEW {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPWSTR lpLocalName;
  LPWSTR lpRemoteName;
  LPWSTR lpComment;
  LPWSTR lpProvider;
} NETRESOURCEW, *LPNETRESOURCEW;

extern "C" {

// The remote name the local device ("Z:", "LPT1") is connected to. Answers
// NO_ERROR; ERROR_NOT_CONNECTED when it is not connected; ERROR_BAD_DEVICE for
// a name that is no device; ERROR_MORE_DATA with *lpnLength the characters
// needed (with the terminating zero) when the buffer is too small;
// ERROR_INVALID_PARAMETER for missing pointers.
DWORD WINAPI WNetGetConnectionW(LPCWSTR lpLocalName, LPWSTR lpRemoteName, LPDWORD lpnLength);

// Connects to "\\server\share" of another computer as lpUserName (null: the
// current user) with lpPassword, checked by the computer's own logon. Only
// connections without a local device (ERROR_BAD_DEVICE otherwise). Answers
// NO_ERROR; ERROR_LOGON_FAILURE for a wrong account or password;
// ERROR_BAD_NET_NAME for a share the computer has not; ERROR_BAD_NETPATH
// for a computer that is not reached (or is this one);
// ERROR_SESSION_CREDENTIAL_CONFLICT when this process is connected to the
// computer as another account.
DWORD WINAPI WNetAddConnection2W(LPNETRESOURCEW lpNetResource, LPCWSTR lpPassword, LPCWSTR lpUserName,
                                 DWORD dwFlags);
DWORD WINAPI WNetAddConnection2A(LPNETRESOURCEA lpNetResource, LPCSTR lpPassword, LPCSTR lpUserName,
                                 DWORD dwFlags);
// Ends the connection to "\\server\share"; ERROR_NOT_CONNECTED without one.
// The computer's sessions end with its last connection.
DWORD WINAPI WNetCancelConnection2W(LPCWSTR lpName, DWORD dwFlags, BOOL fForce);
DWORD WINAPI WNetCancelConnection2A(LPCSTR lpName, DWORD dwFlags, BOOL fForce);

}  // extern "C"

#define WNetGetConnection WNetGetConnectionW
