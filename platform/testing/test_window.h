// Plain windows for tests: a window of a class named by the test, the class
// registered on first use with DefWindowProcW as its procedure.
#pragma once

#include <cstdlib>
#include <string>

#include "qvplat/windows.h"
#include "win/window.h"

namespace qvtest {

// A top-level window (a popup with a caption) when `parent` is null, else a
// child of `parent`; `instance` is the module it belongs to (GWLP_HINSTANCE).
inline HWND MakeWindow(const char16_t* className, const char16_t* title, HWND parent = nullptr,
                       HINSTANCE instance = nullptr) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (className && *className && !GetClassInfoExW(instance, className, &existing)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = className;
    wc.style = CS_GLOBALCLASS;
    RegisterClassExW(&wc);
  }
  const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_CAPTION | WS_SYSMENU;
  return CreateWindowExW(0, className, title, style, 0, 0, 200, 100, parent, nullptr, instance, nullptr);
}

// Writes `hwnd` as it is drawn now to QV_SCREENSHOT_DIR/`name` (a PNG), when
// the run names that folder; a run without it writes nothing.
inline void Screenshot(HWND hwnd, const std::string& name) {
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR")) qvplat::WriteWindowPng(hwnd, std::string(out) + "/" + name);
}

}  // namespace qvtest
