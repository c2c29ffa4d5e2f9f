#include "MediaPrepDlg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "EzMessage.h"
#include "QvEzUiResources.h"
#include "qvez/helpers.h"
#include "shellapi.h"
#include "shlobj.h"
#include "qvplat/text.h"

namespace qvezui {

BEGIN_MESSAGE_MAP(CMediaPrepDlg, CDialog)
  ON_LBN_SELCHANGE(IDC_MP_PRINTERS, OnSelectionChanged)
  ON_BN_CLICKED(IDC_MP_OPEN_FOLDER, OnOpenFolder)
END_MESSAGE_MAP()

// The system's Printers folder, where the printers' settings are changed.
void CMediaPrepDlg::OnOpenFolder() {
  PIDLIST_ABSOLUTE printers = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(GetSafeHwnd(), CSIDL_PRINTERS, &printers)) || !printers) return;
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  open.fMask = SEE_MASK_IDLIST;
  open.hwnd = GetSafeHwnd();
  open.lpIDList = printers;
  open.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&open);
  CoTaskMemFree(printers);
}

BOOL CMediaPrepDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  KZEzStringList* names = nullptr;
  KZEzStringList* models = nullptr;
  const KZEzStringList* offered = inst_->GetModelNameList();
  if (inst_->GetPrinterList(&names, &models, 0) && names && models && offered) {
    const std::vector<std::string> printers(names->begin(), names->end()), kinds(models->begin(), models->end());
    for (size_t i = 0; i < printers.size() && i < kinds.size(); ++i) {
      int number = 0;
      if (std::find(offered->begin(), offered->end(), kinds[i]) == offered->end() ||
          model_->GetModelNoByInfModel(kinds[i].c_str(), &number) != 0)
        continue;
      const std::u16string text = qvplat::FromAnsi(printers[i]);
      SendDlgItemMessage(IDC_MP_PRINTERS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
  }
  OnSelectionChanged();
  return TRUE;
}

void CMediaPrepDlg::OnSelectionChanged() {
  const LRESULT at = SendDlgItemMessage(IDC_MP_PRINTERS, LB_GETCURSEL, 0, 0);
  ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDOK), at != LB_ERR);
}

void CMediaPrepDlg::Show(int id) { ShowMessage(GetSafeHwnd(), id); }

void CMediaPrepDlg::OnOK() {
  const HWND list = ::GetDlgItem(GetSafeHwnd(), IDC_MP_PRINTERS);
  const LRESULT at = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return;
  char16_t text[1024] = {};
  if (::SendMessageW(list, LB_GETTEXTLEN, at, 0) >= 1024) return;
  ::SendMessageW(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(text));
  ChosenPrinter chosen;
  chosen.name = qvplat::ToAnsi(text);
  const int os = KZEz_GetOS();
  auto refuse = [&](int id) {
    Show(id);
    ::SetFocus(list);
  };
  if (os == 2 && chosen.name.size() > 256) return refuse(146);
  if (os == 3 && chosen.name.size() > 220) return refuse(158);
  // The whole comment: one cut to a buffer would never be too long.
  std::string comment;
  inst_->GetPrinterComment(chosen.name.c_str(), &comment);
  const size_t length = comment.size();
  if (os == 2 && length > 259) return refuse(147);
  if (os == 3 && length > 255) return refuse(159);
  KZEzStringList* names = nullptr;
  KZEzStringList* models = nullptr;
  if (!inst_->GetPrinterList(&names, &models, 0) || !names || !models) return;
  std::string modelName;
  auto model = models->begin();
  for (auto name = names->begin(); name != names->end() && model != models->end(); ++name, ++model)
    if (*name == chosen.name) {
      modelName = *model;
      break;
    }
  if (model_->GetModelInfoByInfModel(modelName.c_str(), &chosen.modelNo, &chosen.driverType) != 0) return;
  model_->SetModel(chosen.modelNo);
  model_->SetDriverType(chosen.driverType);
  model_->GetDrvKind(&chosen.driverKind);
  // The disk must carry the driver the printer runs with.
  int result = 0;
  bool checked;
  {
    WaitCursor wait;
    checked = inst_->CheckVerUp(chosen.driverKind, &result, nullptr) != 0;
  }
  if (!checked) return;
  if (result == 1 || result == 3) return Show(152);
  if (settings_) settings_(chosen);
}

}  // namespace qvezui
