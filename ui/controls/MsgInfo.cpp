/*
 * Decodes the wParam and lParam of one window message into the control window or control id it
 * concerns, as each message packs them differently, and limits the refresh it asks of the display
 * to one. Both lookups answer null or 0 for messages they don't handle.
 */
#include "MsgInfo.h"

#include "win/commctrl.h"

namespace Kzpf {

HWND CMsgInfo::GetControlWindow() const {
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The cast relies on tools registered by their window: only then does a tool tip's idFrom
      // hold a window handle.
      if (header != nullptr && header->code == TTN_GETDISPINFOW) return reinterpret_cast<HWND>(header->idFrom);
      return nullptr;
    }
    case WM_HELP: {
      const auto* help = reinterpret_cast<const HELPINFO*>(lParam);
      return help != nullptr ? static_cast<HWND>(help->hItemHandle) : nullptr;
    }
    case WM_CONTEXTMENU: {
      const HWND target = reinterpret_cast<HWND>(wParam);
      if (target == window && window != nullptr) {
        // The signed casts keep screen points left of or above the primary monitor negative: a low
        // word of 0xFFF6 gives -10, not 65526.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(window, &point);
        const HWND child = ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE);
        if (child != nullptr && child != window) return child;
      }
      return target;
    }
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<HWND>(lParam);
    default:
      return nullptr;
  }
}

int CMsgInfo::GetControlID() const {
  switch (message) {
    case WM_COMMAND:
      return LOWORD(wParam);
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      return header != nullptr ? static_cast<int>(header->idFrom) : 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      return item != nullptr ? static_cast<int>(item->CtlID) : 0;
    }
    default:
      return 0;
  }
}

void CMsgInfo::PostRefresh() {
  if (refreshPosted || window == nullptr) return;
  PostMessageW(window, WM_APP_REFRESH, 0, 0);
  refreshPosted = true;
}

}  // namespace Kzpf
