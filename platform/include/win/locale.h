// Locale queries. The user's, the system's, the thread's and the UI locale
// are all the machine's locale: the setting "locale" (an LCID in decimal or
// a locale name such as "de-DE"; default 1033, en-US). The machine knows these locales: en-US 1033, en-GB
// 2057, de-DE 1031, fr-FR 1036, it-IT 1040, es-ES 3082, nl-NL 1043, pt-BR 1046,
// ja-JP 1041, zh-CN 2052, zh-TW 1028, ko-KR 1042 and the invariant locale 127;
// a setting naming another one counts as 1033.
#pragma once

#include "win/base.h"
#include "win/text.h"  // LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT, LOCALE_INVARIANT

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

}  // extern "C"

#define GetLocaleInfo GetLocaleInfoW
