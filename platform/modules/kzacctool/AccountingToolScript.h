// How a test works the accounting tool's stand-in (kzacctool.dll) as its
// user would: it registers the tool's class, then leaves under the script
// key what the user types into the tool's dialog and which button ends it,
// and reads back under the received key what the driver told the tool.
//
// Script key HKEY_CURRENT_USER\Software\KzAccountingTool:
//   "Answer"      REG_SZ "OK", "Cancel" (also when no answer is left) or
//                 "Fail" (the dialog could not be shown)
//   "UserID", "Password", "AccountID"
//                 what the user typed (the ANSI bytes up to the first NUL of
//                 any value type); a value that is absent is no entry of the
//                 answer, an empty one an entry with an empty value
//   "RefuseRules" REG_SZ: the field whose rules the tool refuses
// Received key HKEY_CURRENT_USER\Software\KzAccountingTool\Received:
//   "Language" REG_DWORD; "Rules.<field>" REG_BINARY, the rules list of
//   the field byte for byte with its closing NUL; "DialogField" REG_SZ and
//   "DialogSize" REG_DWORD of the dialog call; "Calls" REG_SZ, the methods
//   called in order, each followed by ";".
#pragma once

#include <string>

#include <windows.h>

namespace kzacctool {

inline constexpr const char* kScriptKey = "Software\\KzAccountingTool";
inline constexpr const char* kReceivedKey = "Software\\KzAccountingTool\\Received";
inline constexpr CLSID kToolClass = {0x96BB824E, 0xDAFC, 0x4321, {0xAF, 0xC5, 0x0E, 0xC8, 0x34, 0xC2, 0x2F, 0xBA}};

// Registers the tool's class for the in-process server at `modulePath`.
inline bool RegisterTool(const std::u16string& modulePath) {
  WCHAR clsid[40] = {};
  if (StringFromGUID2(kToolClass, clsid, 40) != 39) return false;
  const std::u16string key = u"CLSID\\" + std::u16string(clsid) + u"\\InprocServer32";
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, modulePath.c_str(),
                         static_cast<DWORD>((modulePath.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

// One value of the script key (REG_SZ) or, with an empty key, none.
inline void SetScript(const char* name, const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kScriptKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}
inline void ClearScript(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kScriptKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// A value the tool received, as bytes (empty when there is none).
inline std::string Received(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kReceivedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  std::string bytes;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    bytes.resize(size);
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS)
      bytes.clear();
    bytes.resize(size);
    if (type == REG_SZ && !bytes.empty() && bytes.back() == 0) bytes.pop_back();
  }
  RegCloseKey(key);
  return bytes;
}
inline DWORD ReceivedNumber(const char* name) {
  const std::string bytes = Received(name);
  DWORD value = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) value |= static_cast<DWORD>(static_cast<BYTE>(bytes[i])) << (8 * i);
  return value;
}

}  // namespace kzacctool
