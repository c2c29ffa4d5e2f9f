// Case mapping, comparison and the kernel32/user32 string helpers.
#include <locale.h>
#include <wctype.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/text.h"

namespace qvplat {
namespace {

// One-to-one case tables for every UTF-16 code unit, built once from the
// host's Unicode data (a UTF-8 locale's ctype), or from the Latin-1 rules
// when the host has no such locale.
struct CaseTables {
  std::array<char16_t, 0x10000> upper;
  std::array<char16_t, 0x10000> lower;

  CaseTables() {
    locale_t loc = static_cast<locale_t>(nullptr);
    // Hosts differ in how they spell a UTF-8 locale, so the first name that opens is used. The
    // locale object is private to this constructor; the process's own locale stays as it is.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
      if (loc) break;
    }
    for (uint32_t c = 0; c < 0x10000; ++c) {
      char16_t u = static_cast<char16_t>(c), l = static_cast<char16_t>(c);
      // Surrogates map to themselves, so characters outside the BMP pass through case mapping
      // unchanged.
      if (c >= 0xD800 && c <= 0xDFFF) {
      } else if (loc) {
        wint_t up = towupper_l(static_cast<wint_t>(c), loc), lo = towlower_l(static_cast<wint_t>(c), loc);
        if (up < 0x10000) u = static_cast<char16_t>(up);  // a mapping out of the BMP is not one-to-one in UTF-16
        if (lo < 0x10000) l = static_cast<char16_t>(lo);
      } else {
        // In Latin-1 the two cases lie 32 apart: 0xE9 becomes 0xC9. 0xF7 and 0xD7 are the division
        // and multiplication signs, which sit among the letters but have no case. The capital of
        // 0xFF is outside Latin-1, at 0x178, and needs its own lines.
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) u = static_cast<char16_t>(c - 32);
        if (c == 0xFF) u = 0x178;
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) l = static_cast<char16_t>(c + 32);
        if (c == 0x178) l = 0xFF;
      }
      upper[c] = u;
      lower[c] = l;
    }
    if (loc) freelocale(loc);
  }
};

// Built on the first lookup; the language initializes a function's static once even when several
// threads arrive together. Afterwards the tables are only read, so lookups need no lock.
const CaseTables& Tables() {
  static const std::unique_ptr<CaseTables> tables = std::make_unique<CaseTables>();
  return *tables;
}

// A count of zero or more is taken as given and may span embedded nulls; a negative one means the
// string ends at its null.
std::u16string_view Counted(const char16_t* s, int count) {
  if (!s) return {};
  return count < 0 ? std::u16string_view(s, WLen(s)) : std::u16string_view(s, static_cast<size_t>(count));
}

// The order CompareStringW gives: by upper-cased units; strings that differ
// only in case put lower case first.
int LinguisticCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  int r = CompareNoCase(a, b);
  if (r != 0 || ignoreCase) return r;
  // A zero result above means equal lengths too, so a's size is a valid bound for b. The first
  // unit that differs decides: "abc" comes before "aBc".
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    bool aLower = LowerChar(a[i]) == a[i];
    bool bLower = LowerChar(b[i]) == b[i];
    if (aLower != bLower) return aLower ? -1 : 1;
    // Two units of the same case can still differ when they share one capital. The raw value
    // settles it, so only identical strings compare as equal.
    return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// The results are 1, 2 and 3, since CompareStringW keeps 0 for failure. lstrcmpW subtracts 2 to
// get -1, 0 or 1.
int ToCstr(int r) { return r < 0 ? CSTR_LESS_THAN : r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL; }

}  // namespace

size_t WLen(const char16_t* s) { return s ? std::char_traits<char16_t>::length(s) : 0; }

char16_t UpperChar(char16_t c) { return Tables().upper[c]; }
char16_t LowerChar(char16_t c) { return Tables().lower[c]; }

std::u16string ToUpper(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = UpperChar(c);
  return out;
}

std::u16string ToLower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = LowerChar(c);
  return out;
}

