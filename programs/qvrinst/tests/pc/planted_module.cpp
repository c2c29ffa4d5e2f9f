// A module planted under a system library's name ("ws2_32.dll",
// "netapi32.dll", "advapi32.dll") in a program's folder or its current
// folder: once loaded it records the file it was loaded from under HKLM
// "SOFTWARE\QvTest\Planted", so a test shows whether a search by bare name
// ever took it in place of the system folder's library.
#include <windows.h>

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char16_t file[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(instance, file, MAX_PATH - 1);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvTest\\Planted", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(key, file, 0, REG_SZ, reinterpret_cast<const BYTE*>(file), (n + 1) * sizeof(char16_t));
    RegCloseKey(key);
  }
  return TRUE;
}
