// The user-input driver: input messages posted as the window manager posts them.
#include "ui_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "win/commctrl.h"
#include "windows.h"

namespace qvtest::ui {
namespace {

// Drops each '&' that has a character after it and keeps that character, whatever it is: "Save &&
// E&xit" becomes "Save & Exit". A '&' at the very end stays, as nothing follows it.
std::u16string Plain(const std::u16string& label) {
  std::u16string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && i + 1 < label.size()) ++i;
    out += label[i];
  }
  return out;
}

// Depth first: a window is tested before its descendants, and these before its next sibling.
// `root` itself is not tested. `match` is called once per window until the first hit, which a
// counting predicate such as FindByClass()'s relies on.
HWND Search(HWND root, const std::function<bool(HWND)>& match) {
  for (HWND c = GetWindow(root, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (match(c)) return c;
    if (HWND d = Search(c, match)) return d;
  }
  return nullptr;
}

bool IsCombo(HWND h) { return qvplat::EqualNoCase(ClassOf(h), u"ComboBox"); }

// The lParam of a key message: repeat count 1 in the low word, the key code in the scan code's
// place, bit 29 for Alt held, bits 30 and 31 for a key that was down and now goes up. Key 0x41
// gives 0x00410001 going down and 0xC0410001 going up.
LPARAM KeyData(int vk, bool up, bool alt) {
  LPARAM lp = 1 | (static_cast<LPARAM>(vk & 0xFF) << 16);
  if (alt) lp |= 1 << 29;
  if (up) lp |= (1LL << 30) | (1LL << 31);
  return lp;
}

void Post(HWND target, UINT msg, WPARAM wp, LPARAM lp) {
  // PostMessageW takes a null window to mean a message to the thread itself, so input without a
  // target is dropped here instead.
  if (target) PostMessageW(target, msg, wp, lp);
}

// Pointer input at a point of `target`'s client area, through the road the
// display's input takes (the window under the point gets it, as a person's
// click would); when nothing of the thread is under the point (a window
// off the screen) the input is posted to `target` itself.
void Pointer(HWND target, POINT clientPoint, POINT screen, qvplat::PointerAction action) {
  // The cursor moves before the input goes out, so a handler that asks GetCursorPos finds it at
  // the point.
  SetCursorPos(screen.x, screen.y);
  if (qvplat::SendPointerInput(screen, action)) return;
  // The posted messages carry client coordinates, as mouse messages do, while SendPointerInput
  // takes the point on the screen.
  const LPARAM lp = MAKELPARAM(clientPoint.x, clientPoint.y);
  switch (action) {
    case qvplat::PointerAction::kMove: Post(target, WM_MOUSEMOVE, 0, lp); break;
    case qvplat::PointerAction::kPress: Post(target, WM_LBUTTONDOWN, MK_LBUTTON, lp); break;
    case qvplat::PointerAction::kRelease: Post(target, WM_LBUTTONUP, 0, lp); break;
  }
}

POINT OnScreen(HWND target, POINT client) {
  ClientToScreen(target, &client);
  return client;
}

void Mouse(HWND target, POINT clientPoint, bool twice) {
  // Each step taken before the next, as a person's are: a press may open a
  // window (a dropped list) that the release then goes to, or close the
  // target, whose point the release still goes to.
  const POINT screen = OnScreen(target, clientPoint);
  Pointer(target, clientPoint, screen, qvplat::PointerAction::kMove);
  Pump();
  // A double click is two whole press and release pairs, with the first click handled before the
  // second press.
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    Pointer(target, clientPoint, screen, qvplat::PointerAction::kPress);
    Pump();
    Pointer(target, clientPoint, screen, qvplat::PointerAction::kRelease);
    Pump();
  }
}

}  // namespace

void MoveTo(HWND target, POINT client) {
  Pointer(target, client, OnScreen(target, client), qvplat::PointerAction::kMove);
  Pump();
}

HWND FindShownSheet() {
  HWND sheet = nullptr;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (IsWindowVisible(w) && PropSheet_GetTabControl(w) != nullptr) sheet = w;
  // The walk goes from the top of the Z order down and does not stop at a match, so the last one
  // found is returned.
  return sheet;
}

bool RunOnShownSheet(UINT_PTR timer, std::function<void(HWND sheet, HWND page)>& user) {
  HWND sheet = FindShownSheet();
  if (sheet == nullptr) return false;
  // The timer ends before the first Pump(), which dispatches timer messages and could otherwise
  // enter this function again while it is still at work.
  KillTimer(nullptr, timer);
  Pump();
  auto run = std::move(user);
  // An empty function is allowed: the sheet is then only cancelled.
  if (run) run(sheet, PropSheet_GetCurrentPageHwnd(sheet));
  Pump();
  // `user` may have closed the sheet already, and then there is no Cancel button left to press.
  if (IsWindow(sheet)) Click(GetDlgItem(sheet, IDCANCEL));
  return true;
}

