/*
 * Filters the window messages of a tree view and a push button before the base subclass procedure
 * gets them. Tree messages that are answered here return 0 at once, while destruction and unlisted
 * messages go on to CSubClassBase. The button's cases at most change the message's data or the
 * stored caption, and each message is then passed on.
 */
#include "TreeTabSubClass.h"

#include "win/shellapi.h"

namespace Kzpf {

LRESULT CTreeViewSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      // The tree view's own clean-up must still run: without it every sheet
      // would leave its tree's items behind.
      menu_.reset();
      break;
    case WM_RBUTTONDOWN:
      return 0;
    case WM_HELP:
      if (!helpPath_.empty()) {
        HtmlHelpW(GetDesktopWindow(), reinterpret_cast<LPCWSTR>(helpPath_.c_str()), HH_DISPLAY_TOPIC, 0);
      }
      return 0;
    case WM_CONTEXTMENU:
      if (menu_ != nullptr) {
        // The position arrives as two signed 16-bit halves. On a monitor left of the primary one,
        // a low word of 0xFF38 has to become -200; without the cast to short it would be 65336.
        menu_->TrackPopup(POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      }
      return 0;
    default:
      break;
  }
  return CSubClassBase::WindowProc(window, message, wParam, lParam);
}

LRESULT CButtonSubClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      if (!caption_.empty()) lParam = reinterpret_cast<LPARAM>(caption_.c_str());
      break;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (pos == nullptr || !(pos->flags & SWP_SHOWWINDOW) || caption_.empty()) break;
      HDC dc = GetDC(window);
      if (dc == nullptr) break;
      const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
      RECT measured{0, 0, 0, 0};
      DrawTextW(dc, reinterpret_cast<LPCWSTR>(caption_.c_str()), -1, &measured, DT_CALCRECT);
      if (old != nullptr) SelectObject(dc, old);
      ReleaseDC(window, dc);
      RECT now{};
      GetWindowRect(window, &now);
      // A button 60 wide whose caption measures 85 becomes 85 wide. Clearing SWP_NOSIZE and
      // SWP_NOMOVE makes the system use all four values, so the current height and corner, in the
      // parent's client coordinates, are filled in too.
      if (now.right - now.left < measured.right) {
        POINT corner{now.left, now.top};
        if (HWND parent = GetParent(window)) ScreenToClient(parent, &corner);
        pos->x = corner.x;
        pos->y = corner.y;
        pos->cy = now.bottom - now.top;
        pos->cx = measured.right;
        pos->flags = (pos->flags & ~static_cast<UINT>(SWP_NOSIZE | SWP_NOMOVE)) | SWP_FRAMECHANGED;
      }
      break;
    }
    case WM_DESTROY:
      caption_.clear();
      break;
    default:
      break;
  }
  return CSubClassBase::WindowProc(window, message, wParam, lParam);
}

}  // namespace Kzpf
