// Shell folders: the well-known folders of the machine and of its user, in
// Windows form ("C:\Users\<user>\Documents"), without a trailing backslash.
#pragma once

#include "win/base.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

// ---- Folder ids (CSIDL) ----------------------------------------------------------
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PRINTERS 0x0004
#define CSIDL_NETWORK 0x0012
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_COMMON_DOCUMENTS 0x002e

// Flags or-ed into the folder id.
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_NO_ALIAS 0x1000
#define CSIDL_FLAG_PER_USER_INIT 0x0800
#define CSIDL_FLAG_MASK 0xFF00

// dwFlags of SHGetFolderPathW.
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

extern "C" {

// pszPath receives at most MAX_PATH characters. S_OK when the folder exists
// (or was made, with CSIDL_FLAG_CREATE, or is not checked, with
// CSIDL_FLAG_DONT_VERIFY); HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) with an
// empty path when it does not exist; E_INVALIDARG for an unknown folder id or
// a null path. hwnd and hToken are not used (the current user is the
// machine's user).
HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
// The same as a BOOL; fCreate adds CSIDL_FLAG_CREATE.
BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate);

}  // extern "C"

#define SHGetFolderPath SHGetFolderPathW
#define SHGetSpecialFolderPath SHGetSpecialFolderPathW

// ---- The shell namespace (PIDLs, folders, the system image list) ------------------------
#include "win/shlobj_core.h"
