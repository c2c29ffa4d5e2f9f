// The pace setting a test (or the suite's life) gives a program's processes:
// the DWORD "PacePercent" under the program's HKLM key, which qvplat::Pace
// reads once per process.
#pragma once

#include "windows.h"
#include "win/registry.h"

namespace qvtest {

// False when the key cannot be made or the value not written.
inline bool SetPacePercent(const char16_t* hklmKey, DWORD percent) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, hklmKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS set =
      RegSetValueExW(key, u"PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

}  // namespace qvtest