HWND FindById(HWND root, int id) {
  return Search(root, [&](HWND c) { return GetWindowLongPtrW(c, GWLP_ID) == id; });
}

HWND FindByClass(HWND root, const std::u16string& className, int index) {
  // The class is compared first, so `index` counts down only on windows of that class, across all
  // depths. With index 1 the first match sees 1 and leaves 0, and the second sees 0 and is taken.
  return Search(root, [&](HWND c) { return qvplat::EqualNoCase(ClassOf(c), className) && index-- == 0; });
}

// Both texts go through Plain(), so "&Open" and "Open" find the same control. A caller must
// therefore double a literal '&', as the label does. The whole text has to match, case included.
HWND FindByText(HWND root, const std::u16string& text) {
  return Search(root, [&](HWND c) { return Plain(TextOf(c)) == Plain(text); });
}

namespace {

// A dialog, of the system's class or of a program's own dialog class (one
// that keeps the dialog manager's extra bytes and has its procedure set).
bool IsDialog(HWND h) {
  if (qvplat::EqualNoCase(ClassOf(h), u"#32770")) return true;
  // The extra bytes are checked first because DWLP_DLGPROC is an offset into them, and a window
  // with fewer has nothing to read there.
  return GetClassLongPtrW(h, GCL_CBWNDEXTRA) >= DLGWINDOWEXTRA && GetWindowLongPtrW(h, DWLP_DLGPROC) != 0;
}

}  // namespace

// Counts the messages that dialogs consume as well as those dispatched here, but not WM_QUIT.
int Pump() {
  int n = 0;
  MSG m;
  // The guard ends the loop when handlers keep posting new messages without end.
  for (int guard = 0; guard < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++guard) {
    if (m.message == WM_QUIT) {
      // The quit is posted again for the caller's own message loop. The break has to follow, or
      // the next peek would take it straight back.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    ++n;
    // Keyboard navigation of dialogs, as their message loops do.
    HWND root = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
    HWND dialog = nullptr;
    // Goes on up to the root without stopping, so the outermost dialog below it wins, and the root
    // itself goes before that if it is a dialog. A sheet thus handles the keys of its pages, while
    // the frame of ShowDialogTemplate(), which has no dialog procedure set, leaves them to its
    // page.
    for (HWND h = m.hwnd; h && h != root; h = GetParent(h))
      if (IsDialog(h)) dialog = h;
    if (root && IsDialog(root)) dialog = root;
    // A property sheet's loop asks the sheet, which knows Ctrl+Tab too.
    if (dialog == root && dialog && PropSheet_GetTabControl(dialog)) {
      if (PropSheet_IsDialogMessage(dialog, &m)) continue;
    } else if (dialog && IsDialogMessageW(dialog, &m)) {
      // A message the dialog took has been dispatched already; going on would deliver it twice.
      continue;
    }
    // Queues the WM_CHAR of a key press, which a later turn of this loop picks up.
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  for (HWND top : std::vector<HWND>{GetActiveWindow()})
    if (top) UpdateWindow(top);
  return n;
}

void Click(HWND target) {
  RECT r;
  GetClientRect(target, &r);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height: 75 by 23
  // is clicked at 37,11.
  Mouse(target, {r.right / 2, r.bottom / 2}, false);
}

void ClickAt(HWND target, POINT client) { Mouse(target, client, false); }

void DoubleClick(HWND target) {
  RECT r;
  GetClientRect(target, &r);
  Mouse(target, {r.right / 2, r.bottom / 2}, true);
}

void DoubleClickAt(HWND target, POINT client) { Mouse(target, client, true); }

void Key(int vk, const std::vector<int>& modifiers) {
  // Found out before anything is posted, since Alt decides both the message (WM_SYSKEYDOWN or
  // WM_KEYDOWN) and the bit in the lParam of every key that goes down.
  const bool alt = std::find(modifiers.begin(), modifiers.end(), VK_MENU) != modifiers.end();
  HWND focus = GetFocus();
  if (!focus) focus = GetActiveWindow();
  for (int m : modifiers) Post(focus, m == VK_MENU ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(m), KeyData(m, false, alt));
  Post(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), KeyData(vk, false, alt));
  Pump();
  // The focus may have moved: the key goes up where it is now.
  focus = GetFocus() ? GetFocus() : GetActiveWindow();
  Post(focus, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), KeyData(vk, true, alt));
  // The modifiers go up in reverse, the last one pressed first, and only after the key itself.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    Post(focus, *it == VK_MENU ? WM_KEYUP : WM_KEYUP, static_cast<WPARAM>(*it), KeyData(*it, true, false));
  Pump();
}

