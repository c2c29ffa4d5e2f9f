// The settings dialog: the resident checker and its interval, the models
// whose products are updated, and the update log.
#include <cstring>

#include "ui/Controls.h"
#include "qvupd/UpdateLog.h"
#include "ui/Wizard.h"
#include "win/shellapi.h"

namespace qvupd {

using ui::Text;

namespace {

struct ProductTab {
  int position;
  UINT text;
  int bit;
};
constexpr ProductTab kProductTabs[] = {{0, IDS_TAB_DRIVER, kProductDriver},
                                       {1, IDS_TAB_SOFTWARE, kProductSoftware},
                                       {2, IDS_TAB_VQA, kProductVqa},
                                       {3, IDS_TAB_ZHL, kProductZhl},
                                       {4, IDS_TAB_FIRMWARE, kProductFirmware}};

struct Interval {
  UINT text;
  int days;
};
constexpr Interval kIntervals[] = {{IDS_EVERY_30, 30}, {IDS_EVERY_90, 90}, {IDS_EVERY_180, 180}};

bool EndsWithNoCase(const std::u16string& text, const char16_t* end) {
  const size_t n = std::char_traits<char16_t>::length(end);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char16_t a = text[text.size() - n + i], b = end[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSettingDlg, CDialog)
  ON_COMMAND(IDC_CHECK_AUTO, OnCheckChoice)
  ON_COMMAND(IDC_CHECK_NEVER, OnCheckChoice)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDC_LOG_DISPLAY, OnLogDisplay)
  ON_NOTIFY(TCN_SELCHANGE, IDC_PRODUCT_TABS, OnTabChange)
  ON_NOTIFY(TCN_SELCHANGING, IDC_PRODUCT_TABS, OnTabChanging)
  ON_WM_SHOWWINDOW()
  ON_MESSAGE(WM_PROGRESS_MESSAGEBOX, OnMessageBox)
END_MESSAGE_MAP()

BOOL CSettingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND combo = ::GetDlgItem(m_hWnd, IDC_INTERVAL);
  if (!combo || !::GetDlgItem(m_hWnd, IDC_CHECK_AUTO) || !::GetDlgItem(m_hWnd, IDC_CHECK_NEVER)) return FALSE;
  int chosen = 0;
  for (const Interval& i : kIntervals) {
    const int at = static_cast<int>(::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(i.text).c_str())));
    ::SendMessageW(combo, CB_SETITEMDATA, at, i.days);
    if (i.days == data_->checkDays) chosen = at;
  }
  ::SendMessageW(combo, CB_SETCURSEL, chosen, 0);
  CheckDlgButton(data_->checkUpdate ? IDC_CHECK_AUTO : IDC_CHECK_NEVER, BST_CHECKED);
  OnCheckChoice();
  // The products a user chooses: the firmware, and the printer driver
  // (whose choice the run reads as the firmware's), the Firmware tab shown.
  if (!InsertProductTabs(kProductDriver | kProductFirmware)) return FALSE;
  SelectProductTab(kProductFirmware);
  HWND list = ::GetDlgItem(m_hWnd, IDC_PRODUCT_LIST);
  if (!list) return FALSE;
  RECT r{};
  ::GetClientRect(list, &r);
  // The list shows inside the tab control, over it.
  ::SetWindowPos(list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ui::AddColumn(list, 0, r.right - r.left, u"");
  ui::AddCheckBoxes(list);
  FillProductList(&data_->choicesFw);
  CReg user;
  if (user.Create(HKEY_CURRENT_USER, kUpdaterKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
    user.SetDWordValue(static_cast<DWORD>(data_->checkUpdate), u"UPDATE");
    user.SetDWordValue(static_cast<DWORD>(data_->checkDays), u"DAY");
  }
  SaveProductSelection(u"FW", data_->choicesFw);
  SaveProductSelection(u"DRV", data_->choicesDrv);
  SaveProductSelection(u"SSW", data_->choicesSsw);
  SaveProductSelection(u"VQA", data_->choicesVqa);
  SaveProductSelection(u"ZHL", data_->choicesZhl);
  return TRUE;
}

void CSettingDlg::OnShowWindow(BOOL show, UINT status) {
  Default();
  if (!show) return;
  if (m_prompt == 1) {
    m_prompt = 0;
    if (SelectProductTab(kProductFirmware)) FillProductList(&data_->choicesFw);
  } else if (m_prompt == 2) {
    m_prompt = 0;
  }
  (void)status;
}

void CSettingDlg::OnCheckChoice() {
  const bool automatic = IsDlgButtonChecked(IDC_CHECK_AUTO) == BST_CHECKED;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_INTERVAL_LABEL), automatic);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_INTERVAL), automatic);
  CheckDlgButton(automatic ? IDC_CHECK_NEVER : IDC_CHECK_AUTO, BST_UNCHECKED);
}

bool CSettingDlg::InsertProductTabs(int mask) {
  HWND tabs = ::GetDlgItem(m_hWnd, IDC_PRODUCT_TABS);
  if (!tabs) return false;
  for (const ProductTab& t : kProductTabs) {
    if (!(t.bit & mask)) continue;
    std::u16string text = Text(t.text);
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = text.data();
    item.lParam = t.bit;
    if (TabCtrl_InsertItem(tabs, t.position, &item) < 0) return false;
  }
  return true;
}

