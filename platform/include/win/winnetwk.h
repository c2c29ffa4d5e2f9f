// Network connections of the user (winnetwk.h). The machine reaches no
// network share: a connection is what the user's profile remembers of one,
// the key HKEY_CURRENT_USER\Network\<device> with its "RemotePath" value, as
// Windows keeps a persistent drive or port connection.
#pragma once

#include "win/base.h"

#define ERROR_BAD_DEVICE 1200L
#define ERROR_CONNECTION_UNAVAIL 1201L
#define ERROR_NOT_CONNECTED 2250L

extern "C" {

// The remote name the local device ("Z:", "LPT1") is connected to. Answers
// NO_ERROR; ERROR_NOT_CONNECTED when it is not connected; ERROR_BAD_DEVICE for
// a name that is no device; ERROR_MORE_DATA with *lpnLength the characters
// needed (with the terminating zero) when the buffer is too small;
// ERROR_INVALID_PARAMETER for missing pointers.
DWORD WINAPI WNetGetConnectionW(LPCWSTR lpLocalName, LPWSTR lpRemoteName, LPDWORD lpnLength);

}  // extern "C"

#define WNetGetConnection WNetGetConnectionW
