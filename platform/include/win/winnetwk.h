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
#define RESOURCETYPE_RESERVED 0x00000008
#define RESOURCETYPE_UNKNOWN 0xFFFFFFFF
#define CONNECT_UPDATE_PROFILE 0x00000001
#define CONNECT_TEMPORARY 0x00000004

// The network's enumeration (WNetOpenEnum): scopes, usages and display
// types of its resources.
#define RESOURCE_CONNECTED 0x00000001
#define RESOURCE_GLOBALNET 0x00000002
#define RESOURCE_REMEMBERED 0x00000003
#define RESOURCE_CONTEXT 0x00000005
#define RESOURCEUSAGE_CONNECTABLE 0x00000001
#define RESOURCEUSAGE_CONTAINER 0x00000002
#define RESOURCEUSAGE_ALL 0x00000013
#define RESOURCEDISPLAYTYPE_GENERIC 0x00000000
#define RESOURCEDISPLAYTYPE_DOMAIN 0x00000001
#define RESOURCEDISPLAYTYPE_SERVER 0x00000002
#define RESOURCEDISPLAYTYPE_SHARE 0x00000003
#define RESOURCEDISPLAYTYPE_NETWORK 0x00000006
#define ERROR_NOT_CONTAINER 1207L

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

// The network neighbourhood, RESOURCE_GLOBALNET only (ERROR_NOT_SUPPORTED
// for another scope), as a tree of containers: without lpNetResource the
// one network "Microsoft Windows Network"; under it the workgroup
// "WORKGROUP"; under that the computers of the network ("\\PC-A"): those
// whose folders the machine keeps (its UNC tree) and the other PCs its name
// service (the hosts file) puts on the loopback network, this computer
// left out; under a computer its shares ("\\PC-A\share") of dwType
// (RESOURCETYPE_DISK, _PRINT or _ANY), as the computer lists them. A
// dwUsage other than 0 keeps only containers (RESOURCEUSAGE_CONTAINER)
// or only shares (RESOURCEUSAGE_CONNECTABLE). lpNetResource must be a
// container (ERROR_NOT_CONTAINER); a computer that does not answer gives
// its error (ERROR_BAD_NETPATH). The list is taken when it is opened.
DWORD WINAPI WNetOpenEnumW(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEW lpNetResource,
                           LPHANDLE lphEnum);
DWORD WINAPI WNetOpenEnumA(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEA lpNetResource,
                           LPHANDLE lphEnum);
// Up to *lpcCount (0xFFFFFFFF: as many as fit) next resources: the records
// at the buffer's start, their texts behind them; *lpcCount the number
// written. ERROR_NO_MORE_ITEMS at the end; ERROR_MORE_DATA with
// *lpBufferSize the bytes the next one needs when not even it fits.
DWORD WINAPI WNetEnumResourceW(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize);
DWORD WINAPI WNetEnumResourceA(HANDLE hEnum, LPDWORD lpcCount, LPVOID lpBuffer, LPDWORD lpBufferSize);
DWORD WINAPI WNetCloseEnum(HANDLE hEnum);

}  // extern "C"

#define WNetGetConnection WNetGetConnectionW
#define WNetOpenEnum WNetOpenEnumW
#define WNetEnumResource WNetEnumResourceW
#define NETRESOURCE NETRESOURCEW
