/*
 * Gives the installer pages their shared behaviour: styling and placing controls, steering focus,
 * and deciding how a page ends. A derived OnInitDialog runs the base one first, sets the flags and
 * the leave question, calls the Setup helpers, then Present or, on a modeless page, Ready. Cancel
 * and close requests handled here meet in AskLeave when m_confirmLeaving is set, and otherwise end
 * the page with kEndClosed. The control focused at a mouse press is kept in m_remembered and gets
 * the focus back after a minimise or a declined exit. CloseAll ends a modeless page together with
 * the dialogs it has open.
 */
#include "Pages.h"

#include "UXMessageBox.h"

namespace qvdlg {

BEGIN_MESSAGE_MAP(CInstPage, UXStyle::CUXDialog)
  ON_WM_CLOSE()
  ON_WM_SYSCOMMAND()
  ON_WM_ACTIVATE()
  ON_COMMAND(static_cast<UINT>(UXStyle::kMinimizeButtonId & 0xFFFF), OnPageMinimize)
END_MESSAGE_MAP()

CInstPage::CInstPage(UINT templateId) : CUXDialog(templateId, nullptr) {}

BOOL CInstPage::OnInitDialog() {
  CUXDialog::OnInitDialog();
  SetDraggable(1);
  if (HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kPageIcon))) {
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
  }
  return TRUE;
}

void CInstPage::SetupLabel(UXStyle::CUXStaticText& label, int id, const CString& text, const CRect& place, int points,
                           COLORREF colour, int align) {
  // A label already attached skips the subclassing, so a page may call this again to change text
  // or place. A control absent from the template leaves the label untouched.
  if (!label.m_hWnd && !label.SubclassDlgItem(static_cast<UINT>(id), this)) return;
  label.SetText(TRUE, text);
  label.SetTextColor(colour, TRUE);
  label.SetFontSize(points, TRUE);
  // The alignment names the side only: the label keeps breaking its text
  // into lines at its width (its bit 8), so that a text that needs two
  // lines in its box shows them instead of one line cut at the box's edge.
  if (align) label.SetAlignment((label.GetAlignment() & ~7) | align);
  PlaceWindow(label, place.left, place.top, place.Width(), place.Height());
}

void CInstPage::SetupBanner(UXStyle::CUXStaticText& label, const CString& text, const CRect& place, int id) {
  // The label must be placed before it is fitted, because FitBanner measures the client width it
  // has at that moment.
  SetupLabel(label, id, text, place, kBannerPoints, kBannerColour);
  FitBanner(label, text);
}

void CInstPage::FitBanner(UXStyle::CUXStaticText& label, const CString& text) {
  if (!label.m_hWnd) return;
  CRect box;
  label.GetClientRect(&box);
  // The banner's one line at 49 points, smaller where the caller's title
  // would run past the banner's width (a Japanese product name does).
  CClientDC dc(&label);
  int points = kBannerPoints;
  // Tries 49, 48 and so on, and stops at the first size whose text fits. The smallest size, 24, is
  // taken without measuring, so a very long title can still be wider than the box at that size.
  for (; points > kSmallestBannerPoints; --points) {
    LOGFONTW face = label.LogFont();
    face.lfHeight = UXStyle::UXPointsToHeight(points);
    CFont font;
    if (!font.CreateFontIndirect(&face)) break;
    CFont* old = dc.SelectObject(&font);
    const int width = dc.GetTextExtent(text).cx;
    // The old font goes back into the DC before `font` is destroyed at the end of the pass; GDI
    // must not delete a font that is still selected.
    dc.SelectObject(old);
    if (width <= box.Width()) break;
  }
  label.SetFontSize(points, TRUE);
}

void CInstPage::SetupFlow(UXStyle::CUXStaticText& label, const CString& text, const CRect& place, COLORREF colour) {
  SetupLabel(label, kFlowId, text, place, 23, colour);
}

