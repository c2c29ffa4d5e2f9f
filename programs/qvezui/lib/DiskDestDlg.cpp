#include "DiskDestDlg.h"

#include "QvEzUiResources.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace qvezui {

BEGIN_MESSAGE_MAP(CDiskDestDlg, CDialog)
  ON_EN_CHANGE(IDC_DEST_FOLDER, OnFolderChanged)
END_MESSAGE_MAP()

BOOL CDiskDestDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendDlgItemMessage(IDC_DEST_FOLDER, EM_LIMITTEXT, 245, 0);
  OnFolderChanged();
  return TRUE;
}

std::u16string CDiskDestDlg::Folder() const {
  char16_t text[256] = {};
  ::GetDlgItemTextW(GetSafeHwnd(), IDC_DEST_FOLDER, reinterpret_cast<LPWSTR>(text), 256);
  return text;
}

bool CDiskDestDlg::Show(int id, const std::string& argument) { return ShowMessage(GetSafeHwnd(), id, argument); }

bool ShowMessage(HWND owner, int id, const std::string& argument) {
  WCHAR text[512] = {};
  LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), text, 512);
  std::u16string shown = reinterpret_cast<const char16_t*>(text);
  const size_t at = shown.find(u"%s");
  if (at != std::u16string::npos) shown.replace(at, 2, qvplat::FromAnsi(argument));
  UINT type = MB_OK | MB_ICONERROR;
  if (id == 116) type = MB_OK | MB_ICONINFORMATION;
  if (id == 120) type = MB_YESNO | MB_ICONQUESTION;
  const std::u16string caption = qvplat::FromAnsi(KZEz_GetAppName());
  return ::MessageBoxW(owner, reinterpret_cast<LPCWSTR>(shown.c_str()),
                       reinterpret_cast<LPCWSTR>(caption.c_str()), type) == IDYES;
}

void CDiskDestDlg::OnOK() {
  // A failure leaves the dialog open, so another folder can be tried.
  if (writer_ && writer_->WriteFolderDisk(qvplat::ToAnsi(Folder()), printer_)) EndDialog(IDOK);
  else ::SetFocus(::GetDlgItem(GetSafeHwnd(), IDC_DEST_FOLDER));
}

void CDiskDestDlg::OnFolderChanged() { ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDOK), !Folder().empty()); }

}  // namespace qvezui
