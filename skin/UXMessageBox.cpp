#include "UXMessageBox.h"

#include <algorithm>

#include "akapp.h"

namespace UXStyle {

namespace {
constexpr COLORREF kBand = RGB(0, 133, 195);
}

IMPLEMENT_DYNAMIC(CUXMessageBox, CDialog)

BEGIN_MESSAGE_MAP(CUXMessageBox, CUXDialog)
  ON_WM_SIZE()
  ON_WM_ERASEBKGND()
  ON_BN_CLICKED(IDC_UX_RETRY, OnRetry)
END_MESSAGE_MAP()

CUXMessageBox::CUXMessageBox(CWnd* owner) : CUXDialog(IDD_UX_MESSAGEBOX, owner) {}

void CUXMessageBox::DoDataExchange(CDataExchange* pDX) {
  CUXDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_UX_MESSAGE, m_message);
  DDX_Control(pDX, IDC_UX_DETAIL, m_detail);
  DDX_Control(pDX, IDOK, m_button1);
  DDX_Control(pDX, IDCANCEL, m_button2);
  DDX_Control(pDX, IDC_UX_RETRY, m_button4);
}

bool CUXMessageBox::EscapeCancels() const {
  switch (m_kind) {
    case kUXBoxOkCancel:
    case kUXBoxYesNo:
    case kUXBoxRetryCancel:
    case kUXBoxPrimarySecondary:
      return true;
    default:
      // OK alone, and Return on the question whether to leave: its Exit
      // button is the one that changes everything.
      return false;
  }
}

BOOL CUXMessageBox::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
    // Escape is the answer that changes nothing: never Yes, never Exit.
    if (EscapeCancels()) OnCancel();
    else OnOK();
    return TRUE;
  }
  return CUXDialog::PreTranslateMessage(pMsg);
}

void CUXMessageBox::DimOwners(int show) {
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
    auto* dialog = dynamic_cast<CUXDialog*>(FromHandlePermanent(h));
    if (!dialog) continue;
    dialog->ShowTransparency(show);
    if (show) m_outerBackground = dialog->GetBkColor();
  }
}

BOOL CUXMessageBox::OnInitDialog() {
  // The frameless set-up of the dialog base is not wanted here.
  CDialog::OnInitDialog();
  // The box takes its place before its buttons are laid out by its size (its
  // WM_SIZE of creation came before it was bound).
  Place();
  SetBkColor(kBand);
  m_outerBackground = RGB(255, 255, 255);
  DimOwners(1);
  for (CUXStaticText* text : {&m_message, &m_detail}) {
    text->SetBkColor(kBand);
    text->SetTextColor(RGB(255, 255, 255), TRUE);
  }
  m_button2.SetColorScheme(2);
  m_button1.SetColorScheme(3);
  m_button4.SetColorScheme(3);
  CUXButton* focus = &m_button1;
  switch (m_kind) {
    case kUXBoxOkCancel:
      m_button1.SetWindowText(m_captions.ok);
      m_button2.SetWindowText(m_captions.cancel);
      m_button4.ShowWindow(SW_HIDE);
      break;
    case kUXBoxYesNo:
      m_button1.SetWindowText(m_captions.yes);
      m_button2.SetWindowText(m_captions.no);
      m_button4.ShowWindow(SW_HIDE);
      break;
    case kUXBoxRetryCancel:
      m_button1.ShowWindow(SW_HIDE);
      m_button2.SetWindowText(m_captions.cancel);
      m_button4.SetWindowText(m_captions.retry);
      focus = &m_button4;
      break;
    case kUXBoxReturnExit:
      m_button1.SetWindowText(m_captions.ret);
      m_button2.SetWindowText(m_captions.exit);
      m_button4.ShowWindow(SW_HIDE);
      break;
    case kUXBoxPrimarySecondary:
      m_button1.SetWindowText(u"Primary Action");
      m_button2.SetWindowText(u"Secondary Action");
      m_button4.ShowWindow(SW_HIDE);
      break;
    default:
      m_kind = kUXBoxOk;
      m_button1.SetWindowText(m_captions.ok);
      m_button2.ShowWindow(SW_HIDE);
      m_button4.ShowWindow(SW_HIDE);
      break;
  }
  ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus->m_hWnd), TRUE);
  m_message.SetFontWeight(FW_NORMAL);
  m_message.SetFontSize(m_messagePoints, TRUE);
  m_detail.SetFontSize(m_detailPoints, TRUE);
  CRect client;
  GetClientRect(&client);
  m_message.MoveWindow(160, 50, 744, 35);
  const CRect detail = DetailRect(client);
  m_detail.MoveWindow(&detail);
  const int cx = (client.Width() - 1024) / 2;
  const CRect first(cx + 735, client.Height() - 80, cx + 855, client.Height() - 50);
  const CRect second(cx + 595, client.Height() - 80, cx + 715, client.Height() - 50);
  m_button2.MoveWindow(&first);
  m_button1.MoveWindow(m_kind == kUXBoxOk ? &first : &second);
  m_button4.MoveWindow(&second);
  m_button2.SetColorScheme(2);
  m_button1.SetColorScheme(3);
  m_button4.SetColorScheme(3);
  return FALSE;
}

