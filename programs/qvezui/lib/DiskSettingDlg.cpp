#include "DiskSettingDlg.h"

#include <cstring>
#include <string>

#include "AddPortDlg.h"
#include "BrowsePrinterDlg.h"
#include "FolderBrowse.h"
#include "DiskDestDlg.h"
#include "EzAboutDlg.h"
#include "akapp.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace qvezui {

namespace {

constexpr char16_t kChoosePort[] = u"(Please click here and make your selection.)";
constexpr UINT kAboutCommand = 16;

std::u16string ItemText(HWND dialog, int id) {
  char16_t text[1024] = {};
  ::GetDlgItemTextW(dialog, id, reinterpret_cast<LPWSTR>(text), 1024);
  return text;
}

void SetItemText(HWND dialog, int id, const std::string& text) {
  ::SetDlgItemTextW(dialog, id, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(text).c_str()));
}

}  // namespace

BEGIN_MESSAGE_MAP(CDiskSettingDlg, CDialog)
  ON_BN_CLICKED(IDC_SET_ABOUT, OnAbout)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

void CDiskSettingDlg::OnAbout() {
  CEzAboutDlg about(this);
  about.DoModal();
}

void CDiskSettingDlg::OnSysCommand(UINT id, LPARAM lp) {
  // The about entry's command, with the low bits the system may set.
  if ((id & 0xFFF0) == kAboutCommand) return OnAbout();
  CDialog::OnSysCommand(id, lp);
}

void CDiskSettingDlg::Show(int id) { ShowMessage(GetSafeHwnd(), id); }

BOOL CDiskSettingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const HWND dialog = GetSafeHwnd();
  WCHAR about[128] = {};
  if (LoadStringW(AfxGetResourceHandle(), 101, about, 128) > 0)
    if (HMENU menu = ::GetSystemMenu(dialog, FALSE)) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(menu, MF_STRING, kAboutCommand, about);
    }
  icon_ = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_EZ_SETTINGS));
  ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  model_->SetModel(chosen_.modelNo);
  model_->SetDriverType(chosen_.driverType);
  const char* model = nullptr;
  if (model_->GetInfModel(&model) == 0 && model) SetItemText(dialog, IDC_SET_MODEL, model);
  std::string comment;
  inst_->GetPrinterComment(chosen_.name.c_str(), &comment);
  SendDlgItemMessage(IDC_SET_COMMENT, EM_LIMITTEXT, CommentLimit(), 0);
  SetItemText(dialog, IDC_SET_COMMENT, comment);
  InitPorts();
  const int os = KZEz_GetOS();
  SendDlgItemMessage(IDC_SET_NAME, EM_LIMITTEXT, os == 2 ? 256 : os == 3 ? 220 : 31, 0);
  SetItemText(dialog, IDC_SET_NAME, chosen_.name);
  char current[MAX_PATH] = {};
  inst_->GetDefaultPrinterKZ(current);
  if (chosen_.name == current) SendDlgItemMessage(IDC_SET_DEFAULT, BM_SETCHECK, BST_CHECKED, 0);
  return TRUE;
}

