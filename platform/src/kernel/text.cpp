// Case mapping, comparison and the kernel32/user32 string helpers.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "internal/case_table.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/text.h"

namespace qvplat {
namespace {

// One-to-one case tables for every UTF-16 code unit, spread out once from
// the ranges of the one case table (internal/case_table.h): every
// case-insensitive comparison of names in the suite goes through them, and
// no host locale changes them.
struct CaseTables {
  std::array<char16_t, 0x10000> upper;
  std::array<char16_t, 0x10000> lower;

  CaseTables() {
    // Every unit first maps to itself, so one that no range covers is left unchanged. The counter
    // is 32 bits wide because a 16-bit one would wrap before reaching 0x10000.
    for (uint32_t c = 0; c < 0x10000; ++c) upper[c] = lower[c] = static_cast<char16_t>(c);
    Spread(kUpperRanges, &upper);
    Spread(kLowerRanges, &lower);
  }

  template <size_t N>
  static void Spread(const CaseRange (&ranges)[N], std::array<char16_t, 0x10000>* table) {
    for (const CaseRange& r : ranges) {
      // The step lets one range cover alternating letters: with step 2 only every second unit from
      // first is changed. The signed delta moves up or down, so -32 takes 0x61 to 0x41.
      for (uint32_t c = r.first; c <= r.last; c += r.step) (*table)[c] = static_cast<char16_t>(int32_t(c) + r.delta);
    }
  }
};

// The tables outlive static destructors: the layer's own threads (a port's
// despooler) still compare names while the process exits.
const CaseTables& Tables() {
  // Built on the first call, which the language makes happen once even when threads race, and
  // deliberately not deleted.
  static const CaseTables* tables = new CaseTables;
  return *tables;
}

// A negative count means the text ends at its terminator; any other count is taken as given,
// embedded zeros included. Null gives an empty view.
std::u16string_view Counted(const char16_t* s, int count) {
  if (!s) return {};
  return count < 0 ? std::u16string_view(s, WLen(s)) : std::u16string_view(s, static_cast<size_t>(count));
}

// The order CompareStringW gives: by upper-cased units; strings that differ
// only in case put lower case first.
int LinguisticCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  // Zero here implies equal lengths, so the loop below may index b by a's size.
  int r = CompareNoCase(a, b);
  if (r != 0 || ignoreCase) return r;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // "a" against "A" is equal when upper-cased; the first is its own lower case and the second is
    // not, so "a" comes first.
    bool aLower = LowerChar(a[i]) == a[i];
    bool bLower = LowerChar(b[i]) == b[i];
    if (aLower != bLower) return aLower ? -1 : 1;
    return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// Turns a signed result into CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, which are 1, 2 and
// 3; lstrcmpW subtracts 2 to get the sign back.
int ToCstr(int r) { return r < 0 ? CSTR_LESS_THAN : r > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL; }

}  // namespace

size_t WLen(const char16_t* s) { return s ? std::char_traits<char16_t>::length(s) : 0; }

char16_t UpperChar(char16_t c) { return Tables().upper[c]; }
char16_t LowerChar(char16_t c) { return Tables().lower[c]; }

// Maps unit by unit, so the length stays the same and no letter expands into two.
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

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const auto& t = Tables().upper;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = t[a[i]], y = t[b[i]];
    if (x != y) return x < y ? -1 : 1;
  }
  // When the shared part is equal the shorter text comes first: "ab" sorts before "ABC".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

