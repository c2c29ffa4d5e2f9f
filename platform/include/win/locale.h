// Locale queries. The user's, the system's, the thread's and the UI locale
// are all the machine's locale: the setting "locale" (an LCID in decimal or
// a locale name such as "de-DE"; default 1033, en-US). The machine knows these locales: en-US 1033, en-GB
// 2057, de-DE 1031, fr-FR 1036, it-IT 1040, es-ES 3082, nl-NL 1043, pt-BR 1046,
// ja-JP 1041, zh-CN 2052, zh-TW 1028, ko-KR 1042 and the invariant locale 127;
// a setting naming another one counts as 1033.
#pragma once

#include "win/base.h"
#include "win/text.h"  // LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LOCALE_INVARIANT
#include "win/time.h"

typedef DWORD LCTYPE;

// ---- Languages and LCIDs -------------------------------------------------------------
#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_CHINESE 0x04
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FRENCH 0x0c
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11
#define LANG_KOREAN 0x12
#define LANG_DUTCH 0x13
#define LANG_PORTUGUESE 0x16
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LANG_CZECH 0x05
#define LANG_DANISH 0x06
#define LANG_GREEK 0x08
#define LANG_FINNISH 0x0b
#define LANG_HUNGARIAN 0x0e
#define LANG_NORWEGIAN 0x14
#define LANG_POLISH 0x15
#define LANG_RUSSIAN 0x19
#define LANG_SWEDISH 0x1d
#define LANG_TURKISH 0x1f
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define SUBLANG_GERMAN 0x01
#define SUBLANG_FRENCH 0x01
#ifndef SORT_DEFAULT
#define SORT_DEFAULT 0x0
#endif
#ifndef MAKELCID
#define MAKELCID(lgid, srtid) (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) | static_cast<DWORD>(static_cast<WORD>(lgid))))
#endif
#ifndef LANGIDFROMLCID
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#endif
#ifndef SORTIDFROMLCID
#define SORTIDFROMLCID(lcid) (static_cast<WORD>((static_cast<DWORD>(lcid) >> 16) & 0xf))
#endif

// ---- GetLocaleInfoW types --------------------------------------------------------------
#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_USE_CP_ACP 0x40000000u
#define LOCALE_RETURN_NUMBER 0x20000000u

#define LOCALE_ILANGUAGE 0x00000001u        // language id, 4 hexadecimal digits
#define LOCALE_SLANGUAGE 0x00000002u        // display name ("Deutsch (Deutschland)")
#define LOCALE_SENGLANGUAGE 0x00001001u     // English language name ("German")
#define LOCALE_SNATIVELANGNAME 0x00000004u  // the language's own name ("Deutsch")
#define LOCALE_ICOUNTRY 0x00000005u         // country calling code
#define LOCALE_SENGCOUNTRY 0x00001002u      // English country name
#define LOCALE_IDEFAULTCODEPAGE 0x0000000Bu // OEM code page
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004u
#define LOCALE_IMEASURE 0x0000000Du         // 0 metric, 1 US
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu
#define LOCALE_IDATE 0x00000021u         // short date order: 0 month-day-year, 1 day-month-year, 2 year-month-day
#define LOCALE_IPAPERSIZE 0x0000100Au       // 1 Letter, 9 A4 (DMPAPER codes)
#define LOCALE_SISO639LANGNAME 0x00000059u
#define LOCALE_SISO3166CTRYNAME 0x0000005Au
#define LOCALE_SNAME 0x0000005Cu            // "de-DE"
#define LOCALE_SSHORTDATE 0x0000001Fu       // "dd.MM.yyyy"
#define LOCALE_STIMEFORMAT 0x00001003u      // "HH:mm:ss"
#define LOCALE_S1159 0x00000028u            // the morning's mark ("AM")
#define LOCALE_S2359 0x00000029u            // the afternoon's ("PM")

// GetDateFormatW and GetTimeFormatW flags.
#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u

extern "C" {

LCID WINAPI GetUserDefaultLCID();
LCID WINAPI GetSystemDefaultLCID();
LANGID WINAPI GetUserDefaultLangID();
LANGID WINAPI GetSystemDefaultLangID();
LANGID WINAPI GetUserDefaultUILanguage();
LANGID WINAPI GetSystemDefaultUILanguage();
LCID WINAPI GetThreadLocale();

// Locale may be an LCID of the table, LOCALE_USER_DEFAULT,
// LOCALE_SYSTEM_DEFAULT or LANG_NEUTRAL (the machine's locale). Returns the
// characters written, NUL included; with cchData 0 the size needed; 0 on error
// (ERROR_INVALID_PARAMETER for an unknown locale or type,
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS for LOCALE_RETURN_NUMBER with
// a text type). With LOCALE_RETURN_NUMBER a numeric type is written as a DWORD
// into the buffer and the result is 2 (its size in WCHARs).
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);

// A date or time in a picture (d dd M MM y yy yyyy; h hh H HH m mm s ss t
// tt; text in single quotes), without one the locale's short date or its
// time format (LOCALE_NOUSEROVERRIDE may come with the flags: there is no
// user's override). A null time is now (local). Day and month names
// (ddd, MMM) and DATE_LONGDATE are not offered (ERROR_INVALID_FLAGS).
// Characters written with the NUL, or with cchDate 0 the size needed.
int WINAPI GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                          int cchDate);
int WINAPI GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                          int cchTime);

}  // extern "C"

#define GetLocaleInfo GetLocaleInfoW
#define GetDateFormat GetDateFormatW
#define GetTimeFormat GetTimeFormatW
