// The remote-PC page: the user types a PC, a user and a password and adds
// them; the package checks the PC and answers by adding it to the list or
// putting corrected values back. What the user did goes to the package
// through the dialog status and the remote-PC data cell.
#include "Dialogs.h"

namespace qvdlg {

namespace {
constexpr int kAdd = 4, kRemove = 5, kForward = 3004, kBack = 3006;
constexpr int kPcField = 3085, kUserField = 3027, kPasswordField = 3203, kList = 3086;
// The longest name, user or password the cell's slots take.
constexpr int kLongestField = 256;

CString FieldText(const CWnd& field) {
  CString text;
  field.GetWindowText(text);
  return text;
}
}  // namespace

BEGIN_MESSAGE_MAP(CRemotePCDlg, CModelessPage)
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_EN_CHANGE(kPcField, OnFieldChanged)
  ON_EN_CHANGE(kUserField, OnFieldChanged)
  ON_EN_CHANGE(kPasswordField, OnFieldChanged)
  ON_LBN_SELCHANGE(kList, OnListChanged)
  ON_BN_CLICKED(kAdd, OnAdd)
  ON_BN_CLICKED(kRemove, OnRemove)
  ON_BN_CLICKED(kForward, OnForward)
  ON_BN_CLICKED(kBack, OnBack)
  ON_MESSAGE(kAddRemotePc, OnAddEntry)
  ON_MESSAGE(kSetRemotePc, OnSetFields)
  ON_MESSAGE(kRemoteMessage, OnRemoteMessage)
  ON_MESSAGE(kCloseMessage, OnCloseMessage)
  ON_MESSAGE(kDrawBanner, OnDrawBanner)
END_MESSAGE_MAP()

BOOL CRemotePCDlg::OnInitDialog() {
  CModelessPage::OnInitDialog();
  // Alt+F4 and the system menu's close leave without the question.
  m_altF4Cancels = false;
  m_confirmLeaving = true;
  m_leave = LeaveQuestion{Text(26), Text(22), Text(23)};
  SetWindowText(Text(4));
  SetupButton(m_add, kAdd, Text(0), 400, 315);
  m_add.EnableWindow(FALSE);
  m_add.SetColorScheme(2);
  if (m_remove.SubclassDlgItem(kRemove, this)) {
    m_remove.LoadBitmaps(3207, 3207, 3207, 3207, 3207);
    // Drawn as its picture; the text is the button's name for a reader.
    m_remove.SetWindowText(Text(1));
  }
  SetupBack(m_back, kBack, true);
  SetupButton(m_forward, kForward, Text(2), 740, 480);
  m_forward.EnableWindow(FALSE);
  m_forward.SetColorScheme(2);
  SetupBanner(m_banner, Text(4), CRect(120, 65, 800, 135));
  SetupFlow(m_flow, Text(5), CRect(120, 160, 800, 190));
  // The labels reach up to their fields: at 75 pixels "Computer" was cut.
  SetupLabel(m_pcLabel, 3080, Text(6), CRect(120, 197, 310, 223), 14);
  SetupLabel(m_userLabel, 3081, Text(7), CRect(120, 237, 310, 263), 14);
  SetupLabel(m_passwordLabel, 3082, Text(8), CRect(120, 276, 310, 302), 14);
  if (m_browse.SubclassDlgItem(3205, this)) {
    m_browse.SetText(TRUE, Text(9));
    m_browse.SetTarget(Text(9));
    m_browse.SetAlignment(1);
    PlaceWindow(m_browse, 573, 197, 60, 26);
    m_browse.AppendLabel(u" Browse computer", 20);
  }
  SetupLabel(m_listLabel, 3185, Text(10), CRect(120, 368, 370, 388), 14);
  if (m_pc.SubclassDlgItem(kPcField, this)) PlaceWindow(m_pc, 318, 197, 241, 26);
  if (m_user.SubclassDlgItem(kUserField, this)) PlaceWindow(m_user, 318, 237, 241, 26);
  if (m_password.SubclassDlgItem(kPasswordField, this)) PlaceWindow(m_password, 318, 276, 241, 26);
  if (m_list.SubclassDlgItem(kList, this)) PlaceWindow(m_list, 120, 390, 438, 91);
  SetForegroundWindow();
  CenterWindow();
  // The banner's first drawing, while the page comes up, does not reach the
  // screen: it is drawn again once the page runs, as the progress page's is
  // on the package's first message.
  PostMessage(kDrawBanner);
  Ready();
  return TRUE;
}

LRESULT CRemotePCDlg::OnDrawBanner(WPARAM, LPARAM) {
  FitBanner(m_banner, Text(4));
  m_flow.SetFontSize(23, TRUE);
  return 0;
}

void CRemotePCDlg::OnDestroy() {
  // The password typed goes with the page, from the field and the cell.
  if (m_password.m_hWnd) {
    const int n = m_password.GetWindowTextLength();
    m_password.SetWindowText(CString(u'*', n));
    m_password.SetWindowText(u"");
  }
  WipeRemotePassword();
  CModelessPage::OnDestroy();
}

void CRemotePCDlg::OnClose() {
  State().status = kStatusForward;
  EndDialog(kEndClosed);
}

void CRemotePCDlg::OnFieldChanged() {
  const bool all = m_pc.GetWindowTextLength() > 0 && m_user.GetWindowTextLength() > 0 &&
                   m_password.GetWindowTextLength() > 0;
  m_add.EnableWindow(all);
  m_add.SetColorScheme(all ? 1 : 2);
}

void CRemotePCDlg::UpdateForward() {
  const bool any = m_list.GetCount() > 0;
  m_forward.EnableWindow(any);
  m_forward.SetColorScheme(any ? 1 : 2);
}

void CRemotePCDlg::OnListChanged() { UpdateForward(); }

void CRemotePCDlg::OnAdd() {
  ModuleState& state = State();
  {
    std::lock_guard hold(state.cellLock);
    SecureZeroMemory(&state.remoteCell, sizeof state.remoteCell);
  }
  const struct {
    UXStyle::CUXEditBox* field;
    int message;
  } fields[] = {{&m_pc, 15}, {&m_user, 16}, {&m_password, 17}};
  CString values[3];
  for (int i = 0; i < 3; ++i) {
    values[i] = FieldText(*fields[i].field);
    if (values[i].GetLength() > kLongestField) {
      for (CString& v : values) SecureZeroMemory(v.GetBuffer(), static_cast<size_t>(v.GetLength()) * 2);
      ShowOneButtonBox(CString(), Text(fields[i].message), Text(21));
      GotoDlgCtrl(fields[i].field);
      state.status = kStatusTooLong;
      return;
    }
  }
  {
    std::lock_guard hold(state.cellLock);
    ToSlot(state.remoteCell.text[1], values[0]);
    ToSlot(state.remoteCell.text[2], values[1]);
    ToSlot(state.remoteCell.text[3], values[2]);
  }
  SecureZeroMemory(values[2].GetBuffer(), static_cast<size_t>(values[2].GetLength()) * 2);
  state.status = kStatusAdd;
}

void CRemotePCDlg::OnRemove() {
  const int selected = m_list.GetCurSel();
  if (selected < 0) return;
  CString removed;
  m_list.GetText(selected, removed);
  m_list.DeleteString(static_cast<UINT>(selected));
  ModuleState& state = State();
  {
    std::lock_guard hold(state.cellLock);
    SecureZeroMemory(&state.remoteCell, sizeof state.remoteCell);
    ToSlot(state.remoteCell.text[1], removed);
  }
  state.status = kStatusRemoved;
  UpdateForward();
}

void CRemotePCDlg::OnForward() {
  State().status = kStatusForward;
  EndDialog(kEndForward);
}

void CRemotePCDlg::OnBack() {
  State().status = kStatusBack;
  EndDialog(kEndForward);
}

LRESULT CRemotePCDlg::OnAddEntry(WPARAM, LPARAM lParam) {
  std::unique_ptr<RemotePCData> record =
      m_run ? m_run->TakePending(reinterpret_cast<const RemotePCData*>(lParam)) : nullptr;
  if (!record) return 0;
  m_list.AddString(Slot(record->text[1]));
  SecureZeroMemory(record.get(), sizeof *record);
  UpdateForward();
  SetForegroundWindow();
  return 0;
}

LRESULT CRemotePCDlg::OnSetFields(WPARAM, LPARAM lParam) {
  std::unique_ptr<RemotePCData> record =
      m_run ? m_run->TakePending(reinterpret_cast<const RemotePCData*>(lParam)) : nullptr;
  if (!record) return 0;
  m_pc.SetWindowText(Slot(record->text[1]));
  m_user.SetWindowText(Slot(record->text[2]));
  m_password.SetWindowText(Slot(record->text[3]));
  SecureZeroMemory(record.get(), sizeof *record);
  SetForegroundWindow();
  return 0;
}

LRESULT CRemotePCDlg::OnRemoteMessage(WPARAM, LPARAM lParam) {
  if (const auto* info = reinterpret_cast<const RemoteMessageInfo*>(lParam))
    ShowOneButtonBox(Slot(info->text[0]), Slot(info->text[1]), Text(21), 60);
  SetForegroundWindow();
  return 0;
}

LRESULT CRemotePCDlg::OnCloseMessage(WPARAM, LPARAM) {
  CloseAll();
  return 0;
}

}  // namespace qvdlg