namespace {

// The next code point of a UTF-8 text as a UTF-16 unit to compare: ASCII as
// it is, a BMP sequence decoded, anything else (a stray byte, a code point
// beyond the BMP) as a value above every unit that keeps its bytes apart.
uint32_t NextUnit(std::string_view s, size_t* i) {
  // The caller must pass an index inside the text; each path below moves it on by at least one
  // byte, so loops over it end.
  const auto b = static_cast<unsigned char>(s[*i]);
  if (b < 0x80) {
    ++*i;
    return b;
  }
  // Checks the bound too, so a sequence cut off by the end of the text is treated as stray bytes.
  auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  // C0 and C1 could only start overlong forms and are left out. C3 A9 gives (3 << 6) | 0x29 =
  // 0xE9.
  if (b >= 0xC2 && b <= 0xDF && cont(*i + 1)) {
    const uint32_t c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[*i + 1]) & 0x3Fu);
    *i += 2;
    return c;
  }
  if (b >= 0xE0 && b <= 0xEF && cont(*i + 1) && cont(*i + 2)) {
    const uint32_t c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[*i + 1]) & 0x3Fu) << 6) |
                       (static_cast<unsigned char>(s[*i + 2]) & 0x3Fu);
    // Overlong forms and encoded surrogates are refused and fall through to the single-byte case.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      *i += 3;
      return c;
    }
  }
  ++*i;
  return 0x10000u + b;
}

// Values from 0x10000 up stand for raw bytes and would index past the table.
uint32_t Fold(uint32_t unit) { return unit < 0x10000 ? Tables().upper[unit] : unit; }

}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const uint32_t x = Fold(NextUnit(a, &i)), y = Fold(NextUnit(b, &j));
    // The two indexes move independently, since equal letters may take different numbers of bytes.
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

// Sizes are not compared first, unlike the UTF-16 version: the two cases of one letter can differ
// in UTF-8 length.
bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

namespace {

std::string MapUtf8(std::string_view utf8, const std::array<char16_t, 0x10000>& table) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const uint32_t unit = NextUnit(utf8, &i);
    if (unit >= 0x10000) {
      // Bytes that are no BMP character are copied as they are, so invalid text and four-byte
      // sequences survive the mapping.
      out.append(utf8.substr(start, i - start));
      continue;
    }
    const char16_t u = table[unit];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string ToUpper(std::string_view utf8) { return MapUtf8(utf8, Tables().upper); }
std::string ToLower(std::string_view utf8) { return MapUtf8(utf8, Tables().lower); }

}  // namespace qvplat

using qvplat::WLen;

extern "C" {

int WINAPI lstrlenW(LPCWSTR s) { return static_cast<int>(WLen(s)); }

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  // The extra unit carries the terminator; dst must have room for it. memmove allows the two to
  // overlap.
  std::memmove(dst, src, (WLen(src) + 1) * sizeof(WCHAR));
  return dst;
}

LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  if (!dst || !src) return nullptr;
  if (max <= 0) return dst;
  int i = 0;
  // Leaves room for the terminator: "hello" with max 3 becomes "he".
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
  // Null sorts before any string, and two nulls are equal.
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
  // Converted to UTF-16 first so that case is mapped by character and not by byte.
  std::u16string wa = qvplat::FromAnsi(a), wb = qvplat::FromAnsi(b);
  return qvplat::CompareNoCase(wa, wb);
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  auto bits = reinterpret_cast<ULONG_PTR>(s);
  // A value that fits in 16 bits is a character passed in place of a pointer, and the mapped
  // character is returned the same way: 0x61 gives 0x41. Null also ends here and is not
  // dereferenced.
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
  // Counted, not terminated: zeros inside the buffer do not stop the mapping.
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
  // Stays on the terminator, so repeated calls cannot walk past the end of the string.
  return const_cast<LPWSTR>(*s ? s + 1 : s);
}

// The locale is ignored; the order is the same for every caller. Zero is kept for failure, as the
// three results start at 1.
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
  // With case kept, plain unit values decide, so "A" (0x41) comes before "a" (0x61), the reverse
  // of CompareStringW.
  return qvplat::ToCstr(ignoreCase ? qvplat::CompareNoCase(x, y) : x.compare(y));
}

BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name = qvplat::CurrentUserName();
  // Sizes count units with the terminator, so a three-letter name needs 4. A null buffer is a way
  // to ask for the size.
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
