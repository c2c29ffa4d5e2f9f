// What a stand-in program of the machine was asked, for the tests to read:
// one UTF-8 line appended to a log beside the program (its folder in the
// machine), which any number of runs may share.
#pragma once

#include <string>

#include "windows.h"

namespace qvtest {

// The log lies beside the module's file (the program's for a null module).
inline void AppendStandInLineBeside(HMODULE module, const std::u16string& logName, const std::string& utf8Line) {
  WCHAR self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  std::u16string path(self, length);
  const size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos) return;
  path = path.substr(0, slash + 1) + logName;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  const std::string line = utf8Line + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

inline void AppendStandInLine(const std::u16string& logName, const std::string& utf8Line) {
  AppendStandInLineBeside(nullptr, logName, utf8Line);
}

}  // namespace qvtest
