#include "DiskSettingDlg.h"

#include <cstring>
#include <string>

#include "AddPortDlg.h"
#include "EzAboutDlg.h"
#include "DiskDestDlg.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace qvezui {

namespace {

constexpr char16_t kChoosePort[] = u"(Please click here and make your selection.)";

std::u16string ItemText(HWND dialog, int id) {
  char16_t text[1024] = {};
  ::GetDlgItemTextW(dialog, id, reinterpret_cast<LPWSTR>(text), 1024);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDiskSettingNTDlg, CDialog)
  ON_CBN_SELCHANGE(IDC_SET_PORTS, OnPortChanged)
  ON_BN_CLICKED(IDC_SET_ADD_PORT, OnAddPort)
  ON_BN_CLICKED(IDC_SET_ABOUT, OnAbout)
END_MESSAGE_MAP()

void CDiskSettingNTDlg::OnAbout() {
  CEzAboutDlg about;
  about.DoModal();
}

void CDiskSettingNTDlg::OnAddPort() {
  CAddPortDlg add(inst_, inst_->IsDPUSupport(chosen_.driverKind) ? 13 : 9);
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

void CDiskSettingNTDlg::Show(int id) {
  WCHAR text[512] = {};
  LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), text, 512);
  const std::u16string caption = qvplat::FromAnsi(KZEz_GetAppName());
  ::MessageBoxW(GetSafeHwnd(), text, reinterpret_cast<LPCWSTR>(caption.c_str()), MB_OK | MB_ICONERROR);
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

BOOL CDiskSettingNTDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  model_->SetModel(chosen_.modelNo);
  model_->SetDriverType(chosen_.driverType);
  const char* model = nullptr;
  if (model_->GetInfModel(&model) == 0 && model)
    ::SetDlgItemTextW(GetSafeHwnd(), IDC_SET_MODEL, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(model).c_str()));
  char comment[MAX_PATH * 2] = {};
  inst_->GetPrinterComment(chosen_.name.c_str(), comment);
  const int os = KZEz_GetOS();
  SendDlgItemMessage(IDC_SET_COMMENT, EM_LIMITTEXT, os == 2 ? 259 : 255, 0);
  ::SetDlgItemTextW(GetSafeHwnd(), IDC_SET_COMMENT, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(comment).c_str()));
  FillPorts();
  const HWND list = ::GetDlgItem(GetSafeHwnd(), IDC_SET_PORTS);
  ::SendMessageW(list, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(kChoosePort));
  ::SendMessageW(list, CB_SETITEMDATA, 0, static_cast<LPARAM>(-1));
  ::SendMessageW(list, CB_SETCURSEL, 0, 0);
  SendDlgItemMessage(IDC_SET_NAME, EM_LIMITTEXT, os == 2 ? 256 : os == 3 ? 220 : 31, 0);
  ::SetDlgItemTextW(GetSafeHwnd(), IDC_SET_NAME, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(chosen_.name).c_str()));
  char current[MAX_PATH] = {};
  inst_->GetDefaultPrinterKZ(current);
  if (chosen_.name == current) SendDlgItemMessage(IDC_SET_DEFAULT, BM_SETCHECK, BST_CHECKED, 0);
  return TRUE;
}

void CDiskSettingNTDlg::OnPortChanged() {
  const HWND list = ::GetDlgItem(GetSafeHwnd(), IDC_SET_PORTS);
  const LRESULT at = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at > 0 && ::SendMessageW(list, CB_GETITEMDATA, 0, 0) == -1) ::SendMessageW(list, CB_DELETESTRING, 0, 0);
}

bool CDiskSettingNTDlg::Take(DiskPrinter* printer) {
  const HWND dialog = GetSafeHwnd();
  std::string comment = qvplat::ToAnsi(ItemText(dialog, IDC_SET_COMMENT));
  std::string name = qvplat::ToAnsi(ItemText(dialog, IDC_SET_NAME));
  name.erase(0, name.find_first_not_of(' '));
  auto refuse = [&](int id, int focus) {
    Show(id);
    ::SetFocus(::GetDlgItem(dialog, focus));
    return false;
  };
  if (name.empty()) return refuse(138, IDC_SET_NAME);
  if (name.find_first_of("!\\,") != std::string::npos) return refuse(133, IDC_SET_NAME);
  const HWND list = ::GetDlgItem(dialog, IDC_SET_PORTS);
  const LRESULT at = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
  const LRESULT length = at == CB_ERR ? -1 : ::SendMessageW(list, CB_GETITEMDATA, at, 0);
  if (at == CB_ERR || length < 0) return refuse(137, IDC_SET_PORTS);
  char16_t text[1024] = {};
  if (::SendMessageW(list, CB_GETLBTEXTLEN, at, 0) >= 1024) return refuse(137, IDC_SET_PORTS);
  ::SendMessageW(list, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
  const std::string port = qvplat::ToAnsi(text).substr(0, static_cast<size_t>(length));
  char monitor[MAX_PATH] = {};
  inst_->GetPortMonitorUsedPort(port.c_str(), monitor);
  name.erase(name.find_last_not_of(' ') + 1);
  *printer = DiskPrinter{chosen_.name, name, comment, port, monitor,
                         SendDlgItemMessage(IDC_SET_DEFAULT, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0};
  return true;
}

void CDiskSettingNTDlg::OnOK() {
  DiskPrinter printer;
  if (!Take(&printer)) return;
  CDiskDestDlg destination(writer_, printer);
  if (destination.DoModal() != IDCANCEL) EndDialog(IDOK);
}

}  // namespace qvezui
