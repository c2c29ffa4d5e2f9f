/*
 * Draws a two-pixel frame round an edit control, blinks a picture as its caret and shows a clear
 * button while there is text and focus. Focus changes, mouse leave and the reflected colour
 * request all run DrawFrame, which picks the frame, text and background colours from the state
 * flags and starts the caret. ReserveButtonArea has to come first for the button and the caret,
 * since both depend on m_buttonArea. The caret is never erased by hand: its area is invalidated
 * and the edit's own painting covers it.
 */
#include "UXEdit.h"

#include <utility>

namespace UXStyle {

BEGIN_MESSAGE_MAP(CUXEditBox, CEdit)
  ON_CONTROL_REFLECT_EX(EN_KILLFOCUS, OnKillFocusReflect)
  ON_CONTROL_REFLECT_EX(EN_SETFOCUS, OnSetFocusReflect)
  ON_WM_MOUSEMOVE()
  ON_MESSAGE(WM_MOUSEHOVER, OnHover)
  ON_MESSAGE(WM_MOUSELEAVE, OnLeave)
  ON_WM_CTLCOLOR_REFLECT()
  ON_CONTROL_REFLECT_EX(EN_CHANGE, OnChangeReflect)
  ON_COMMAND(kClearButtonId, OnClear)
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_TIMER()
  ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {
// The window system keeps no carets of this shape: the box blinks its own
// picture with a timer of its own, at the system's usual rate.
constexpr UINT_PTR kCaretTimer = 2025;
// Milliseconds for one phase: the picture is shown for 530 and hidden for 530.
constexpr UINT kCaretBlink = 530;
}  // namespace

CUXEditBox::CUXEditBox() : m_face(UXLibraryFace()) {
  m_brush.CreateSolidBrush(m_bk);
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof m_logFont, &m_logFont);
  lstrcpynW(m_logFont.lfFaceName, m_face, LF_FACESIZE);
  m_logFont.lfCharSet = 0;
  m_font.CreateFontIndirect(&m_logFont);
  m_caret.LoadBitmap(2025);
}

// The place follows the end of the selection. The casts to short keep coordinates negative for
// text scrolled out to the left. With a 3 by 17 picture, position (40, 2) gives (39, 2)-(42, 19);
// an answer of -1 counts as (0, 0).
CRect CUXEditBox::CaretRect() const {
  DWORD start = 0, end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const LRESULT pos = SendMessage(EM_POSFROMCHAR, end);
  BITMAP bm{};
  bm.bmWidth = 3;
  bm.bmHeight = 17;
  if (m_caret.m_hObject) m_caret.GetObject(sizeof bm, &bm);
  const int x = pos == -1 ? 0 : static_cast<short>(LOWORD(pos));
  const int y = pos == -1 ? 0 : static_cast<short>(HIWORD(pos));
  // From the line's top, one pixel left of the position, over the platform's own thin caret.
  return CRect(x - 1, y, x - 1 + bm.bmWidth, y + bm.bmHeight);
}

void CUXEditBox::StartCaret() {
  // DrawFrame calls this at each focused redraw. Without the running check each call would set the
  // timer anew and put off the next blink.
  if (!m_caret.m_hObject || m_caretRunning) return;
  m_caretRunning = true;
  SetTimer(kCaretTimer, kCaretBlink);
  DrawCaret();
}

void CUXEditBox::StopCaret() {
  if (!m_caretRunning) return;
  KillTimer(kCaretTimer);
  m_caretRunning = false;
  // Invalidating only marks the area. The flag is already false when the paint message comes, so
  // OnPaint does not draw the picture again.
  if (m_caretShown) InvalidateRect(CaretRect(), FALSE);
  m_caretShown = false;
}

