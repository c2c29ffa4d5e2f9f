// The dialog colour hook: one window of the installation package at a time
// gets a white background with black static texts (the static control 50
// white on a transparent background) while the uninstallation runs. Built
// for the 64-bit convention, the procedure is replaced through the
// pointer-sized window field; the colour messages carry no text.
#include "Uninst.h"
#include "qvplat/guard.h"
#include "win/gdi.h"

namespace qvuninst {

namespace {

struct HookRecord {
  HWND window = nullptr;
  WNDPROC previous = nullptr;
  HBRUSH white = nullptr;
};
HookRecord* g_hook = nullptr;

constexpr int kWhiteTextControl = 50;

LRESULT CALLBACK HookWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return qvplat::Guarded("HookWindowProc", LRESULT{0}, [&]() -> LRESULT {
    if (!g_hook) return 0;
    if (message == WM_CTLCOLORDLG) return reinterpret_cast<LRESULT>(g_hook->white);
    if (message == WM_CTLCOLORSTATIC) {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, RGB(255, 255, 255));
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kWhiteTextControl) {
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      return reinterpret_cast<LRESULT>(g_hook->white);
    }
    return CallWindowProcW(g_hook->previous, hwnd, message, wParam, lParam);
  });
}

}  // namespace

int UIUnhook() {
  if (g_hook) {
    SetWindowLongPtrW(g_hook->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_hook->previous));
    delete g_hook;
    g_hook = nullptr;
  }
  return 1;
}

int UIHook(HWND window) {
  if (g_hook) UIUnhook();
  if (!window) return 0;
  g_hook = new HookRecord{window, nullptr, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))};
  g_hook->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookWindowProc)));
  return g_hook->previous ? 1 : 0;
}

}  // namespace qvuninst
