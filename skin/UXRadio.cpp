/*
 * Draws and runs an owner-drawn radio button, and a check box built on it. The tick lives in
 * m_check, and DrawItem combines it with the focus, disabled and hover flags to choose a ring or
 * one of eight pictures. For the radio button both a click and the arrival of focus lead to
 * SelectInGroup, which ticks it and unticks the others of its group. The check box keeps the
 * drawing but has its own pictures, toggles on a click and does not change its tick on focus.
 * Attaching to a window creates the font and fits the window to its text.
 */
#include "UXRadio.h"

#include <algorithm>
#include <utility>

#include "akapp.h"
#include "UXButton.h"

namespace UXStyle {

IMPLEMENT_DYNAMIC(CUXRadioButton, CButton)

BEGIN_MESSAGE_MAP(CUXRadioButton, CButton)
  ON_WM_MOUSEMOVE()
  ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
  ON_WM_GETDLGCODE()
  ON_WM_CTLCOLOR_REFLECT()
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeaveMsg)
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

namespace {

BOOL KeyboardCuesOn() {
  BOOL on = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &on, 0);
  return on;
}

bool IsRadio(HWND h) { return h && (::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON); }

// The midpoint circle: eight symmetric pixels per step.
void Circle(CDC* dc, int cx, int cy, int radius, COLORREF colour) {
  // err decides whether x steps inwards as y grows. For radius 7 this plots (7, 0), (7, 1), (7,
  // 2), (6, 3), (6, 4) and (5, 5), each mirrored, which makes a ring 15 pixels across.
  int x = radius, y = 0, err = 1 - radius;
  while (x >= y) {
    for (auto [dx, dy] : {std::pair{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}})
      dc->SetPixelV(cx + dx, cy + dy, colour);
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

}  // namespace

CUXRadioButton::CUXRadioButton() {
  lstrcpynW(m_logFont.lfFaceName, UXLibraryFace(), LF_FACESIZE);
  ApplyTheme();
}

CUXRadioButton::~CUXRadioButton() { FreeImages(); }

void CUXRadioButton::FreeImages() {
  for (Image& i : m_images) {
    if (i.bitmap) ::DeleteObject(i.bitmap);
    if (i.mask) ::DeleteObject(i.mask);
    i = Image{};
  }
}

// Entry 0 is the idle ring, 1 the caption and the hovered or ticked ring, 2 the background and 4
// the dot. A call overwrites what SetColor stored, and PreSubclassWindow makes one, so own colours
// must be set after attaching.
void CUXRadioButton::ApplyTheme() {
  m_colours.fill(m_blueTheme ? RGB(255, 255, 255) : RGB(177, 177, 177));
  m_colours[2] = m_blueTheme ? RGB(0, 133, 195) : RGB(255, 255, 255);
}

void CUXRadioButton::SetBlueTheme(BOOL on) {
  m_blueTheme = on ? TRUE : FALSE;
  ApplyTheme();
  if (m_useImages && m_hWnd) LoadStateBitmaps(true);
  if (m_hWnd) Invalidate();
}

void CUXRadioButton::PreSubclassWindow() {
  CButton::PreSubclassWindow();
  // The system keeps no check state for an owner-drawn button, which is why m_check holds it.
  ModifyStyle(0, BS_OWNERDRAW | BS_ICON | BS_NOTIFY);
  m_logFont.lfHeight = UXPointsToHeight(14);
  m_logFont.lfCharSet = 0;
  m_font.DeleteObject();
  if (m_font.CreateFontIndirect(&m_logFont)) {
    FitToText();
    RedrawWindow();
  }
  SetFont(&m_font, FALSE);
  ApplyTheme();
  Invalidate();
}

LRESULT CUXRadioButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SYSKEYDOWN) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return CButton::WindowProc(message, wParam, lParam);
}

void CUXRadioButton::LoadStateBitmaps(bool use) {
  m_useImages = use;
  if (use) {
    HINSTANCE instance = AfxGetResourceHandle();
    for (int i = 0; i < 8; ++i)
      SetStateBitmap(i, ::LoadBitmapW(instance, MAKEINTRESOURCEW(m_blueTheme ? 2073 + i : 2001 + 2 * i)));
  }
  FitToText();
}

// A stored bitmap belongs to the control, which deletes it when its slot is refilled or the images
// are freed. Returns 0 when stored and 1 on failure; a null bitmap or a failed mask drops all
// eight pictures, not just this slot.
int CUXRadioButton::SetStateBitmap(int index, HBITMAP bitmap) {
  if (index < 0 || index >= 8) return 1;
  BITMAP bm{};
  if (!bitmap || !::GetObjectW(bitmap, sizeof bm, &bm)) {
    FreeImages();
    return 1;
  }
  Image& slot = m_images[static_cast<size_t>(index)];
  if (slot.bitmap) ::DeleteObject(slot.bitmap);
  if (slot.mask) ::DeleteObject(slot.mask);
  slot = Image{bitmap, bm.bmWidth, bm.bmHeight, UXMakeMaskBitmap(bitmap, bm.bmWidth, bm.bmHeight, RGB(255, 255, 255))};
  if (!slot.mask) {
    FreeImages();
    return 1;
  }
  if (m_hWnd) Invalidate();
  return 0;
}

