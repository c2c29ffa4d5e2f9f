// A model's status window library for the console's tests: one hidden
// window per printer, made on the caller's thread. Every call is written to
// HKCU\Software\QvTest\StatusWindow (values "1", "2", ... in order) with
// whether it came on the thread that made the window, and so is its unload.
#include <windows.h>

#include <string>

namespace {

DWORD g_ownerId = 0;

DWORD g_count = 0;

void Note(const std::u16string& what) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvTest\\StatusWindow", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  std::u16string name;
  for (char c : std::to_string(++g_count)) name.push_back(static_cast<char16_t>(c));
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(what.c_str()),
                 static_cast<DWORD>((what.size() + 1) * 2));
  RegCloseKey(key);
}

std::u16string Where() { return GetCurrentThreadId() == g_ownerId ? u" on its thread" : u" on another thread"; }

LRESULT CALLBACK WindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);  // the host's loop for this printer ends
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace

QV_EXPORT DWORD WINAPI InitializeStatusWindowEx(LPCSTR printer, LPCSTR, HWND owner, HWND* window, HWND* windows,
                                                HACCEL* accelerators, DWORD* count) {
  if (!printer || !owner || !window || !count) return 1;
  if (!windows) {
    *count = 1;
    return 0;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = u"QvTestStatusWindow";
  RegisterClassExW(&wc);
  *window = CreateWindowExW(0, u"QvTestStatusWindow", u"status", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            wc.hInstance, nullptr);
  windows[0] = *window;
  if (accelerators) *accelerators = nullptr;
  g_ownerId = GetCurrentThreadId();
  Note(u"initialize");
  return *window ? 0 : 1;
}

QV_EXPORT DWORD WINAPI DisplayStatusWindow(HWND window, DWORD mode) {
  if (!window) return 1;
  Note(u"display " + std::u16string(1, static_cast<char16_t>(u'0' + mode)) + Where());
  return 0;
}

QV_EXPORT DWORD WINAPI CloseStatusWindow(HWND window, DWORD) {
  if (!window) return 1;
  Note(u"close" + Where());
  return 0;
}

QV_EXPORT DWORD WINAPI DestroyStatusWindow(HWND window) {
  if (!window) return 1;
  Note(u"destroy" + Where());
  DestroyWindow(window);
  return 0;
}

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_ownerId) Note(u"unloaded");
  return TRUE;
}
