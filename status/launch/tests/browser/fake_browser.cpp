// A web browser for the launch tests: a captioned window whose title shows
// the address it was given and, once the page "loaded", the page's title.
// HKCU\Software\QvTest\Browser sets how it behaves:
//   "Mode" 0 (or none): opens its window with the address, loads the page;
//          1: hands the address to a browser of its own kind that already
//          runs (through the value "Handed") and ends at once, as browsers
//          that keep one process do; 2: opens its window and never loads.
//   "LoadMs": how long a page takes to load (default 50).
// A running browser takes a handed address into its one window. It ends
// when its window is closed.
#include <windows.h>

#include <string>

namespace {

constexpr char16_t kKey[] = u"Software\\QvTest\\Browser";
constexpr char16_t kClass[] = u"QvFakeBrowser";
constexpr char16_t kPageTitle[] = u"Printer Page - Fake Browser";
constexpr UINT_PTR kLoad = 1, kWatch = 2;

DWORD g_mode = 0, g_loadMs = 50;

DWORD ReadDword(const char16_t* name, DWORD fallback) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return fallback;
  return value;
}

std::u16string TakeHanded() {
  char16_t text[2085] = {};
  DWORD size = sizeof text - 2;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, u"Handed", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return {};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, u"Handed");
    RegCloseKey(key);
  }
  return text;
}

void Open(HWND window, const std::u16string& address) {
  SetWindowTextW(window, address.c_str());
  if (g_mode != 2) SetTimer(window, kLoad, g_loadMs, nullptr);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_TIMER:
      if (wp == kLoad) {
        KillTimer(window, kLoad);
        SetWindowTextW(window, kPageTitle);
      } else if (wp == kWatch) {
        if (std::u16string handed = TakeHanded(); !handed.empty()) Open(window, handed);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::u16string address = count > 1 ? args[count - 1] : u"";
  LocalFree(args);
  g_mode = ReadDword(u"Mode", 0);
  g_loadMs = ReadDword(u"LoadMs", 50);
  if (g_mode == 1 && FindWindowW(kClass, nullptr)) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return 1;
    RegSetValueExW(key, u"Handed", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                   static_cast<DWORD>((address.size() + 1) * 2));
    RegCloseKey(key);
    return 0;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, kClass, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 200, nullptr, nullptr,
                                wc.hInstance, nullptr);
  if (!window) return 1;
  Open(window, address);
  SetTimer(window, kWatch, 10, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
