// A stand-in for the installer qvinstaller in the configuration tool's
// tests: its first screen is a top-level window titled with the product's
// title, which answers the messages the tool and the installer share and
// writes each one it hears, and its command line, to C:\standin\heard.txt.
#include <string>

#include "qvplat/machine.h"
#include "windows.h"

namespace {

constexpr const char16_t* kProduct = u"P7410 Printer Setting Utility";
std::u16string g_title = kProduct;

void Note(const std::string& line) {
  HANDLE f = ::CreateFileW(u"C:\\standin\\heard.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(f);
}

LRESULT CALLBACK ScreenProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case 1124:  // is a wireless interface usable
      Note("1124");
      return 1;
    case 1125:  // show the screen again (1) or hide it under the hidden title (0)
    case 1128:
      Note(std::to_string(msg) + " " + std::to_string(wp) + " " + std::to_string(lp));
      if (wp == 0) {
        ::SetWindowTextW(hwnd, msg == 1125 ? u"HIDE_3CLICK_TOP_SCREEN_TITLE" : u"HIDE_3CLICK_CONNECT_TO_NETWORK");
        ::ShowWindow(hwnd, SW_HIDE);
      } else {
        ::SetWindowTextW(hwnd, g_title.c_str());
        ::ShowWindow(hwnd, SW_SHOW);
      }
      return 0;
    case 1126:  // the peer ends: the screen loop and the program end
      Note("1126");
      ::DestroyWindow(hwnd);
      return 0;
    case 1127:  // the tool's search result
      Note("1127 " + std::to_string(wp));
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int main() {
  ::CreateDirectoryW(u"C:\\standin", nullptr);
  Note("started " + qvplat::ToUtf8(::GetCommandLineW()));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ScreenProc;
  wc.lpszClassName = u"QvStandInScreen";
  ::RegisterClassExW(&wc);
  HWND screen = ::CreateWindowExW(0, wc.lpszClassName, kProduct, WS_POPUP | WS_VISIBLE, 0, 0, 320, 200, nullptr,
                                  nullptr, nullptr, nullptr);
  if (!screen) return 1;
  MSG m;
  while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
  Note("ended");
  return 0;
}
