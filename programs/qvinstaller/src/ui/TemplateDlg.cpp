/*
 * Builds and runs one installer dialog from a template resource chosen by language, and leaves a
 * next-screen number behind when it ends. DoModal loads the template, OnInitDialog dresses the
 * window and puts it where the last screen stood, and the exits here meet in OnOK, which saves the
 * place before closing. Leaving the installer goes through ConfirmExit and OnExitAnswer, while the
 * hand-over messages act only once FromInstallerOrTool agrees. Icon, bitmaps, window place and
 * search flags are shared through the application object, whose absence the code tolerates.
 * CMinimisingScreen adds a record of minimising, so that focus can be restored on a later
 * activation.
 */
#include "TemplateDlg.h"

#include "PeerWindows.h"

#include "UXMessageBox.h"
#include "UiTexts.h"
#include "WirelessEngine.h"
#include "installer_ids.h"

namespace qvinst {

BEGIN_MESSAGE_MAP(CTemplateDlg, UXStyle::CUXDialog)
  ON_MESSAGE(WM_HELP, OnHelpMessage)
  ON_WM_CTLCOLOR()
  ON_WM_CLOSE()
  ON_MESSAGE(WM_TOP_SCREEN_QUERY, OnTopScreenQuery)
  ON_MESSAGE(WM_SHOW_TOP_SCREEN, OnShowTopScreen)
  ON_MESSAGE(WM_PEER_EXIT, OnPeerExit)
  ON_MESSAGE(WM_SEARCH_RESULT, OnSearchResult)
  ON_MESSAGE(WM_SHOW_CONNECT_TO_NETWORK, OnShowConnectToNetwork)
END_MESSAGE_MAP()

CTemplateDlg::CTemplateDlg(UINT templateId, CWnd* parent)
    : m_pParent(parent), m_nTemplateId(templateId), m_pApp(InstallerApp()) {
  m_wLangID = m_pApp ? m_pApp->GetUILanguage() : NormalizeLangID(GetSystemUILangID());
}

CTemplateDlg::~CTemplateDlg() = default;

std::u16string CTemplateDlg::Text(const std::u16string& key, UINT id) const {
  return LoadLocalizedText(m_wLangID, key, id);
}

void CTemplateDlg::SetItemText(int control, const std::u16string& key, UINT id) {
  SetDlgItemLocalizedText(m_hWnd, m_wLangID, control, key, id);
}

void CTemplateDlg::Place(int control, int x, int y, int w, int h) {
  if (CWnd* item = GetDlgItem(control)) item->MoveWindow(x, y, w, h, TRUE);
}

void CTemplateDlg::ShowItem(int control, bool show) {
  if (CWnd* item = GetDlgItem(control)) item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

INT_PTR CTemplateDlg::DoModal() {
  HINSTANCE module = AfxGetResourceHandle();
  // The exact UI language is tried first, then 1033 (US English). With neither present the caller
  // gets IDCANCEL, the same value as a cancelled dialog.
  HRSRC found = FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(m_nTemplateId), m_wLangID);
  if (!found) found = FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(m_nTemplateId), 1033);
  if (!found) return IDCANCEL;
  HGLOBAL data = LoadResource(module, found);
  const void* locked = data ? LockResource(data) : nullptr;
  if (!locked) return IDCANCEL;
  // The dialog was constructed without a template, so it must be given one before the modal loop
  // starts. The memory belongs to the loaded module and needs no freeing.
  InitModalIndirect(static_cast<LPCDLGTEMPLATE>(locked), m_pParent);
  return CDialog::DoModal();
}

BOOL CTemplateDlg::OnInitDialog() {
  CUXDialog::OnInitDialog();
  if (m_pApp && m_pApp->m_hAppIcon) SetIcon(m_pApp->m_hAppIcon, TRUE);
  RestorePosition();
  SetWindowText(Text(u"IDS_TITLE_APP", 143).c_str());
  // The brushes live as long as the object, not the window, so a second DoModal on the same object
  // finds them made and must not create them again.
  if (!m_brBackground.m_hObject) m_brBackground.CreateSolidBrush(RGB(255, 255, 255));
  if (!m_brWhite.m_hObject) m_brWhite.CreateSolidBrush(RGB(255, 255, 255));
  UpdateData(FALSE);
  HeaderPictures();
  return TRUE;
}

