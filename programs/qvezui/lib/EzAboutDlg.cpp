#include "EzAboutDlg.h"

#include "KZEzUI.h"
#include "akapp.h"
#include "qvplat/text.h"

namespace qvezui {

// The picture in its place: magenta left transparent, so the place's own
// background shows through; the composed picture is what the place shows.
void CEzAboutDlg::ShowPicture() {
  const HWND place = ::GetDlgItem(GetSafeHwnd(), IDC_AB_PICTURE);
  HBITMAP source = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_EZ_ABOUT));
  if (!place || !source) return;
  BITMAP size{};
  GetObjectW(source, sizeof size, &size);
  const HDC screen = ::GetDC(place);
  const HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  picture_ = CreateCompatibleBitmap(screen, size.bmWidth, size.bmHeight);
  const HGDIOBJ fromBefore = SelectObject(from, source), toBefore = SelectObject(to, picture_);
  const RECT all{0, 0, size.bmWidth, size.bmHeight};
  const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  FillRect(to, &all, face);
  TransparentBlt(to, 0, 0, size.bmWidth, size.bmHeight, from, 0, 0, size.bmWidth, size.bmHeight, RGB(255, 0, 255));
  SelectObject(from, fromBefore);
  SelectObject(to, toBefore);
  DeleteDC(from);
  DeleteDC(to);
  ::ReleaseDC(place, screen);
  DeleteObject(source);
  ::SendMessageW(place, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture_));
}

CEzAboutDlg::~CEzAboutDlg() {
  if (title_) DeleteObject(title_);
  if (picture_) DeleteObject(picture_);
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
  ShowPicture();
  if (title_) ::SendDlgItemMessageW(dialog, IDC_AB_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(title_), TRUE);
  return TRUE;
}

}  // namespace qvezui