int CUXRadioButton::SetColor(BYTE index, COLORREF colour, bool redraw) {
  if (index > 5) return 1;
  m_colours[index] = colour;
  if (redraw && m_hWnd) Invalidate();
  return 0;
}

void CUXRadioButton::SetFontSize(int points, bool redraw) {
  if (!redraw) return;
  m_logFont.lfHeight = UXPointsToHeight(points);
  m_font.DeleteObject();
  if (!m_font.CreateFontIndirect(&m_logFont)) return;
  SetFont(&m_font, FALSE);
  FitToText();
  RedrawWindow();
}

void CUXRadioButton::FitToText() {
  if (!m_hWnd) return;
  CString text;
  GetWindowText(text);
  // Measured as it is drawn, where an "&" is an underline or nothing: a box
  // an "&" wider than its caption lies over what stands after it.
  text.Remove(u'&');
  CClientDC dc(this);
  CUXSelFont font(&dc, &m_font);
  int widest = 0, lines = 0, height = dc.GetTextExtent(u"X").cy;
  int start = 0;
  for (;;) {
    const int at = text.Find(u'\n', start);
    const CString line = at < 0 ? text.Mid(start) : text.Mid(start, at - start);
    if (!line.IsEmpty()) {
      const CSize s = dc.GetTextExtent(line);
      widest = std::max<int>(widest, s.cx);
      height = s.cy;
      ++lines;
    }
    if (at < 0) break;
    start = at + 1;
  }
  SetWindowPos(nullptr, 0, 0, m_imageWidth + m_gap / 2 + widest, height * lines + 2,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CUXRadioButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  m_showMnemonics = static_cast<BYTE>(UXParentShowsAccelerators(this));
  m_focused = (lpDIS->itemState & ODS_FOCUS) != 0;
  m_disabled = (lpDIS->itemState & ODS_DISABLED) != 0;
  m_on = m_check == 1;
  CUXSelBkMode mode(dc, TRANSPARENT);
  const RECT& item = lpDIS->rcItem;
  if (m_fillBackground) dc->FillSolidRect(&item, m_colours[2]);
  else PaintBackground(dc, item);
  PaintBorder(dc, item);
  PaintCaption(dc, item);
  if (!m_useImages) {
    // Centres the 15-pixel ring in the item's height: for an item from 0 to 25, cy is 7 + 10 / 2 =
    // 12 and the ring covers rows 5 to 19.
    const int cx = 7, cy = 7 + (item.top + item.bottom - 15) / 2;
    // Unticked, the ring takes the state colour: in the background's colour
    // it was not seen at all.
    Circle(dc, cx, cy, 7, (m_mouseOver || m_on) ? m_colours[1] : m_colours[0]);
    if (m_on) {
      for (int r : {3, 2, 1}) Circle(dc, cx, cy, r, m_colours[4]);
      CPen pen(PS_SOLID, 2, m_colours[4]);
      CPen* old = dc->SelectObject(&pen);
      dc->Ellipse(cx - 2, cy - 2, cx + 2, cy + 2);
      dc->SelectObject(old);
    }
  } else if (m_images[0].bitmap) {
    PaintBitmap(dc, item);
  }
}

void CUXRadioButton::PaintCaption(CDC* dc, const RECT& item) {
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  CUXSelFont font(dc, &m_font);
  CUXSelTextColor colour(dc, m_colours[1]);
  CRect r(item);
  r.left = m_imageWidth + m_gap / 2;
  if (!m_showMnemonics && !KeyboardCuesOn()) text.Remove(u'&');
  dc->DrawText(text, &r, DT_WORDBREAK);
}

void CUXRadioButton::PaintBitmap(CDC* dc, const RECT& item) {
  int index = 7;
  // Disabled goes before focus, and focus before hover: a ticked button with both focus and
  // pointer takes 4. The loaders must fill the slots in this order.
  if (m_disabled) index = m_on ? 2 : 3;
  else if (m_on) index = m_focused ? 4 : (m_mouseOver ? 1 : 0);
  else index = m_focused ? 5 : (m_mouseOver ? 6 : 7);
  const Image& image = m_images[static_cast<size_t>(index)];
  if (!image.bitmap) return;
  CString text;
  GetWindowText(text);
  int x = item.left + m_marginX;
  if (text.IsEmpty()) x = item.left + (item.right - item.left - image.width) / 2;
  const int y = item.top + m_marginY;
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(CBitmap::FromHandle(image.mask));
  dc->BitBlt(x, y, image.width, image.height, &memory, 0, 0, SRCAND);
  memory.SelectObject(CBitmap::FromHandle(image.bitmap));
  dc->BitBlt(x, y, image.width, image.height, &memory, 0, 0, SRCPAINT);
  memory.SelectObject(old);
}

void CUXRadioButton::OnMouseMove(UINT nFlags, CPoint point) {
  Default();
  // With the left button held, a hover cannot begin: dragging in from elsewhere, or off this
  // control and back, does not light it until the button is released.
  if ((nFlags & MK_LBUTTON) && !m_mouseOver) return;
  ClientToScreen(&point);
  if (::WindowFromPoint(point) == m_hWnd && (m_trackInactive || ::GetActiveWindow())) {
    if (!m_mouseOver) {
      m_mouseOver = TRUE;
      Invalidate();
      TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
      ::TrackMouseEvent(&tme);
    }
  } else if (m_mouseOver) {
    m_mouseOver = FALSE;
    Invalidate();
  }
}

LRESULT CUXRadioButton::OnMouseLeaveMsg(WPARAM, LPARAM) {
  if (m_mouseOver) {
    m_mouseOver = FALSE;
    Invalidate();
  }
  return 0;
}

UINT CUXRadioButton::OnGetDlgCode() {
  return static_cast<UINT>(Default()) | (m_radioCode ? DLGC_RADIOBUTTON : DLGC_BUTTON);
}

HBRUSH CUXRadioButton::CtlColor(CDC*, UINT) { return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

void CUXRadioButton::SelectInGroup() {
  m_showMnemonics = 1;
  // SetFocus runs OnSetFocus, which calls this method again; the focus is already here by then, so
  // the nested call goes no deeper.
  if (::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
  HWND dialog = ::GetParent(m_hWnd);
  // Back to the group's first radio control.
  HWND start = m_hWnd;
  // Take A (with WS_GROUP), B and C, and a click on C: this loop steps back from C over B to A,
  // and the next one unticks A and B, ticks C and stops on coming round to A.
  for (HWND at = m_hWnd;;) {
    if ((::GetWindowLongW(at, GWL_STYLE) & WS_GROUP) && IsRadio(at)) {
      start = at;
      break;
    }
    HWND previous = ::GetNextDlgGroupItem(dialog, at, TRUE);
    if (!previous || previous == m_hWnd) return;  // round the group and back: nothing to change
    if (!IsRadio(previous)) {
      start = at;
      break;
    }
    at = previous;
  }
  for (HWND at = start;;) {
    const bool mine = at == m_hWnd;
    // The library's own buttons hold their tick in m_check, so it is set there; other radio
    // controls keep theirs in the system and need the message.
    if (auto* radio = dynamic_cast<CUXRadioButton*>(FromHandlePermanent(at))) radio->m_check = mine ? 1 : 0;
    else ::SendMessageW(at, BM_SETCHECK, mine ? BST_CHECKED : BST_UNCHECKED, 0);
    ::InvalidateRect(at, nullptr, TRUE);
    HWND next = ::GetNextDlgGroupItem(dialog, at, FALSE);
    if (!next || next == start || !IsRadio(next)) break;
    at = next;
  }
}

BOOL CUXRadioButton::OnClicked() {
  SelectInGroup();
  return FALSE;  // the parent hears of the click too
}

void CUXRadioButton::OnSetFocus(CWnd*) {
  Default();
  SelectInGroup();
}

// ---- CUXCheckBox

BEGIN_MESSAGE_MAP(CUXCheckBox, CUXRadioButton)
  ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

void CUXCheckBox::PreSubclassWindow() {
  CUXRadioButton::PreSubclassWindow();
  ApplyTheme();
  Invalidate();
  // Comes last because it narrows m_imageWidth to 15 and fits the window again; the base class has
  // fitted it for a width of 30.
  LoadStateBitmaps(true);
}

void CUXCheckBox::LoadStateBitmaps(bool use) {
  m_imageWidth = 15;
  m_useImages = use;
  static constexpr UINT kNormal[8] = {2047, 2044, 2028, 2029, 2042, 2043, 2045, 2048};
  static constexpr UINT kBlue[8] = {2087, 2085, 2081, 2082, 2083, 2084, 2086, 2088};
  if (use) {
    HINSTANCE instance = AfxGetResourceHandle();
    // A failed SetStateBitmap has already freed the pictures loaded before it, so the loop must
    // stop there, or later ones would leave a partial set.
    for (int i = 0; i < 8; ++i)
      if (SetStateBitmap(i, ::LoadBitmapW(instance, MAKEINTRESOURCEW((m_blueTheme ? kBlue : kNormal)[i])))) {
        // Without its pictures the box is drawn like the radio button.
        m_useImages = FALSE;
        break;
      }
  }
  FitToText();
}

BOOL CUXCheckBox::OnClicked() {
  m_showMnemonics = 1;
  if (::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
  m_check = m_check ? 0 : 1;
  Invalidate();
  return FALSE;
}

// Replaces the radio button's handler, which would call SelectInGroup and so tick the box as soon
// as the user tabs to it.
void CUXCheckBox::OnSetFocus(CWnd*) {
  m_focused = TRUE;
  Default();
}

}  // namespace UXStyle