void Type(const std::u16string& text) {
  // A character's position is the digit whose key it shares on a US keyboard: '%' is at 5, so it
  // is typed as Shift+5.
  static const std::u16string shiftedDigits = u")!@#$%^&*(";
  for (char16_t c : text) {
    int vk = 0;
    bool shift = false;
    // The virtual key of a letter is its capital's code: 'a' (97) less 32 is 65, 'A'.
    if (c >= u'a' && c <= u'z') vk = c - 32;
    else if (c >= u'A' && c <= u'Z') vk = c, shift = true;
    else if (c >= u'0' && c <= u'9') vk = c;
    else if (c == u' ') vk = VK_SPACE;
    else if (size_t d = shiftedDigits.find(c); d != std::u16string::npos) vk = u'0' + static_cast<int>(d), shift = true;
    else if (c == u'.') vk = 0xBE;
    else if (c == u',') vk = 0xBC;
    else if (c == u'-') vk = 0xBD;
    else if (c == u'/') vk = 0xBF;
    // No key was found, as for ':' or an accented letter, so the character itself is posted.
    // Without a focus window it is dropped.
    if (vk == 0) {
      HWND focus = GetFocus();
      Post(focus, WM_CHAR, c, 1);
      Pump();
      continue;
    }
    // Key() looks up the focus each time and pumps, so typing follows a focus that moves in the
    // middle of the text.
    Key(vk, shift ? std::vector<int>{VK_SHIFT} : std::vector<int>{});
  }
}

bool PickItem(HWND target, int index) {
  HWND list = target;
  if (IsCombo(target)) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(target, &info)) return false;
    // A click on a combo box whose list is already down would close it.
    if (!SendMessageW(target, CB_GETDROPPEDSTATE, 0, 0)) {
      POINT p{(info.rcButton.left + info.rcButton.right) / 2, (info.rcButton.top + info.rcButton.bottom) / 2};
      // A combo box without a button has an empty button rectangle; its item area is clicked
      // instead.
      if (info.rcButton.right <= info.rcButton.left) p = {(info.rcItem.left + info.rcItem.right) / 2, (info.rcItem.top + info.rcItem.bottom) / 2};
      ClickAt(target, p);
    }
    list = info.hwndList;
  }
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  // LB_GETCOUNT answers -1 on an error, and then no index passes this test.
  if (index < 0 || index >= count) return false;
  // A row scrolled out of view has no point to click. The rectangle is asked for only after the
  // scroll, because a row near the end may not reach the top.
  SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  RECT r{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  ClickAt(list, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  return true;
}

bool PickItem(HWND target, const std::u16string& text) {
  // -1 starts the search before the first row, so the whole list is covered and the first of equal
  // rows is found. The match is of the whole text but ignores case.
  const LRESULT i = SendMessageW(target, IsCombo(target) ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(text.c_str()));
  return i >= 0 && PickItem(target, static_cast<int>(i));
}

bool PickTab(HWND tab, int index) {
  RECT r{};
  if (!SendMessageW(tab, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r))) return false;
  ClickAt(tab, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  return true;
}

std::u16string TabText(HWND tab, int index) {
  char16_t text[256] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 256;
  SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return text;
}

std::vector<std::u16string> ComboRows(HWND combo) {
  std::vector<std::u16string> rows;
  const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // A control of its own class may not tell the length: room for a row
    // of a common length then.
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // An error (-1) gives 256 characters, a length of 300 gives 301; the extra one is the
    // terminator.
    std::u16string text(static_cast<size_t>(std::max<LRESULT>(length, 255)) + 1, u'\0');
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    // Cuts the buffer at its terminator. A row whose text could not be read stays in the result as
    // an empty string, so positions still match the list's.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    rows.push_back(std::move(text));
  }
  return rows;
}

std::u16string TreeItemText(HWND tree, HTREEITEM item, bool* expanded) {
  char16_t label[260] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT | TVIF_HANDLE | (expanded ? TVIF_STATE : 0u);
  it.hItem = item;
  it.pszText = label;
  it.cchTextMax = 260;
  it.stateMask = expanded ? TVIS_EXPANDED : 0u;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  if (expanded) *expanded = (it.state & TVIS_EXPANDED) != 0;
  return label;
}

