// A stand-in for the configuration tool's side of the hand-over: a hidden
// window under the tool's hidden title that writes down each message of
// the hand-over it receives, one line each in C:\standin\tool.txt
// ("<message> <wParam> <lParam>"), and ends with the installer's 1126.
// Given a command line, it starts that program once its window is up, as
// the tool starts the installer. With "--post" it posts messages instead.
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
    // A tool takes a moment to end: a sender waits for it, a poster does not.
    if (m == 1126) Sleep(200);
    Note(m, w, l);
    if (m == 1126) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  // "--post <window> <message> <wParam> <lParam> ...": posts each message to
  // the window (its handle in hexadecimal) and ends, as any program can.
  if (argc >= 3 && std::string(argv[1]) == "--post") {
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(argv[2], nullptr, 16)));
    for (int i = 3; i + 2 < argc; i += 3)
      if (!PostMessageW(target, static_cast<UINT>(std::stoul(argv[i])), std::stoull(argv[i + 1]),
                        std::stoll(argv[i + 2])))
        return 3;
    return 0;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"QvToolStandIn";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"QvToolStandIn", u"HIDE_WELCOME_TITLE", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  if (!window) return 1;
  Note(0, 0, 0);  // up
  if (argc > 1) {
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) line += u' ';
      for (const char* c = argv[i]; *c; ++c) line += static_cast<char16_t>(*c);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 2;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
