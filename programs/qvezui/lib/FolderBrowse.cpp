#include "FolderBrowse.h"

#include "EzMessage.h"
#include "NewFolderDlg.h"
#include "akapp.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"
#include "win/shlobj.h"

namespace qvezui {

namespace {

constexpr int kEditId = 100, kNewFolderId = 101;

std::u16string LibraryText(UINT id) {
  WCHAR text[256] = {};
  LoadStringW(AfxGetResourceHandle(), id, text, 256);
  return reinterpret_cast<const char16_t*>(text);
}

// One destination browser's state (the browser is modal: one at a time).
struct DestBrowse {
  HWND browser = nullptr, edit = nullptr, tree = nullptr;
  WNDPROC previous = nullptr;
  std::string start, path;
  int result = 2;
};
DestBrowse* g_dest = nullptr;

std::string EditText() {
  char16_t text[MAX_PATH] = {};
  ::GetWindowTextW(g_dest->edit, reinterpret_cast<LPWSTR>(text), MAX_PATH);
  return qvplat::ToAnsi(text);
}

void FocusEdit() { ::SetFocus(g_dest->edit); }

LRESULT CALLBACK DestBrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DestBrowse& d = *g_dest;
  if (message == WM_COMMAND) {
    const int id = LOWORD(wParam);
    if (id == IDOK) {
      d.result = 1;
      const std::string text = EditText();
      bool done = false;
      if (KZEz_IsExistDir(text.c_str()) == 1) {
        done = true;
      } else if (KZEz_IsDriveReady(text.c_str())) {
        if (ShowMessage(hwnd, 120, text)) {
          if (KZEz_MkDir(text.c_str())) done = true;
          else ShowMessage(hwnd, 121, text);
        }
      } else {
        ShowMessage(hwnd, 160);
      }
      if (!done) {
        FocusEdit();
        return 0;
      }
      d.path = text;
    } else if (id == IDCANCEL) {
      d.result = 2;
    } else if (id == kEditId && HIWORD(wParam) == EN_CHANGE) {
      const size_t length = ::GetWindowTextLengthW(d.edit);
      ::SendMessageW(hwnd, BFFM_ENABLEOK, 0, length >= 1 && length <= 245);
      return 0;
    } else if (id == kNewFolderId && HIWORD(wParam) == BN_CLICKED) {
      const std::string text = EditText();
      if (!text.empty() && KZEz_IsExistDir(text.c_str()) == 1) {
        CNewFolderDlg made(text, CWnd::FromHandle(hwnd));
        if (made.DoModal() == IDOK) {
          d.path = made.folder;
          ::SetWindowTextW(d.edit, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(made.folder).c_str()));
          ::PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
        }
      } else {
        ShowMessage(hwnd, 129);
        FocusEdit();
      }
      return 0;
    }
  }
  return ::CallWindowProcW(d.previous, hwnd, message, wParam, lParam);
}

