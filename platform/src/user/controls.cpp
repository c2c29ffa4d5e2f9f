// The button, static and scroll bar controls, and what every control shares
// (font, colours from the parent, labels with mnemonics).
#include <algorithm>
#include <cstring>

#include "internal/window.h"
#include "user/classes.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvplat::user {

namespace {
struct FontState : ControlState {};
// The font is a window property and not part of a control's state, so ControlFont works for a
// window of any class.
constexpr const char16_t* kFontProp = u"qv.font";
}  // namespace

// The font to draw with: the one WM_SETFONT stored, else the system font. GetControlFont answers
// from the same property without the fallback, so null there means that no font was set.
HFONT ControlFont(HWND hwnd) {
  HFONT f = static_cast<HFONT>(GetPropW(hwnd, kFontProp));
  return f ? f : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Keeps the handle only. The font still belongs to the sender of WM_SETFONT, who must keep it
// alive while the control draws with it.
static void SetControlFont(HWND hwnd, WPARAM font, LPARAM redraw) {
  SetPropW(hwnd, kFontProp, reinterpret_cast<HANDLE>(font));
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

static LRESULT GetControlFont(HWND hwnd) { return reinterpret_cast<LRESULT>(GetPropW(hwnd, kFontProp)); }

// Gets the background brush by sending the WM_CTLCOLOR* message in `msg`; whoever answers may also
// set colours in the DC, so callers ask before they draw. The control itself is asked first if it
// carries kOwnColoursProp, then the parent, then DefWindowProcW. A null answer passes the question
// on.
HBRUSH ControlColor(HWND hwnd, HDC hdc, UINT msg) {
  if (GetPropW(hwnd, kOwnColoursProp))
    if (auto b = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, msg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd))))
      return b;
  HWND parent = GetParent(hwnd);
  HBRUSH b = nullptr;
  // For a popup GetParent gives the owner, which must not be asked; hence the WS_CHILD test.
  if (parent && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD))
    b = reinterpret_cast<HBRUSH>(SendMessageW(parent, msg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
  if (!b) b = reinterpret_cast<HBRUSH>(DefWindowProcW(hwnd, msg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
  return b;
}

// Gives the letter after the first single ampersand, in upper case, or 0 if there is none. A
// doubled ampersand stands for the character itself and is skipped as a pair: "A && &b" gives B.
// One at the very end of the text marks nothing.
char16_t Mnemonic(const std::u16string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return UpperChar(text[i + 1]);
  }
  return 0;
}

bool ShowsFocusCues(HWND) { return true; }

// Draws in the DC's current text colour when enabled, so the caller must set it first; disabled
// text uses two system colours and puts the old one back. The background mode is left at
// TRANSPARENT.
void DrawLabel(HDC hdc, const std::u16string& text, RECT* rc, UINT format, bool enabled) {
  SetBkMode(hdc, TRANSPARENT);
  // The text's own centring and bottom alignment work on one line only: a
  // button's wrapped text is placed as a block, measured first.
  RECT placed = *rc;
  if (!(format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) {
    RECT measure = *rc;
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &measure,
              (format & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
    // With 60 pixels of height and 32 of wrapped text, 28 are spare: centred text starts 14 lower,
    // bottom-aligned text 28 lower. Text taller than the rectangle starts at its top.
    const LONG spare = (rc->bottom - rc->top) - (measure.bottom - measure.top);
    if (spare > 0) placed.top += (format & DT_BOTTOM) ? spare : spare / 2;
    // The block is placed by now, so the flags must not act again. Pointing rc at the local copy
    // leaves the caller's rectangle unmoved.
    format &= ~(DT_VCENTER | DT_BOTTOM);
    rc = &placed;
  }
  if (enabled) {
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), rc, format);
    return;
  }
  // Disabled text is embossed: highlight one pixel down and right, shadow on top.
  COLORREF old = SetTextColor(hdc, GetSysColor(COLOR_3DHILIGHT));
  RECT shifted = *rc;
  OffsetRect(&shifted, 1, 1);
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &shifted, format);
  SetTextColor(hdc, GetSysColor(COLOR_3DSHADOW));
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), rc, format);
  SetTextColor(hdc, old);
}

// Copies the text under the lock, so that drawing works on a private copy while another thread may
// be setting a new one. A window that no longer exists gives an empty text.
static std::u16string TextOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return {};
  std::lock_guard guard(Lock());
  return w->text;
}