// Sets the pictures before measuring, because a bitmap static can take on the size of its picture.
// The band is then stretched to the client width and the right picture is moved flush with the
// right edge: in a client 500 wide, a picture 120 wide goes to x = 380.
void CTemplateDlg::HeaderPictures() {
  static const struct {
    int control;
    UINT bitmap;
  } header[] = {{IDC_HEADER_LEFT, IDB_HEADER_LEFT}, {IDC_HEADER_BAND, IDB_HEADER_BAND}, {IDC_HEADER_RIGHT, IDB_HEADER_RIGHT}};
  for (const auto& h : header) {
    CWnd* item = GetDlgItem(h.control);
    HBITMAP bitmap = m_pApp ? m_pApp->GetBitmap(h.bitmap) : nullptr;
    if (item && bitmap) item->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  }
  CRect client;
  GetClientRect(&client);
  if (CWnd* band = GetDlgItem(IDC_HEADER_BAND)) {
    CRect r;
    band->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates but MoveWindow on a child expects the parent's
    // client coordinates. The right picture needs no conversion, since only its width and height
    // are used.
    ScreenToClient(&r);
    band->MoveWindow(r.left, r.top, client.Width(), r.Height(), TRUE);
  }
  if (CWnd* right = GetDlgItem(IDC_HEADER_RIGHT)) {
    CRect r;
    right->GetWindowRect(&r);
    right->MoveWindow(client.Width() - r.Width(), 0, r.Width(), r.Height(), TRUE);
  }
}

void CTemplateDlg::OnOK() {
  if (m_pApp) SavePosition();
  CDialog::OnOK();
}

// The qualified call bypasses virtual dispatch, so an override of ConfirmExit in a derived screen
// is not reached from here.
void CTemplateDlg::OnCancel() { CTemplateDlg::ConfirmExit(); }

// A saved rectangle with no width or no height means that no place was recorded, so the window is
// centred. Otherwise only the corner is restored, which lets screens of different sizes follow
// each other.
void CTemplateDlg::RestorePosition() {
  if (!m_pApp) return;
  const CRect& last = m_pApp->m_rcLastScreen;
  if (last.Width() != 0 && last.Height() != 0) {
    SetWindowPos(nullptr, last.left, last.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
  } else {
    CenterWindow();
  }
}

void CTemplateDlg::SavePosition() {
  if (m_pApp) GetWindowRect(&m_pApp->m_rcLastScreen);
}

void CTemplateDlg::ConfirmExit() {
  if (!m_pApp) return;
  OnBeforeExitQuestion();
  SavePosition();
  ShowWindow(SW_SHOWNORMAL);
  const std::u16string question = Text(u"IDS_MSG_EXIT_CONFIRM", 178);
  const int answer = UXStyle::UXMessageBox(nullptr, CString(), CString(question.c_str()), m_pApp->Captions(),
                                           UXStyle::kUXBoxReturnExit, 0, 14, 14, 80, 0);
  // WM_NEXTDLGCTL with TRUE takes a window handle and, unlike a bare SetFocus, also keeps the
  // dialog's default button in step with the focus.
  if (m_nLastCtrlId)
    if (HWND last = ::GetDlgItem(m_hWnd, m_nLastCtrlId)) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(last), TRUE);
  OnExitAnswer(answer);
}

// IDCANCEL is the answer that leaves the installer; any other keeps the screen open. The dialog
// still ends through OnOK, so the exit is told by m_nNextScreen and not by the result of DoModal.
void CTemplateDlg::OnExitAnswer(int result) {
  if (result != IDCANCEL) return;
  m_nNextScreen = SCR_EXIT;
  CTemplateDlg::OnOK();
}

int CTemplateDlg::Notice(const std::u16string& first, const std::u16string& second) {
  const UXStyle::UXMessageBoxCaptions captions = m_pApp ? m_pApp->Captions() : UXStyle::UXMessageBoxCaptions();
  return UXStyle::UXMessageBox(nullptr, CString(first.c_str()), CString(second.c_str()), captions, UXStyle::kUXBoxOk,
                               0, 18, 14, 40, 0);
}

// Reads the control's present font, scales it by the factors and sets the result on the control. A
// height of -11 times 3 becomes -33, and fractions are cut off. A width factor of 0 lets the
// system choose the width, a negative weight means bold, and a weight of 0 keeps the old one.
void CTemplateDlg::DerivedFont(int control, CFont& font, double height, double width, double weight,
                               const char16_t* face, bool once) {
  if (control == 0) return;
  CWnd* item = GetDlgItem(control);
  if (!item) return;
  // With once set, the first font made is reused. Scaling again would start from the already
  // enlarged font, so -11 times 1.8 would go to -19 and then to -34.
  if (once && font.m_hObject) {
    item->SetFont(&font, TRUE);
    return;
  }
  LOGFONTW lf{};
  HFONT current = reinterpret_cast<HFONT>(item->SendMessage(WM_GETFONT));
  if (!current) current = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  GetObjectW(current, sizeof lf, &lf);
  lf.lfHeight = static_cast<LONG>(lf.lfHeight * height);
  lf.lfWidth = static_cast<LONG>(lf.lfWidth * width);
  if (weight > 0) lf.lfWeight = static_cast<LONG>(lf.lfWeight * weight);
  else if (weight < 0) lf.lfWeight = FW_BOLD;
  if (face) lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  font.DeleteObject();
  font.CreateFontIndirect(&lf);
  item->SetFont(&font, TRUE);
}