bool Painted(HWND window) {
  // With no rectangle and FALSE the call only asks: nothing is erased and the update region stays
  // pending.
  bool pending = GetUpdateRect(window, nullptr, FALSE) != FALSE;
  EnumChildWindows(
      window,
      [](HWND w, LPARAM p) -> BOOL {
        // Hidden windows are passed over, and EnumChildWindows reaches all descendants, so no
        // recursion is needed.
        if (IsWindowVisible(w) && GetUpdateRect(w, nullptr, FALSE)) *reinterpret_cast<bool*>(p) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&pending));
  return !pending;
}

bool WaitUntilDrawn(HWND window, int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!Painted(window)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Sleeps without pumping, so windows of the calling thread cannot paint during the wait; call
    // Pump() first for those.
    Sleep(20);
  }
  std::vector<uint32_t> before, now;
  int width = 0, height = 0;
  qvplat::WindowPixels(window, &before, &width, &height);
  for (;;) {
    Sleep(100);
    qvplat::WindowPixels(window, &now, &width, &height);
    if (now == before) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The newer picture becomes the one to compare with, so two successive looks must agree. A
    // window that keeps changing runs into the limit.
    before.swap(now);
  }
}

std::u16string ClassOf(HWND hwnd) {
  char16_t buffer[257] = {};  // a class name has at most 256 characters
  GetClassNameW(hwnd, buffer, 257);
  return buffer;
}

std::u16string TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::u16string t(static_cast<size_t>(n) + 1, 0);
  const int got = GetWindowTextW(hwnd, t.data(), n + 1);
  // The length asked for beforehand may be larger than what is copied, so the count really copied
  // decides.
  t.resize(static_cast<size_t>(std::max(got, 0)));
  return t;
}