// ---- Button
namespace {

// `pushed` is the pressed look, whatever caused it. `tracking` lasts from a mouse press until the
// release or the loss of capture, and `spaceDown` is its counterpart for the space bar. The image
// is not owned: BM_SETIMAGE hands the old handle back to the sender.
struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
  bool pushed = false, focused = false, tracking = false, spaceDown = false;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

// The types are numbers in a masked field, not separate bits, so they must be compared whole:
// BS_AUTORADIOBUTTON (9) has the bit of BS_DEFPUSHBUTTON (1) set.
DWORD Type(DWORD style) { return style & BS_TYPEMASK; }
bool IsPush(DWORD t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_PUSHBOX || t == BS_USERBUTTON; }
bool IsCheck(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Centres the image in `r`, one pixel further right and down when `offset` marks a pressed button.
// An image larger than `r` overlaps both sides evenly: 40 pixels in 30 start 5 to the left.
void DrawImage(HDC hdc, const ButtonState& st, const RECT& r, bool offset) {
  if (!st.image) return;
  int w = 0, h = 0;
  if (st.imageType == IMAGE_ICON) {
    w = h = 32;
  } else {
    BITMAP bm{};
    if (!GetObjectW(st.image, sizeof bm, &bm)) return;
    w = bm.bmWidth;
    h = bm.bmHeight;
  }
  const int x = r.left + (r.right - r.left - w) / 2 + (offset ? 1 : 0), y = r.top + (r.bottom - r.top - h) / 2 + (offset ? 1 : 0);
  if (st.imageType == IMAGE_ICON) {
    DrawIconEx(hdc, x, y, static_cast<HICON>(st.image), 0, 0, 0, nullptr, DI_NORMAL);
  } else {
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, st.image);
    BitBlt(hdc, x, y, w, h, mem, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory DC before the DC goes, since it belongs to the sender
    // of BM_SETIMAGE and may be used elsewhere.
    SelectObject(mem, old);
    DeleteDC(mem);
  }
}

// Turns the alignment styles into DrawTextW flags. BS_CENTER is the left and right bits together,
// and BS_VCENTER the top and bottom bits, so each pair is compared as a field. With no horizontal
// bit a push button centres its text and a check box keeps it left; with no vertical bit both
// centre it.
UINT TextFormat(DWORD style, bool push) {
  UINT f = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  const DWORD h = style & BS_CENTER;
  if (h == BS_CENTER || (push && h == 0)) f |= DT_CENTER;
  else if (h == BS_RIGHT) f |= DT_RIGHT;
  const DWORD v = style & BS_VCENTER;
  if (v == BS_TOP) f |= 0;
  else if (v == BS_BOTTOM) f |= DT_BOTTOM;
  else f |= DT_VCENTER;
  return f;
}

// Takes owner-drawn buttons, then push buttons, then group boxes; check boxes and radio buttons
// are what remains. The control's font is selected at the start, so every return must put the old
// one back. It changes neither the state nor the style, so WM_PAINT and WM_PRINTCLIENT can share
// it.
void PaintButton(HWND hwnd, HDC hdc, ButtonState& st) {
  const DWORD style = StyleOf(hwnd);
  const DWORD type = Type(style);
  const bool enabled = IsWindowEnabled(hwnd);
  RECT rc;
  GetClientRect(hwnd, &rc);
  HGDIOBJ oldFont = SelectObject(hdc, ControlFont(hwnd));
  const std::u16string text = TextOf(hwnd);
  if (type == BS_OWNERDRAW) {
    // The parent is asked to draw the whole button each time, never just a change of focus or
    // selection; the current state goes along in itemState.
    DRAWITEMSTRUCT dis{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE, 0, hwnd, hdc, rc, 0};
    if (st.pushed) dis.itemState |= ODS_SELECTED;
    if (st.focused) dis.itemState |= ODS_FOCUS;
    if (!enabled) dis.itemState |= ODS_DISABLED;
    SendMessageW(GetParent(hwnd), WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(&dis));
    SelectObject(hdc, oldFont);
    return;
  }
  if (IsPush(type) || (style & BS_PUSHLIKE)) {
    // The parent is asked as usual, but its brush isn't used: the face is painted in system
    // colours, and the text colour is set further down.
    ControlColor(hwnd, hdc, WM_CTLCOLORBTN);
    RECT r = rc;
    const bool isDefault = type == BS_DEFPUSHBUTTON;
    // A push-like check box or radio button also looks down while it is checked, not just while it
    // is pressed.
    const bool down = st.pushed || ((style & BS_PUSHLIKE) && st.check);
    // The default button spends one pixel on its dark frame, and everything drawn after it moves
    // inwards by that pixel.
    if (isDefault) {
      FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&r, -1, -1);
    }
    // There are two looks for "down". A button being pressed gets a flat shadow frame around a
    // plain face; a push-like one that is checked but not pressed gets the sunken frame of
    // DrawFrameControl.
    if (down && !(style & BS_PUSHLIKE && !st.pushed)) {
      FrameRect(hdc, &r, GetSysColorBrush(COLOR_3DSHADOW));
      RECT in = r;
      InflateRect(&in, -1, -1);
      FillRect(hdc, &in, GetSysColorBrush(COLOR_3DFACE));
    } else {
      DrawFrameControl(hdc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0) | ((style & BS_FLAT) ? DFCS_FLAT : 0));
    }
    RECT content = r;
    InflateRect(&content, -2, -2);
    if (style & (BS_BITMAP | BS_ICON)) {
      DrawImage(hdc, st, content, down);
    } else {
      RECT t = content;
      // Text moves one pixel with the pressed face, as DrawImage does through its `offset`.
      if (down) OffsetRect(&t, 1, 1);
      SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
      DrawLabel(hdc, text, &t, TextFormat(style, true), enabled);
    }
    if (st.focused && ShowsFocusCues(hwnd)) {
      RECT f = r;
      InflateRect(&f, -3, -3);
      DrawFocusRect(hdc, &f);
    }
    SelectObject(hdc, oldFont);
    return;
  }
  if (type == BS_GROUPBOX) {
    HBRUSH bk = ControlColor(hwnd, hdc, WM_CTLCOLORSTATIC);
    TEXTMETRICW tm;
    GetTextMetricsW(hdc, &tm);
    RECT frame = rc;
    // The top edge runs through the middle of the title: with a text height of 16 it lies 8 pixels
    // down.
    frame.top += tm.tmHeight / 2;
    DrawEdge(hdc, &frame, EDGE_ETCHED, BF_RECT);
    if (!text.empty()) {
      RECT t{rc.left + 8, rc.top, rc.right - 8, rc.top + tm.tmHeight};
      RECT measure = t;
      DrawTextW(hdc, text.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT);
      // Only the piece of frame behind the title is cleared, with 2 pixels to spare on each side.
      // It stops 6 pixels short of the right edge, so a long title leaves the corner standing.
      RECT back{t.left - 2, t.top, std::min(measure.right + 2, rc.right - 6), t.bottom};
      FillRect(hdc, &back, bk);
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      DrawLabel(hdc, text, &t, DT_SINGLELINE | DT_LEFT | DT_TOP, enabled);
    }
    SelectObject(hdc, oldFont);
    return;
  }
  // Check boxes and radio buttons.
  HBRUSH bk = ControlColor(hwnd, hdc, WM_CTLCOLORSTATIC);
  // WM_ERASEBKGND draws nothing for a button, so the whole area has to be filled here before the
  // box and the text.
  FillRect(hdc, &rc, bk);
  const int box = 13;
  const bool leftText = (style & BS_LEFTTEXT) != 0;
  RECT boxRect{leftText ? rc.right - box : rc.left, rc.top, leftText ? rc.right : rc.left + box, rc.bottom};
  const DWORD v = style & BS_VCENTER;
  // The box is 13 pixels square. In a control 23 high it starts (23 - 13) / 2 = 5 pixels down,
  // unless the style puts it at the top or bottom.
  int top = rc.top + (rc.bottom - rc.top - box) / 2;
  if (v == BS_TOP) top = rc.top;
  else if (v == BS_BOTTOM) top = rc.bottom - box;
  boxRect.top = top;
  boxRect.bottom = top + box;
  UINT state = IsRadio(type) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
  // BM_SETCHECK admits BST_INDETERMINATE for these two types only; the pair of flags gives the
  // greyed check mark.
  if (type == BS_3STATE || type == BS_AUTO3STATE) {
    if (st.check == BST_INDETERMINATE) state |= DFCS_BUTTON3STATE | DFCS_CHECKED;
  }
  if (st.check == BST_CHECKED) state |= DFCS_CHECKED;
  if (st.pushed) state |= DFCS_PUSHED;
  if (!enabled) state |= DFCS_INACTIVE;
  DrawFrameControl(hdc, &boxRect, DFC_BUTTON, state);
  RECT t = rc;
  // The text gets what is left beside the box, with a gap of 4 pixels.
  if (leftText) t.right = boxRect.left - 4;
  else t.left = boxRect.right + 4;
  SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
  if (style & (BS_BITMAP | BS_ICON)) {
    DrawImage(hdc, st, t, false);
  } else {
    DrawLabel(hdc, text, &t, TextFormat(style, false), enabled);
    // The focus rectangle goes round the measured text, not the whole control, so a button with no
    // text shows none.
    if (st.focused && ShowsFocusCues(hwnd) && !text.empty()) {
      RECT m = t;
      DrawTextW(hdc, text.c_str(), -1, &m, (TextFormat(style, false) & ~DT_VCENTER) | DT_CALCRECT);
      const int h = m.bottom - m.top;
      RECT f{t.left - 1, t.top + (t.bottom - t.top - h) / 2 - 1, std::min(m.right + 1, rc.right), 0};
      // Text taller than the control must not push the focus rectangle outside it, so both edges
      // are clamped to the client area.
      f.bottom = std::min<LONG>(f.top + h + 2, rc.bottom);
      f.top = std::max<LONG>(f.top, rc.top);
      DrawFocusRect(hdc, &f);
    }
  }
  SelectObject(hdc, oldFont);
}