void CInstPage::SetupButton(UXStyle::CUXButton& button, int id, const CString& caption, int x, int y, int scheme,
                            int width, int height) {
  if (!button.m_hWnd && !button.SubclassDlgItem(static_cast<UINT>(id), this)) return;
  button.SetWindowText(caption);
  button.SetColorScheme(scheme);
  PlaceWindow(button, x, y, width, height);
}

void CInstPage::SetupBack(UXStyle::CUXButtonImage& back, int id, bool shown, bool disableHidden) {
  if (!back.m_hWnd && !back.SubclassDlgItem(static_cast<UINT>(id), this)) return;
  back.LoadBitmaps(2030, 2031, 2032, 2033, 2030);
  PlaceWindow(back, 55, 144, 47, 47);
  back.ShowWindow(shown ? SW_SHOW : SW_HIDE);
  // CycleTab counts the back button only when it is both visible and enabled, so hiding it is
  // enough to take it out of the Tab cycle.
  if (!shown && disableHidden) back.EnableWindow(FALSE);
}

void CInstPage::Place(int id, int x, int y, int width, int height) {
  if (CWnd* w = GetDlgItem(id)) PlaceWindow(*w, x, y, width, height);
}

void CInstPage::PlaceWindow(CWnd& window, int x, int y, int width, int height) {
  // Keeping the Z order matters here: in a dialog it is also the Tab order of the controls.
  window.SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CInstPage::Present() {
  CenterWindow();
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  SetForegroundWindow();
}

BOOL CInstPage::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_LBUTTONDOWN) {
    HWND focus = ::GetFocus();
    // This runs before the click is dispatched, so the focus is still on the control used before
    // it. Pressing the minimise button therefore remembers the edit field, say, and not the
    // button.
    if (focus && ::IsChild(m_hWnd, focus)) m_remembered = focus;
  }
  // Keys meant for another window, such as a message box over the page, must neither cancel the
  // page nor move its focus.
  const bool mine = pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd);
  // Handled here, the key never becomes a system close command. With the flag off it goes on and
  // can arrive as SC_CLOSE in OnSysCommand.
  if (m_altF4Cancels && mine && pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4) {
    OnCancel();
    return TRUE;
  }
  if (m_tabCycling && mine && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_TAB &&
      CycleTab(::GetKeyState(VK_SHIFT) < 0))
    return TRUE;
  return CUXDialog::PreTranslateMessage(pMsg);
}

// With a back button, Tab goes content, forward, back, content, and Shift+Tab goes the other way
// round. Without one, both directions swap between the forward button and the saved control. The
// key is consumed even when there is nowhere to go, as when Tab is pressed on the forward button
// with no control saved.
bool CInstPage::CycleTab(bool shift) {
  HWND focus = ::GetFocus();
  const int id = focus && ::IsChild(m_hWnd, focus) ? ::GetDlgCtrlID(focus) : 0;
  auto go = [this](int to) {
    if (CWnd* w = to ? GetDlgItem(to) : nullptr) GotoDlgCtrl(w);
  };
  CWnd* back = m_tabBack ? GetDlgItem(m_tabBack) : nullptr;
  const bool backShown = back && back->IsWindowVisible() && back->IsWindowEnabled();
  if (!backShown) {
    if (id == m_tabForward) {
      if (m_tabSaved) go(m_tabSaved);
      m_tabSaved = 0;
    } else {
      m_tabSaved = id;
      go(m_tabForward);
    }
    return true;
  }
  // A focus outside the two buttons becomes the content control to return to. Id 0, for no focus
  // inside the page, is saved too, and `go` then does nothing.
  if (id != m_tabForward && id != m_tabBack) m_tabSaved = id;
  const int content = m_tabSaved;
  if (!shift) go(id == m_tabForward ? m_tabBack : id == m_tabBack ? content : m_tabForward);
  else go(id == m_tabBack ? m_tabForward : id == m_tabForward ? content : m_tabBack);
  return true;
}

void CInstPage::FocusRemembered() {
  // The handle may have outlived its control, so it is used only while it is still a window inside
  // this page.
  if (m_remembered && ::IsWindow(m_remembered) && ::IsChild(m_hWnd, m_remembered)) ::SetFocus(m_remembered);
}

