#include "core/Pace.h"

#include <atomic>

namespace qvtb {

namespace {

std::atomic<DWORD> g_percent{0};

DWORD Percent() {
  DWORD p = g_percent.load();
  if (p) return p;
  p = 100;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kToolBoxKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, u"PacePercent", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && value >= 1 && value <= 100)
      p = value;
    RegCloseKey(key);
  }
  g_percent.store(p);
  return p;
}

}  // namespace

DWORD Paced(DWORD ms) { return static_cast<DWORD>(static_cast<unsigned long long>(ms) * Percent() / 100); }

void PacedSleep(DWORD ms) { Sleep(Paced(ms)); }

void SetPacePercent(DWORD percent) { g_percent.store(percent > 100 ? 100 : percent); }

}  // namespace qvtb