void CTemplateDlg::SetTripleFont(int control) { DerivedFont(control, m_fontTriple, 3, 0, 1, u"Tahoma", false); }
void CTemplateDlg::SetDoubleBoldFont(int control) {
  DerivedFont(control, m_fontDoubleBold, 2, 0, -1, u"Tahoma", false);
}
void CTemplateDlg::SetLargeFont(int control) {
  DerivedFont(control, m_fontLarge, 1.5 * 1.2, 1.2 * 1.2, 1.2, nullptr, true);
}
void CTemplateDlg::SetMediumFont(int control) {
  DerivedFont(control, m_fontMedium, 1.5 * 1.05, 1.5 * 1.05, 1, nullptr, true);
}
void CTemplateDlg::SetEnlargedFont(int control) { DerivedFont(control, m_fontEnlarged, 1.2, 1.2, 1, nullptr, true); }

// The point is in screen coordinates, as GetWindowRect is. All four edges count as inside, and a
// missing or hidden control is never hit.
bool CTemplateDlg::IsPointOnControl(int x, int y, int control) const {
  if (control == 0) return false;
  HWND item = ::GetDlgItem(m_hWnd, control);
  if (!item || !::IsWindowVisible(item)) return false;
  RECT r{};
  ::GetWindowRect(item, &r);
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Makes Windows believe the caption was pressed, which starts its own move loop. The point is
// packed with y in the high word: x = 300, y = 200 gives 0x00C8012C. The mask stops a negative x,
// as on a monitor to the left, from overwriting y.
void CTemplateDlg::BeginDragMove(int x, int y) {
  SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>((y << 16) | (x & 0xFFFF)));
}

void CTemplateDlg::RepaintStatics() {
  for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    CWnd* object = CWnd::FromHandlePermanent(child);
    char16_t name[16] = {};
    const bool isStatic = (object && object->IsKindOf(RUNTIME_CLASS(CStatic))) ||
                          (!object && ::GetClassNameW(child, name, 16) && lstrcmpiW(name, u"Static") == 0);
    if (isStatic) ::InvalidateRect(child, nullptr, TRUE);
  }
}

BOOL CTemplateDlg::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_LBUTTONDOWN || pMsg->message == WM_KEYDOWN || pMsg->wParam == VK_TAB) RepaintStatics();
  // Esc is consumed here so that the dialog manager does not also turn it into a Cancel command.
  // The virtual call lets a screen supply its own exit question.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
    ConfirmExit();
    return TRUE;
  }
  // The click has not been dispatched yet, so this records the control that had the focus before
  // it, which is where focus returns after the exit question.
  if (pMsg->message == WM_LBUTTONDOWN)
    if (HWND focus = ::GetFocus()) m_nLastCtrlId = ::GetDlgCtrlID(focus);
  return CUXDialog::PreTranslateMessage(pMsg);
}

LRESULT CTemplateDlg::OnHelpMessage(WPARAM, LPARAM) { return TRUE; }

HBRUSH CTemplateDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  HBRUSH brush = CUXDialog::OnCtlColor(dc, wnd, kind);
  if (kind == CTLCOLOR_DLG) return static_cast<HBRUSH>(m_brBackground.m_hObject);
  if (kind != CTLCOLOR_STATIC) return brush;
  dc->SetTextColor(RGB(0, 0, 0));
  dc->SetBkColor(RGB(255, 255, 255));
  dc->SetBkMode(TRANSPARENT);
  brush = static_cast<HBRUSH>(m_brBackground.m_hObject);
  const int id = wnd ? ::GetDlgCtrlID(wnd->m_hWnd) : 0;
  if (id == IDC_TITLE) dc->SetTextColor(RGB(144, 144, 144));
  // These controls get a hollow brush, so their background is not filled and what lies behind them
  // shows through.
  if ((id >= 1040 && id <= 1043) || id == 1045 || id == 1046) brush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  return brush;
}

void CTemplateDlg::OnClose() { ConfirmExit(); }

// Answers 1 only for a connection check of exactly 1. On any other result the registration's
// resources are released before 0 is returned.
LRESULT CTemplateDlg::OnTopScreenQuery(WPARAM, LPARAM) {
  if (!FromInstallerOrTool()) return 0;
  if (CheckWirelessConnection() == 1) return 1;
  ReleaseWcnResources();
  return 0;
}

