#include "ServiceTagDialog.h"

#include "App.h"

#include "Controls.h"
#include "OrderAddress.h"

namespace qvsupplies {

namespace {

constexpr int kEdit = 1001, kPicture = 1010;

// Over the program's hidden frame (or nothing) the dialog is the program's
// window; over the order dialog, whose class the frame shares, it is not.
bool IsFrameOrNone(HWND parent) { return !parent || parent == App().frame(); }


void SetMenuItem(HMENU menu, UINT item, bool enabled) {
  EnableMenuItem(menu, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

void SyncSystemMenu(HWND window, UINT command) {
  HMENU menu = GetSystemMenu(window, FALSE);
  switch (command & 0xFFF0) {
    case SC_MINIMIZE:
      SetMenuItem(menu, SC_RESTORE, true);
      SetMenuItem(menu, SC_MOVE, false);
      SetMenuItem(menu, SC_MINIMIZE, false);
      break;
    case SC_MAXIMIZE:
      SetMenuItem(menu, SC_RESTORE, true);
      SetMenuItem(menu, SC_MOVE, false);
      SetMenuItem(menu, SC_MINIMIZE, true);
      break;
    case SC_RESTORE:
      SetMenuItem(menu, SC_RESTORE, false);
      SetMenuItem(menu, SC_MOVE, true);
      SetMenuItem(menu, SC_MINIMIZE, true);
      break;
  }
}

void OnSizeSystemMenu(HWND window, UINT sizeType) {
  switch (sizeType) {
    case SIZE_RESTORED: SyncSystemMenu(window, SC_RESTORE); break;
    case SIZE_MINIMIZED: SyncSystemMenu(window, SC_MINIMIZE); break;
    case SIZE_MAXIMIZED: SyncSystemMenu(window, SC_MAXIMIZE); break;
  }
}

ServiceTagDialog::ServiceTagDialog(HWND parent, std::u16string modelKeyName, std::u16string modelKeyValue)
    : parent_(parent), keyName_(std::move(modelKeyName)), keyValue_(std::move(modelKeyValue)),
      standAlone_(IsFrameOrNone(parent)) {
  if (standAlone_) icons_ = AppIcons::Loaded();
}

INT_PTR ServiceTagDialog::DoModal() { return RunModal(parent_, 103); }

void ServiceTagDialog::OnInitDialog() {
  ApplyDefaultFont(window_, TRUE);
  HMENU menu = GetSystemMenu(window_, FALSE);
  const LONG style = GetWindowLongW(window_, GWL_STYLE), ex = GetWindowLongW(window_, GWL_EXSTYLE);
  if (standAlone_) {
    SetWindowLongW(window_, GWL_STYLE, style | WS_MINIMIZEBOX | WS_SYSMENU);
    SetWindowLongW(window_, GWL_EXSTYLE, ex | WS_EX_APPWINDOW);
    for (UINT item : {SC_RESTORE, SC_SIZE, SC_MAXIMIZE}) EnableMenuItem(menu, item, MF_BYCOMMAND | MF_GRAYED);
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_.large()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons_.little()));
  } else {
    SetWindowLongW(window_, GWL_STYLE, (style & ~WS_MINIMIZEBOX) | WS_SYSMENU);
    SetWindowLongW(window_, GWL_EXSTYLE, ex & ~WS_EX_APPWINDOW);
    for (UINT item : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
      EnableMenuItem(menu, item, MF_BYCOMMAND | MF_GRAYED);
      DeleteMenu(menu, item, MF_BYCOMMAND);
    }
  }
  SendDlgItemMessageW(window_, kEdit, EM_LIMITTEXT, 7, 0);
  const std::u16string name = App().FindModelValue(keyName_, keyValue_, u"ModelName");
  // The library's text gets the name only in its first "%s".
  SetWindowTextW(window_, FillStringArgument(App().Text(5), name).c_str());
  const std::u16string bitmap = App().FindModelValue(keyName_, keyValue_, u"ServiceTagBitmap");
  if (!bitmap.empty() && picture_.Attach(window_, kPicture)) {
    hasPicture_ = true;
    picture_.LoadFromFile(bitmap);
    picture_.SetCenter(TRUE);
  }
  for (int id : {IDOK, IDCANCEL})
    SetWindowPos(GetDlgItem(window_, id), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Raised above the picture, the buttons came first in the tab order: the
  // focus starts in the field, so that typing fills it and Enter orders.
  SendMessageW(window_, DM_SETDEFID, IDOK, 0);
  SetFocus(GetDlgItem(window_, kEdit));
  if (parent_) parentTitle_ = WindowText(parent_);
  ownTitle_ = WindowText(window_);
  if (standAlone_) App().UnlockServiceTagInstance();
}

void ServiceTagDialog::OnOK() {
  serviceTag_.clear();
  serviceTag_ = WindowText(GetDlgItem(window_, kEdit));
  if (serviceTag_.empty()) {
    serviceTag_ = u"000";
    EndDialog(window_, IDOK);
    return;
  }
  if (IsValidServiceTag(serviceTag_)) {
    EndDialog(window_, IDOK);
    return;
  }
  MessageBoxW(window_, App().Text(3).c_str(), App().appName().c_str(), MB_OK);
  if (standAlone_ && parent_) SetActiveWindow(parent_);
  HWND edit = GetDlgItem(window_, kEdit);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

INT_PTR ServiceTagDialog::Handle(UINT message, WPARAM wp, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        OnOK();
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        serviceTag_.clear();
        EndDialog(window_, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_PAINT:
      if (standAlone_ && IsIconic(window_)) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT r{};
        GetClientRect(window_, &r);
        const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
        DrawIcon(dc, (r.right - cx + 1) / 2, (r.bottom - cy + 1) / 2, icons_.large());
        EndPaint(window_, &ps);
        return TRUE;
      }
      return FALSE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return reinterpret_cast<INT_PTR>(DialogBackground(reinterpret_cast<HDC>(wp)));
    case WM_QUERYDRAGICON:
      if (standAlone_) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(icons_.large()));
        return TRUE;
      }
      return FALSE;
    case WM_SYSCOMMAND:
      SyncSystemMenu(window_, static_cast<UINT>(wp));
      return FALSE;
    case WM_SIZE:
      OnSizeSystemMenu(window_, static_cast<UINT>(wp));
      return FALSE;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wp) != window_ && hasPicture_) picture_.RealizePicturePalette();
      return FALSE;
    case WM_QUERYNEWPALETTE:
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, hasPicture_ && picture_.RealizePicturePalette() ? TRUE : FALSE);
      return TRUE;
    case WM_NCACTIVATE:
      if (standAlone_ && !IsIconic(window_) && wp &&
          App().ActivateServiceTagChild(parentTitle_, ownTitle_, false)) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, FALSE);
        return TRUE;
      }
      return FALSE;
    case WM_ACTIVATEAPP:
      if (standAlone_ && !IsIconic(window_) && wp) App().ActivateServiceTagChild(parentTitle_, ownTitle_, true);
      return FALSE;
    case WM_DISPLAYCHANGE:
      if (hasPicture_) picture_.HandleDisplayChange();
      if (standAlone_) {
        icons_ = AppIcons::Loaded();
        App().SetFrameIcons();
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace qvsupplies
