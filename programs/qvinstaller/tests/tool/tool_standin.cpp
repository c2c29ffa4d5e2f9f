// A stand-in for the configuration tool's side of the hand-over: a hidden
// window under the tool's hidden title that writes down each message of
// the hand-over it receives, one line each in C:\standin\tool.txt
// ("<message> <wParam> <lParam>"), and ends with the installer's 1126.
#include <string>

#include "windows.h"

namespace {

void Note(UINT message, WPARAM wParam, LPARAM lParam) {
  CreateDirectoryW(u"C:\\standin", nullptr);
  const std::string line = std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam) + "\n";
  HANDLE f = CreateFileW(u"C:\\standin\\tool.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m >= 1124 && m <= 1128) {
    Note(m, w, l);
    if (m == 1126) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

int main() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"QvToolStandIn";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"QvToolStandIn", u"HIDE_WELCOME_TITLE", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  if (!window) return 1;
  Note(0, 0, 0);  // up
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
