// Small pieces the screens share.
#pragma once

#include <string>

#include "TemplateDlg.h"
#include "UXButton.h"
#include "UXStatic.h"
#include "installer_ids.h"

namespace qvinst {

// The Back button's pictures: normal, selected, under the pointer,
// focused, disabled (the skinned button's order).
inline void LoadBack(UXStyle::CUXButtonImage& back) {
  back.LoadBitmaps(IDB_BACK, IDB_BACK, IDB_BACK_HOVER, IDB_BACK_FOCUS, IDB_BACK_DISABLED);
}

// The sentences made of runs (a text, then a name or a link after it) are
// left-aligned on the line's bottom: left, bottom in the skinned label's
// flags (its -9 would centre the first run under the ones after it).
inline constexpr int kRunAlignment = 0x01 | 0x20;

inline void Style(UXStyle::CUXStaticText& text, int points, COLORREF colour) {
  text.SetFontSize(points, TRUE);
  text.SetTextColor(colour, TRUE);
}

inline std::u16string Trimmed(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u" \t\r\n");
  if (first == std::u16string::npos) return {};
  const size_t last = text.find_last_not_of(u" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A click on the screen's own area moves the borderless window.
inline void Drag(CTemplateDlg* screen, CPoint point) {
  screen->ClientToScreen(&point);
  screen->BeginDragMove(point.x, point.y);
}

// A picture from the application's cache at the control's size.
inline void Picture(CWnd* dialog, CQvWirelessApp* app, int control, UINT bitmap) {
  CWnd* item = dialog->GetDlgItem(control);
  if (!item || !app) return;
  CRect r;
  item->GetWindowRect(&r);
  if (HBITMAP picture = app->GetBitmap(bitmap, r.Width(), r.Height()))
    item->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

}  // namespace qvinst
