// Colour management: the machine's colour folder, where colour profiles are
// installed (C:\Windows\System32\spool\drivers\color). Programs bind these by
// name from "mscms.dll".
#pragma once

#include "win/base.h"

extern "C" {

// The folder's path; *pdwSize is in bytes with the terminator. A buffer too
// small (or none) gives ERROR_INSUFFICIENT_BUFFER with the bytes needed;
// another machine than this one gives ERROR_NOT_SUPPORTED. The folder exists
// afterwards.
BOOL WINAPI GetColorDirectoryW(PCWSTR pMachineName, PWSTR pBuffer, PDWORD pdwSize);
BOOL WINAPI GetColorDirectoryA(LPCSTR pMachineName, LPSTR pBuffer, PDWORD pdwSize);

}  // extern "C"

#define GetColorDirectory GetColorDirectoryW