void CInstPage::AskLeave() {
  if (m_leave.restoreFirst) ShowWindow(SW_SHOWNORMAL);
  UXStyle::UXMessageBoxCaptions captions;
  captions.ret = m_leave.returnCaption;
  captions.exit = m_leave.exitCaption;
  const int answer = UXStyle::UXMessageBox(nullptr, CString(), m_leave.question, captions, UXStyle::kUXBoxReturnExit, 0,
                                           24, 24, 80, 0);
  // IDCANCEL is the answer that leaves; any other result keeps the page open. OnLeaving runs
  // before EndDialog, while the page and its controls still exist.
  if (answer == IDCANCEL) {
    OnLeaving();
    EndDialog(kEndClosed);
    return;
  }
  if (m_leave.refocusOnReturn) FocusRemembered();
}

void CInstPage::OnCancel() {
  if (m_confirmLeaving) AskLeave();
  else EndDialog(kEndClosed);
}

void CInstPage::OnClose() {
  if (m_confirmLeaving) AskLeave();
  else EndDialog(kEndClosed);
}

void CInstPage::OnPageMinimize() {
  if (!m_focusMemory) {
    ShowWindow(SW_MINIMIZE);
    return;
  }
  HWND active = ::GetActiveWindow();
  if (!active) active = m_hWnd;
  ::ShowWindow(active, SW_MINIMIZE);
  // Parked just past the screen's corner while minimised.
  ::SetWindowPos(active, nullptr, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), 10, 10,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // OnActivate uses this up when the page is back on screen, so each minimise gives the focus back
  // once.
  m_restorePending = true;
}

void CInstPage::OnSysCommand(UINT nID, LPARAM lParam) {
  // The low four bits of a system command are used by Windows itself and must be masked off:
  // 0xF063 still means SC_CLOSE, 0xF060.
  if (m_focusMemory && (nID & 0xFFF0) == SC_MINIMIZE) m_restorePending = true;
  if ((nID & 0xFFF0) == SC_CLOSE) {
    // A close request is the page's own (confirmed or not).
    SendMessage(WM_CLOSE);
    return;
  }
  CUXDialog::DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CInstPage::OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized) {
  CUXDialog::OnActivate(nState, pOther, bMinimized);
  // An activation while the page is still an icon is passed over and leaves the flag set for the
  // one that follows the restore.
  if (nState != WA_INACTIVE && !bMinimized && !::IsIconic(m_hWnd) && m_restorePending) {
    m_restorePending = false;
    FocusRemembered();
  }
}

// ---- Modeless pages

void CModelessPage::Ready() {
  if (!m_run) return;
  // The handle is stored before the event is set, so a thread woken by the event finds the window
  // already there.
  m_run->window = m_hWnd;
  ::SetEvent(m_run->ready);
}

void CModelessPage::CloseAll() {
  m_closing = true;
  // A question or box this thread shows ends first; its page ends after.
  struct Others {
    HWND self;
    std::vector<HWND> found;
  } others{m_hWnd, {}};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND w, LPARAM p) -> BOOL {
        auto* o = reinterpret_cast<Others*>(p);
        if (w != o->self && ::IsWindowVisible(w)) o->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&others));
  // The windows are gathered first and ended afterwards, so the enumeration never runs over a
  // changing list. Only dialogs with a permanent MFC object on this thread are ended; other
  // windows are left alone.
  for (HWND w : others.found)
    if (CWnd* dialog = CWnd::FromHandlePermanent(w); dialog && dialog->IsKindOf(RUNTIME_CLASS(CDialog)))
      static_cast<CDialog*>(dialog)->EndDialog(IDCANCEL);
  EndDialog(kEndForward);
}

int ShowOneButtonBox(const CString& headline, const CString& message, const CString& caption, int extraHeight) {
  UXStyle::UXMessageBoxCaptions captions;
  captions.ok = caption;
  return UXStyle::UXMessageBox(nullptr, headline, message, captions, UXStyle::kUXBoxOk, 0, 18, 14, extraHeight, 0);
}

}  // namespace qvdlg
