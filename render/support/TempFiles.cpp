// The bookkeeping of the renderer's scratch files: each is booked in the
// registry while it exists, so that a print process that ended abnormally
// leaves nothing behind for long: the next document's sweep deletes what
// is still booked. The sweep deletes only what the renderer itself makes,
// "KZP*.tmp" files in the folders its scratch files go to; any other
// booking is dropped without touching its file.
#include <cstdio>
#include <string>

#include "DllLocks.h"
#include "SpoolOutput.h"
#include "Support.h"
#include "TraceLog.h"

namespace kzr {
namespace {

std::u16string& BasePath() {
  static std::u16string path = u"Software\\Ostel Brenlow\\KZ KOVA Printer Driver\\";
  return path;
}

std::u16string BookingsKey() {
  DllLockGuard guard(2);
  return BasePath() + u"TempFile\\";
}

std::u16string ToKeyName(std::u16string path) {
  for (char16_t& c : path)
    if (c == u'\\') c = u'/';
  return path;
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::u16string WithBackslash(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  return folder;
}

// "KZP" and one to four hexadecimal digits, then ".tmp": the names the
// scratch files get.
bool IsScratchName(const std::u16string& name) {
  if (name.size() < 8 || name.size() > 11) return false;
  if (!SameText(name.substr(0, 3), u"KZP") || !SameText(name.substr(name.size() - 4), u".tmp")) return false;
  for (size_t i = 3; i + 4 < name.size(); ++i) {
    const char16_t c = Lower(name[i]);
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// A path the sweep may delete: one of the renderer's scratch names, right
// inside a folder its scratch files are made in.
bool IsOwnScratchFile(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos || !IsScratchName(path.substr(slash + 1))) return false;
  const std::u16string folder = path.substr(0, slash + 1);
  if (folder.find(u"\\..\\") != std::u16string::npos || folder.find(u"\\.\\") != std::u16string::npos) return false;
  WCHAR buffer[MAX_PATH] = {};
  for (int step = 0; step < 4; ++step) {
    UINT length = 0;
    switch (step) {
      case 0: length = GetTempPathW(MAX_PATH, buffer); break;
      case 1: length = GetWindowsDirectoryW(buffer, MAX_PATH); break;
      case 2: length = GetSystemDirectoryW(buffer, MAX_PATH); break;
      default: length = GetCurrentDirectoryW(MAX_PATH, buffer); break;
    }
    if (length != 0 && length < MAX_PATH && SameText(WithBackslash(buffer), folder)) return true;
  }
  return false;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/' || c == 0xA5; }

}  // namespace

void SetTempFileBasePath(const std::u16string& path) {
  if (path.empty()) return;
  DllLockGuard guard(2);
  BasePath() = path;
}

void PathSlashesToSlash(WCHAR* path) {
  for (; path != nullptr && *path != 0; ++path)
    if (*path == u'\\') *path = u'/';
}

namespace {

// The booking of `name`, stamped with the time; `created` (when given)
// tells whether the booking is new.
int WriteBooking(const WCHAR* name, bool* created) {
  if (name == nullptr || name[0] == 0) return -1;
  const std::u16string key = BookingsKey() + ToKeyName(name);
  HKEY booking = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &booking, &disposition) !=
      ERROR_SUCCESS)
    return -1;
  if (created != nullptr) *created = disposition == REG_CREATED_NEW_KEY;
  if (created != nullptr && !*created) {
    RegCloseKey(booking);
    return 0;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[40];
  std::snprintf(text, sizeof(text), "[%04d,%02d/%02d,%02d:%02d:%02d]", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  const std::u16string value = AnsiToWide(text);
  const LONG set = RegSetValueExW(booking, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(booking);
  return set == ERROR_SUCCESS ? 0 : -1;
}

}  // namespace

int RegisterTempFile(const WCHAR* name) { return WriteBooking(name, nullptr); }

int BookTempFile(const WCHAR* name) {
  bool created = false;
  if (WriteBooking(name, &created) != 0) return -1;
  return created ? 1 : 0;
}

int UnregisterTempFile(const WCHAR* name) {
  if (name == nullptr || name[0] == 0) return -1;
  const std::u16string key = BookingsKey() + ToKeyName(name);
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()) == ERROR_SUCCESS ? 0 : -1;
}

int SweepTempFiles() {
  const std::u16string bookings = BookingsKey();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, bookings.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return -1;
  int result = 0;
  DWORD index = 0;
  for (;;) {
    WCHAR name[261] = {};
    DWORD length = 261;
    const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      result = -1;
      break;
    }
    std::u16string path(name);
    for (char16_t& c : path)
      if (c == u'/') c = u'\\';
    bool drop = true;
    if (!IsOwnScratchFile(path)) {
      LogWrite("temporary files: a booking of a file the renderer does not make was dropped");
    } else {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        drop = DeleteFileW(path.c_str()) != FALSE;
      }
    }
    if (!drop) {
      ++index;  // kept for a later sweep
      continue;
    }
    if (RegDeleteKeyW(key, name) != ERROR_SUCCESS) {
      result = -1;
      break;
    }
    index = 0;
  }
  RegCloseKey(key);
  return result;
}

int MakeDirectory(HMODULE strings, const WCHAR* path) {
  if (CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  WCHAR text[256] = {}, caption[256] = {};
  if (strings != nullptr) {
    LoadStringW(strings, 4118, text, 256);
    LoadStringW(strings, 4117, caption, 256);
  }
  if (!HasInteractiveDesktop()) {
    LogWrite("CreateDirectories: a folder of the path cannot be made");
    return -2;
  }
  return MessageBoxW(GetActiveWindow(), text, caption, MB_ICONWARNING | MB_SETFOREGROUND) == IDOK ? -1 : -2;
}

int CreateDirectories(HMODULE strings, const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return 0;
  std::u16string buffer;
  size_t i = 0;
  const size_t n = std::char_traits<char16_t>::length(path);
  int skip = 0;  // separators still to pass over before the first prefix
  if (IsSeparator(path[0]) && n > 1 && IsSeparator(path[1])) {
    // A network path: the prefixes ending at the server and the share exist.
    buffer.append(path, 2);
    i = 2;
    skip = 2;
  } else if (n > 1 && path[1] == u':') {
    buffer.append(path, std::min<size_t>(n, 3));
    i = std::min<size_t>(n, 3);
  } else {
    buffer.push_back(path[0]);
    i = 1;
  }
  for (; i < n; ++i) {
    if (IsSeparator(path[i])) {
      if (skip > 0) {
        --skip;
      } else {
        const int result = MakeDirectory(strings, buffer.c_str());
        if (result != 0) return result;
      }
    }
    // The yen sign stands for the backslash of Japanese code pages.
    buffer.push_back(path[i] == 0xA5 ? u'\\' : path[i]);
  }
  if (!IsSeparator(path[n - 1])) return MakeDirectory(strings, buffer.c_str());
  return 0;
}

}  // namespace kzr
