// A program of the test machines: shows the dialog IDD_DRIVEN (an owner
// "Ada", duplex off, the trays "Upper", "Lower", "Manual" with "Upper"
// chosen) and, when one of its buttons ends it, writes what its controls
// held then to the file its argument names (one line each: the owner, 1 or
// 0 for duplex, the tray's text) and ends with the button's id.
#include <fstream>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"
#include "xproc_child_ids.h"

namespace {

std::u16string g_report;

std::string ControlText(HWND dlg, int id) {
  char16_t text[256] = {};
  GetDlgItemTextW(dlg, id, text, 256);
  return qvplat::ToUtf8(text);
}

INT_PTR CALLBACK Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      SetDlgItemTextW(dlg, IDC_OWNER, u"Ada");
      for (const char16_t* tray : {u"Upper", u"Lower", u"Manual"})
        SendDlgItemMessageW(dlg, IDC_TRAY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tray));
      SendDlgItemMessageW(dlg, IDC_TRAY, CB_SETCURSEL, 0, 0);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (HIWORD(wp) != BN_CLICKED || (id != IDOK && id != IDCANCEL && id != IDC_SAVE)) return FALSE;
      std::ofstream out(qvplat::ToHostPath(g_report));
      out << ControlText(dlg, IDC_OWNER) << "\n"
          << (IsDlgButtonChecked(dlg, IDC_DUPLEX) == BST_CHECKED ? 1 : 0) << "\n"
          << ControlText(dlg, IDC_TRAY) << "\n";
      EndDialog(dlg, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_report = qvplat::FromUtf8(argv[1]);
  const INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DRIVEN), nullptr, Proc, 0);
  return static_cast<int>(r);
}
