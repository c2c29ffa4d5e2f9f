/*
 * Builds the default SNMPv3 user in two layers. Fixed levels and protocol codes plus the text from
 * a local file form the base, then registry values under HKEY_LOCAL_MACHINE replace it field by
 * field. The helpers write to a field only once its new value has passed every check, so a missing
 * or refused setting leaves the base value standing. Nothing is cached: each call reads both
 * sources again.
 */
#include "PSWSettings.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>

#include "PSWText.h"
#include "qvplat/machine.h"
#include "win/wincrypt.h"

namespace {

// The user the printer's firmware is delivered with: its name and pass
// phrases are read from the settings file beside the modules (never kept in
// the code); its levels and protocols are the firmware's.
constexpr const char* kFactoryFile = "qvsnmp-user.conf";

void read_factory_file(PSWUsmParams* user) {
  std::ifstream in(qvplat::ModuleOutputDir() / kFactoryFile);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so a value may itself contain '='. Spaces are not trimmed:
    // "UserName =x" gives the key "UserName " and matches no field.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    char* field = key == "UserName"         ? user->userName
                  : key == "AuthPassphrase" ? user->authPassphrase
                  : key == "PrivPassphrase" ? user->privPassphrase
                                            : nullptr;
    // A value of 64 bytes or more is skipped rather than cut, because a shortened pass phrase
    // would be a different one.
    if (field && value.size() < 64) psw_copy_text(field, value.c_str(), 64);
    psw_wipe(line.data(), line.size());
  }
}

// A text value that fits a 64-byte field, in the ANSI code page. The
// buffers may hold a pass phrase and are wiped on every path.
bool read_text(HKEY key, const WCHAR* name, char (&field)[64]) {
  WCHAR wide[64] = {};
  char text[64 * 4] = {};
  DWORD type = 0;
  DWORD bytes = sizeof wide;
  bool taken = false;
  BYTE stored[1024] = {};
  DWORD storedBytes = sizeof stored;
  if (RegQueryValueExW(key, name, nullptr, &type, stored, &storedBytes) == ERROR_SUCCESS && type == REG_BINARY) {
    // A secret kept protected with the machine's key: its UTF-16 text.
    DATA_BLOB in{storedBytes, stored}, out{};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) {
      // At most 126 bytes, or 63 UTF-16 units. If this or the decryption fails, type stays
      // REG_BINARY and the check for REG_SZ below refuses the value.
      if (out.cbData < sizeof wide && out.cbData % 2 == 0) {
        std::memcpy(wide, out.pbData, out.cbData);
        bytes = out.cbData;
        type = REG_SZ;
      }
      psw_wipe(out.pbData, out.cbData);
      LocalFree(out.pbData);
    }
    psw_wipe(stored, sizeof stored);
  } else if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(wide), &bytes) != ERROR_SUCCESS) {
    type = REG_NONE;
  }
  if (type == REG_SZ && bytes >= sizeof(WCHAR)) {
    size_t chars = bytes / sizeof(WCHAR);
    // The terminator is optional: "abc" stored in 8 bytes or in 6 gives 3 characters either way.
    if (wide[chars - 1] == u'\0') --chars;
    int n = chars == 0 || chars >= 64
                ? 0
                : WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(chars), text, sizeof text - 1, nullptr,
                                      nullptr);
    // Checked again in bytes, since a character can take more than one: 40 two-byte characters
    // make 80 bytes and are refused.
    if (n > 0 && n < 64) {
      // Clears the tail of a longer earlier value and supplies the terminator.
      std::memset(field, 0, sizeof field);
      std::memcpy(field, text, static_cast<size_t>(n));
      taken = true;
    }
  }
  psw_wipe(wide, sizeof wide);
  psw_wipe(text, sizeof text);
  return taken;
}

void read_code(HKEY key, const WCHAR* name, int32_t low, int32_t* code) {
  DWORD value = 0;
  DWORD type = 0;
  DWORD bytes = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
    return;
  if (type != REG_DWORD || bytes != sizeof value) return;
  // The unsigned comparison also refuses a stored -1, which reads as 4294967295.
  if (value >= static_cast<DWORD>(low) && value <= 2) *code = static_cast<int32_t>(value);
}

}  // namespace

PSWUsmParams psw_factory_user() {
  PSWUsmParams user = {};
  user.securityLevel = PSW_USM_AUTH_PRIV;
  user.authProtocol = PSW_USM_AUTH_HMAC_MD5;
  user.privProtocol = PSW_USM_PRIV_DES;
  read_factory_file(&user);
  return user;
}

PSWUsmParams psw_default_user() {
  PSWUsmParams user = psw_factory_user();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PSW_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return user;
  // Results are ignored because false means the field still holds its factory value.
  read_text(key, u"UserName", user.userName);
  read_code(key, u"SecurityLevel", 0, &user.securityLevel);
  read_code(key, u"AuthProtocol", 1, &user.authProtocol);
  read_code(key, u"PrivProtocol", 1, &user.privProtocol);
  read_text(key, u"AuthPassphrase", user.authPassphrase);
  read_text(key, u"PrivPassphrase", user.privPassphrase);
  RegCloseKey(key);
  return user;
}
