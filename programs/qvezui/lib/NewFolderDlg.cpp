#include "NewFolderDlg.h"

#include "EzMessage.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace qvezui {

namespace {

std::u16string Typed(HWND dialog) {
  char16_t text[512] = {};
  ::GetDlgItemTextW(dialog, IDC_NF_PATH, reinterpret_cast<LPWSTR>(text), 512);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CNewFolderDlg, CDialog)
  ON_EN_CHANGE(IDC_NF_PATH, OnChanged)
END_MESSAGE_MAP()

BOOL CNewFolderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendDlgItemMessage(IDC_NF_PATH, EM_LIMITTEXT, 245, 0);
  ::SetDlgItemTextW(GetSafeHwnd(), IDC_NF_PATH, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(folder).c_str()));
  OnChanged();
  return TRUE;
}

void CNewFolderDlg::OnChanged() {
  const size_t length = Typed(GetSafeHwnd()).size();
  ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDOK), length >= 1 && length <= 245);
}

void CNewFolderDlg::OnOK() {
  const HWND dialog = GetSafeHwnd();
  const std::string path = qvplat::ToAnsi(Typed(dialog));
  auto refuse = [&](int id) {
    ShowMessage(dialog, id, path);
    ::SetFocus(::GetDlgItem(dialog, IDC_NF_PATH));
  };
  if (KZEz_IsExistDir(path.c_str()) == 1) return refuse(130);
  if (!KZEz_MkDir(path.c_str())) return refuse(121);
  folder = path;
  EndDialog(IDOK);
}

}  // namespace qvezui
