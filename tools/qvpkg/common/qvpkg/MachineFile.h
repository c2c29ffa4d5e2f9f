// What the programs a package carries share: a file of the machine read
// whole through the system's file calls (they run on the machine, where a
// path is a Windows one).
#pragma once

#include <windows.h>

#include <string>

#include "win/files.h"

namespace qvpkg {

inline bool ReadMachineFile(const char16_t* path, std::string* bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got) bytes->append(block, got);
  CloseHandle(file);
  return true;
}

}  // namespace qvpkg
