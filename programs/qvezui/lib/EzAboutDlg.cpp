#include "EzAboutDlg.h"

#include "KZEzUI.h"
#include "qvplat/text.h"

namespace qvezui {

CEzAboutDlg::~CEzAboutDlg() {
  if (title_) DeleteObject(title_);
}

BOOL CEzAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const HWND dialog = GetSafeHwnd();
  ::SetDlgItemTextW(dialog, IDC_AB_VERSION,
                    reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(KZEzUIApp().version).c_str()));
  ::SetDlgItemTextW(dialog, IDC_AB_COPYRIGHT,
                    reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(KZEzUIApp().copyright).c_str()));
  // The title in a bold 20-point face of the dialog's own font.
  LOGFONTW face{};
  if (HFONT font = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)))
    GetObjectW(font, sizeof face, &face);
  const HDC dc = ::GetDC(dialog);
  face.lfHeight = -MulDiv(20, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ::ReleaseDC(dialog, dc);
  face.lfWidth = 0;
  face.lfWeight = FW_BOLD;
  face.lfCharSet = DEFAULT_CHARSET;
  title_ = CreateFontIndirectW(&face);
  if (title_) ::SendDlgItemMessageW(dialog, IDC_AB_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(title_), TRUE);
  return TRUE;
}

}  // namespace qvezui
