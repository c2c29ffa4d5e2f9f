// The tool box's windows driven as a user would: a script runs once the
// window takes input from its own loop, waits are for what the windows do
// (with a deadline), and screenshots are written when they are asked for.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "qvplat/windows.h"
#include "toolbox_machine.h"
#include "ui/MainWindow.h"
#include "ui/ToolBoxApp.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "ui_driver.h"

namespace qvtb::testing {

// Runs `script` once the window `idle` takes input, that is from the
// window's own loop and not from inside a progress dialog's: what the script
// starts then runs in loops of its own and ends before the script goes on.
inline std::function<void()> g_script;
inline HWND* g_idle = nullptr;
inline void CALLBACK RunScript(HWND, UINT, UINT_PTR id, DWORD) {
  if (!*g_idle || !IsWindowEnabled(*g_idle)) return;  // the timer fires again
  KillTimer(nullptr, id);
  auto script = std::move(g_script);
  if (script) script();
}
inline void LaterWhenIdle(HWND* idle, std::function<void()> script) {
  g_idle = idle;
  g_script = std::move(script);
  SetTimer(nullptr, 0, 10, &RunScript);
}

// Written only when screenshots are asked for, as the window shows now
// (what is due painted, as the display would show it next): no forced
// redraw, so that a part the window fails to repaint shows as it would.
inline void Shot(HWND hwnd, const std::string& name) {
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  if (!out) return;
  qvtest::ui::Pump();
  qvplat::WriteWindowPng(hwnd, std::string(out) + "/" + name);
}

class ToolBoxWindowTest : public ToolBoxMachine {
 protected:
  // The tool box window from its template, ready to run modally.
  static bool OpenWindow(CToolBoxDialog& dialog) {
    InitCommonControls();
    LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(IDD_MAIN);
    return RegisterToolBoxClass() && tmpl && dialog.InitModalIndirect(tmpl);
  }
};

}  // namespace qvtb::testing
