#include "AddPortDlg.h"

#include <algorithm>
#include <vector>

#include "DiskDestDlg.h"
#include "EzMessage.h"
#include "FolderBrowse.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace qvezui {

namespace {

std::vector<std::pair<std::string, std::string>> ApPorts(CKZEzInst* inst) {
  KZEzStringList* ports = nullptr;
  KZEzStringList* monitors = nullptr;
  inst->GetPortList(0, &ports, &monitors);
  std::vector<std::pair<std::string, std::string>> out;
  if (!ports || !monitors) return out;
  auto monitor = monitors->begin();
  for (auto p = ports->begin(); p != ports->end() && monitor != monitors->end(); ++p, ++monitor)
    out.emplace_back(*p, *monitor);
  return out;
}

}  // namespace

BEGIN_MESSAGE_MAP(CAddPortDlg, CDialog)
  ON_BN_CLICKED(IDC_AP_NETWORK, OnKind)
  ON_BN_CLICKED(IDC_AP_OTHER, OnKind)
  ON_EN_CHANGE(IDC_AP_PATH, OnChanged)
  ON_LBN_SELCHANGE(IDC_AP_MONITORS, OnChanged)
  ON_BN_CLICKED(IDC_AP_BROWSE, OnBrowse)
END_MESSAGE_MAP()

void CAddPortDlg::OnBrowse() {
  std::string printer;
  if (BrowseNetworkPrinter(GetSafeHwnd(), &printer))
    ::SetDlgItemTextW(GetSafeHwnd(), IDC_AP_PATH, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(printer).c_str()));
}

BOOL CAddPortDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const HWND dialog = GetSafeHwnd();
  if (KZEz_CheckNetworkAvailable()) {
    ::CheckRadioButton(dialog, IDC_AP_NETWORK, IDC_AP_OTHER, IDC_AP_NETWORK);
  } else {
    ::EnableWindow(::GetDlgItem(dialog, IDC_AP_NETWORK), FALSE);
    ::CheckRadioButton(dialog, IDC_AP_NETWORK, IDC_AP_OTHER, IDC_AP_OTHER);
  }
  SendDlgItemMessage(IDC_AP_PATH, EM_LIMITTEXT, 128, 0);
  KZEzStringList* names = nullptr;
  KZEzUIntArray* kinds = nullptr;
  inst_->GetPortMonitorList(mask_, &names, &kinds);
  if (names)
    for (const std::string& name : *names) {
      const std::u16string text = qvplat::FromAnsi(name);
      SendDlgItemMessage(IDC_AP_MONITORS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  OnKind();
  return TRUE;
}

void CAddPortDlg::OnKind() {
  const HWND dialog = GetSafeHwnd();
  const bool network = ::IsDlgButtonChecked(dialog, IDC_AP_NETWORK) == BST_CHECKED;
  ::EnableWindow(::GetDlgItem(dialog, IDC_AP_MONITORS), !network);
  ::EnableWindow(::GetDlgItem(dialog, IDC_AP_PATH), network);
  ::EnableWindow(::GetDlgItem(dialog, IDC_AP_BROWSE), network);
  OnChanged();
}

void CAddPortDlg::OnChanged() {
  const HWND dialog = GetSafeHwnd();
  char16_t path[256] = {};
  ::GetDlgItemTextW(dialog, IDC_AP_PATH, reinterpret_cast<LPWSTR>(path), 256);
  const std::u16string text = path;
  const bool typed = text.find_first_not_of(u' ') != std::u16string::npos;
  const bool network = ::IsDlgButtonChecked(dialog, IDC_AP_NETWORK) == BST_CHECKED;
  const bool chosen = SendDlgItemMessage(IDC_AP_MONITORS, LB_GETCURSEL, 0, 0) != LB_ERR;
  ::EnableWindow(::GetDlgItem(dialog, IDOK), network ? typed : chosen);
}

void CAddPortDlg::OnOK() {
  const HWND dialog = GetSafeHwnd();
  WaitCursor wait;
  const auto before = ApPorts(inst_);
  if (::IsDlgButtonChecked(dialog, IDC_AP_NETWORK) == BST_CHECKED) {
    char16_t text[256] = {};
    ::GetDlgItemTextW(dialog, IDC_AP_PATH, reinterpret_cast<LPWSTR>(text), 256);
    const std::string path = qvplat::ToAnsi(text);
    if (inst_->IsExistPort(path.c_str())) {
      ShowMessage(dialog, 144, path);
      return;
    }
    if (!inst_->AddPrinterLocalPort_NT(path.c_str())) return;
  } else {
    const LRESULT at = SendDlgItemMessage(IDC_AP_MONITORS, LB_GETCURSEL, 0, 0);
    char16_t name[256] = {};
    if (at == LB_ERR || SendDlgItemMessage(IDC_AP_MONITORS, LB_GETTEXTLEN, at, 0) >= 256) return;
    SendDlgItemMessage(IDC_AP_MONITORS, LB_GETTEXT, at, reinterpret_cast<LPARAM>(name));
    if (!inst_->AddPrinterPort(dialog, qvplat::ToAnsi(name).c_str())) return;
  }
  const auto after = ApPorts(inst_);
  if (after.size() == before.size() || after.empty()) return;
  auto added = after.back();
  for (const auto& entry : after)
    if (std::find(before.begin(), before.end(), entry) == before.end()) {
      added = entry;
      break;
    }
  port = added.first;
  monitor = added.second;
  EndDialog(IDOK);
}

}  // namespace qvezui