bool CDiskSettingDlg::Take(DiskPrinter* printer) {
  const HWND dialog = GetSafeHwnd();
  std::string comment = qvplat::ToAnsi(ItemText(dialog, IDC_SET_COMMENT));
  std::string name = qvplat::ToAnsi(ItemText(dialog, IDC_SET_NAME));
  name.erase(0, name.find_first_not_of(' '));
  auto refuse = [&](int id) {
    Show(id);
    ::SetFocus(::GetDlgItem(dialog, IDC_SET_NAME));
    return false;
  };
  if (name.empty()) return refuse(138);
  if (name.find_first_of(Forbidden()) != std::string::npos) return refuse(ForbiddenMessage());
  std::string port;
  if (!TakePort(&port)) return false;
  char monitor[MAX_PATH] = {};
  inst_->GetPortMonitorUsedPort(port.c_str(), monitor);
  name.erase(name.find_last_not_of(' ') + 1);
  *printer = DiskPrinter{chosen_.name, name, comment, port, monitor,
                         SendDlgItemMessage(IDC_SET_DEFAULT, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0};
  return true;
}

void CDiskSettingDlg::OnOK() {
  DiskPrinter printer;
  if (!Take(&printer)) return;
  CDiskDestDlg destination(writer_, printer, this);
  if (destination.DoModal() != IDCANCEL) EndDialog(IDOK);
}

// ---- The NT family

BEGIN_MESSAGE_MAP(CDiskSettingNTDlg, CDiskSettingDlg)
  ON_CBN_SELCHANGE(IDC_SET_PORTS, OnPortChanged)
  ON_BN_CLICKED(IDC_SET_ADD_PORT, OnAddPort)
END_MESSAGE_MAP()

int CDiskSettingNTDlg::CommentLimit() const { return KZEz_GetOS() == 2 ? 259 : 255; }

void CDiskSettingNTDlg::OnAddPort() {
  CAddPortDlg add(inst_, inst_->IsDPUSupport(chosen_.driverKind) ? 13 : 9, this);
  add.DoModal();
  // The port it added, whatever the dialog returned.
  if (add.port.empty()) return;
  FillPorts();
  const std::string text = add.monitor.empty() ? add.port : add.port + " (" + add.monitor + ")";
  const std::u16string shown = qvplat::FromAnsi(text);
  SendDlgItemMessage(IDC_SET_PORTS, CB_SETCURSEL,
                     SendDlgItemMessage(IDC_SET_PORTS, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(shown.c_str())),
                     0);
}

void CDiskSettingNTDlg::FillPorts() {
  const HWND list = ::GetDlgItem(GetSafeHwnd(), IDC_SET_PORTS);
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  const int mask = inst_->IsDPUSupport(chosen_.driverKind) ? 13 : 9;
  KZEzStringList* ports = nullptr;
  KZEzStringList* monitors = nullptr;
  inst_->GetPortList(mask, &ports, &monitors);
  if (!ports || !monitors) return;
  auto monitor = monitors->begin();
  for (auto port = ports->begin(); port != ports->end() && monitor != monitors->end(); ++port, ++monitor) {
    std::string text = *port;
    if (!monitor->empty()) text += " (" + *monitor + ")";
    const std::u16string shown = qvplat::FromAnsi(text);
    const LRESULT at = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    // The item's data is the length of its port name: the rest is the monitor.
    ::SendMessageW(list, CB_SETITEMDATA, at, static_cast<LPARAM>(port->size()));
  }
}

void CDiskSettingNTDlg::InitPorts() {
  FillPorts();
  const HWND list = ::GetDlgItem(GetSafeHwnd(), IDC_SET_PORTS);
  ::SendMessageW(list, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(kChoosePort));
  ::SendMessageW(list, CB_SETITEMDATA, 0, static_cast<LPARAM>(-1));
  ::SendMessageW(list, CB_SETCURSEL, 0, 0);
}

void CDiskSettingNTDlg::OnPortChanged() {
  const HWND list = ::GetDlgItem(GetSafeHwnd(), IDC_SET_PORTS);
  const LRESULT at = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at > 0 && ::SendMessageW(list, CB_GETITEMDATA, 0, 0) == -1) ::SendMessageW(list, CB_DELETESTRING, 0, 0);
}

bool CDiskSettingNTDlg::TakePort(std::string* port) {
  const HWND list = ::GetDlgItem(GetSafeHwnd(), IDC_SET_PORTS);
  auto refuse = [&] {
    Show(137);
    ::SetFocus(list);
    return false;
  };
  const LRESULT at = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
  const LRESULT length = at == CB_ERR ? -1 : ::SendMessageW(list, CB_GETITEMDATA, at, 0);
  if (at == CB_ERR || length < 0) return refuse();
  char16_t text[1024] = {};
  if (::SendMessageW(list, CB_GETLBTEXTLEN, at, 0) >= 1024) return refuse();
  ::SendMessageW(list, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
  *port = qvplat::ToAnsi(text).substr(0, static_cast<size_t>(length));
  return true;
}

// ---- Windows 95/98/Me

BEGIN_MESSAGE_MAP(CDiskSetting95Dlg, CDiskSettingDlg)
  ON_BN_CLICKED(IDC_SET_BROWSE, OnBrowse)
END_MESSAGE_MAP()

void CDiskSetting95Dlg::InitPorts() {
  const HWND dialog = GetSafeHwnd();
  // A machine that cannot browse the network's print shares starts on the
  // local ports, the network choice disabled.
  if (KZEz_CheckNetworkAvailable()) {
    ::CheckRadioButton(dialog, IDC_SET_NETWORK, IDC_SET_OTHER, IDC_SET_NETWORK);
  } else {
    ::EnableWindow(::GetDlgItem(dialog, IDC_SET_NETWORK), FALSE);
    ::CheckRadioButton(dialog, IDC_SET_NETWORK, IDC_SET_OTHER, IDC_SET_OTHER);
  }
  ::SetDlgItemTextW(dialog, IDC_SET_PORT, reinterpret_cast<LPCWSTR>(u""));
}

void CDiskSetting95Dlg::OnBrowse() {
  const HWND dialog = GetSafeHwnd();
  if (::IsDlgButtonChecked(dialog, IDC_SET_NETWORK) == BST_CHECKED) {
    std::string printer;
    if (BrowseNetworkPrinter(dialog, &printer)) SetItemText(dialog, IDC_SET_PORT, printer);
    return;
  }
  CBrowsePrinterDlg browse(inst_->IsDPUSupport(chosen_.driverKind) ? 5 : 1, inst_, this);
  if (browse.DoModal() == IDOK) SetItemText(dialog, IDC_SET_PORT, browse.port);
}

bool CDiskSetting95Dlg::TakePort(std::string* port) {
  const std::u16string text = ItemText(GetSafeHwnd(), IDC_SET_PORT);
  if (text.empty()) {
    Show(137);
    return false;
  }
  *port = qvplat::ToAnsi(text);
  if (port->size() >= MAX_PATH) port->resize(MAX_PATH - 1);
  return true;
}

}  // namespace qvezui
