// Hosts the status window library as the status console does: loaded by
// its path in the machine, made on the test's thread in two calls, its
// messages pumped through its accelerators and dialogs.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvstatwin_test {

inline constexpr const char16_t* kLibraryPath = u"C:\\Program Files\\Quorvel\\Status Monitor\\qvstatwin.dll";

// Puts the built library where a model key's "PSW" names it.
inline bool InstallLibrary() {
  bool ok = false;
  std::filesystem::path host = qvplat::ToHostPathForWriting(kLibraryPath, &ok);
  if (!ok) return false;
  std::filesystem::create_directories(host.parent_path());
  std::error_code ec;
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "qvstatwin.so", host,
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// The first window below `root` with the control id.
inline HWND FindControl(HWND root, int id) {
  struct Search {
    int id;
    HWND found;
  } s{id, nullptr};
  EnumChildWindows(
      root,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (GetDlgCtrlID(w) != s->id) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

class WindowHost {
 public:
  using Init = DWORD(WINAPI*)(LPCSTR, LPCSTR, HWND, HWND*, HWND*, HACCEL*, DWORD*);
  using Display = DWORD(WINAPI*)(HWND, DWORD);
  using Close = DWORD(WINAPI*)(HWND, DWORD);
  using Destroy = DWORD(WINAPI*)(HWND);

  ~WindowHost() { End(); }

  bool Load() {
    library_ = LoadLibraryW(kLibraryPath);
    if (!library_) return false;
    init = reinterpret_cast<Init>(GetProcAddress(library_, "InitializeStatusWindowEx"));
    display = reinterpret_cast<Display>(GetProcAddress(library_, "DisplayStatusWindow"));
    close = reinterpret_cast<Close>(GetProcAddress(library_, "CloseStatusWindow"));
    destroy = reinterpret_cast<Destroy>(GetProcAddress(library_, "DestroyStatusWindow"));
    return init && display && close && destroy;
  }
  // The host's two calls; the result of the second.
  DWORD Start(const char* printer, HWND owner) {
    DWORD count = 0;
    DWORD rc = init(printer, "", owner, &main, nullptr, &accelerators, &count);
    if (rc != 0) return rc;
    windows.assign(count, nullptr);
    return init(printer, "", owner, &main, windows.data(), &accelerators, &count);
  }
  void End() {
    if (main && IsWindow(main)) {
      close(main, 1);
      destroy(main);
      Pump(50);
    }
    main = nullptr;
    if (library_) FreeLibrary(library_);
    library_ = nullptr;
  }
  // Runs the thread's messages until `done` or the time is up; done() at the end.
  bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        if (main && accelerators && TranslateAcceleratorW(main, accelerators, &msg)) continue;
        bool handled = false;
        for (HWND d : windows)
          if (d && IsWindow(d) && IsDialogMessageW(d, &msg)) handled = true;
        if (handled) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= until) return done();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  void Pump(int ms) { PumpUntil([] { return false; }, ms); }

  std::u16string Text(HWND dialog, int id) const {
    WCHAR text[2048] = {};
    GetDlgItemTextW(dialog, id, text, 2048);
    return text;
  }

  Init init = nullptr;
  Display display = nullptr;
  Close close = nullptr;
  Destroy destroy = nullptr;
  HWND main = nullptr;
  HACCEL accelerators = nullptr;
  std::vector<HWND> windows;

 private:
  HMODULE library_ = nullptr;
};

}  // namespace qvstatwin_test
