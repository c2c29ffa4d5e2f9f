// A second process on the test's machine (QV_MACHINE, inherited). Commands:
//   signal <event>                 sets the named event
//   wait <ready> <go>              sets <ready>, then waits for <go>; exit 0 when it came
//   hold <mutex> <ready> [<quit>]  takes the named mutex, sets <ready>, waits for
//                                  <quit> if given, then ends at once without
//                                  releasing or closing anything (as a crash would)
//   post-as-other <hwnd>           posts to the window as another user, then as
//                                  itself (wParam 1, then 2)
//   window <class> <title> <ready>  makes a top-level window, sets <ready> and
//                                  takes messages until WM_APP + 1 comes; exit
//                                  code its wParam. A second window of the class
//                                  ("<title> 2") comes after it, so it is not the
//                                  foreground one. Sent to it: WM_APP + 2 answers
//                                  2 x wParam + 1, WM_APP + 3 whether it is the
//                                  foreground window, WM_APP + 4 disables it
//                                  under a new owned pop-up and answers that.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "qvplat/machine.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

std::u16string Wide(const char* s) { return qvplat::FromUtf8(s); }

LRESULT CALLBACK RemoteProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_APP + 2: return static_cast<LRESULT>(2 * wp + 1);
    case WM_APP + 3: return GetForegroundWindow() == hwnd;
    case WM_APP + 4: {
      HWND popup = CreateWindowExW(0, u"Static", u"pop-up", WS_POPUP | WS_VISIBLE, 40, 40, 100, 50, hwnd, nullptr,
                                   nullptr, nullptr);
      EnableWindow(hwnd, FALSE);
      return reinterpret_cast<LRESULT>(popup);
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HANDLE OpenEvent(const char* name) { return OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(name).c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 10;
  std::string command = argv[1];
  if (command == "window" && argc == 5) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RemoteProc;
    std::u16string cls = Wide(argv[2]), title = Wide(argv[3]);
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassExW(&wc)) return 12;
    HWND w = CreateWindowExW(0, cls.c_str(), title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 20, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    const std::u16string second = title + u" 2";
    HWND other = CreateWindowExW(0, cls.c_str(), second.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 30, 40, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    HANDLE ready = OpenEvent(argv[4]);
    if (!w || !other || !ready || !SetEvent(ready)) return 13;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      if (m.message == WM_APP + 1 && m.hwnd == w) return static_cast<int>(m.wParam);
      DispatchMessageW(&m);
    }
    return 14;
  }
  if (command == "post-as-other" && argc == 3) {
    // Posts WM_APP + 5 to the window as another user (wParam 1), then as
    // itself again (wParam 2).
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(argv[2], nullptr, 16)));
    if (!IsWindow(target)) return 12;
    if (setresuid(65534, 65534, 0) != 0) return 13;
    PostMessageW(target, WM_APP + 5, 1, 0);
    if (setresuid(0, 0, 0) != 0) return 14;
    return PostMessageW(target, WM_APP + 5, 2, 0) ? 0 : 15;
  }
  if (command == "post-and-send" && argc == 3) {
    // Posts WM_APP + 6 to the window, then sends it WM_APP + 7 and returns
    // its answer.
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(argv[2], nullptr, 16)));
    if (!IsWindow(target) || !PostMessageW(target, WM_APP + 6, 0, 0)) return 12;
    return static_cast<int>(SendMessageW(target, WM_APP + 7, 0, 0));
  }
  if (command == "signal") {
    HANDLE event = OpenEvent(argv[2]);
    return event && SetEvent(event) ? 0 : 11;
  }
  if (command == "wait" && argc == 4) {
    HANDLE ready = OpenEvent(argv[2]);
    HANDLE go = OpenEvent(argv[3]);
    if (!ready || !go || !SetEvent(ready)) return 12;
    return WaitForSingleObject(go, 5000) == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (command == "hold" && argc >= 4) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(argv[2]).c_str());
    HANDLE ready = OpenEvent(argv[3]);
    if (!mutex || !ready || WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) return 13;
    SetEvent(ready);
    if (argc == 5) {
      HANDLE quit = OpenEvent(argv[4]);
      if (!quit || WaitForSingleObject(quit, 5000) != WAIT_OBJECT_0) return 14;
    }
    _exit(0);
  }
  return 10;
}
