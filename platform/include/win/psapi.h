// Process status calls (psapi.h, "PSAPI.DLL"; the library loads as the layer
// itself). A process of another program has one module, its program, whose
// HMODULE is an opaque value that only these calls take.
#pragma once

#include "win/base.h"
#include "win/modules.h"

extern "C" {

// The ids of the machine's running processes; *lpcbNeeded is the bytes
// written (a full buffer may mean there are more).
BOOL WINAPI EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded);
// The process's modules: its program first. Needs PROCESS_QUERY_INFORMATION
// and PROCESS_VM_READ on the handle (ERROR_ACCESS_DENIED).
BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded);
// A null module or the first is the program: its full Windows path, or its
// file name. Characters copied without the NUL; a path cut short to fit
// nSize - 1 characters is still terminated.
DWORD WINAPI GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD WINAPI GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize);
// The same as GetModuleFileNameExW for the program; *lpdwSize in characters,
// ERROR_INSUFFICIENT_BUFFER when it does not fit.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize);

}  // extern "C"

#define GetModuleFileNameEx GetModuleFileNameExW
#define GetModuleBaseName GetModuleBaseNameW
#define QueryFullProcessImageName QueryFullProcessImageNameW
