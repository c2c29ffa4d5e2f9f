// The option and update pages: two choices (or none) and a forward and a
// back button, each ending the page with end code 1; the answers tell them
// apart.
#include "Dialogs.h"

namespace qvdlg {

namespace {

// Whether the printer discovery library, loaded by the package in this
// process, has a PostScript driver to install; without it, no.
bool PostScriptDriverChosen() {
  HMODULE discovery = nullptr;
  if (!::GetModuleHandleExW(0, u"qvdiscover.dll", &discovery) || !discovery) return false;
  using IsAdobePSDriverFn = int(WINAPI*)();
  auto ask = reinterpret_cast<IsAdobePSDriverFn>(::GetProcAddress(discovery, "IsAdobePSDriver"));
  const bool postScript = ask && ask() != 0;
  ::FreeLibrary(discovery);
  return postScript;
}

}  // namespace

// ---- The pages of two choices

BEGIN_MESSAGE_MAP(CChoicePage, CInstPage)
  ON_WM_SHOWWINDOW()
  // The pages' own controls only: IDOK and IDCANCEL (a BN_CLICKED command
  // too) stay the dialog's, or Esc and the close button would do nothing.
  ON_CONTROL_RANGE(BN_CLICKED, 3004, 3199, OnChoiceClicked)
END_MESSAGE_MAP()

void CChoicePage::OnChoiceClicked(UINT id) {
  if (static_cast<int>(id) == m_firstId) ChoiceChanged(true);
  else if (static_cast<int>(id) == m_secondId) ChoiceChanged(false);
  else if (static_cast<int>(id) == m_forwardId) Finish(true);
  else if (static_cast<int>(id) == m_backId) Finish(false);
}

void CChoicePage::Finish(bool forward) {
  Record(forward);
  EndDialog(kEndForward);
}

void CChoicePage::Record(bool forward) { answers = TwoAnswers{forward ? 1 : 0, FirstChosen() ? 1 : 0}; }

void CChoicePage::SetupChoices(const CString& first, const CString& second, const CRect& one, const CRect& two) {
  for (auto [choice, id, text, place] :
       {std::tuple{&m_first, m_firstId, first, one}, std::tuple{&m_second, m_secondId, second, two}}) {
    if (!choice->SubclassDlgItem(static_cast<UINT>(id), this)) continue;
    choice->SetWindowText(text);
    PlaceWindow(*choice, place.left, place.top, place.Width(), place.Height());
    choice->SetFontSize(14, true);
  }
}

void CChoicePage::SetForwardCaption(const CString& caption) {
  m_forward.SetWindowText(caption);
  m_forward.Invalidate();
}

void CChoicePage::AskAndCycle(const LeaveQuestion& leave) {
  m_confirmLeaving = true;
  m_leave = leave;
  m_tabCycling = true;
  m_tabForward = m_forwardId;
  m_tabBack = m_backId;
  m_captionByKeys = true;
}

void CChoicePage::PresentWithButtons(const CString& forward, bool back, bool disableHiddenBack) {
  SetupButton(m_forward, m_forwardId, forward, 740, 410);
  SetupBack(m_back, m_backId, back, disableHiddenBack);
  Present();
}

void CChoicePage::OnShowWindow(BOOL bShow, UINT nStatus) {
  CInstPage::OnShowWindow(bShow, nStatus);
  if (!bShow || m_shown || !m_chooseOnShow) return;
  m_shown = true;
  // The focus checks the choice it goes to.
  GotoDlgCtrl(m_initialFirst ? &m_first : &m_second);
  if (m_captionOnShow) ChoiceChanged(m_initialFirst);
}

BOOL CChoicePage::PreTranslateMessage(MSG* pMsg) {
  if (m_captionByKeys && pMsg->message == WM_KEYDOWN) {
    switch (pMsg->wParam) {
      case VK_UP:
      case VK_DOWN:
      case VK_LEFT:
      case VK_RIGHT:
      case VK_TAB: {
        HWND focus = ::GetFocus();
        if (focus == m_first.m_hWnd) ChoiceChanged(true);
        else if (focus == m_second.m_hWnd) ChoiceChanged(false);
        break;
      }
      default:
        break;
    }
  }
  return CInstPage::PreTranslateMessage(pMsg);
}

// ---- Personal option

BOOL CPersonalOptionDlg::OnInitDialog() {
  CChoicePage::OnInitDialog();
  auto text = [this](int slot) { return Slot(m_info->text[slot]); };
  AskAndCycle(LeaveQuestion{text(9), text(11), text(10)});
  m_captionOnShow = true;
  m_initialFirst = m_info->choice != 0;
  SetWindowText(text(0));
  SetupBanner(m_banner, text(0));
  SetupFlow(m_flow, text(1));
  SetupLabel(m_text, 3016, text(2), CRect(120, 200, 800, 220), 14);
  SetupLabel(m_explainOne, 3046, text(7), CRect(160, 280, 800, 300), 14);
  SetupLabel(m_explainTwo, 3029, text(8), CRect(160, 340, 800, 360), 14);
  SetupChoices(text(5), text(6), CRect(120, 255, 800, 277), CRect(120, 315, 800, 337));
  PresentWithButtons(text(4), m_info->back != 0);
  return TRUE;
}

void CPersonalOptionDlg::ChoiceChanged(bool first) {
  SetForwardCaption(Slot(m_info->text[first && !PostScriptDriverChosen() ? 4 : 3]));
}

// ---- Local update

BOOL CLocalUpdateDlg::OnInitDialog() {
  CChoicePage::OnInitDialog();
  auto text = [this](int slot) { return Slot(m_info->text[slot]); };
  AskAndCycle(LeaveQuestion{text(9), text(11), text(10)});
  m_initialFirst = m_info->choice != 0;
  SetWindowText(text(0));
  SetupBanner(m_banner, text(0));
  SetupFlow(m_flow, text(2));
  SetupLabel(m_side, 3093, text(3), CRect(120, 200, 800, 250), 14);
  SetupChoices(text(5), text(6), CRect(120, 255, 520, 277), CRect(120, 315, 520, 337));
  PresentWithButtons(text(4), m_info->back != 0);
  return TRUE;
}

void CLocalUpdateDlg::ChoiceChanged(bool first) { SetForwardCaption(Slot(m_info->text[first ? 7 : 8])); }

// ---- Network option

BOOL CNetworkOptionDlg::OnInitDialog() {
  CChoicePage::OnInitDialog();
  auto text = [this](int slot) { return Slot(m_info->text[slot]); };
  m_confirmLeaving = true;
  m_leave = LeaveQuestion{text(7), text(9), text(8), false, false};
  // Alt+F4 closes the page, which asks too.
  m_altF4Cancels = false;
  m_focusMemory = false;
  m_chooseOnShow = false;
  SetWindowText(text(0));
  SetupBanner(m_banner, text(0));
  SetupFlow(m_flow, text(1));
  SetupLabel(m_text, 3016, text(2), CRect(120, 200, 800, 225), 14);
  SetupLabel(m_message, 3084, text(3), CRect(160, 387, 690, 487), 14);
  SetupChoices(text(4), text(5), CRect(120, 255, 620, 280), CRect(120, 317, 620, 342));
  (m_info->choice != 0 ? m_first : m_second).SetCheck(1);
  for (int id : {3102, 3103})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  PresentWithButtons(text(6), m_info->back != 0, false);
  // The dialog's first focus would go to the group's first choice and check
  // it; it goes to the checked one, as tabbing into the group does.
  GotoDlgCtrl(m_info->choice != 0 ? &m_first : &m_second);
  return FALSE;
}

void CNetworkOptionDlg::Record(bool forward) { answers = TwoAnswers{FirstChosen() ? 1 : 0, forward ? 1 : 0}; }

// ---- Personal update

BEGIN_MESSAGE_MAP(CPersonalUpdateDlg, CInstPage)
  ON_BN_CLICKED(3004, OnForwardButton)
  ON_BN_CLICKED(3006, OnBackButton)
END_MESSAGE_MAP()

BOOL CPersonalUpdateDlg::OnInitDialog() {
  CInstPage::OnInitDialog();
  auto text = [this](int slot) { return Slot(m_info->text[slot]); };
  m_confirmLeaving = true;
  m_leave = LeaveQuestion{text(4), text(6), text(5)};
  SetWindowText(text(0));
  SetupBanner(m_banner, text(0), CRect(120, 60, 800, 130), 3084);
  SetupFlow(m_flow, text(1));
  SetupLabel(m_content, 3141, text(2), CRect(120, 241, 800, 441), 14);
  SetupButton(m_forward, 3004, text(3), 740, 480);
  SetupBack(m_back, 3006, m_info->back != 0);
  Present();
  return TRUE;
}

void CPersonalUpdateDlg::OnForwardButton() {
  forward = 1;
  EndDialog(kEndForward);
}

void CPersonalUpdateDlg::OnBackButton() {
  forward = 0;
  EndDialog(kEndForward);
}

}  // namespace qvdlg