// A nonzero show brings the window back and ends the screen: with back set the next one is
// backScreen, otherwise the printer search with m_bCallFromPSU left at 1. A zero show hides the
// window and keeps the screen running, its title saved before being replaced so that the later
// show can restore it.
LRESULT CTemplateDlg::ShowOrHide(WPARAM show, LPARAM back, const char16_t* hiddenTitle, int backScreen) {
  // Another program may not hide the installer nor end its screen.
  if (!FromInstallerOrTool()) return 0;
  if (show) {
    if (m_pApp) m_pApp->m_bCallFromPSU = 1;
    ShowWindow(SW_SHOWNORMAL);
    ::SetForegroundWindow(m_hWnd);
    if (!m_strSavedTitle.IsEmpty()) SetWindowText(m_strSavedTitle.GetString());
    if (back) {
      if (m_pApp) m_pApp->m_bCallFromPSU = 0;
      m_nNextScreen = backScreen;
    } else {
      m_nNextScreen = SCR_SEARCH_PRINTER;
    }
    CTemplateDlg::OnOK();
  } else {
    GetWindowText(m_strSavedTitle);
    SetWindowText(hiddenTitle);
    ShowWindow(SW_HIDE);
  }
  return 0;
}

LRESULT CTemplateDlg::OnShowTopScreen(WPARAM show, LPARAM back) {
  return ShowOrHide(show, back, kHiddenTopScreenTitle, SCR_MAIN_MENU);
}

LRESULT CTemplateDlg::OnShowConnectToNetwork(WPARAM show, LPARAM back) {
  return ShowOrHide(show, back, kHiddenConnectTitle, SCR_CONNECT_TO_NETWORK);
}

LRESULT CTemplateDlg::OnPeerExit(WPARAM, LPARAM) {
  if (!FromInstallerOrTool()) return 0;
  m_nNextScreen = SCR_EXIT;
  CTemplateDlg::OnOK();
  return 0;
}

LRESULT CTemplateDlg::OnSearchResult(WPARAM found, LPARAM) {
  // Only the Ethernet worker asked for an answer; one at another time is
  // nobody's.
  if (m_pApp && m_pApp->m_bEthernetWaiting && FromInstallerOrTool()) {
    // The result is stored before the answered flag is raised, so code that looks at the flag
    // first finds the result in place.
    m_pApp->m_bSearchFound = found != 0;
    m_pApp->m_bSearchAnswered = 1;
  }
  return 0;
}

BEGIN_MESSAGE_MAP(CMinimisingScreen, CTemplateDlg)
  ON_COMMAND(static_cast<UINT>(UXStyle::kMinimizeButtonId & 0xFFFF), OnMinimiseButton)
  ON_WM_SYSCOMMAND()
  ON_WM_ACTIVATE()
END_MESSAGE_MAP()

void CMinimisingScreen::OnMinimiseButton() {
  m_bMinimizedByUser = 1;
  if (HWND active = ::GetActiveWindow()) {
    ::ShowWindow(active, SW_MINIMIZE);
    ::SetWindowPos(active, nullptr, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 10, 10,
                   SWP_SHOWWINDOW | SWP_NOZORDER);
  }
}

void CMinimisingScreen::OnSysCommand(UINT id, LPARAM lParam) {
  // Windows uses the low four bits of the command internally, so they are masked off before the
  // comparison.
  if (m_bSysMinimise && (id & 0xFFF0) == SC_MINIMIZE) m_bMinimizedByUser = 1;
  CTemplateDlg::OnSysCommand(id, lParam);
}

void CMinimisingScreen::OnActivate(UINT state, CWnd* other, BOOL minimised) {
  CUXDialog::OnActivate(state, other, minimised);
  if (m_bRaiseForTool && state == WA_ACTIVE && m_pApp && m_pApp->m_bCallFromPSU) {
    // Going topmost and straight back lifts the window above the others without leaving it pinned
    // there.
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
  }
  if (!::IsIconic(m_hWnd) && m_bMinimizedByUser) {
    // The flag is cleared only once focus has really been handed back; if the control is not
    // found, the next activation tries again.
    if (HWND last = m_nLastCtrlId ? ::GetDlgItem(m_hWnd, m_nLastCtrlId) : nullptr) {
      SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(last), TRUE);
      m_bMinimizedByUser = 0;
    }
  }
}

// Calls CUXDialog directly and so skips the Esc handling of CTemplateDlg::PreTranslateMessage.
BOOL CMinimisingScreen::PreTranslateMessage(MSG* pMsg) {
  if (m_bRepaintStatics && (pMsg->message == WM_LBUTTONDOWN || pMsg->message == WM_KEYDOWN || pMsg->wParam == VK_TAB))
    RepaintStatics();
  if (pMsg->message == WM_LBUTTONDOWN)
    if (HWND focus = ::GetFocus()) m_nLastCtrlId = ::GetDlgCtrlID(focus);
  return CUXDialog::PreTranslateMessage(pMsg);
}

}  // namespace qvinst
