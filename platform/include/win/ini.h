// Profile (INI) files. A file name without a path is in the Windows folder;
// sections and keys are found without regard to case. A file that starts
// with a UTF-16LE byte-order mark is read and written as UTF-16LE, one with a
// UTF-8 mark as UTF-8; any other file is in the machine's ANSI code page.
// Writes keep the file's other lines, comments, order and encoding, replace
// the file in one step and are serialised between the processes of the
// machine.
#pragma once

#include "win/base.h"

extern "C" {

// With a null section: the section names; with a null key: the key names of
// the section, each NUL-terminated and the list ended by a second NUL (cut
// short: the return is nSize - 2). Otherwise the value, its surrounding
// blanks and one pair of quotes removed, or the default (trailing blanks
// removed) when the key is missing (cut short: the return is nSize - 1).
DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName);
// The "key=value" lines of a section as a double-NUL list.
DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
// The leading number of the value (decimal, or hex after "0x"; a '-' sign
// allowed), or nDefault when the key is missing or empty.
UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
// Binary data stored as upper-case hex digits followed by a checksum byte
// (the sum of the bytes); reading fails on a length or checksum mismatch.
BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                     LPCWSTR szFile);

// A null value deletes the key, a null key the whole section. Sections,
// keys and values cannot hold line breaks (ERROR_INVALID_PARAMETER).
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);
BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName);
// Replaces the lines of a section with the double-NUL list lpString; a null
// list deletes the section.
BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
// A null lpStruct deletes the key.
BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                       LPCWSTR szFile);

// The same on win.ini in the Windows folder.
DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize);
BOOL WINAPI WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString);

// The ANSI forms (ini_ansi.cpp), the texts in the ANSI code page.
DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);
DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize);
BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);
UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault);

}  // extern "C"

#define GetPrivateProfileString GetPrivateProfileStringW
#define GetPrivateProfileSection GetPrivateProfileSectionW
#define GetPrivateProfileSectionNames GetPrivateProfileSectionNamesW
#define GetPrivateProfileInt GetPrivateProfileIntW
#define GetPrivateProfileStruct GetPrivateProfileStructW
#define WritePrivateProfileString WritePrivateProfileStringW
#define WritePrivateProfileSection WritePrivateProfileSectionW
#define WritePrivateProfileStruct WritePrivateProfileStructW
#define GetProfileString GetProfileStringW
#define WriteProfileString WriteProfileStringW
