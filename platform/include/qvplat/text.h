// The text helpers behind win/text.h, for the layer's and the suite's own C++
// code: lengths and case of UTF-16 strings, code-page conversion, and the
// wsprintf-style formatter.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "win/base.h"

namespace qvplat {

// Length of a NUL-terminated UTF-16 string; 0 for null.
size_t WLen(const char16_t* s);

// The one case-insensitive comparison of Windows names (files, registry keys
// and values, INI sections and keys, descriptions, resources, spooler
// objects) and the case mapping behind it, for every layer: one table of
// simple (one-to-one) Unicode mappings, the same on every host whatever its
// locales. A unit outside ASCII never maps to an ASCII letter, so "FILE" and
// "f\u0131le" stay apart. Surrogates and unmapped units stay as they are.
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
std::u16string ToUpper(std::u16string_view s);
std::u16string ToLower(std::u16string_view s);

// Ordinal comparison of the upper-cased code units (<0, 0, >0): the way
// Windows compares file names and registry keys.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
// The same for UTF-8 texts (description keywords, settings, file names read
// as bytes), compared as their UTF-16 units; a byte that is not UTF-8 stands
// for itself.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);
std::string ToUpper(std::string_view utf8);
std::string ToLower(std::string_view utf8);

// The code page a CP_ACP/CP_OEMCP/CP_THREAD_ACP/CP_MACCP value stands for on
// this machine; other values are returned as they are.
UINT ResolveCodePage(UINT codePage);

// Whole-string conversion; invalid or unmappable input becomes the code
// page's default character. `ok` (optional) is false when the code page is
// not available.
std::u16string Decode(UINT codePage, std::string_view bytes, bool* ok = nullptr);
std::string Encode(UINT codePage, std::u16string_view text, bool* ok = nullptr);
inline std::u16string FromAnsi(std::string_view bytes) { return Decode(0, bytes); }
inline std::string ToAnsi(std::u16string_view text) { return Encode(0, text); }

// The formatter of wsprintfW/StringCchPrintfW: %s/%c wide, %S/%hs/%C/%hc
// narrow (ANSI code page), %ls/%ws/%lc wide; d i u o x X e E f g G a A p c
// and %%; flags - + space # 0; width and precision (also '*'); sizes h hh l
// (32 bits) ll L I64 I32 I z j t. %n writes nothing.
std::u16string FormatV(const char16_t* format, va_list args);
std::u16string Format(const char16_t* format, ...);

}  // namespace qvplat
