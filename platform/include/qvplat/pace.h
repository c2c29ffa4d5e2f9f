// A program's fixed pauses, polls and waits follow one pace setting, so that
// tests run a whole conversation in seconds and in proportion: DWORD
// "PacePercent" (1 to 100; 100 without it or out of range) under the
// program's own HKLM key, read once per process on first use.
#pragma once

#include <windows.h>

#include <atomic>

namespace qvplat {

class Pace {
 public:
  explicit constexpr Pace(const char16_t* hklmKey) : key_(hklmKey) {}

  DWORD Percent() const {
    DWORD p = percent_.load();
    if (p) return p;
    p = 100;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD value = 0, size = sizeof value, type = 0;
      if (RegQueryValueExW(key, u"PacePercent", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
              ERROR_SUCCESS &&
          type == REG_DWORD && value >= 1 && value <= 100)
        p = value;
      RegCloseKey(key);
    }
    percent_.store(p);
    return p;
  }
  DWORD Paced(DWORD ms) const {
    return static_cast<DWORD>(static_cast<unsigned long long>(ms) * Percent() / 100);
  }
  void PacedSleep(DWORD ms) const { Sleep(Paced(ms)); }
  // Tests set the pace of their own process (0: read the setting again).
  void SetPercent(DWORD percent) { percent_.store(percent > 100 ? 100 : percent); }

 private:
  const char16_t* key_;
  mutable std::atomic<DWORD> percent_{0};
};

}  // namespace qvplat
