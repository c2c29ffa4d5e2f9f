// The ANSI forms of the profile calls the installers use: sections, section
// names, whole-section writes and the system profile (win.ini). Texts pass
// through the ANSI code page; the copy rules are those of the wide forms (a
// list cut short ends with two NULs and answers nSize - 2).
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qvplat/text.h"
#include "win/ini.h"

namespace {

std::optional<std::u16string> AnsiArg(const char* s) {
  if (!s) return std::nullopt;
  return qvplat::FromAnsi(s);
}
const char16_t* ArgPtr(const std::optional<std::u16string>& s) { return s ? s->c_str() : nullptr; }

// A wide list call asked with a buffer that grows until the list fits.
template <class Call>
std::vector<std::string> WideAnsiList(Call call) {
  std::vector<char16_t> buffer(4096);
  DWORD n = 0;
  for (;;) {
    n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
    buffer.assign(buffer.size() * 4, 0);
  }
  std::vector<std::string> items;
  for (const char16_t* p = buffer.data(); p < buffer.data() + n && *p; p += std::char_traits<char16_t>::length(p) + 1)
    items.push_back(qvplat::ToAnsi(p));
  return items;
}

DWORD CopyAnsiList(const std::vector<std::string>& items, char* buffer, DWORD size) {
  if (!buffer || !size) return 0;
  std::string all;
  for (auto& item : items) {
    all += item;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = 0;
    if (all.empty() && size > 1) buffer[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, all.data(), size - 2);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

}  // namespace

extern "C" {

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  auto app = AnsiArg(lpAppName), file = AnsiArg(lpFileName);
  return CopyAnsiList(WideAnsiList([&](LPWSTR b, DWORD n) { return GetPrivateProfileSectionW(ArgPtr(app), b, n, ArgPtr(file)); }),
                  lpReturnedString, nSize);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  auto file = AnsiArg(lpFileName);
  return CopyAnsiList(WideAnsiList([&](LPWSTR b, DWORD n) { return GetPrivateProfileSectionNamesW(b, n, ArgPtr(file)); }),
                  lpszReturnBuffer, nSize);
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
  auto app = AnsiArg(lpAppName), file = AnsiArg(lpFileName);
  if (!lpString) return WritePrivateProfileSectionW(ArgPtr(app), nullptr, ArgPtr(file));
  std::u16string lines;
  for (const char* line = lpString; *line; line += std::strlen(line) + 1) lines += qvplat::FromAnsi(line) + u'\0';
  lines += u'\0';
  return WritePrivateProfileSectionW(ArgPtr(app), lines.c_str(), ArgPtr(file));
}

DWORD WINAPI GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                               DWORD nSize) {
  return GetPrivateProfileStringA(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, "win.ini");
}

BOOL WINAPI WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
  return WritePrivateProfileStringA(lpAppName, lpKeyName, lpString, "win.ini");
}

UINT WINAPI GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
  return GetPrivateProfileIntA(lpAppName, lpKeyName, nDefault, "win.ini");
}

}  // extern "C"
