// The error and reboot questions of the remote installation: plain dialogs
// (no skinned frame, title, dragging or focus memory) of 1,024 x 400 on the
// questions' blue, white texts, dark choices and buttons of scheme 3.
#include "Dialogs.h"

namespace qvdlg {

BEGIN_MESSAGE_MAP(CRemoteQuestion, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BOOL CRemoteQuestion::OnEraseBkgnd(CDC* pDC) {
  CRect r;
  GetClientRect(&r);
  pDC->FillSolidRect(&r, kQuestionBlue);
  return TRUE;
}

HBRUSH CRemoteQuestion::OnCtlColor(CDC* pDC, CWnd*, UINT) {
  if (!m_blue.m_hObject) m_blue.CreateSolidBrush(kQuestionBlue);
  pDC->SetBkColor(kQuestionBlue);
  pDC->SetTextColor(RGB(255, 255, 255));
  return static_cast<HBRUSH>(m_blue.m_hObject);
}

void CRemoteQuestion::SetupText(UXStyle::CUXStaticText& label, int id, const CString& text, const CRect& place,
                                int points) {
  if (!label.SubclassDlgItem(static_cast<UINT>(id), this)) return;
  label.SetBkColor(kQuestionBlue);
  label.SetTextBkColor(kQuestionBlue);
  label.SetTextColor(RGB(255, 255, 255), TRUE);
  label.SetText(TRUE, text);
  label.SetFontSize(points, TRUE);
  label.SetAlignment(1);
  label.SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CRemoteQuestion::SetupChoice(UXStyle::CUXRadioButton& choice, int id, const CString& text, const CRect& place) {
  if (!choice.SubclassDlgItem(static_cast<UINT>(id), this)) return;
  choice.SetBlueTheme(TRUE);
  choice.SetWindowText(text);
  choice.SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  choice.SetFontSize(14, true);
}

void CRemoteQuestion::SetupButton(UXStyle::CUXButton& button, int id, const CString& caption) {
  if (!button.SubclassDlgItem(static_cast<UINT>(id), this)) return;
  button.SetWindowText(caption);
  button.SetColorScheme(3);
  button.SetWindowPos(nullptr, 730, 320, 120, 30, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CRemoteQuestion::Finish() {
  if (HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kPageIcon))) {
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
  }
  SetWindowPos(nullptr, 0, 0, 1024, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  SetForegroundWindow();
}

// ---- The error question

BEGIN_MESSAGE_MAP(CRemoteErrMsgDlg, CRemoteQuestion)
  ON_BN_CLICKED(3140, OnButton)
  ON_BN_CLICKED(3040, OnSkip)
  ON_BN_CLICKED(3041, OnCancelChoice)
END_MESSAGE_MAP()

BOOL CRemoteErrMsgDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupButton(m_button, 3140, Slot(m_info->text[1]));
  SetupText(m_question, 3143, Slot(m_info->text[0]), CRect(160, 45, 800, 75), 23);
  SetupChoice(m_skip, 3040, Slot(m_info->text[3]), CRect(160, 130, 800, 152));
  SetupChoice(m_cancel, 3041, Slot(m_info->text[4]), CRect(160, 170, 800, 192));
  SetupChoice(m_check, 3145, Slot(m_info->text[2]), CRect(160, 235, 800, 255));
  m_check.SetCheck(m_info->checked == 1 ? 1 : 0);
  // The first choice shown does not change the check box.
  (m_info->choice == 1 ? m_skip : m_cancel).SetCheck(1);
  Finish();
  // The focus on the button: left to the dialog, it lands on the first
  // choice, and a skinned choice that takes the focus checks itself, so the
  // choice the package asked for was replaced before the user saw it.
  m_button.SetFocus();
  return FALSE;
}

void CRemoteErrMsgDlg::OnSkip() { m_check.EnableWindow(TRUE); }

void CRemoteErrMsgDlg::OnCancelChoice() {
  m_check.SetCheck(0);
  m_check.Invalidate();
  m_check.EnableWindow(FALSE);
}

void CRemoteErrMsgDlg::OnButton() {
  answers = TwoAnswers{m_check.GetCheck() == 1 ? 1 : 0, m_skip.GetCheck() == 1 ? 1 : 0};
  EndDialog(kEndForward);
}

// ---- The reboot question

BEGIN_MESSAGE_MAP(CRemoteRebootDlg, CRemoteQuestion)
  ON_BN_CLICKED(3126, OnButton)
END_MESSAGE_MAP()

BOOL CRemoteRebootDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetupButton(m_button, 3126, Slot(m_info->text[2]));
  SetupText(m_question, 3018, Slot(m_info->text[1]), CRect(160, 45, 800, 75), 23);
  SetupText(m_message, 3084, Slot(m_info->text[0]), CRect(160, 92, 800, 112), 14);
  SetupChoice(m_now, 3032, Slot(m_info->text[4]), CRect(160, 130, 800, 152));
  SetupChoice(m_later, 3036, Slot(m_info->text[5]), CRect(160, 170, 800, 192));
  SetupChoice(m_check, 3038, Slot(m_info->text[3]), CRect(160, 235, 800, 255));
  m_check.SetCheck(m_info->checked == 1 ? 1 : 0);
  (m_info->choice == 1 ? m_now : m_later).SetCheck(1);
  Finish();
  // The focus on the button: left to the dialog, it lands on the first
  // choice, and a skinned choice that takes the focus checks itself, so the
  // choice the package asked for was replaced before the user saw it.
  m_button.SetFocus();
  return FALSE;
}

void CRemoteRebootDlg::OnButton() {
  answers = TwoAnswers{m_check.GetCheck() == 1 ? 1 : 0, m_now.GetCheck() == 1 ? 1 : 0};
  EndDialog(kEndForward);
}

}  // namespace qvdlg
