// The offer dialog, brought to the front from the check thread over
// whatever program is active, at the bottom-right corner of the taskbar's
// work area; and the start of the updater beside the checker.
#include <cwchar>

#include "qvplat/guard.h"
#include "resource.h"
#include "ui/Resident.h"
#include "win/monitors.h"
#include "win/shellapi.h"

#ifndef SPI_GETFOREGROUNDLOCKTIMEOUT
#define SPI_GETFOREGROUNDLOCKTIMEOUT 0x2000
#endif
#ifndef SPI_SETFOREGROUNDLOCKTIMEOUT
#define SPI_SETFOREGROUNDLOCKTIMEOUT 0x2001
#endif

namespace qvupdr {

namespace {

void PlaceNearTaskbar(HWND dialog) {
  RECT box{};
  GetWindowRect(dialog, &box);
  const int width = box.right - box.left, height = box.bottom - box.top;
  POINT corner{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (HWND taskbar = FindWindowW(u"Shell_TrayWnd", nullptr)) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(taskbar, MONITOR_DEFAULTTOPRIMARY), &info))
      corner = POINT{info.rcWork.right, info.rcWork.bottom};
  }
  SetWindowPos(dialog, nullptr, corner.x - width, corner.y - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The banner's three pictures at the top: the stripe drawn across the
// client width, the logo at the left, the right end against the right edge.
void LayOutBanner(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  const HINSTANCE self = GetModuleHandleW(nullptr);
  auto place = [&](int id, UINT picture, bool stretch, bool right, HWND after) {
    HWND control = GetDlgItem(dialog, id);
    HBITMAP image = LoadBitmapW(self, MAKEINTRESOURCEW(picture));
    if (!control || !image) {
      if (image) DeleteObject(image);
      return;
    }
    BITMAP info{};
    GetObjectW(image, sizeof info, &info);
    int width = info.bmWidth;
    if (stretch && client.right > 0) {
      width = client.right;
      HDC screen = GetDC(nullptr);
      HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
      HBITMAP wide = CreateCompatibleBitmap(screen, width, info.bmHeight);
      HGDIOBJ oldFrom = SelectObject(from, image), oldTo = SelectObject(to, wide);
      StretchBlt(to, 0, 0, width, info.bmHeight, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      SelectObject(from, oldFrom);
      SelectObject(to, oldTo);
      DeleteDC(from);
      DeleteDC(to);
      ReleaseDC(nullptr, screen);
      DeleteObject(image);
      image = wide;
    }
    if (HGDIOBJ old = reinterpret_cast<HGDIOBJ>(SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP,
                                                             reinterpret_cast<LPARAM>(image))))
      DeleteObject(old);
    SetWindowPos(control, after, right ? client.right - width : 0, 0, width, info.bmHeight, SWP_NOACTIVATE);
  };
  place(IDC_BANNER_FILL, IDB_BANNER_FILL, true, false, HWND_BOTTOM);
  place(IDC_BANNER_LOGO, IDB_BANNER_LOGO, false, false, HWND_TOP);
  place(IDC_BANNER_END, IDB_BANNER_END, false, true, HWND_TOP);
}

INT_PTR CALLBACK OfferDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return qvplat::Guarded<INT_PTR>("qvupdr offer dialog", FALSE, [&]() -> INT_PTR {
    switch (message) {
      case WM_INITDIALOG: {
        if (const auto* offer = reinterpret_cast<const std::u16string*>(lParam))
          SetDlgItemTextW(dialog, IDC_OFFER_LIST, offer->c_str());
        LayOutBanner(dialog);
        if (HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_CHECKER),
                                                       IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                       GetSystemMetrics(SM_CYSMICON), 0)))
          SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        PlaceNearTaskbar(dialog);
        return TRUE;
      }
      case WM_COMMAND:
        if (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDNO) {
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
        }
        return FALSE;
      case WM_CLOSE:
        EndDialog(dialog, IDNO);
        return TRUE;
      default:
        return FALSE;
    }
  });
}

}  // namespace

int ShowOfferDialog(const std::u16string& offer, LANGID language, HWND owner) {
  const HINSTANCE self = GetModuleHandleW(nullptr);
  const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const DWORD mainThread = owner ? GetWindowThreadProcessId(owner, nullptr) : 0;
  const bool attached = foreground && mainThread && foreground != mainThread &&
                        AttachThreadInput(mainThread, foreground, TRUE);
  DWORD lockTimeout = 0;
  const bool changed = SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lockTimeout, 0) && lockTimeout != 0 &&
                       SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  if (owner) SetForegroundWindow(owner);
  // The dialog in the language asked for, else the English one.
  HRSRC found = FindResourceExW(self, RT_DIALOG, MAKEINTRESOURCEW(IDD_OFFER), language);
  if (!found) found = FindResourceExW(self, RT_DIALOG, MAKEINTRESOURCEW(IDD_OFFER), 1033);
  INT_PTR result = -1;
  if (found)
    if (HGLOBAL loaded = LoadResource(self, found))
      result = DialogBoxIndirectParamW(self, static_cast<LPCDLGTEMPLATEW>(LockResource(loaded)), owner,
                                       OfferDialogProc, reinterpret_cast<LPARAM>(&offer));
  if (changed)
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(lockTimeout)),
                          0);
  if (attached) AttachThreadInput(mainThread, foreground, FALSE);
  return static_cast<int>(result);
}

std::u16string UpdaterPath() {
  char16_t self[MAX_PATH + 1] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string folder(self, n < MAX_PATH ? n : 0);
  const size_t slash = folder.rfind(u'\\');
  folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
  return folder + u"qvupd.exe";
}

void StartUpdater(HWND owner) {
  const std::u16string path = UpdaterPath();
  // Only by its full path: a bare name would be looked for in the current
  // folder and along the path.
  if (path.find(u'\\') == std::u16string::npos) return;
  ShellExecuteW(owner, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace qvupdr