bool CSettingDlg::SelectProductTab(int bit) {
  HWND tabs = ::GetDlgItem(m_hWnd, IDC_PRODUCT_TABS);
  if (!tabs || !::GetDlgItem(m_hWnd, IDC_PRODUCT_LIST)) return false;
  const int count = TabCtrl_GetItemCount(tabs);
  for (int i = 0; i < count; ++i) {
    LPARAM parameter = 0;
    if (ui::TabParameter(tabs, i, &parameter) && parameter == bit) {
      TabCtrl_SetCurSel(tabs, i);
      return true;
    }
  }
  return false;
}

void CSettingDlg::FillProductList(ChoiceList* choices) {
  HWND list = ::GetDlgItem(m_hWnd, IDC_PRODUCT_LIST);
  if (!list) return;
  ui::ClearRows(list);
  int row = 0;
  for (const CUpdateInfo& e : *choices) {
    const int at = ui::AddRow(list, row++, e.model.substr(0, 259));
    if (at >= 0) ui::SetChecked(list, at, e.state == 1);
  }
  ::SetWindowLongPtrW(list, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(choices));
}

ChoiceList* CSettingDlg::ShownList() const {
  HWND list = ::GetDlgItem(m_hWnd, IDC_PRODUCT_LIST);
  return list ? reinterpret_cast<ChoiceList*>(::GetWindowLongPtrW(list, GWLP_USERDATA)) : nullptr;
}

ChoiceList* CSettingDlg::ListOfBit(LPARAM bit) {
  switch (bit) {
    case kProductDriver: return &data_->choicesDrv;
    case kProductSoftware: return &data_->choicesSsw;
    case kProductFirmware: return &data_->choicesFw;
    case kProductVqa: return &data_->choicesVqa;
    case kProductZhl: return &data_->choicesZhl;
    default: return nullptr;
  }
}

void CSettingDlg::SaveListChecks() {
  ChoiceList* choices = ShownList();
  HWND list = ::GetDlgItem(m_hWnd, IDC_PRODUCT_LIST);
  if (!choices || !list) return;
  for (CUpdateInfo& e : *choices) {
    const int row = ui::FindRow(list, e.model);
    if (row >= 0) e.state = ui::IsRowChecked(list, row) ? 1 : 2;
  }
}

void CSettingDlg::OnTabChanging(NMHDR*, LRESULT* result) {
  SaveListChecks();
  *result = 0;
}

void CSettingDlg::OnTabChange(NMHDR*, LRESULT* result) {
  *result = 0;
  HWND tabs = ::GetDlgItem(m_hWnd, IDC_PRODUCT_TABS);
  LPARAM parameter = 0;
  if (!tabs || !ui::TabParameter(tabs, TabCtrl_GetCurSel(tabs), &parameter)) return;
  if (ChoiceList* choices = ListOfBit(parameter)) FillProductList(choices);
}

void CSettingDlg::OnOK() {
  HWND combo = ::GetDlgItem(m_hWnd, IDC_INTERVAL);
  const LRESULT selected = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  const int days = selected == CB_ERR ? 30 : static_cast<int>(::SendMessageW(combo, CB_GETITEMDATA, selected, 0));
  const int check = IsDlgButtonChecked(IDC_CHECK_AUTO) == BST_CHECKED ? 1 : 0;
  data_->checkDays = days;
  data_->checkUpdate = check;
  CReg user;
  if (user.Create(HKEY_CURRENT_USER, kUpdaterKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS) != ERROR_SUCCESS)
    return;
  user.SetDWordValue(static_cast<DWORD>(days), u"DAY");
  user.SetDWordValue(static_cast<DWORD>(check), u"UPDATE");
  user.Close();
  if (check) {
    RunProgram(GetCheckerPath());
  } else if (HWND checker = ::FindWindowW(kCheckerWindowClass, nullptr)) {
    ::PostMessageW(checker, WM_UPDR_QUIT, 0, 0);
  }
  SaveListChecks();
  SaveProductSelection(u"FW", data_->choicesFw);
  SaveProductSelection(u"DRV", data_->choicesDrv);
  SaveProductSelection(u"SSW", data_->choicesSsw);
  SaveProductSelection(u"VQA", data_->choicesVqa);
  SaveProductSelection(u"ZHL", data_->choicesZhl);
  EndDialog(IDOK);
}

bool CSettingDlg::SaveProductSelection(const char16_t* valueName, const ChoiceList& list) {
  return qvupd::SaveProductSelection(valueName, list);
}

std::u16string CSettingDlg::GetCheckerPath() {
  char16_t self[520] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, 520);
  std::u16string path(self, n);
  const size_t slash = path.rfind(u'\\');
  return (slash == std::u16string::npos ? std::u16string() : path.substr(0, slash)) + u"\\QVUPDR.exe";
}

bool CSettingDlg::RunProgram(const std::u16string& program) {
  if (program.empty()) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void CSettingDlg::ShowLog() {
  CReg key;
  std::u16string path;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS ||
      key.QueryString(u"UpdaterLogPath", &path) != ERROR_SUCCESS || path.empty())
    return;
  // The log and nothing else: a text file, never a program or a folder.
  if (!EndsWithNoCase(path, u".log") && !EndsWithNoCase(path, u".txt")) return;
  CUpdateLogFile log;
  if (!log.Open(path)) return;
  log.Close();
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return;
  ShellExecuteW(nullptr, u"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

LRESULT CSettingDlg::OnMessageBox(WPARAM id, LPARAM style) {
  return ::MessageBoxW(m_hWnd, Text(static_cast<UINT>(id)).c_str(), Text(IDS_CAPTION).c_str(),
                       static_cast<UINT>(style));
}

}  // namespace qvupd
