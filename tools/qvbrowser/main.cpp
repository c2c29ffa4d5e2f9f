// The test machines' web browser. Every start adds its command line to
// HKCU\Software\QvBrowser\Opened (values "1", "2", ... in order). The last
// argument is the address: the window's title shows it, and once the page
// has "loaded" (HKCU\Software\QvBrowser "LoadMs", 150 by default) the title
// is "<page> - Browser", <page> the address's last path segment (its host
// when it has no path; a file's name for a file). A start while a browser runs hands the address to
// it and ends, as single-process browsers do; the running one shows it in
// its one window and brings that window forward. When a page has loaded
// the window gives up the front, as one started behind another program
// would; each time it is brought back while its page shows, "Fronted"
// (HKCU\Software\QvBrowser, a number) counts one more. It ends when the
// window is closed.
#include <windows.h>

#include <string>

#include "win/shellapi.h"

namespace {

constexpr char16_t kKey[] = u"Software\\QvBrowser";
constexpr char16_t kOpened[] = u"Software\\QvBrowser\\Opened";
constexpr char16_t kClass[] = u"QvBrowserWindow";
constexpr UINT_PTR kLoad = 1, kWatch = 2;

DWORD g_loadMs = 150;
std::u16string g_address;
bool g_loaded = false;

DWORD ReadDword(const char16_t* name, DWORD fallback) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return fallback;
  return value;
}

void WriteText(const char16_t* path, const std::u16string& name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

// Starts may come at once: a named mutex keeps the numbering whole.
void Record(const std::u16string& commandLine) {
  HANDLE lock = CreateMutexW(nullptr, FALSE, u"QvBrowserRecord");
  WaitForSingleObject(lock, 10000);
  HKEY key = nullptr;
  DWORD count = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kOpened, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
  }
  const std::string digits = std::to_string(count + 1);
  WriteText(kOpened, std::u16string(digits.begin(), digits.end()), commandLine);
  ReleaseMutex(lock);
  CloseHandle(lock);
}

std::u16string TakeHanded() {
  char16_t text[4200] = {};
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

std::u16string PageOf(const std::u16string& address) {
  std::u16string rest = address.substr(0, address.find_first_of(u"?#"));
  const size_t scheme = rest.find(u"://");
  if (scheme != std::u16string::npos) rest = rest.substr(scheme + 3);
  while (!rest.empty() && rest.back() == u'/') rest.pop_back();
  const size_t slash = rest.find_last_of(u"/\\");
  return slash == std::u16string::npos ? rest : rest.substr(slash + 1);
}

void CountFronted() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  const DWORD count = ReadDword(u"Fronted", 0) + 1;
  RegSetValueExW(key, u"Fronted", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  RegCloseKey(key);
}

void Open(HWND window, const std::u16string& address) {
  g_address = address;
  g_loaded = false;
  SetWindowTextW(window, address.c_str());
  SetTimer(window, kLoad, g_loadMs, nullptr);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_TIMER:
      if (wp == kLoad) {
        KillTimer(window, kLoad);
        SetActiveWindow(nullptr);
        g_loaded = true;
        SetWindowTextW(window, (PageOf(g_address) + u" - Browser").c_str());
      } else if (wp == kWatch) {
        if (std::u16string handed = TakeHanded(); !handed.empty()) {
          Open(window, handed);
          if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
          SetForegroundWindow(window);
        }
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && g_loaded) CountFronted();
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

}  // namespace

int main() {
  const std::u16string commandLine = GetCommandLineW();
  Record(commandLine);
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(commandLine.c_str(), &count);
  const std::u16string address = args && count > 1 ? args[count - 1] : u"";
  if (args) LocalFree(args);
  g_loadMs = ReadDword(u"LoadMs", 150);
  // One browser per session: a second start hands its address over.
  HANDLE single = CreateMutexW(nullptr, FALSE, u"QvBrowserSingle");
  WaitForSingleObject(single, 10000);
  if (FindWindowW(kClass, nullptr)) {
    WriteText(kKey, u"Handed", address);
    ReleaseMutex(single);
    CloseHandle(single);
    return 0;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, kClass, u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 480, 320, nullptr, nullptr,
                                wc.hInstance, nullptr);
  ReleaseMutex(single);
  CloseHandle(single);
  if (!window) return 1;
  Open(window, address);
  SetTimer(window, kWatch, 20, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
