#include "Settings.h"

#include "qvplat/text.h"

namespace qvdisc {
namespace {

qvplat::Pace g_pace(kSettingsKey);

std::string Setting(const char16_t* name, const char* fallback) {
  HKEY key = nullptr;
  std::string value = fallback;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  WCHAR buffer[64] = {};
  DWORD size = sizeof(buffer) - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
      type == REG_SZ && buffer[0] != 0)
    value = qvplat::ToAnsi(buffer);
  RegCloseKey(key);
  return value;
}

}  // namespace

const qvplat::Pace& DiscoveryPace() { return g_pace; }
void SetPacePercent(DWORD percent) { g_pace.SetPercent(percent); }

std::string ReadCommunity() { return Setting(u"ReadCommunity", "public"); }
std::string WriteCommunity() { return Setting(u"WriteCommunity", "private"); }

}  // namespace qvdisc
