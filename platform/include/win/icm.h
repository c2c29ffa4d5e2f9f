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

// Profiles (mscms.cpp). Installing copies the profile into the colour folder
// (a name alone is one there already) and lists it as installed.
// Associating adds the profile's name
// to the printer's "Color Profiles" list (its printer data), once.
BOOL WINAPI InstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName);
BOOL WINAPI InstallColorProfileA(LPCSTR pMachineName, LPCSTR pProfileName);
BOOL WINAPI UninstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName, BOOL bDelete);
BOOL WINAPI UninstallColorProfileA(LPCSTR pMachineName, LPCSTR pProfileName, BOOL bDelete);
BOOL WINAPI AssociateColorProfileWithDeviceW(PCWSTR pMachineName, PCWSTR pProfileName, PCWSTR pDeviceName);
BOOL WINAPI AssociateColorProfileWithDeviceA(LPCSTR pMachineName, LPCSTR pProfileName, LPCSTR pDeviceName);
BOOL WINAPI DisassociateColorProfileFromDeviceW(PCWSTR pMachineName, PCWSTR pProfileName, PCWSTR pDeviceName);
BOOL WINAPI DisassociateColorProfileFromDeviceA(LPCSTR pMachineName, LPCSTR pProfileName, LPCSTR pDeviceName);

}  // extern "C"

#define GetColorDirectory GetColorDirectoryW