long PixelsUnlikeRedrawn(HWND top) {
  std::vector<uint32_t> shown, fresh;
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  // Paints what is due first, so that only parts nobody invalidated count as different.
  Pump();
  if (!qvplat::WindowPixels(top, &shown, &w1, &h1)) return -1;
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Pop-ups are top-level windows, which RDW_ALLCHILDREN on their owner does not reach.
  for (HWND t = GetTopWindow(nullptr); t; t = GetWindow(t, GW_HWNDNEXT))
    if (t != top && IsWindowVisible(t) && GetWindow(t, GW_OWNER) == top)
      RedrawWindow(t, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  if (!qvplat::WindowPixels(top, &fresh, &w2, &h2)) return -1;
  // Pictures of different sizes cannot be compared pixel by pixel, so all of the larger one counts
  // as different.
  if (w1 != w2 || h1 != h2) return static_cast<long>(std::max(shown.size(), fresh.size()));
  long differ = 0;
  for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != fresh[i];
  return differ;
}

bool IsChecked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

int SelectedIndex(HWND h) { return static_cast<int>(SendMessageW(h, IsCombo(h) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0)); }

namespace {

// Draws owner-drawn controls as the program behind them would at the
// least: a button as a push button with its text, a static as its text,
// list and combo items as their text; answers nothing else.
INT_PTR CALLBACK HostProc(HWND, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_DRAWITEM) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    if (d->CtlType == ODT_BUTTON || d->CtlType == ODT_STATIC) {
      RECT r = d->rcItem;
      if (d->CtlType == ODT_BUTTON) {
        DrawFrameControl(d->hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | ((d->itemState & ODS_SELECTED) ? DFCS_PUSHED : 0));
      } else {
        FillRect(d->hDC, &r, GetSysColorBrush(COLOR_3DFACE));
      }
      const std::u16string text = TextOf(d->hwndItem);
      // The device context is only lent to the handler, so the font selected before is put back
      // after drawing.
      HGDIOBJ old = SelectObject(d->hDC, reinterpret_cast<HFONT>(SendMessageW(d->hwndItem, WM_GETFONT, 0, 0)));
      SetBkMode(d->hDC, TRANSPARENT);
      SetTextColor(d->hDC, GetSysColor((d->itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
      DrawTextW(d->hDC, text.c_str(), -1, &r,
                DT_SINGLELINE | DT_VCENTER | (d->CtlType == ODT_BUTTON ? DT_CENTER : DT_LEFT));
      SelectObject(d->hDC, old);
      if (d->CtlType == ODT_BUTTON && (d->itemState & ODS_FOCUS)) {
        InflateRect(&r, -4, -4);
        DrawFocusRect(d->hDC, &r);
      }
      return TRUE;
    }
    const bool selected = (d->itemState & ODS_SELECTED) != 0;
    FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // An item id of -1 means an empty list: only the background and the focus rectangle are drawn.
    if (d->itemID != static_cast<UINT>(-1)) {
      std::u16string text(256, 0);
      LRESULT n = SendMessageW(d->hwndItem, d->CtlType == ODT_COMBOBOX ? CB_GETLBTEXT : LB_GETTEXT,
                               d->itemID, reinterpret_cast<LPARAM>(text.data()));
      if (n > 0) {
        text.resize(static_cast<size_t>(n));
        SetTextColor(d->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        SetBkMode(d->hDC, TRANSPARENT);
        RECT t = d->rcItem;
        t.left += 2;
        DrawTextW(d->hDC, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      }
    }
    if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &d->rcItem);
    return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgProcW(hwnd, msg, wp, lp); }

}  // namespace

HWND ShowDialogTemplate(HMODULE module, LPCWSTR name, HWND* dialogOut) {
  HRSRC res = FindResourceW(module, name, RT_DIALOG);
  if (!res) return nullptr;
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
  DWORD style = 0;
  // An extended template has 0xFFFF in its second word and its style at byte 12; a plain one
  // begins with the style. With less than 16 bytes the style stays 0 and the dialog is taken for a
  // top-level one.
  const bool extended = data && SizeofResource(module, res) >= 16 && data[2] == 0xFF && data[3] == 0xFF;
  if (data && SizeofResource(module, res) >= 16) std::memcpy(&style, data + (extended ? 12 : 0), 4);
  if (!(style & WS_CHILD)) {
    HWND dlg = CreateDialogParamW(module, name, nullptr, HostProc, 0);
    if (!dlg) return nullptr;
    ShowWindow(dlg, SW_SHOWNORMAL);
    Pump();
    if (dialogOut) *dialogOut = dlg;
    return dlg;
  }
  // A page: shown in a frame the size of the page with a margin, as a sheet holds it.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    // DefDlgProcW, which FrameProc passes everything to, keeps its state in these extra bytes.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    wc.lpszClassName = u"QvPageFrame";
    RegisterClassExW(&wc);
    registered = true;
  }
  // The size is provisional: the page needs its parent first, and only the finished page tells how
  // large the frame must be.
  HWND frame = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, u"QvPageFrame", u"", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                               100, 100, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND page = CreateDialogParamW(module, name, frame, HostProc, 0);
  if (!page) {
    // DestroyWindow may change the last error, and the caller is to see the one of
    // CreateDialogParamW.
    DWORD e = GetLastError();
    DestroyWindow(frame);
    SetLastError(e);
    return nullptr;
  }
  std::u16string title = TextOf(page) + u" Properties";
  SetWindowTextW(frame, title.c_str());
  RECT pr;
  GetWindowRect(page, &pr);
  const int margin = 7;
  // The client area wanted: a page of 300 by 200 needs 314 by 214. AdjustWindowRectEx then adds
  // the border and caption for the frame's styles, which must stay those it was created with.
  RECT fr{0, 0, pr.right - pr.left + 2 * margin, pr.bottom - pr.top + 2 * margin};
  AdjustWindowRectEx(&fr, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
  SetWindowPos(frame, nullptr, 100, 100, fr.right - fr.left, fr.bottom - fr.top, SWP_NOZORDER);
  SetWindowPos(page, nullptr, margin, margin, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EnableWindow(page, TRUE);
  ShowWindow(page, SW_SHOW);
  ShowWindow(frame, SW_SHOWNORMAL);
  Pump();
  // The caller gets the page here but the frame as the result; destroying the frame destroys the
  // page too.
  if (dialogOut) *dialogOut = page;
  return frame;
}

std::u16string DialogNameArgument(const std::string& text) {
  const std::u16string name = qvplat::FromUtf8(text);
  // "101" becomes "#101", which FindResourceW reads as the number 101, while "12a" stays a name.
  // An empty text has no other character than digits either and gives "#".
  return text.find_first_not_of("0123456789") == std::string::npos ? u"#" + name : name;
}

bool SetUiLanguageArgument(const std::string& text) {
  char* end = nullptr;
  // Base 0 goes by the prefix: "0x407" and "1031" are the same language, but "0407" is read as
  // octal, 263.
  const unsigned long lang = std::strtoul(text.c_str(), &end, 0);
  // `end` must have reached the end of the text, which rejects "1031x". A number too large for
  // strtoul comes back as its maximum and fails the range test.
  if (text.empty() || *end != '\0' || lang == 0 || lang > 0xFFFF) return false;
  SetThreadUILanguage(static_cast<LANGID>(lang));
  return true;
}

}  // namespace qvtest::ui