// Orders by the values of the upper-cased units; when one string begins the other, the shorter
// comes first, as "ab" before "ABC".
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const auto& t = Tables().upper;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = t[a[i]], y = t[b[i]];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace qvplat

using qvplat::WLen;

extern "C" {

int WINAPI lstrlenW(LPCWSTR s) { return static_cast<int>(WLen(s)); }

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  std::memmove(dst, src, (WLen(src) + 1) * sizeof(WCHAR));
  return dst;
}

LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  if (!dst || !src) return nullptr;
  if (max <= 0) return dst;
  int i = 0;
  // Copies at most max - 1 units, then ends the string: with max 4, "abcdef" gives "abc". A max of
  // 0 or less writes nothing, not even the terminator.
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

LPWSTR WINAPI lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + WLen(dst), src);
  return dst;
}

int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) {
  // Null sorts before any string and equals another null. CompareStringW would refuse it as an
  // error.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return CompareStringW(LOCALE_USER_DEFAULT, 0, a, -1, b, -1) - 2;
}

int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) - 2;
}

int WINAPI lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR WINAPI lstrcpyA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  std::memmove(dst, src, std::strlen(src) + 1);
  return dst;
}

LPSTR WINAPI lstrcpynA(LPSTR dst, LPCSTR src, int max) {
  if (!dst || !src) return nullptr;
  if (max <= 0) return dst;
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  std::u16string wa = qvplat::FromAnsi(a), wb = qvplat::FromAnsi(b);
  return qvplat::CompareNoCase(wa, wb);
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  auto bits = reinterpret_cast<ULONG_PTR>(s);
  // A value with nothing above its low 16 bits is a character, not a pointer, and the mapped
  // character comes back the same way. Null takes this path too and so is never followed.
  if ((bits >> 16) == 0) return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(qvplat::UpperChar(static_cast<char16_t>(bits))));
  for (LPWSTR p = s; *p; ++p) *p = qvplat::UpperChar(*p);
  return s;
}

LPWSTR WINAPI CharLowerW(LPWSTR s) {
  auto bits = reinterpret_cast<ULONG_PTR>(s);
  if ((bits >> 16) == 0) return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(qvplat::LowerChar(static_cast<char16_t>(bits))));
  for (LPWSTR p = s; *p; ++p) *p = qvplat::LowerChar(*p);
  return s;
}

DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  // Goes by count alone: an embedded null doesn't stop it.
  for (DWORD i = 0; i < n; ++i) s[i] = qvplat::UpperChar(s[i]);
  return n;
}

DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = qvplat::LowerChar(s[i]);
  return n;
}

LPWSTR WINAPI CharNextW(LPCWSTR s) {
  if (!s) return nullptr;
  // Stays on the terminator, so a loop can't step past the end. It moves by one code unit, which
  // makes a surrogate pair two steps.
  return const_cast<LPWSTR>(*s ? s + 1 : s);
}

int WINAPI CompareStringW(LCID, DWORD flags, PCNZWCH a, int na, PCNZWCH b, int nb) {
  if (!a || !b || na < -1 || nb < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool ignoreCase = (flags & (NORM_IGNORECASE | LINGUISTIC_IGNORECASE)) != 0;
  return qvplat::ToCstr(qvplat::LinguisticCompare(qvplat::Counted(a, na), qvplat::Counted(b, nb), ignoreCase));
}

int WINAPI CompareStringOrdinal(LPCWCH a, int na, LPCWCH b, int nb, BOOL ignoreCase) {
  if (!a || !b || na < -1 || nb < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view x = qvplat::Counted(a, na), y = qvplat::Counted(b, nb);
  // With case respected, raw unit values decide, with no lower-case-first rule: "B" (0x42) comes
  // before "a" (0x61), where CompareStringW puts "a" first.
  return qvplat::ToCstr(ignoreCase ? qvplat::CompareNoCase(x, y) : x.compare(y));
}

BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name = qvplat::CurrentUserName();
  // The terminator counts both in the size asked for and in the size given back on success: a
  // four-letter name needs 5.
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), needed * sizeof(WCHAR));
  *size = needed;
  return TRUE;
}

}  // extern "C"
