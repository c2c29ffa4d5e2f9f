// The user's remembered network connections, read from the profile.
#include <string>

#include "qvplat/text.h"
#include "win/registry.h"
#include "win/winnetwk.h"

namespace {

// "Z:" for a drive, "LPT1".."LPT9" and "COM1".."COM9" for ports; the key
// Windows keeps the connection under drops the drive's colon.
bool DeviceKey(std::u16string_view name, std::u16string* key) {
  // "z:" gives the key "Z", while "1:" is refused.
  if (name.size() == 2 && name[1] == u':') {
    char16_t c = qvplat::UpperChar(name[0]);
    if (c < u'A' || c > u'Z') return false;
    *key = std::u16string(1, c);
    return true;
  }
  // Exactly one digit from 1 to 9 fits: "lpt1" gives "LPT1", but "LPT0" and "LPT10" are bad
  // devices.
  if (name.size() == 4 && name[3] >= u'1' && name[3] <= u'9' &&
      (qvplat::EqualNoCase(name.substr(0, 3), u"LPT") || qvplat::EqualNoCase(name.substr(0, 3), u"COM"))) {
    key->clear();
    for (char16_t c : name) key->push_back(qvplat::UpperChar(c));
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

DWORD WINAPI WNetGetConnectionW(LPCWSTR local, LPWSTR remote, LPDWORD length) {
  // A null remote is allowed only with a length of 0, which asks for the size. The needed length
  // is at least 2, so such a call ends in ERROR_MORE_DATA before remote is written.
  if (!local || !length || (!remote && *length)) return ERROR_INVALID_PARAMETER;
  std::u16string key;
  if (!DeviceKey(local, &key)) return ERROR_BAD_DEVICE;
  HKEY hk = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, (u"Network\\" + key).c_str(), 0, KEY_QUERY_VALUE, &hk) != ERROR_SUCCESS)
    return ERROR_NOT_CONNECTED;
  DWORD type = 0, bytes = 0;
  // This first call fetches just the type and byte count, to size the string for the second.
  LSTATUS rc = RegQueryValueExW(hk, u"RemotePath", nullptr, &type, nullptr, &bytes);
  std::u16string path;
  if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(char16_t)) {
    path.resize(bytes / sizeof(char16_t));
    rc = RegQueryValueExW(hk, u"RemotePath", nullptr, &type, reinterpret_cast<LPBYTE>(path.data()), &bytes);
    // A failed second read empties the path, which is then reported as not connected.
    path.resize(rc == ERROR_SUCCESS ? bytes / sizeof(char16_t) : 0);
    while (!path.empty() && path.back() == 0) path.pop_back();
  }
  RegCloseKey(hk);
  if (path.empty()) return ERROR_NOT_CONNECTED;
  // Counted in characters with the terminator: a path of 9 characters needs 10.
  const DWORD need = static_cast<DWORD>(path.size() + 1);
  if (*length < need) {
    *length = need;
    return ERROR_MORE_DATA;
  }
  // copy writes no terminator, so it is added separately.
  path.copy(remote, path.size());
  remote[path.size()] = 0;
  return NO_ERROR;
}

}  // extern "C"