void CheckInGroup(HWND hwnd) {
  // An auto radio button unchecks the others of its group.
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  std::vector<HWND> siblings;
  // The walk is finished before any message goes out, so what a receiver does to the windows can't
  // disturb it.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) siblings.push_back(c);
  auto at = std::find(siblings.begin(), siblings.end(), hwnd);
  if (at == siblings.end()) return;
  size_t i = static_cast<size_t>(at - siblings.begin());
  // A group runs from the nearest window with WS_GROUP, at or before this one, up to the next
  // window that has it. With A (WS_GROUP), B, C and D (WS_GROUP), a click on C finds A as first
  // and D as the end, so A and B are considered. With no WS_GROUP at all, every sibling is in the
  // group.
  size_t first = i;
  while (first > 0 && !(StyleOf(siblings[first]) & WS_GROUP)) --first;
  size_t last = i + 1;
  while (last < siblings.size() && !(StyleOf(siblings[last]) & WS_GROUP)) ++last;
  for (size_t j = first; j < last; ++j) {
    HWND c = siblings[j];
    if (c == hwnd) continue;
    char16_t cls[16];
    // Check boxes and plain radio buttons in the group keep their state. A class name too long for
    // the buffer is cut to 15 characters and so can't be mistaken for "Button".
    if (GetClassNameW(c, cls, 16) && EqualNoCase(cls, u"Button") && Type(StyleOf(c)) == BS_AUTORADIOBUTTON)
      SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// The AUTO types change their check first and tell the parent afterwards, so a BN_CLICKED handler
// that reads the check sees the new value. For the other types nothing changes here, and the
// parent must set the check itself.
void Click(HWND hwnd, ButtonState& st) {
  const DWORD type = Type(StyleOf(hwnd));
  switch (type) {
    // The check goes through BM_SETCHECK and not straight into the state, so a procedure that
    // subclasses the button sees the change too.
    case BS_AUTOCHECKBOX: SendMessageW(hwnd, BM_SETCHECK, st.check ? BST_UNCHECKED : BST_CHECKED, 0); break;
    // Steps from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
    case BS_AUTO3STATE: SendMessageW(hwnd, BM_SETCHECK, (st.check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
      SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      CheckInGroup(hwnd);
      break;
    default: break;
  }
  NotifyParent(hwnd, BN_CLICKED);
}

// The one place that changes `pushed`. Setting the state it already has does nothing, so mouse
// moves inside a held button and repeats of the space key cause no repaint and no notification.
void SetPushed(HWND hwnd, ButtonState& st, bool pushed) {
  if (st.pushed == pushed) return;
  st.pushed = pushed;
  InvalidateRect(hwnd, nullptr, FALSE);
  if (StyleOf(hwnd) & BS_NOTIFY) NotifyParent(hwnd, pushed ? BN_HILITE : BN_UNHILITE);
}

}  // namespace

// A press, by mouse or space bar, only sets `pushed`; the click follows on release, and losing the
// capture or the focus in between cancels it. The type is read again for each message, because
// BM_SETSTYLE can change it.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto st = StateOf<ButtonState>(hwnd);
  if (!st) return 0;
  const DWORD type = Type(StyleOf(hwnd));
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      PaintButton(hwnd, hdc, *st);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintButton(hwnd, reinterpret_cast<HDC>(wp), *st);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased without drawing. PaintButton fills what it needs, while a
      // group box leaves its inside alone, so that controls within it aren't painted over.
      return 1;
    case WM_NCHITTEST:
      // Lets the mouse through to the controls that lie inside the box.
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_GETDLGCODE:
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      // Dialogs look for this code to find the default button, and for the UNDEF one to know which
      // buttons can take over that role.
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (IsPush(type)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    case WM_SETFONT:
      SetControlFont(hwnd, wp, lp);
      return 0;
    case WM_GETFONT:
      return GetControlFont(hwnd);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      st->focused = true;
      InvalidateRect(hwnd, nullptr, FALSE);
      if (StyleOf(hwnd) & BS_NOTIFY) NotifyParent(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      st->focused = false;
      // The key's release will go to another window, so the press ends here, without a click.
      if (st->spaceDown) {
        st->spaceDown = false;
        SetPushed(hwnd, *st, false);
      }
      // ReleaseCapture brings WM_CAPTURECHANGED, which clears `tracking` and the pressed look.
      if (st->tracking) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, FALSE);
      if (StyleOf(hwnd) & BS_NOTIFY) NotifyParent(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDBLCLK:
      // Only radio and owner-drawn buttons with BS_NOTIFY report a double click. For the rest the
      // second press counts as an ordinary one, so quick clicks on a check box toggle it each
      // time.
      if ((IsRadio(type) || type == BS_OWNERDRAW) && (StyleOf(hwnd) & BS_NOTIFY)) {
        NotifyParent(hwnd, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      // With the capture the button still gets the moves and the release when the pointer is
      // dragged off it.
      SetCapture(hwnd);
      st->tracking = true;
      SetPushed(hwnd, *st, true);
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        RECT r;
        GetClientRect(hwnd, &r);
        // Dragged off, the button springs up; dragged back, it goes down again. `tracking` stays
        // on throughout.
        SetPushed(hwnd, *st, PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!st->tracking) return 0;
      // Remembered before SetPushed clears it, because the click below depends on it.
      const bool wasPushed = st->pushed;
      SetPushed(hwnd, *st, false);
      // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED it brings finds nothing to
      // undo. The click comes last, when the state is settled, since the parent may run any code
      // in answer to it.
      st->tracking = false;
      ReleaseCapture();
      RECT r;
      GetClientRect(hwnd, &r);
      if (wasPushed && PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) Click(hwnd, *st);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture in mid-press: the button comes up and no click is sent.
      if (st->tracking) {
        st->tracking = false;
        SetPushed(hwnd, *st, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && type != BS_GROUPBOX) {
        st->spaceDown = true;
        SetPushed(hwnd, *st, true);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_KEYUP:
      // A space bar pressed in another control and released here has no `spaceDown`, and so makes
      // no click.
      if (wp == VK_SPACE && st->spaceDown) {
        st->spaceDown = false;
        SetPushed(hwnd, *st, false);
        Click(hwnd, *st);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CHAR:
      return 0;
    case BM_GETCHECK:
      return IsCheck(type) || IsRadio(type) || (StyleOf(hwnd) & BS_PUSHLIKE) ? st->check : 0;
    case BM_SETCHECK: {
      UINT v = static_cast<UINT>(wp);
      // Values above 2 are taken as checked, and so is indeterminate for a type without a third
      // state. Types that carry no check ignore the message.
      if (v > BST_INDETERMINATE) v = BST_CHECKED;
      if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
      if (!IsCheck(type) && !IsRadio(type) && !(StyleOf(hwnd) & BS_PUSHLIKE)) return 0;
      if (st->check != v) {
        st->check = v;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      // A checked radio button takes the tab stop of its group.
      if (IsRadio(type) && (StyleOf(hwnd) & WS_TABSTOP) == 0 && v == BST_CHECKED) {
      }
      return 0;
    }
    case BM_GETSTATE:
      // The check takes the two low bits, with the pushed and focus flags above them.
      return st->check | (st->pushed ? BST_PUSHED : 0) | (st->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      SetPushed(hwnd, *st, wp != 0);
      return 0;
    case BM_SETSTYLE: {
      auto w = Find(hwnd);
      {
        std::lock_guard guard(Lock());
        w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFF);
      }
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (!IsWindowEnabled(hwnd)) return 0;
      // Goes the way of a real mouse click, so it moves the focus and follows the same type rules.
      // The point (0, 0) lies within any client area that isn't empty, which the release needs in
      // order to count as a click.
      SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_GETIMAGE:
      // Asking for the other image type gives 0, so a sender never takes an icon for a bitmap.
      return wp == st->imageType ? reinterpret_cast<LRESULT>(st->image) : 0;
    case BM_SETIMAGE: {
      HANDLE old = st->image;
      st->image = reinterpret_cast<HANDLE>(lp);
      st->imageType = static_cast<UINT>(wp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// ---- Static
namespace {

struct StaticState : ControlState {
  HANDLE image = nullptr;
  UINT imageType = IMAGE_ICON;
};

// Owner-drawn statics, rectangles, frames and etched lines are finished before any colour is asked
// for. Pictures and text then use the parent's brush, and text that is enabled keeps the text
// colour the parent set in the DC.
void PaintStatic(HWND hwnd, HDC hdc, StaticState& st) {
  const DWORD style = StyleOf(hwnd);
  const DWORD type = style & SS_TYPEMASK;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const bool enabled = IsWindowEnabled(hwnd);
  if (type == SS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE,
                       enabled ? 0u : static_cast<UINT>(ODS_DISABLED), hwnd, hdc, rc, 0};
    SendMessageW(GetParent(hwnd), WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(&dis));
    return;
  }
  auto solid = [&](int color) { FillRect(hdc, &rc, GetSysColorBrush(color)); };
  auto frame = [&](int color) { FrameRect(hdc, &rc, GetSysColorBrush(color)); };
  switch (type) {
    case SS_BLACKRECT: solid(COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: solid(COLOR_3DSHADOW); return;
    case SS_WHITERECT: solid(COLOR_3DHILIGHT); return;
    case SS_BLACKFRAME: frame(COLOR_WINDOWFRAME); return;
    case SS_GRAYFRAME: frame(COLOR_3DSHADOW); return;
    case SS_WHITEFRAME: frame(COLOR_3DHILIGHT); return;
    case SS_ETCHEDHORZ: DrawEdge(hdc, &rc, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(hdc, &rc, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(hdc, &rc, EDGE_ETCHED, BF_RECT); return;
    default: break;
  }
  HBRUSH bk = ControlColor(hwnd, hdc, WM_CTLCOLORSTATIC);
  if (type == SS_ICON || type == SS_BITMAP) {
    FillRect(hdc, &rc, bk);
    if (!st.image) return;
    if (type == SS_ICON) {
      int w = 32, h = 32;
      // The client area starts at (0, 0), so rc.right and rc.bottom are its width and height.
      // Without SS_CENTERIMAGE the picture sits in the top left corner.
      const int x = (style & SS_CENTERIMAGE) ? (rc.right - w) / 2 : 0, y = (style & SS_CENTERIMAGE) ? (rc.bottom - h) / 2 : 0;
      if (style & SS_REALSIZECONTROL)
        DrawIconEx(hdc, 0, 0, static_cast<HICON>(st.image), rc.right, rc.bottom, 0, nullptr, DI_NORMAL);
      else
        DrawIconEx(hdc, x, y, static_cast<HICON>(st.image), w, h, 0, nullptr, DI_NORMAL);
    } else {
      BITMAP bm{};
      if (!GetObjectW(st.image, sizeof bm, &bm)) return;
      HDC mem = CreateCompatibleDC(hdc);
      HGDIOBJ old = SelectObject(mem, st.image);
      const int x = (style & SS_CENTERIMAGE) ? (rc.right - bm.bmWidth) / 2 : 0;
      const int y = (style & SS_CENTERIMAGE) ? (rc.bottom - bm.bmHeight) / 2 : 0;
      BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return;
  }
  FillRect(hdc, &rc, bk);
  HGDIOBJ oldFont = SelectObject(hdc, ControlFont(hwnd));
  UINT format = DT_EXPANDTABS;
  switch (type) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE: format |= DT_SINGLELINE | DT_NOCLIP; break;
    case SS_LEFTNOWORDWRAP: format |= 0; break;
    default: format |= DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  // For text this style means one line centred in the height. DT_VCENTER has an effect only
  // together with DT_SINGLELINE, so word wrap has to go.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  // SS_WORDELLIPSIS holds the bits of both other ellipsis styles, so it serves as the mask, and
  // the field is compared whole. Each ellipsis forces a single line.
  switch (style & SS_WORDELLIPSIS) {
    case SS_ENDELLIPSIS: format |= DT_END_ELLIPSIS | DT_SINGLELINE; format &= ~DT_WORDBREAK; break;
    case SS_PATHELLIPSIS: format |= DT_PATH_ELLIPSIS | DT_SINGLELINE; format &= ~DT_WORDBREAK; break;
    case SS_WORDELLIPSIS: format |= DT_WORD_ELLIPSIS | DT_SINGLELINE; format &= ~DT_WORDBREAK; break;
    default: break;
  }
  const std::u16string text = TextOf(hwnd);
  if (enabled) {
    SetBkMode(hdc, TRANSPARENT);
    DrawTextW(hdc, text.c_str(), -1, &rc, format);
  } else {
    // Set after ControlColor, so grey replaces whatever text colour the parent chose.
    SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(hdc, TRANSPARENT);
    DrawTextW(hdc, text.c_str(), -1, &rc, format);
  }
  SelectObject(hdc, oldFont);
}

// Takes the window's title as the name of a resource and stores the picture with its matching
// type. Without a title, or for a static that shows no picture, the state is left as it is.
void LoadStaticImage(HWND hwnd, StaticState& st, const CREATESTRUCTW* cs) {
  const DWORD type = StyleOf(hwnd) & SS_TYPEMASK;
  if (type != SS_ICON && type != SS_BITMAP) return;
  if (!cs || !cs->lpszName) return;
  LPCWSTR name = cs->lpszName;
  std::u16string holder;
  // A value up to 0xFFFF is itself an ordinal and must not be followed as a pointer, so it is
  // ruled out before name[0] is read. In a dialog template an ordinal is 0xFFFF and then the
  // number: 0xFFFF, 101 becomes MAKEINTRESOURCEW(101). An empty title names nothing.
  if (reinterpret_cast<uintptr_t>(name) > 0xFFFF && name[0] == 0xFFFF)
    name = MAKEINTRESOURCEW(name[1]);  // an ordinal from a dialog template
  else if (reinterpret_cast<uintptr_t>(name) > 0xFFFF && name[0] == 0)
    return;
  HINSTANCE instance = cs->hInstance;
  if (type == SS_ICON) {
    // LR_SHARED leaves the icon with the system, so neither the control nor its owner destroys it.
    st.image = LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
    st.imageType = IMAGE_ICON;
  } else {
    st.image = LoadBitmapW(instance, name);
    st.imageType = IMAGE_BITMAP;
  }
}

void FitToImage(HWND hwnd, StaticState& st) {
  const DWORD style = StyleOf(hwnd);
  // These two styles keep the size the window was given: one centres the picture in it, the other
  // stretches an icon to it.
  if ((style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)) || !st.image) return;
  int w = 32, h = 32;
  if (st.imageType == IMAGE_BITMAP) {
    BITMAP bm{};
    if (!GetObjectW(st.image, sizeof bm, &bm)) return;
    w = bm.bmWidth;
    h = bm.bmHeight;
  }
  RECT wr;
  GetWindowRect(hwnd, &wr);
  RECT cr;
  GetClientRect(hwnd, &cr);
  // What the window has beyond its client area is border, added back so that the client area
  // matches the picture: 48 pixels with a border of 2 on each side make a window 52 wide.
  const int dx = (wr.right - wr.left) - cr.right, dy = (wr.bottom - wr.top) - cr.bottom;
  SetWindowPos(hwnd, nullptr, 0, 0, w + dx, h + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto st = StateOf<StaticState>(hwnd);
  if (!st) return 0;
  const DWORD style = StyleOf(hwnd);
  switch (msg) {
    case WM_NCCREATE: {
      // Added this early because FitToImage, called at WM_CREATE, measures the border and has to
      // find it in place.
      if (style & SS_SUNKEN) SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_STATICEDGE);
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      const DWORD type = style & SS_TYPEMASK;
      if (type == SS_ICON || type == SS_BITMAP) {
        LoadStaticImage(hwnd, *st, cs);
        return TRUE;  // the title names the picture, it is no text
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_CREATE:
      FitToImage(hwnd, *st);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      PaintStatic(hwnd, hdc, *st);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintStatic(hwnd, reinterpret_cast<HDC>(wp), *st);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      // Without SS_NOTIFY the mouse passes through to whatever lies beneath, as for a label on a
      // dialog.
      return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (style & SS_NOTIFY) NotifyParent(hwnd, wp ? STN_ENABLE : STN_DISABLE);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFONT:
      SetControlFont(hwnd, wp, lp);
      return 0;
    case WM_GETFONT:
      return GetControlFont(hwnd);
    case WM_SETTEXT: {
      const DWORD type = style & SS_TYPEMASK;
      if (type == SS_ICON || type == SS_BITMAP) {
        // Reuses the loading done at creation by filling in the two members that LoadStaticImage
        // reads, the name and the instance.
        CREATESTRUCTW cs{};
        cs.lpszName = reinterpret_cast<LPCWSTR>(lp);
        cs.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
        LoadStaticImage(hwnd, *st, &cs);
        FitToImage(hwnd, *st);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
      LRESULT r = DefWindowProcW(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case STM_GETICON:
      return st->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(st->image) : 0;
    case STM_SETICON:
      wp = reinterpret_cast<WPARAM>(reinterpret_cast<HANDLE>(wp));
      return SendMessageW(hwnd, STM_SETIMAGE, IMAGE_ICON, static_cast<LPARAM>(wp));
    case STM_GETIMAGE:
      return wp == st->imageType ? reinterpret_cast<LRESULT>(st->image) : 0;
    case STM_SETIMAGE: {
      HANDLE old = st->image;
      st->image = reinterpret_cast<HANDLE>(lp);
      // A cursor is stored as an icon, so STM_GETICON finds it. The old handle goes back to the
      // sender.
      st->imageType = static_cast<UINT>(wp == IMAGE_CURSOR ? IMAGE_ICON : wp);
      FitToImage(hwnd, *st);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// ---- Scroll bar
namespace {

// `trackCode` is the SB_ code of the part that was pressed, -1 before the first press. `s` has the
// same type as the state behind a window's own bars, so both kinds go through ApplyInfo and
// FillInfo.
struct ScrollBarState : ControlState {
  ScrollState s;
  bool tracking = false;
  int trackCode = -1;
};

bool Vertical(HWND hwnd) { return (StyleOf(hwnd) & SBS_VERT) != 0; }

// The last position is the one at which a page still fits: a range of 0 to 100 with page 10 ends
// at 91. Pages 0 and 1 both reach the maximum. When the page covers the whole range, the position
// stays at the minimum.
int ClampPos(const ScrollState& s, int pos) {
  const int maxPos = s.max - std::max<int>(static_cast<int>(s.page) - 1, 0);
  return std::max(s.min, std::min(pos, std::max(s.min, maxPos)));
}

// Only members named in fMask are read. Range, page and position go in that order, since each is
// limited by the one before. The position is clamped every time, so a new range or page alone can
// move it.
int ApplyInfo(ScrollState& s, const SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) {
    s.min = si.nMin;
    s.max = std::max(si.nMin, si.nMax);
  }
  // The page can't exceed the units in the range: 0 to 9 allows at most 10.
  if (si.fMask & SIF_PAGE) s.page = static_cast<int>(std::min<UINT>(si.nPage, static_cast<UINT>(s.max - s.min + 1)));
  if (si.fMask & SIF_POS) s.pos = si.nPos;
  s.pos = ClampPos(s, s.pos);
  return s.pos;
}

// Writes only what fMask asks for; the other members stay as the caller had them.
void FillInfo(const ScrollState& s, SCROLLINFO* si) {
  if (si->fMask & SIF_RANGE) {
    si->nMin = s.min;
    si->nMax = s.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = static_cast<UINT>(s.page);
  if (si->fMask & SIF_POS) si->nPos = s.pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s.track;
}

// For codes that carry no position. The parent tells its scroll bars apart by the window handle in
// lParam.
void SendScroll(HWND hwnd, int code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageW(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(hwnd));
}

}  // namespace

// Presses and keys only report to the parent; the position doesn't move until the parent sets it
// in answer. Without a parent, nothing is sent.
LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto st = StateOf<ScrollBarState>(hwnd);
  if (!st) return 0;
  switch (msg) {
    case WM_CREATE:
      st->s.min = 0;
      st->s.max = 100;
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      if (StyleOf(hwnd) & (SBS_SIZEBOX | SBS_SIZEGRIP))
        DrawFrameControl(hdc, &r, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
      else
        PaintScrollBar(hdc, r, st->s, Vertical(hwnd), IsWindowEnabled(hwnd) != 0);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      const bool v = Vertical(hwnd);
      int code = -1;
      switch (wp) {
        // Arrow keys across the bar's direction give no code, while the paging, Home and End keys
        // work for both directions.
        case VK_UP: code = v ? SB_LINEUP : -1; break;
        case VK_DOWN: code = v ? SB_LINEDOWN : -1; break;
        case VK_LEFT: code = v ? -1 : SB_LINELEFT; break;
        case VK_RIGHT: code = v ? -1 : SB_LINERIGHT; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: break;
      }
      if (code >= 0) {
        SendScroll(hwnd, code);
        // Each key press counts as a whole scroll action and so is ended at once.
        SendScroll(hwnd, SB_ENDSCROLL);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      RECT r;
      GetClientRect(hwnd, &r);
      const bool v = Vertical(hwnd);
      const int at = v ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
      const int length = v ? r.bottom : r.right;
      // In a short bar each arrow shrinks to half the length, so the track is never negative:
      // length 20 with arrows of 17 gives two of 10 and no track.
      const int arrow = std::min(v ? GetSystemMetrics(SM_CYVSCROLL) : GetSystemMetrics(SM_CXHSCROLL), length / 2);
      const int track = length - 2 * arrow;
      const int range = st->s.max - st->s.min + 1;
      // Take arrows of 17, a track of 200, a range of 0 to 99, page 10 and position 45. The thumb
      // is 200 * 10 / 100 = 20 long, and 90 steps of travel put it at 17 + 180 * 45 / 90 = 107.
      // The thumb of a bar with a page is never under 8, and one without a page gets the arrow's
      // size. The products are 64-bit, so large ranges don't overflow.
      const int thumb = st->s.page ? std::max(8, static_cast<int>(static_cast<long long>(track) * st->s.page / range)) : arrow;
      const int travel = range - std::max(st->s.page, 1);
      // No travel means the page covers the range; the test also keeps the division from dividing
      // by zero.
      const int thumbAt = arrow + (travel > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (st->s.pos - st->s.min) / travel) : 0);
      int code;
      // Tested from the ends inwards. The horizontal codes have the same values, so one set serves
      // both directions.
      if (at < arrow) code = SB_LINEUP;
      else if (at >= length - arrow) code = SB_LINEDOWN;
      else if (at < thumbAt) code = SB_PAGEUP;
      else if (at >= thumbAt + thumb) code = SB_PAGEDOWN;
      else code = SB_THUMBTRACK;
      SetCapture(hwnd);
      st->tracking = true;
      st->trackCode = code;
      st->s.track = st->s.pos;
      if (code != SB_THUMBTRACK) SendScroll(hwnd, code);
      return 0;
    }
    case WM_LBUTTONUP:
      if (st->tracking) {
        st->tracking = false;
        ReleaseCapture();
        if (st->trackCode == SB_THUMBTRACK) {
          HWND parent = GetParent(hwnd);
          if (parent)
            SendMessageW(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, st->s.track),
                         reinterpret_cast<LPARAM>(hwnd));
        }
        SendScroll(hwnd, SB_ENDSCROLL);
      }
      return 0;
    case SBM_SETPOS: {
      int old = st->s.pos;
      // Clamped to the current range and page, so a range has to be set before a position that
      // depends on it. The answer is the old position.
      st->s.pos = ClampPos(st->s, static_cast<int>(wp));
      if (lp) InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case SBM_GETPOS:
      return st->s.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      int old = st->s.pos;
      st->s.min = static_cast<int>(wp);
      // An upper end below the lower one is raised to it, so the range always holds at least one
      // position, and the divisor used in hit testing is at least 1.
      st->s.max = std::max(static_cast<int>(wp), static_cast<int>(lp));
      st->s.pos = ClampPos(st->s, st->s.pos);
      if (msg == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<LPINT>(wp) = st->s.min;
      if (lp) *reinterpret_cast<LPINT>(lp) = st->s.max;
      return 0;
    case SBM_ENABLE_ARROWS:
      st->s.disabledArrows = static_cast<UINT>(wp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      // A structure of another size is refused before any of its other members are read or
      // written.
      if (!si || si->cbSize != sizeof(SCROLLINFO)) return 0;
      int pos = ApplyInfo(st->s, *si);
      if (wp) InvalidateRect(hwnd, nullptr, FALSE);
      return pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      if (!si || si->cbSize != sizeof(SCROLLINFO)) return FALSE;
      FillInfo(st->s, si);
      return TRUE;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace qvplat::user

using namespace qvplat;
using namespace qvplat::user;

extern "C" {

// For SB_CTL the window is the scroll bar and is sent a message; SB_HORZ and SB_VERT change the
// window's own bars under the lock. The answer is the position after clamping, which may differ
// from the one asked for. Failure gives 0 as well; with a bad window the last error stays as Get
// left it.
int WINAPI SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO si, BOOL redraw) {
  auto w = Get(hwnd);
  if (!w || !si || si->cbSize != sizeof(SCROLLINFO)) {
    if (w) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(si)));
  if (bar != SB_HORZ && bar != SB_VERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int pos;
  {
    std::lock_guard guard(Lock());
    pos = ApplyInfo(bar == SB_VERT ? w->vscroll : w->hscroll, *si);
  }
  if (redraw) {
    raster::Region none;
    Invalidate(hwnd, &none, false, false, true);
  }
  return pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO si) {
  auto w = Get(hwnd);
  if (!w || !si || si->cbSize != sizeof(SCROLLINFO)) return FALSE;
  // The message goes out before the lock is taken, so the control's procedure doesn't run under
  // this function's lock.
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(si)));
  if (bar != SB_HORZ && bar != SB_VERT) return FALSE;
  std::lock_guard guard(Lock());
  FillInfo(bar == SB_VERT ? w->vscroll : w->hscroll, si);
  return TRUE;
}

int WINAPI SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO old{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  // SetScrollInfo answers with the new position, so the old one is read first. The read also
  // checks the arguments: if it fails, nothing is set.
  if (!GetScrollInfo(hwnd, bar, &old)) return 0;
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old.nPos;
}

int WINAPI GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  // 0 can mean a failure or a real position of 0; GetScrollInfo tells them apart.
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

// Page and position aren't passed, but ApplyInfo may still pull the position into the new range.
// The answer reports a valid window, not the result of the change.
BOOL WINAPI SetScrollRange(HWND hwnd, int bar, int lo, int hi, BOOL redraw) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, lo, hi, 0, 0, 0};
  if (!Get(hwnd)) return FALSE;
  SetScrollInfo(hwnd, bar, &si, redraw);
  return TRUE;
}

BOOL WINAPI GetScrollRange(HWND hwnd, int bar, LPINT lo, LPINT hi) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
  // Either pointer may be null when the caller wants just one end.
  if (lo) *lo = si.nMin;
  if (hi) *hi = si.nMax;
  return TRUE;
}

BOOL WINAPI ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!Get(hwnd)) return FALSE;
  // A control is shown or hidden as a window; the style bits below concern only bars in a window's
  // frame.
  if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  // Any value other than SB_VERT and SB_HORZ, SB_BOTH among them, means both bars.
  DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : (WS_VSCROLL | WS_HSCROLL);
  DWORD next = show ? (style | bits) : (style & ~bits);
  if (next != style) {
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
    // Size and place stay the same. SWP_FRAMECHANGED has the frame worked out again, so the client
    // area gives or gains the room of the bar. An unchanged style skips this.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return TRUE;
}

// The arrow flags are stored as given and replace the earlier ones, so ESB_ENABLE_BOTH, which is
// 0, enables both arrows again. SB_CTL leaves before the lock is taken.
BOOL WINAPI EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
  std::lock_guard guard(Lock());
  if (bar == SB_VERT || bar == SB_BOTH) w->vscroll.disabledArrows = arrows;
  if (bar == SB_HORZ || bar == SB_BOTH) w->hscroll.disabledArrows = arrows;
  return TRUE;
}

}  // extern "C"
