// Modules: "name.dll" is one of our shared objects.
//
// A path that names an existing file is loaded as it is (an installed driver
// file "kzrender.dll" is an ELF shared object under that name). A bare name is
// first matched against the modules already loaded, then searched in the
// program's folder, the machine's System32 and Windows folders and the current
// directory, and last in the build's output folder as "name.so" (lower-case
// and as-given spellings; qvplat::ModuleOutputDir()). A name without an
// extension gets ".dll".
//
// An HMODULE is the address where the module is mapped, so that
// GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, ...) finds the
// module of any code address. Loads are reference counted; DllMain, when the
// module exports it, is called with DLL_PROCESS_ATTACH on the first load (a
// FALSE result fails the load with ERROR_DLL_INIT_FAILED) and with
// DLL_PROCESS_DETACH when the last reference goes.
#pragma once

#include "win/base.h"

// The generic function pointer that GetProcAddress returns; callers cast it
// to the real type. It returns void (not INT_PTR as on Windows) because the
// compiler accepts casts from void(*)() to any function type without a
// -Wcast-function-type warning.
typedef void(WINAPI* FARPROC)();
typedef void(WINAPI* NEARPROC)();
typedef void(WINAPI* PROC)();

// Exports of a module whose Windows names collide with names of the host's
// libraries (socket, bind, select, ...): a module defines
//   QV_MODULE_EXPORTS = {{"socket", reinterpret_cast<void*>(&qv_socket)}, ..., {nullptr, nullptr}};
// and GetProcAddress looks there first (names compared with case). Every
// module names its table alike, so the table binds inside its own module
// (protected visibility): a program or module that links another module
// directly must not see that one's table in place of its own.
struct QvExportEntry {
  const char* name;
  void* proc;
};
#define QV_MODULE_EXPORTS \
  extern "C" __attribute__((visibility("protected"))) const QvExportEntry QvModuleExports[]

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// LoadLibraryExW flags. LOAD_LIBRARY_AS_DATAFILE (and the image-resource
// forms) map the module without running DllMain; GetProcAddress then finds
// nothing in it. The search-path flags are accepted: our modules find their
// own dependencies through the host's loader.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040u
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100u
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u
#define LOAD_LIBRARY_SEARCH_USER_DIRS 0x00000400u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

#ifndef MAKEINTRESOURCEA
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif

extern "C" {

// Errors: ERROR_MOD_NOT_FOUND (no such module, or a dependency of it is
// missing), ERROR_BAD_EXE_FORMAT (the file is not a loadable module),
// ERROR_PROC_NOT_FOUND (it needs a symbol nobody defines),
// ERROR_DLL_INIT_FAILED (its DllMain refused).
HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);  // the name in the ANSI code page
HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Ends the calling thread and drops one reference of the module. The module
// goes only once the thread has left its code: a thread made by CreateThread
// frees it after its stack has unwound, so a thread may end itself this way
// from inside the module it releases.
[[noreturn]] void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode);

// Finds an export of the module itself (never one of its dependencies): the
// module's QvModuleExports table, then its dynamic symbols. A decorated name
// ("_Name@8") is tried as it is, then undecorated. An ordinal
// (MAKEINTRESOURCEA) finds nothing. A null module is the program.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// The module's Windows path when it lies inside the machine, else its host
// path. A null module is the program. A buffer that is too small receives
// the truncated, terminated name; the result is then nSize with
// ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// A module loaded by this name (with or without ".dll", any case); NULL is the
// program. Does not add a reference.
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);  // no thread notifications are sent anyway

}  // extern "C"

#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleFileName GetModuleFileNameW
#define GetModuleHandle GetModuleHandleW
#define GetModuleHandleEx GetModuleHandleExW