void CUXEditBox::DrawCaret() {
  CClientDC dc(this);
  CDC mem;
  if (!dc.m_hDC || !mem.CreateCompatibleDC(&dc)) return;
  CBitmap* old = mem.SelectObject(&m_caret);
  const CRect r = CaretRect();
  dc.BitBlt(r.left, r.top, r.Width(), r.Height(), &mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory DC before that DC is destroyed, so that the next call can
  // select it again.
  mem.SelectObject(old);
  m_caretShown = true;
}

void CUXEditBox::OnPaint() {
  // The edit paints and validates its area first; the picture then goes on top through a client
  // DC.
  Default();
  if (m_caretShown) DrawCaret();  // over the box's fresh text, in step with the blink
}

void CUXEditBox::OnTimer(UINT_PTR id) {
  if (id != kCaretTimer) {
    Default();
    return;
  }
  // A tick that finds the focus or the button area gone ends the timer itself.
  if (!m_focus || !m_buttonArea) {
    StopCaret();
    return;
  }
  if (m_caretShown) {
    InvalidateRect(CaretRect(), FALSE);  // the box's own painting takes it away
    m_caretShown = false;
  } else {
    DrawCaret();
  }
}

void CUXEditBox::PreSubclassWindow() {
  CEdit::PreSubclassWindow();
  m_fontSize = 14;
  ApplyFont();
}

void CUXEditBox::ApplyFont() {
  lstrcpynW(m_logFont.lfFaceName, m_face, LF_FACESIZE);
  m_logFont.lfHeight = UXPointsToHeight(m_fontSize);
  m_logFont.lfWidth = 0;
  m_logFont.lfItalic = static_cast<BYTE>(m_italic);
  m_logFont.lfUnderline = static_cast<BYTE>(m_underline);
  m_logFont.lfWeight = m_bold ? FW_BOLD : FW_NORMAL;
  m_font.DeleteObject();
  const BOOL made = m_font.CreateFontIndirect(&m_logFont);
  // Without a window the font is only prepared; PreSubclassWindow calls this again once the handle
  // is attached.
  if (!m_hWnd) return;
  SetFont(&m_font, TRUE);
  if (made) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CUXEditBox::RebuildBrush() {
  m_brush.DeleteObject();
  m_brush.CreateSolidBrush(m_bk);
}

// m_text is the colour in use and DrawFrame may replace it. The configured colour is the one it
// returns to, and only while the configured background is not white.
void CUXEditBox::SetTextColor(COLORREF colour, bool alsoConfigured) {
  m_text = colour;
  if (alsoConfigured) m_configuredText = colour;
}

// DrawFrame copies the configured background over m_bk while the box is enabled, so a colour set
// without alsoConfigured lasts only until then.
void CUXEditBox::SetBkColor(COLORREF colour, bool alsoConfigured) {
  m_bk = colour;
  if (alsoConfigured) m_configuredBk = colour;
  RebuildBrush();
}

void CUXEditBox::SetFontName(LPCWSTR face, BYTE charSet) {
  m_face = face;
  m_charSet = charSet;
  ApplyFont();
}

void CUXEditBox::ReserveButtonArea() {
  CRect r;
  GetClientRect(&r);
  r.right -= 24;
  SetRect(&r);
  m_buttonArea = TRUE;
}

// Runs from several places but creates the button once. It starts hidden, as WS_VISIBLE is not
// given, and ShowClearButton decides from then on. In a client area 200 wide it spans 175 to 200.
void CUXEditBox::MakeClearButton() {
  if (!m_buttonArea || m_clear.m_hWnd) return;
  CRect r;
  GetClientRect(&r);
  r.left = r.right - 25;
  m_clear.Create(u"", WS_CHILD, r, this, kClearButtonId);
  const std::pair<int, COLORREF> colours[] = {
      {0, RGB(255, 255, 255)}, {1, RGB(78, 78, 78)}, {12, RGB(234, 234, 234)}, {13, RGB(78, 78, 78)}};
  for (auto [entry, colour] : colours) m_clear.SetColour(entry, colour);
}

void CUXEditBox::ShowClearButton() {
  if (!m_clear.m_hWnd || !m_buttonArea) return;
  m_clear.ShowWindow(GetWindowTextLength() > 0 && m_focus ? SW_SHOW : SW_HIDE);
}

void CUXEditBox::DrawFrame() {
  if (m_buttonArea && m_focus) StartCaret();
  CRect r;
  GetClientRect(&r);
  CWindowDC dc(this);
  if (!dc.m_hDC) return;
  // The frame lies outside the client area, in the border the window keeps.
  CRect inWindow = r;
  ClientToScreen(&inWindow);
  CRect window;
  GetWindowRect(&window);
  // A window DC counts from the window's corner, so the client rectangle goes from client to
  // screen to window coordinates. With a two-pixel border it starts at (2, 2), and the two grown
  // rectangles start at (1, 1) and (0, 0).
  inWindow.OffsetRect(-window.left, -window.top);
  if (IsWindowEnabled()) {
    m_bk = m_configuredBk;
    RebuildBrush();
    const bool pressed = m_clear.m_hWnd && m_clear.IsPressed();
    const bool overButton = m_clear.m_hWnd && m_clear.IsHover();
    bool normal = false;
    // A pressed or hovered clear button counts as focus, so the frame stays dark while the pointer
    // is on the button.
    if (m_focus || pressed || overButton) {
      m_frame = RGB(78, 78, 78);
      m_text = RGB(0, 0, 0);
    } else if (m_mouseOver) {
      m_frame = RGB(143, 143, 143);
    } else {
      m_frame = RGB(186, 186, 186);
      normal = true;
    }
    CBrush frame(m_frame);
    for (int grow : {1, 2}) {
      CRect f = inWindow;
      f.InflateRect(grow, grow);
      dc.FrameRect(&f, &frame);
    }
    if (normal) {
      m_text = RGB(0, 0, 0);
      MakeClearButton();
    }
    ShowClearButton();
    if (m_configuredBk != RGB(255, 255, 255)) m_text = m_configuredText;
  } else {
    m_bk = RGB(234, 234, 234);
    RebuildBrush();
    m_frame = RGB(217, 217, 217);
    CBrush frame(m_frame);
    for (int grow : {1, 2}) {
      CRect f = inWindow;
      f.InflateRect(grow, grow);
      dc.FrameRect(&f, &frame);
    }
  }
}

BOOL CUXEditBox::OnKillFocusReflect() {
  // Cleared before DrawFrame, which would otherwise start the caret again.
  m_focus = FALSE;
  DrawFrame();
  StopCaret();
  Invalidate();
  return TRUE;  // the parent does not hear of it
}

BOOL CUXEditBox::OnSetFocusReflect() {
  m_focus = TRUE;
  if (m_clear.m_hWnd && m_buttonArea) {
    ShowClearButton();
    m_clear.Invalidate();
  }
  DrawFrame();
  return TRUE;
}

void CUXEditBox::OnMouseMove(UINT, CPoint point) {
  Default();
  ClientToScreen(&point);
  // While the edit has the mouse captured, moves arrive from outside it too, hence the window
  // test. Leave tracking ends after one notice, so it is requested once per entry and again only
  // after OnLeave has reset the flag.
  if (::WindowFromPoint(point) == m_hWnd && !m_mouseOver) {
    m_mouseOver = TRUE;
    Invalidate();
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&tme);
  }
}

LRESULT CUXEditBox::OnHover(WPARAM, LPARAM) {
  m_mouseOver = TRUE;
  DrawFrame();
  return 0;
}

LRESULT CUXEditBox::OnLeave(WPARAM, LPARAM) {
  m_mouseOver = FALSE;
  DrawFrame();
  return 0;
}

HBRUSH CUXEditBox::CtlColor(CDC* dc, UINT) {
  dc->SetTextColor(m_text);
  dc->SetBkColor(m_bk);
  dc->SetBkMode(TRANSPARENT);
  DrawFrame();
  // Read after DrawFrame, which deletes and recreates the brush; a handle taken earlier would be
  // stale.
  return m_brush;
}

BOOL CUXEditBox::OnChangeReflect() {
  MakeClearButton();
  ShowClearButton();
  Invalidate();
  if (m_clearing) m_clearNotified = true;
  return FALSE;  // the parent still hears of the change
}

void CUXEditBox::OnClear() {
  // The parent hears of the clear once: from the emptied edit when it tells
  // of the change itself, else from the notice below.
  m_clearing = true;
  m_clearNotified = false;
  // The change notice arrives inside this call, so OnChangeReflect has set m_clearNotified, if at
  // all, before it returns.
  SetWindowText(u"");
  m_clearing = false;
  SetFocus();
  UpdateWindow();
  if (!m_clearNotified)
    ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), EN_CHANGE), reinterpret_cast<LPARAM>(m_hWnd));
}

void CUXEditBox::OnLButtonDown(UINT, CPoint) {
  Default();
  // The click may have moved the caret, so the whole box is repainted to remove the picture from
  // its old place.
  Invalidate();
}

void CUXEditBox::OnKeyDown(UINT, UINT, UINT) {
  Invalidate();
  Default();
}

}  // namespace UXStyle
