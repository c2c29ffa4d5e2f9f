// Text: code-page conversion, the string helpers of kernel32/user32, string
// comparison and the wsprintf formatter. WCHAR strings are UTF-16 (char16_t).
//
// Conversions follow the Windows size protocol: a destination size of 0 asks
// for the size needed; a source length of -1 means "NUL-terminated" and the
// counts then include the NUL; a destination that is too small fails with
// ERROR_INSUFFICIENT_BUFFER.
#pragma once

#include <cstdarg>

#include "win/base.h"

typedef const CHAR* LPCCH;
typedef const CHAR* PCCH;
typedef const WCHAR* LPCWCH;
typedef const WCHAR* PCWCH;
typedef const WCHAR* PCNZWCH;
typedef const CHAR* PCNZCH;
typedef CHAR* PCHAR;
typedef WCHAR* PWCHAR;

// ---- Code pages -------------------------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

// MultiByteToWideChar flags
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

// WideCharToMultiByte flags
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

// ---- Locales and comparison -----------------------------------------------
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_INVARIANT 0x007F
#define LOCALE_NEUTRAL 0x0000

#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define LINGUISTIC_IGNORECASE 0x00000010
#define LINGUISTIC_IGNOREDIACRITIC 0x00000020
#define SORT_STRINGSORT 0x00001000
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define NORM_LINGUISTIC_CASING 0x08000000

#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

extern "C" {

// ---- Code-page conversion --------------------------------------------------
// CP_ACP is the machine's ANSI code page (machine setting "acp", 1252 by
// default), CP_OEMCP its OEM code page; any other page that the host's iconv
// knows by number ("CP932", "CP1250", ...) works too. Unmappable characters
// become the code page's default character ('?', or lpDefaultChar) and set
// *lpUsedDefaultChar; no best-fit substitution is made, so
// WC_NO_BEST_FIT_CHARS is always in effect.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar, LPBOOL lpUsedDefaultChar);
UINT WINAPI GetACP();
UINT WINAPI GetOEMCP();
BOOL WINAPI IsValidCodePage(UINT CodePage);
BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);

// ---- String helpers ----------------------------------------------------------
// Null pointers are tolerated where Windows tolerates them (lstrlen of NULL
// is 0; a copy to NULL returns NULL).
int WINAPI lstrlenW(LPCWSTR lpString);
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);  // always terminated
LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);   // <0, 0, >0 like CompareStringW
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);  // the same, NORM_IGNORECASE
int WINAPI lstrlenA(LPCSTR lpString);
LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

// A pointer whose high bits are zero is a single character (returned
// converted); otherwise the string is converted in place and returned.
LPWSTR WINAPI CharUpperW(LPWSTR lpsz);
LPWSTR WINAPI CharLowerW(LPWSTR lpsz);
DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
LPWSTR WINAPI CharNextW(LPCWSTR lpsz);

// Returns CSTR_LESS_THAN/CSTR_EQUAL/CSTR_GREATER_THAN, 0 on error. The order
// is that of the upper-cased code units, with lower case before upper case
// when the strings differ only in case (and NORM_IGNORECASE is not given).
// A count of -1 means NUL-terminated.
int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, PCNZWCH lpString1, int cchCount1, PCNZWCH lpString2,
                          int cchCount2);
int WINAPI CompareStringOrdinal(LPCWCH lpString1, int cchCount1, LPCWCH lpString2, int cchCount2, BOOL bIgnoreCase);

// wsprintf: at most 1024 characters including the NUL are written. In the
// wide functions %s and %c take wide arguments, %S/%hs and %C/%hc narrow ones
// (in the ANSI code page); %ld is 32 bits as on Windows, %I64d/%lld 64 bits.
int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);

// ---- The user --------------------------------------------------------------
// The name of the user the process runs as. *pcbBuffer is in characters: on
// entry the buffer's size, on return the length including the NUL (or the
// size needed, with ERROR_INSUFFICIENT_BUFFER).
BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);

}  // extern "C"

// ---- Message texts ---------------------------------------------------------
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif

extern "C" {

// The message is lpSource (FORMAT_MESSAGE_FROM_STRING) or the system's text
// for the error number dwMessageId (FORMAT_MESSAGE_FROM_SYSTEM; the layer's
// error numbers, in English whatever dwLanguageId asks; another number fails
// with ERROR_MR_MID_NOT_FOUND). Module message tables are not kept
// (FORMAT_MESSAGE_FROM_HMODULE alone fails with ERROR_RESOURCE_TYPE_NOT_FOUND).
//
// Inserts %1 .. %99, each optionally with a printf conversion "!fmt!"
// (default !s!; d i u x X o c C s S p, flags, width, precision, h l ll I64
// w; no floating point and no '*'); escapes %0 (end of the text), %n (CR LF),
// %r, %t, %space, %., %!, %%. With FORMAT_MESSAGE_IGNORE_INSERTS the inserts
// are copied as they stand. The text's own line breaks are kept; the width
// of the low byte of dwFlags is not applied.
//
// Arguments is a va_list* read in insert order, or, with
// FORMAT_MESSAGE_ARGUMENT_ARRAY, an array of DWORD_PTR (a string insert is a
// pointer, a number its value). A va_list cannot be made from an array here,
// so code that holds its inserts in an array passes the array flag. An
// insert without Arguments fails with ERROR_INVALID_PARAMETER.
//
// Without FORMAT_MESSAGE_ALLOCATE_BUFFER the text and its NUL go into
// lpBuffer of nSize characters, and a text that does not fit fails with
// ERROR_INSUFFICIENT_BUFFER without writing past nSize. With it, lpBuffer is
// really an LPWSTR* that receives a LocalAlloc'ed buffer of at least nSize
// characters (free with LocalFree). Returns the characters written, NUL not
// counted; 0 on failure.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list* Arguments);
// The same in the ANSI code page: the message, the output and !s! inserts are
// narrow; !S! inserts are wide. nSize and the result count bytes.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPSTR lpBuffer,
                            DWORD nSize, va_list* Arguments);

}  // extern "C"

#define lstrlen lstrlenW
#define lstrcpy lstrcpyW
#define lstrcpyn lstrcpynW
#define lstrcat lstrcatW
#define lstrcmp lstrcmpW
#define lstrcmpi lstrcmpiW
#define CharUpper CharUpperW
#define CharLower CharLowerW
#define CharUpperBuff CharUpperBuffW
#define CharLowerBuff CharLowerBuffW
#define CharNext CharNextW
#define CompareString CompareStringW
#define FormatMessage FormatMessageW
#define wsprintf wsprintfW
#define wvsprintf wvsprintfW
#define GetUserName GetUserNameW
