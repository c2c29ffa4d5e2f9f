/*
 * Fills the settings dialog from its public members and takes the edited fields back into them.
 * OnInitDialog copies the members into the controls, and later edits only enable Apply. OK and
 * Apply both go through Take, which runs ValidateSettings first and writes the members only when
 * every field passes. OK then ends the dialog, while Apply leaves it open and posts a message to
 * the parent window.
 */
#include "SettingsDialog.h"

#include "MessageDialog.h"
#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "qvplat/text.h"

namespace qvprnlist {

namespace {

// The number a digits-only field holds; -1 for an empty or other text.
long FieldNumber(const std::u16string& text) {
  // Nine digits at most keep the value within a 32-bit long: 999999999 still fits.
  if (text.empty() || text.size() > 9) return -1;
  long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::u16string FieldText(HWND dialog, int id) {
  WCHAR text[64] = {};
  ::GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CNoPasteEdit, CEdit)
  ON_MESSAGE(WM_PASTE, OnPaste)
END_MESSAGE_MAP()

UINT ValidateSettings(const SettingsInput& in) {
  if (in.polling) {
    // An empty or non-numeric field gives -1, which the range check refuses like any other number
    // below 15. With polling off the interval is not looked at.
    const long interval = FieldNumber(in.interval);
    if (interval < 15 || interval > 600) return IDS_BAD_INTERVAL;
  }
  const long port = FieldNumber(in.port);
  if (port != 80 && port != 443 && (port < 8000 || port > 9999)) return IDS_BAD_PORT;
  if (in.community.empty() || in.community.size() > 31) return IDS_BAD_COMMUNITY;
  for (char16_t c : in.community)
    if (c < 0x20 || c > 0x7E) return IDS_BAD_COMMUNITY;
  return 0;
}

BEGIN_MESSAGE_MAP(CStatusSettingsDialog, CDialog)
  ON_BN_CLICKED(IDC_POLLING, OnPollingClicked)
  ON_BN_CLICKED(IDC_APPLY, OnApply)
  ON_EN_CHANGE(IDC_INTERVAL, OnChanged)
  ON_EN_CHANGE(IDC_PORT, OnChanged)
  ON_EN_CHANGE(IDC_COMMUNITY, OnChanged)
  ON_CBN_SELCHANGE(IDC_ORDER_URL, OnChanged)
  ON_MESSAGE(WM_PRNLIST_MESSAGE_CLOSED, OnMessageClosed)
END_MESSAGE_MAP()

void CStatusSettingsDialog::Prepare(LANGID lang, CWnd* parent) {
  lang_ = lang;
  InitModalIndirect(LoadTemplate(lang, IDD_SETTINGS), parent);
}

void CStatusSettingsDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_APPLY, apply_);
  DDX_Control(pDX, IDC_INTERVAL, interval_);
  DDX_Control(pDX, IDC_PORT, portEdit_);
  DDX_Control(pDX, IDC_COMMUNITY, communityEdit_);
  DDX_Control(pDX, IDC_ORDER_URL, orderUrl_);
  DDX_Control(pDX, IDC_POLLING, pollingBox_);
  DDX_Check(pDX, IDC_POLLING, check_);
}

BOOL CStatusSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::CheckDlgButton(m_hWnd, IDC_POLLING, BST_UNCHECKED);
  orderUrl_.ResetContent();
  check_ = polling ? 1 : 0;
  // The box was unchecked above, so the handler reads it as off and disables the interval
  // controls.
  if (!polling) OnPollingClicked();
  ::SetDlgItemInt(m_hWnd, IDC_INTERVAL, pollingTime, TRUE);
  ::SetDlgItemInt(m_hWnd, IDC_PORT, port, TRUE);
  ::SetDlgItemTextW(m_hWnd, IDC_COMMUNITY, community.c_str());
  for (const auto& entry : orderPages) {
    // A sorted combo box may insert anywhere, so the selection uses the index AddString returns.
    int at = orderUrl_.AddString(entry.address.c_str());
    if (entry.selected) orderUrl_.SetCurSel(at);
  }
  // These limits hold for typing only, not for text set by the program, so Take still checks the
  // values.
  interval_.SendMessage(EM_LIMITTEXT, 3);
  portEdit_.SendMessage(EM_LIMITTEXT, 4);
  communityEdit_.SendMessage(EM_LIMITTEXT, 31);
  // Filling the edits sends EN_CHANGE, which enables Apply through OnChanged; disabling it has to
  // come after the fills.
  apply_.EnableWindow(FALSE);
  ::CheckDlgButton(m_hWnd, IDC_POLLING, check_ ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CStatusSettingsDialog::OnPollingClicked() {
  check_ = ::IsDlgButtonChecked(m_hWnd, IDC_POLLING) == BST_CHECKED ? 1 : 0;
  for (int id : {IDC_INTERVAL_LABEL, IDC_INTERVAL, IDC_INTERVAL_RANGE}) ::EnableWindow(::GetDlgItem(m_hWnd, id), check_);
  apply_.EnableWindow(TRUE);
}

void CStatusSettingsDialog::OnChanged() { apply_.EnableWindow(TRUE); }

bool CStatusSettingsDialog::Take() {
  SettingsInput in;
  in.polling = ::IsDlgButtonChecked(m_hWnd, IDC_POLLING) == BST_CHECKED;
  in.interval = FieldText(m_hWnd, IDC_INTERVAL);
  in.port = FieldText(m_hWnd, IDC_PORT);
  in.community = FieldText(m_hWnd, IDC_COMMUNITY);
  if (UINT message = ValidateSettings(in)) {
    CMessageDialogList::Instance().ShowById(message);
    return false;
  }
  check_ = in.polling ? 1 : 0;
  port = static_cast<uint32_t>(FieldNumber(in.port));
  polling = check_;
  // With polling off the interval was not validated, so the previous pollingTime stays.
  if (in.polling) pollingTime = static_cast<uint32_t>(FieldNumber(in.interval));
  community = in.community;
  WCHAR chosen[261] = {};
  const int selected = orderUrl_.GetCurSel();
  // 260 characters and the terminator just fill the buffer. With no selection or a longer text,
  // chosen stays empty and the loop below clears every entry's mark.
  if (selected >= 0 && orderUrl_.GetLBTextLen(selected) <= 260) orderUrl_.GetLBText(selected, chosen);
  for (auto& entry : orderPages) entry.selected = chosen[0] && qvplat::EqualNoCase(entry.address, chosen) ? 1 : 0;
  return true;
}

void CStatusSettingsDialog::OnOK() {
  if (!Take()) return;
  EndDialog(IDOK);
}

void CStatusSettingsDialog::OnApply() {
  if (!Take()) return;
  // Posted, not sent: the parent handles it after this handler has returned, with the members
  // already updated.
  if (m_pParentWnd) ::PostMessageW(m_pParentWnd->GetSafeHwnd(), WM_PRNLIST_SETTINGS_APPLIED, 0, 0);
  apply_.EnableWindow(FALSE);
  GotoDlgCtrl(GetDlgItem(IDOK));
}

LRESULT CStatusSettingsDialog::OnMessageClosed(WPARAM wp, LPARAM) {
  CMessageDialogList::Instance().Remove(reinterpret_cast<HWND>(wp));
  return 0;
}

}  // namespace qvprnlist
