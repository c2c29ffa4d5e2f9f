// A program of the console's test machines standing in for a browser or a
// model tool: it writes the command line it was started with to
// HKCU\Software\QvTest\Started (one value per start, "1", "2", ...) and ends.
#include <windows.h>

#include <string>

int main() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvTest\\Started", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 1;
  DWORD count = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                   nullptr);
  std::u16string name;
  for (char c : std::to_string(count + 1)) name.push_back(static_cast<char16_t>(c));
  std::u16string line = GetCommandLineW();
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                 static_cast<DWORD>((line.size() + 1) * 2));
  RegCloseKey(key);
  return 0;
}
