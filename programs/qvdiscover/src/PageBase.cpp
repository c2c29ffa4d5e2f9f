// What every page of the discovery has: its place in the main dialog, the
// title, flow and dialog texts, Back and Next, the white look, the dimming
// while a message box is up, and the focus bookkeeping.
#include "Discovery.h"
#include "OsInfo.h"

namespace qvdui {

CString LangString(LANGID language, UINT id) { return CString(qvdisc::LangText(language, id).c_str()); }

// The folder is that of the module TextModule() gives, which need not be the program's own. The
// closing slash stays on, so "C:\App\texts.dll" gives "C:\App\" and a file name can be appended
// directly. If the call fails, the zeroed buffer holds no slash and the result is empty.
std::u16string ModuleFolder() {
  WCHAR path[MAX_PATH] = {};
  ::GetModuleFileNameW(qvdisc::TextModule(), path, MAX_PATH);
  std::u16string text(path);
  const size_t slash = text.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : text.substr(0, slash + 1);
}

namespace {

// A copy of the control's font with `height` (0 keeps it) and `weight` (0 keeps it).
void CopyFont(CWnd* control, CFont* out, int height, int weight) {
  if (!control) return;
  LOGFONTW lf{};
  HFONT current = reinterpret_cast<HFONT>(control->SendMessage(WM_GETFONT));
  // WM_GETFONT answers null for a control still on the system font; the stock GUI font is the
  // pattern then.
  if (!::GetObjectW(current ? static_cast<HGDIOBJ>(current) : ::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf))
    return;
  if (height) lf.lfHeight = height;
  if (weight) lf.lfWeight = weight;
  // CreateFontIndirect needs an empty CFont, so an earlier font is deleted first. The control only
  // borrows the handle, so `out` must outlive it; the callers pass members of the page.
  out->DeleteObject();
  if (out->CreateFontIndirect(&lf)) control->SetFont(out, FALSE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDiscoveryPage, qvdctl::CUXBaseDialog)
  ON_WM_CTLCOLOR()
  ON_WM_LBUTTONDOWN()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDiscoveryPage::CDiscoveryPage(UINT templateId) : qvdctl::CUXBaseDialog(templateId, nullptr) {}

CDiscoveryPage::~CDiscoveryPage() = default;

// Dereferences m_owner, so it needs OnInitDialog to have found a CDiscoveryDialog as the parent.
CPrinterListModel& CDiscoveryPage::Model() const { return m_owner->Model(); }

// DDX_Control fails on an id the template lacks, so a shared control is attached only when it is
// there. One left out keeps a null m_hWnd, which the later code tests before using the member.
void CDiscoveryPage::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  if (GetDlgItem(IDC_PAGE_TITLE)) DDX_Control(pDX, IDC_PAGE_TITLE, m_title);
  if (GetDlgItem(IDC_PAGE_DIALOG_TEXT)) DDX_Control(pDX, IDC_PAGE_DIALOG_TEXT, m_dialogText);
  if (GetDlgItem(IDC_PAGE_FLOW)) DDX_Control(pDX, IDC_PAGE_FLOW, m_flow);
  if (GetDlgItem(IDC_PAGE_BACK)) DDX_Control(pDX, IDC_PAGE_BACK, m_back);
  if (GetDlgItem(IDOK)) DDX_Control(pDX, IDOK, m_next);
}

// The base call runs the data exchange that attaches the members. The page then gets its size
// before the banner and the overlay are measured from it. A derived page calls this first and sets
// its title afterwards, because FitTitle needs the width LayoutCommon gives.
BOOL CDiscoveryPage::OnInitDialog() {
  // The plain dialog's start: the page has its own place, look and overlay.
  CDialog::OnInitDialog();
  // Null under another kind of parent; the page then only takes its size and stays where it is.
  m_owner = dynamic_cast<CDiscoveryDialog*>(GetParent());
  if (m_owner) {
    CRect parent;
    m_owner->GetWindowRect(&parent);
    MoveWindow(parent.left, parent.top + 40, 1024, 560);
    m_language = m_owner->Language();
  } else {
    SetWindowPos(nullptr, 0, 0, 1024, 560, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_white.CreateSolidBrush(RGB(255, 255, 255));
  CopyFont(GetDlgItem(IDC_PAGE_BOLD), &m_boldFont, 0, FW_BOLD);
  // Points become pixels at 96 to the inch, rounded: 49 * 96 / 72 = 65.33 gives 65, 23 points give
  // 31 and 14 give 19.
  CopyFont(GetDlgItem(IDC_PAGE_TITLE), &m_titleFont, MulDiv(49, 96, 72), 0);
  CopyFont(GetDlgItem(IDC_PAGE_FLOW), &m_flowFont, MulDiv(23, 96, 72), 0);
  CopyFont(GetDlgItem(IDC_PAGE_DIALOG_TEXT), &m_textFont, MulDiv(14, 96, 72), 0);
  SetItemString(IDC_PAGE_BACK, 106);
  SetItemString(IDOK, 107);
  SetItemString(IDCANCEL, 108);
  if (m_title.m_hWnd) {
    m_title.SetFontSize(49, TRUE);
    m_title.SetTextColor(RGB(0xE7, 0xE7, 0xE7), TRUE);
  }
  for (qvdctl::CUXLabel* label : {&m_dialogText, &m_flow}) {
    if (!label->m_hWnd) continue;
    label->SetFontSize(23, TRUE);
    label->SetTextColor(RGB(0x87, 0x87, 0x87), TRUE);
  }
  if (m_back.m_hWnd) m_back.SetButtonImages(176, 176, 174, 175, 173);
  if (m_next.m_hWnd) m_next.SetColorScheme(1);
  ShowControl(IDCANCEL, FALSE);
  LayoutBanner();
  LayoutCommon();
  CRect client;
  GetClientRect(&client);
  // Takes the client area as it is now, so it has to follow the resizing above.
  m_overlay.Create(u"", WS_CHILD, client, this, qvdctl::kOverlayId);
  m_overlay.SetColor(RGB(0x33, 0x33, 0x33));
  m_overlay.ShowWindow(SW_HIDE);
  return TRUE;
}

// Enabling goes with showing, so a hidden control is also disabled. Showing one enables it again,
// and any finer enabling must be applied after this call.
void CDiscoveryPage::ShowControl(int id, BOOL on) {
  CWnd* control = GetDlgItem(id);
  if (!control) return;
  control->EnableWindow(on);
  control->ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void CDiscoveryPage::AddComboItem(UINT stringId, DWORD_PTR value, CComboBox* combo) {
  const int at = combo->AddString(LoadPageString(stringId));
  // The value goes to the position AddString returned; a negative one means the item was not
  // added.
  if (at >= 0) combo->SetItemData(at, value);
}

void CDiscoveryPage::SetItemString(int id, UINT stringId) {
  CWnd* control = GetDlgItem(id);
  if (!control) return;
  const CString text = LoadPageString(stringId);
  // Only a control attached to a C++ member has a permanent object, so this finds the styled
  // labels; any other control gets its text the plain way.
  if (auto* label = dynamic_cast<UXStyle::CUXStaticText*>(CWnd::FromHandlePermanent(control->m_hWnd)))
    label->SetText(TRUE, text);
  else
    control->SetWindowText(text);
  if (id == IDC_PAGE_TITLE) FitTitle();
}

// Tries 49 points, then 46, 43 and so on, measuring the text as one line, and keeps the first size
// that fits the label's width. At 25, the last step, the size is taken even if the text is still
// too wide.
void CDiscoveryPage::FitTitle() {
  if (!m_title.m_hWnd) return;
  CRect room;
  m_title.GetClientRect(&room);
  CString text;
  m_title.GetWindowText(text);
  HDC dc = ::GetDC(m_title.m_hWnd);
  for (int points = 49; points >= 25; points -= 3) {
    LOGFONTW lf = m_title.LogFont();
    lf.lfHeight = UXStyle::UXPointsToHeight(points);
    HFONT font = ::CreateFontIndirectW(&lf);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    if (size.cx <= room.Width() || points < 28) {
      m_title.SetFontSize(points, TRUE);
      break;
    }
  }
  ::ReleaseDC(m_title.m_hWnd, dc);
}

void CDiscoveryPage::SetSideImage(const CString& path) {
  if (!path.IsEmpty()) {
    auto bitmap = static_cast<HBITMAP>(::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    if (bitmap)
      if (CWnd* side = GetDlgItem(IDC_PAGE_SIDE)) {
        // The control hands back the bitmap it showed before and does not free it, so it is
        // deleted here.
        HGDIOBJ old = reinterpret_cast<HGDIOBJ>(side->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
        if (old && old != bitmap) ::DeleteObject(old);
      }
  }
  LayoutBanner();
}

// The banner is stretched to the page's width at its own height. The side picture keeps its size
// and is set against the right edge: 200 pixels wide on a 1024 page, it starts at 824.
void CDiscoveryPage::LayoutBanner() {
  CRect client;
  GetClientRect(&client);
  if (CWnd* banner = GetDlgItem(IDC_PAGE_BANNER)) {
    CRect r;
    banner->GetWindowRect(&r);
    banner->SetWindowPos(nullptr, 0, 0, client.Width(), r.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (CWnd* side = GetDlgItem(IDC_PAGE_SIDE)) {
    CRect r;
    side->GetWindowRect(&r);
    side->SetWindowPos(nullptr, client.right - r.Width(), 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CDiscoveryPage::LayoutCommon() {
  if (m_title.m_hWnd) m_title.MoveWindow(120, 46, 680, 70);
  if (m_flow.m_hWnd) m_flow.MoveWindow(120, 134, 680, 30);
  if (m_back.m_hWnd) m_back.MoveWindow(56, 123, 47, 47);
  if (m_next.m_hWnd) m_next.MoveWindow(740, 460, 160, 40);
  // The bold line under the flow text.
  if (CWnd* bold = GetDlgItem(IDC_PAGE_BOLD)) bold->MoveWindow(120, 166, 600, 20);
}

// With no focus in this thread the last remembered control stays.
void CDiscoveryPage::TrackFocus() {
  HWND focus = ::GetFocus();
  if (!focus) return;
  m_focusedId = ::GetDlgCtrlID(focus);
  if (m_owner) m_owner->SetRememberedControl(m_focusedId);
  m_focusRecorded = FALSE;
}

void CDiscoveryPage::PostToThread(UINT message) {
  if (!m_owner) return;
  switch (message) {
    case kThreadNext: m_owner->PostNext(); break;
    case kThreadBackFromFirst: m_owner->PostBackFromFirst(); break;
    case kThreadCancel: m_owner->PostCancel(); break;
    case kThreadEnd: m_owner->PostEnd(); break;
    default: break;
  }
}

void CDiscoveryPage::GoBackOrPost() {
  // GoBack's -1 is passed on as the message for going back from the first page.
  if (m_owner && m_owner->GoBack() == -1) PostToThread(kThreadBackFromFirst);
}

void CDiscoveryPage::OnCancel() { PostToThread(kThreadCancel); }

// Both the owner and the page are dimmed until the box has answered. Without captions only the OK
// text is filled in.
int CDiscoveryPage::ShowPageMessage(const CString& text, int kind, const qvdctl::MessageBoxCaptions* captions) {
  qvdctl::MessageBoxCaptions words = captions ? *captions : qvdctl::MessageBoxCaptions{};
  if (!captions) words.ok = LoadPageString(112);
  if (m_owner) m_owner->ShowOverlay(1);
  ShowOverlay(1);
  const int answer = qvdctl::ShowUXMessageBox(u"", text, words, kind, 0, 18, 14, 40, 0);
  ShowOverlay(0);
  if (m_owner) m_owner->ShowOverlay(0);
  return answer;
}

void CDiscoveryPage::FocusEdit(int id) {
  CWnd* edit = GetDlgItem(id);
  if (!edit) return;
  GotoDlgCtrl(edit);
  edit->SendMessage(EM_SETSEL, 0, -1);
  edit->SendMessage(EM_SCROLLCARET);
}

// The title is drawn without a background, so what lies beneath shows through. Read-only and
// disabled edits also ask as CTLCOLOR_STATIC and so turn white. The brush is a member because
// Windows goes on using it after the return.
HBRUSH CDiscoveryPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (pWnd && pWnd->GetDlgCtrlID() == IDC_PAGE_TITLE) {
    pDC->SetTextColor(RGB(0xE7, 0xE7, 0xE7));
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  }
  if (nCtlColor == CTLCOLOR_STATIC) {
    pDC->SetTextColor(RGB(0, 0, 0));
    pDC->SetBkColor(RGB(255, 255, 255));
    return static_cast<HBRUSH>(m_white.m_hObject);
  }
  if (nCtlColor == CTLCOLOR_DLG) return static_cast<HBRUSH>(m_white.m_hObject);
  return reinterpret_cast<HBRUSH>(Default());
}

BOOL CDiscoveryPage::OnEraseBkgnd(CDC* pDC) {
  CRect r;
  GetClientRect(&r);
  pDC->FillSolidRect(&r, RGB(255, 255, 255));
  return TRUE;
}

void CDiscoveryPage::OnLButtonDown(UINT, CPoint point) {
  // The main dialog moves with a drag anywhere on the page's free surface.
  if (m_owner) {
    ClientToScreen(&point);
    // The owner sees a press on its caption, which takes screen coordinates. Being posted, it is
    // handled after this handler has finished.
    m_owner->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    Invalidate();
    m_owner->GiveFocusBack();
  }
}

BOOL CDiscoveryPage::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1) return TRUE;
  // A key or click clears m_focusRecorded before it is dispatched, and the focus moves during the
  // dispatch. The next message therefore finds the flag clear and records the control that now has
  // the focus.
  if (m_trackArmed && !m_focusRecorded) {
    TrackFocus();
    m_focusRecorded = TRUE;
  }
  if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_LBUTTONDOWN) {
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) return qvdctl::CUXBaseDialog::PreTranslateMessage(pMsg);
    m_focusRecorded = FALSE;
  }
  const bool altF4 = pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4;
  if (!altF4) {
    // After an activation the focus is given back once. A click or key that has just cleared the
    // flag holds this off, so the focus is not pulled from what the user chose.
    if (m_owner && m_owner->m_activated && m_focusRecorded) {
      m_owner->GiveFocusBack();
      m_owner->m_activated = FALSE;
    }
    m_trackArmed = TRUE;
    // The control being left is remembered here, before the dialog handles the Tab; the next
    // message records the one reached.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_TAB) {
      if (HWND focus = ::GetFocus()) {
        m_focusedId = ::GetDlgCtrlID(focus);
        if (m_owner) m_owner->SetRememberedControl(m_focusedId);
      }
    }
  }
  return qvdctl::CUXBaseDialog::PreTranslateMessage(pMsg);
}

}  // namespace qvdui