RECT ClientRectOf(HWND parent, HWND child) {
  RECT r{};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The browser rearranged: the title and a path field above the tree, the
// buttons and the new-folder button to its right.
void Rearrange(HWND browser) {
  DestBrowse& d = *g_dest;
  d.browser = browser;
  const HWND title = ::GetWindow(browser, GW_CHILD);
  const HWND status = title ? ::GetWindow(title, GW_HWNDNEXT) : nullptr;
  const HWND tree = status ? ::GetWindow(status, GW_HWNDNEXT) : nullptr;
  const HWND ok = tree ? ::GetWindow(tree, GW_HWNDNEXT) : nullptr;
  const HWND cancel = ok ? ::GetWindow(ok, GW_HWNDNEXT) : nullptr;
  if (!cancel) return;
  d.tree = tree;
  ::SetWindowTextW(browser, reinterpret_cast<LPCWSTR>(LibraryText(136).c_str()));
  const RECT t = ClientRectOf(browser, tree), o = ClientRectOf(browser, ok);
  const int w = t.right - t.left, h = t.bottom - t.top, k = o.bottom - o.top;
  RECT frame{};
  ::GetWindowRect(browser, &frame);
  ::SetWindowPos(browser, nullptr, frame.left, frame.top, w + 2 * ::GetSystemMetrics(SM_CXDLGFRAME) + 132,
                 ::GetSystemMetrics(SM_CYCAPTION) + h + 2 * (k + ::GetSystemMetrics(SM_CYDLGFRAME)) + 36,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::MoveWindow(ok, w - 22, 14, 140, k, TRUE);
  ::MoveWindow(cancel, w - 22, k + 22, 140, k, TRUE);
  ::SetWindowTextW(cancel, reinterpret_cast<LPCWSTR>(LibraryText(126).c_str()));
  const WPARAM font = static_cast<WPARAM>(::SendMessageW(cancel, WM_GETFONT, 0, 0));
  const HWND made = ::CreateWindowExW(0, reinterpret_cast<LPCWSTR>(u"Button"),
                                      reinterpret_cast<LPCWSTR>(LibraryText(127).c_str()),
                                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER, w - 22,
                                      2 * k + 30, 140, k, browser, reinterpret_cast<HMENU>(kNewFolderId), nullptr,
                                      nullptr);
  ::SendMessageW(made, WM_SETFONT, font, TRUE);
  ::MoveWindow(title, 14, 14, w - 50, k, TRUE);
  d.edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, reinterpret_cast<LPCWSTR>(u"Edit"),
                             reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(d.start).c_str()),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 14, k + 9, w - 50, k, browser,
                             reinterpret_cast<HMENU>(kEditId), nullptr, nullptr);
  ::SendMessageW(d.edit, WM_SETFONT, font, TRUE);
  ::SendMessageW(d.edit, EM_LIMITTEXT, 245, 0);
  ::MoveWindow(tree, 14, 2 * k + 17, w - 50, h, TRUE);
  for (HWND each : {tree, ok, cancel, made, title, d.edit})
    ::SetWindowPos(each, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  d.previous = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DestBrowserProc)));
  ::SetWindowLongPtrW(browser, GWL_EXSTYLE, ::GetWindowLongPtrW(browser, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
  if (!d.start.empty()) ::SendMessageW(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(d.start.c_str()));
}

int CALLBACK DestCallback(HWND browser, UINT message, LPARAM lParam, LPARAM) {
  if (!g_dest) return 0;
  if (message == BFFM_INITIALIZED) Rearrange(browser);
  if (message == BFFM_SELCHANGED && g_dest->edit) {
    char path[MAX_PATH] = {};
    SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path);
    ::SetWindowTextW(g_dest->edit, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(path).c_str()));
    ::SetFocus(g_dest->tree);
  }
  return 0;
}

int CALLBACK PrinterCallback(HWND browser, UINT message, LPARAM, LPARAM) {
  if (message == BFFM_INITIALIZED)
    ::SetWindowLongPtrW(browser, GWL_EXSTYLE, ::GetWindowLongPtrW(browser, GWL_EXSTYLE) & ~WS_EX_CONTEXTHELP);
  return 0;
}

void FreeItem(LPITEMIDLIST item) {
  IMalloc* allocator = nullptr;
  if (item && SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
    allocator->Free(item);
    allocator->Release();
  }
}

}  // namespace

int BrowseDestFolder(HWND owner, const std::string& start, std::string* path) {
  DestBrowse d;
  if (start.size() <= 245 && KZEz_IsExistDir(start.c_str()) == 1) d.start = start;
  path->clear();
  const std::u16string title = LibraryText(128);
  BROWSEINFOW bi{};
  bi.hwndOwner = owner;
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  bi.lpfn = &DestCallback;
  DestBrowse* outer = g_dest;
  g_dest = &d;
  LPITEMIDLIST chosen = SHBrowseForFolderW(&bi);
  g_dest = outer;
  FreeItem(chosen);
  if (d.result != 1) return 2;
  *path = d.path;
  return 1;
}

bool BrowseNetworkPrinter(HWND owner, std::string* result) {
  result->clear();
  LPITEMIDLIST network = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(owner, CSIDL_NETWORK, &network))) return false;
  const std::u16string title = LibraryText(119);
  WCHAR name[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = owner;
  bi.pidlRoot = network;
  bi.pszDisplayName = name;
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_BROWSEFORPRINTER;
  bi.lpfn = &PrinterCallback;
  LPITEMIDLIST chosen = SHBrowseForFolderW(&bi);
  FreeItem(network);
  if (!chosen) return false;
  // A printer has no file system path: its network name is the item's
  // parsing name.
  IShellFolder* desktop = nullptr;
  if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop) {
    STRRET parsing{};
    WCHAR text[MAX_PATH] = {};
    if (SUCCEEDED(desktop->GetDisplayNameOf(chosen, SHGDN_FORPARSING, &parsing)) &&
        SUCCEEDED(StrRetToBufW(&parsing, chosen, text, MAX_PATH)))
      *result = qvplat::ToAnsi(reinterpret_cast<const char16_t*>(text));
    desktop->Release();
  }
  FreeItem(chosen);
  return !result->empty();
}

}  // namespace qvezui
