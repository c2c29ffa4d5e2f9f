/*
 * Gives a dialog its own frame, caption buttons, background and dimming overlay in place of the
 * system's. OnInitDialog strips the native border, fixes the size and then creates the buttons
 * and, last, the hidden overlay that ShowTransparency later raises and shows. Button clicks come
 * back as ordinary commands, while a click on a draggable client area is passed on as a click on
 * the caption. PreTranslateMessage sees keys before the controls do and switches on the
 * accelerator underlines.
 */
#include "UXDialog.h"

namespace UXStyle {

// WM_COMMAND carries only 16 bits of a child id, so the close button's 100001 arrives as 34465;
// the entries are masked to match. GetDlgItem still needs the full id.
BEGIN_MESSAGE_MAP(CUXDialog, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_WM_LBUTTONDOWN()
  ON_COMMAND(static_cast<UINT>(kCloseButtonId & 0xFFFF), OnCloseButton)
  ON_COMMAND(static_cast<UINT>(kMinimizeButtonId & 0xFFFF), OnMinimizeButton)
  ON_COMMAND(static_cast<UINT>(kMaximizeButtonId & 0xFFFF), OnMaximizeButton)
  ON_WM_ACTIVATE()
  ON_WM_KILLFOCUS()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CUXDialog::CUXDialog() = default;

CUXDialog::CUXDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

CUXDialog::~CUXDialog() {
  // The caption buttons are the dialog's; their windows went with it.
  for (CWnd* b : {static_cast<CWnd*>(m_closeButton), static_cast<CWnd*>(m_maximizeButton),
                  static_cast<CWnd*>(m_minimizeButton)}) {
    if (!b) continue;
    // The base version is named on purpose: CUXButton's own DestroyWindow also deletes the object,
    // and the delete below would then be the second one.
    if (b->m_hWnd && ::IsWindow(b->m_hWnd)) b->CWnd::DestroyWindow();
    delete b;
  }
}

void CUXDialog::PreSubclassWindow() {
  m_showAccelerators = FALSE;
  CDialog::PreSubclassWindow();
}

void CUXDialog::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

int CUXDialog::SetDraggable(int on) {
  m_draggable = on;
  return 0;
}

int CUXDialog::SetBkColor(COLORREF colour) {
  m_bkColor = colour;
  return 0;
}

void CUXDialog::ShowTransparency(int show) {
  m_overlayShown = show;
  // Above every control, so that the dimming covers them too: made last,
  // the overlay lies below its siblings.
  if (m_overlay.m_hWnd && show)
    m_overlay.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (m_overlay.m_hWnd) m_overlay.ShowWindow(show ? SW_SHOW : SW_HIDE);
  // Posted, not sent, so the caller's current work ends before the dialog reacts.
  PostMessage(kOverlayChanged, static_cast<WPARAM>(show), 0);
}

BOOL CUXDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ModifyStyle(WS_DLGFRAME | WS_BORDER, 0);
  ModifyStyleEx(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, 0);
  ModifyStyle(0, WS_MINIMIZEBOX);
  // Windows keeps the old frame after a style change until SWP_FRAMECHANGED makes it work out the
  // client area again.
  SetWindowPos(nullptr, 0, 0, 1024, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  m_windowRect = CRect(0, 0, 1024, 600);
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_BITMAP;
  // The template's maximise box decides the layout: with it the minimise button moves from x = 984
  // to 964 to leave 20 pixels for the third button.
  const bool maximise = (GetStyle() & WS_MAXIMIZEBOX) != 0;
  if (m_closeButtonWanted) {
    m_closeButton = new CUXButton;
    m_closeButton->Create(u"", style, CRect(1004, 0, 1024, 22), this, kCloseButtonId);
    m_closeButton->SetCaptionKind(4);
  }
  if (maximise) {
    m_maximizeButton = new CUXButtonHelper;
    m_maximizeButton->Create(u"", style, CRect(984, 0, 1004, 22), this, kMaximizeButtonId);
  }
  m_minimizeButton = new CUXButton;
  m_minimizeButton->Create(u"", style, maximise ? CRect(964, 0, 984, 22) : CRect(984, 0, 1004, 22), this,
                           kMinimizeButtonId);
  m_minimizeButton->SetCaptionKind(5);
  CenterWindow();
  CRect client;
  // Measured after the resize above, so the overlay gets the size of the final client area.
  GetClientRect(&client);
  m_overlay.Create(u"", WS_VISIBLE, client, this, kOverlayId);
  m_overlay.SetColor(RGB(51, 51, 51));
  m_overlay.ShowWindow(SW_HIDE);
  return TRUE;
}

BOOL CUXDialog::OnEraseBkgnd(CDC* pDC) {
  const BOOL result = static_cast<BOOL>(Default());
  CRect r;
  GetClientRect(&r);
  pDC->FillSolidRect(&r, m_bkColor);
  if (!m_bottomBarOff) {
    // An 11-pixel pen centred on the bottom edge: about half of it shows.
    CPen pen(PS_SOLID, 11, RGB(42, 172, 233));
    CPen* old = pDC->SelectObject(&pen);
    // The line starts and ends 15 pixels outside the window, which keeps the pen's round ends out
    // of sight.
    pDC->MoveTo(r.left - 15, r.bottom);
    pDC->LineTo(r.right + 15, r.bottom);
    pDC->SelectObject(old);
  }
  return result;
}

void CUXDialog::OnSize(UINT, int, int) { Default(); }

void CUXDialog::OnLButtonDown(UINT, CPoint point) {
  // A press on HTCAPTION starts the system's own move loop, so no mouse tracking is needed here.
  if (m_draggable) PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  Default();
}

// OnCancel is virtual, so a derived dialog's override also decides what the close button does.
void CUXDialog::OnCloseButton() { OnCancel(); }

void CUXDialog::OnMinimizeButton() { ShowWindow(SW_MINIMIZE); }

void CUXDialog::OnMaximizeButton() {
  if (m_maximised) {
    ShowWindow(SW_SHOWNORMAL);
    m_maximised = FALSE;
  } else {
    ShowWindow(SW_SHOWMAXIMIZED);
    m_maximised = TRUE;
  }
}

void CUXDialog::OnActivate(UINT nState, CWnd*, BOOL) {
  if (nState == WA_ACTIVE || nState == WA_INACTIVE) Invalidate(TRUE);
  Default();
}

void CUXDialog::OnKillFocus(CWnd*) { Default(); }

// Focus given to the dialog itself stays there.
void CUXDialog::OnSetFocus(CWnd*) {}

BOOL CUXDialog::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_SYSKEYDOWN) {
    // Nothing in this handler clears the flag again: once shown, the underlines stay.
    m_showAccelerators = TRUE;
    // The controls hear that Alt is down, not the key itself: a control's
    // default handling of Alt+F4 would post its own close to the window.
    SendMessageToDescendants(WM_SYSKEYDOWN, VK_MENU, pMsg->lParam, FALSE, TRUE);
    for (HWND c = ::GetTopWindow(m_hWnd); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      // FromHandlePermanent gives null for a control without a C++ object of its own, hence the
      // test before IsKindOf.
      CWnd* w = FromHandlePermanent(::GetDlgItem(m_hWnd, ::GetDlgCtrlID(c)));
      if (w && w->IsKindOf(RUNTIME_CLASS(CStatic))) w->Invalidate(TRUE);
    }
  }
  // The key still goes to the base class, which handles the dialog's keyboard navigation.
  return CDialog::PreTranslateMessage(pMsg);
}

}  // namespace UXStyle
