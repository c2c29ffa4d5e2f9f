// The Shell's path helpers. They work on the text of a path (the buffers are
// MAX_PATH characters, as on Windows) and touch the file system only where
// the name says so (PathFileExistsW, PathIsDirectoryW). Also the shell's
// message box with a "do not show again" check box.
#pragma once

#include "win/base.h"
#include "win/msgbox.h"
#include "win/registry.h"  // the SHxxxValue/SHDeleteKey registry forms

// What a module's "DllGetVersion" export fills in (comctl32.dll answers the
// version of the common controls the active activation context chooses).
typedef struct _DllVersionInfo {
  DWORD cbSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
} DLLVERSIONINFO;
static_assert(sizeof(DLLVERSIONINFO) == 20);
typedef struct _DLLVERSIONINFO2 {
  DLLVERSIONINFO info1;
  DWORD dwFlags;
  ULONGLONG ullVersion;
} DLLVERSIONINFO2;
static_assert(sizeof(DLLVERSIONINFO2) == 32);
#define DLLVER_PLATFORM_WINDOWS 0x00000001
#define DLLVER_PLATFORM_NT 0x00000002
#define MAKEDLLVERULL(major, minor, build, qfe)                                                        \
  ((static_cast<ULONGLONG>(major) << 48) | (static_cast<ULONGLONG>(minor) << 32) |                     \
   (static_cast<ULONGLONG>(build) << 16) | static_cast<ULONGLONG>(qfe))
typedef HRESULT(CALLBACK* DLLGETVERSIONPROC)(DLLVERSIONINFO*);

extern "C" {

BOOL WINAPI PathFileExistsW(LPCWSTR pszPath);
BOOL WINAPI PathIsDirectoryW(LPCWSTR pszPath);
BOOL WINAPI PathFileExistsA(LPCSTR pszPath);
BOOL WINAPI PathIsDirectoryA(LPCSTR pszPath);
BOOL WINAPI PathIsRelativeW(LPCWSTR pszPath);
// Appends pszMore with one backslash between and resolves "." and "..";
// FALSE (and pszPath unchanged) when the result would not fit MAX_PATH.
BOOL WINAPI PathAppendW(LPWSTR pszPath, LPCWSTR pszMore);
// pszDir + "\" + pszFile, or pszFile alone when it is absolute; NULL (and
// pszDest emptied) when the result would not fit MAX_PATH.
LPWSTR WINAPI PathCombineW(LPWSTR pszDest, LPCWSTR pszDir, LPCWSTR pszFile);
// "C:\a\b.txt" -> "C:\a", "C:\a" -> "C:\", "\\srv\share\a" -> "\\srv\share";
// FALSE when nothing was removed.
BOOL WINAPI PathRemoveFileSpecW(LPWSTR pszPath);
// Adds a backslash unless the path is empty or ends in one; returns the
// position of the NUL, or NULL when MAX_PATH would be exceeded.
LPWSTR WINAPI PathAddBackslashW(LPWSTR pszPath);
// Removes one trailing backslash (not that of a root such as "C:\");
// returns the position of the NUL or of the kept backslash.
LPWSTR WINAPI PathRemoveBackslashW(LPWSTR pszPath);
// The last component ("C:\a\b.txt" -> "b.txt"; "C:\a\" -> "a\").
LPWSTR WINAPI PathFindFileNameW(LPCWSTR pszPath);
// The last component's extension with its dot, or the terminating NUL.
LPWSTR WINAPI PathFindExtensionW(LPCWSTR pszPath);
void WINAPI PathRemoveExtensionW(LPWSTR pszPath);
// Replaces (or adds) the extension; FALSE when MAX_PATH would be exceeded.
BOOL WINAPI PathRenameExtensionW(LPWSTR pszPath, LPCWSTR pszExt);
void WINAPI PathStripPathW(LPWSTR pszPath);
// The arguments of a command line: what follows the first blank outside
// quotes (the program's path may be quoted), or the terminating NUL.
LPWSTR WINAPI PathGetArgsW(LPCWSTR pszPath);

// A message box (MB_OK, MB_OKCANCEL or MB_YESNO, with an icon) with a check
// box "do not show this again". Once the user has ticked it and not
// cancelled, the choice is kept for the user under the value name
// pszRegVal, and later calls with that name answer iDefault at once
// without showing anything. A null caption is "Error!". -1 when the box
// cannot be shown (see win/msgbox.h) or the value name is null, empty or
// 256 characters or longer.
int WINAPI SHMessageBoxCheckW(HWND hwnd, LPCWSTR pszText, LPCWSTR pszCaption, UINT uType, int iDefault,
                              LPCWSTR pszRegVal);

}  // extern "C"

#define PathFileExists PathFileExistsW
#define PathIsDirectory PathIsDirectoryW
#define PathIsRelative PathIsRelativeW
#define PathAppend PathAppendW
#define PathCombine PathCombineW
#define PathRemoveFileSpec PathRemoveFileSpecW
#define PathAddBackslash PathAddBackslashW
#define PathRemoveBackslash PathRemoveBackslashW
#define PathFindFileName PathFindFileNameW
#define PathFindExtension PathFindExtensionW
#define PathRemoveExtension PathRemoveExtensionW
#define PathRenameExtension PathRenameExtensionW
#define PathStripPath PathStripPathW
#define SHMessageBoxCheck SHMessageBoxCheckW