CRect CUXMessageBox::DetailRect(const CRect& client) {
  // The detail wraps inside the box: on a box of the tool's width it ends
  // where the message line ends, and it grows down towards the buttons when
  // its lines need more than its 80 pixels.
  CRect detail(160, 84, std::min<LONG>(160 + 904, client.right - 120), 84 + 80);
  CClientDC dc(this);
  CFont font;
  if (!font.CreateFontIndirect(&m_detail.LogFont())) return detail;
  CFont* old = dc.SelectObject(&font);
  CRect need(0, 0, detail.Width(), 0);
  dc.DrawText(m_detail.GetText(), &need, DT_CALCRECT | DT_WORDBREAK);
  dc.SelectObject(old);
  const LONG room = client.bottom - 90;
  detail.bottom = std::max(detail.bottom, std::min(detail.top + need.Height(), room));
  return detail;
}

void CUXMessageBox::OnSize(UINT, int, int) {
  Default();
  Place();
}

void CUXMessageBox::Place() {
  if (!m_hWnd) return;
  HWND owner = ::GetParent(m_hWnd);
  CRect now;
  GetWindowRect(&now);
  if (!owner) {
    // Moved only when it stands elsewhere: the move's own WM_SIZE comes
    // back here.
    if (now != CRect(0, 0, 1024, 300)) SetWindowPos(nullptr, 0, 0, 1024, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // A box raised by a page covers the whole wizard around it.
  if (HWND outer = ::GetParent(owner)) owner = outer;
  CRect area;
  ::GetClientRect(owner, &area);
  ::MapWindowPoints(owner, nullptr, reinterpret_cast<LPPOINT>(&area), 2);
  CRect want = area;
  if (!m_placement) want = CRect(area.left, area.top + 150, area.right, area.top + 450);
  if (now != want) SetWindowPos(nullptr, want.left, want.top, want.Width(), want.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CUXMessageBox::OnEraseBkgnd(CDC* pDC) {
  Default();
  CRect r;
  GetClientRect(&r);
  pDC->FillSolidRect(&r, kBand);
  return TRUE;
}

void CUXMessageBox::OnRetry() { OnOK(); }

void CUXMessageBox::OnOK() {
  DimOwners(0);
  ShowTransparency(0);
  for (CUXStaticText* text : {&m_message, &m_detail}) text->SetBkColor(m_outerBackground);
  CDialog::OnOK();
}

void CUXMessageBox::OnCancel() {
  DimOwners(0);
  ShowTransparency(0);
  for (CUXStaticText* text : {&m_message, &m_detail}) text->SetBkColor(m_outerBackground);
  CDialog::OnCancel();
}

int UXMessageBox(CWnd* owner, const CString& message, const CString& detail, const UXMessageBoxCaptions& captions,
                 int kind, int placement, int messageFontSize, int detailFontSize, int, int) {
  CUXMessageBox box(owner);
  box.m_captions = captions;
  box.m_message.SetText(FALSE, message);
  // A size of 0 or less takes the box's own (18 and 14 points).
  if (messageFontSize > 0) box.m_messagePoints = messageFontSize;
  if (message.IsEmpty()) box.m_message.SetVisibleAtStart(FALSE);
  box.m_detail.SetText(FALSE, detail);
  if (detailFontSize > 0) box.m_detailPoints = detailFontSize;
  if (detail.IsEmpty()) box.m_detail.SetVisibleAtStart(FALSE);
  box.m_kind = kind;
  box.m_placement = placement == 1 ? 1 : 0;
  return static_cast<int>(box.DoModal());
}

}  // namespace UXStyle
