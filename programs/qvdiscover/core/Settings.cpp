#include "Settings.h"

#include "qvplat/text.h"
#include "win/wincrypt.h"
#include "qvplat/secret_value.h"

namespace qvdisc {
namespace {

qvplat::Pace g_pace(kSettingsKey);

// A community: clear text (REG_SZ), or the UTF-16 text protected with the
// machine's key (REG_BINARY), as the port code keeps its community.
std::string Community(const char16_t* name, const char* fallback) {
  HKEY key = nullptr;
  std::string value = fallback;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  BYTE buffer[1024] = {};
  DWORD size = sizeof(buffer) - sizeof(WCHAR), type = 0;
  const LONG rc = RegQueryValueExW(key, name, nullptr, &type, buffer, &size);
  RegCloseKey(key);
  std::u16string text = rc == ERROR_SUCCESS && type != REG_EXPAND_SZ ? qvplat::SecretValueText(type, buffer, size)
                                                                     : std::u16string();
  SecureZeroMemory(buffer, sizeof buffer);
  if (!text.empty()) value = qvplat::ToAnsi(text.c_str());
  SecureZeroMemory(text.data(), text.size() * sizeof(char16_t));
  return value;
}

}  // namespace

const qvplat::Pace& DiscoveryPace() { return g_pace; }
void SetPacePercent(DWORD percent) { g_pace.SetPercent(percent); }

std::string ReadCommunity() { return Community(u"ReadCommunity", "public"); }
std::string WriteCommunity() { return Community(u"WriteCommunity", "private"); }

}  // namespace qvdisc
