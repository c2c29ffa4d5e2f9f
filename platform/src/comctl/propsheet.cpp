// Property sheets: a dialog holding a tab control, one child dialog per
// page (made when the page is first shown) and the OK, Cancel, Apply and
// Help buttons. The pages hear of every change through WM_NOTIFY:
//   choosing a tab   PSN_KILLACTIVE (old page, may refuse), PSN_SETACTIVE (new)
//   Apply            PSN_KILLACTIVE, PSN_APPLY (every made page, lParam FALSE), PSN_SETACTIVE
//   OK               PSN_KILLACTIVE, PSN_APPLY (lParam TRUE), the sheet ends
//   Cancel           PSN_QUERYCANCEL (may refuse), PSN_RESET (every made page)
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "comctl/comctl.h"
#include "user/dlgtemplate.h"
#include "user/system_words.h"
#include "windows.h"

using qvplat::user::DialogTemplate;

// A page: the caller's record as it gave it (programs put their own data
// after the record and find it again through WM_INITDIALOG's lParam) and
// a copy of its template.
struct _PSP {
  std::vector<uint8_t> record;
  std::vector<uint8_t> tmpl;
  DialogTemplate info;
  std::u16string title;
  HWND hwnd = nullptr;
  bool created = false;

  PROPSHEETPAGEW* psp() { return reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

namespace qvplat::comctl {
namespace {

std::mutex& PagesLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<HPROPSHEETPAGE>& LivePages() {
  static auto* s = new std::set<HPROPSHEETPAGE>;
  return *s;
}
bool IsLive(HPROPSHEETPAGE p) {
  std::lock_guard guard(PagesLock());
  return p && LivePages().count(p) != 0;
}

std::u16string StringOrResource(HINSTANCE instance, LPCWSTR s) {
  if (!s) return {};
  if (!IS_INTRESOURCE(s)) return s;
  WCHAR buf[512];
  const int n = LoadStringW(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(s)), buf, 512);
  return std::u16string(buf, n > 0 ? n : 0);
}

// The wizard's buttons, as Windows numbers them.
constexpr int kBackId = 0x3023, kNextId = 0x3024, kFinishId = 0x3025;

struct Sheet {
  PROPSHEETHEADERW header{};
  std::u16string caption;
  std::vector<HPROPSHEETPAGE> pages;
  HWND hwnd = nullptr, tab = nullptr, ok = nullptr, cancel = nullptr, apply = nullptr, help = nullptr;
  // A wizard (PSH_WIZARD): no tabs, and Back, Next and Finish in place of OK and Apply.
  bool wizard = false;
  HWND back = nullptr, next = nullptr, finish = nullptr;
  int current = -1;
  bool ended = false;
  bool applied = false;  // a page took its settings
  INT_PTR restart = 0;   // ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM asked by a page
  std::set<HWND> changed;
  RECT display{};  // where the pages stand, in the sheet's client coordinates
};

Sheet* SheetOf(HWND hwnd) { return reinterpret_cast<Sheet*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

LRESULT NotifyPage(Sheet& s, HWND page, UINT code, LPARAM lParam) {
  if (!page || !IsWindow(page)) return 0;
  PSHNOTIFY nm{{s.hwnd, 0, code}, lParam};
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

HWND PageWindow(Sheet& s, int i) {
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return nullptr;
  return s.pages[i]->hwnd;
}

// Makes the page's dialog: a child of the sheet without caption or frame,
// at the display area, hidden until chosen.
bool MakePage(Sheet& s, int i) {
  _PSP* p = s.pages[i];
  if (p->hwnd) return true;
  PROPSHEETPAGEW* psp = p->psp();
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp))
    return false;
  std::vector<uint8_t> t = p->tmpl;
  DWORD style = 0, exStyle = 0;
  std::memcpy(&style, t.data() + p->info.styleOffset, 4);
  std::memcpy(&exStyle, t.data() + p->info.exStyleOffset, 4);
  style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED | DS_MODALFRAME |
             WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  style |= WS_CHILD | WS_TABSTOP | DS_CONTROL | DS_3DLOOK;
  exStyle |= WS_EX_CONTROLPARENT;
  std::memcpy(t.data() + p->info.styleOffset, &style, 4);
  std::memcpy(t.data() + p->info.exStyleOffset, &exStyle, 4);
  // A page of an isolation-aware module is made under its own activation
  // context, so that its controls are the ones its manifest asks for.
  ULONG_PTR cookie = 0;
  const bool fusion = (psp->dwFlags & PSP_USEFUSIONCONTEXT) && psp->hActCtx && psp->hActCtx != INVALID_HANDLE_VALUE &&
                      ActivateActCtx(psp->hActCtx, &cookie);
  HWND page = CreateDialogIndirectParamW(psp->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), s.hwnd,
                                         psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp));
  if (fusion) DeactivateActCtx(0, cookie);
  if (!page) return false;
  p->hwnd = page;
  SetWindowPos(page, HWND_TOP, s.display.left, s.display.top, s.display.right - s.display.left,
               s.display.bottom - s.display.top, SWP_NOACTIVATE);
  return true;
}

void UpdateHelp(Sheet& s) {
  if (!s.help) return;
  const bool has = s.current >= 0 && (s.pages[s.current]->psp()->dwFlags & PSP_HASHELP);
  EnableWindow(s.help, has);
}

// Shows page `i`. With `ask`, the page shown now may keep the focus
// (PSN_KILLACTIVE answering TRUE).
bool Activate(Sheet& s, int i, bool ask) {
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return false;
  HWND old = PageWindow(s, s.current);
  if (ask && old && i != s.current && NotifyPage(s, old, PSN_KILLACTIVE, 0)) return false;
  if (!MakePage(s, i)) return false;
  HWND page = s.pages[i]->hwnd;
  NotifyPage(s, page, PSN_SETACTIVE, 0);
  if (old && old != page) ShowWindow(old, SW_HIDE);
  SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  s.current = i;
  SendMessageW(s.tab, TCM_SETCURSEL, i, 0);
  UpdateHelp(s);
  return true;
}

// The pages that were made, in page order.
std::vector<HWND> MadePages(Sheet& s) {
  std::vector<HWND> out;
  for (HPROPSHEETPAGE p : s.pages)
    if (p->hwnd && IsWindow(p->hwnd)) out.push_back(p->hwnd);
  return out;
}

// PSN_APPLY to every made page; false when one refused (that page, or the
// one shown, stays shown).
bool ApplyAll(Sheet& s, bool ok) {
  HWND current = PageWindow(s, s.current);
  if (current && NotifyPage(s, current, PSN_KILLACTIVE, 0)) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    HWND page = s.pages[i]->hwnd;
    if (!page || !IsWindow(page)) continue;
    const LRESULT r = NotifyPage(s, page, PSN_APPLY, ok ? TRUE : FALSE);
    if (r == PSNRET_INVALID) {
      Activate(s, static_cast<int>(i), false);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  s.applied = true;
  s.changed.clear();
  if (s.apply) {
    // A disabled button takes no keys: the focus moves on to OK.
    if (GetFocus() == s.apply && s.ok) SetFocus(s.ok);
    EnableWindow(s.apply, FALSE);
  }
  if (!ok && current) NotifyPage(s, current, PSN_SETACTIVE, 0);
  return true;
}

void End(Sheet& s) {
  s.ended = true;
  if (GetWindowLongW(s.hwnd, GWL_STYLE) & WS_VISIBLE) ShowWindow(s.hwnd, SW_HIDE);
  PostMessageW(s.hwnd, WM_NULL, 0, 0);  // wakes the modal loop
}

void Cancel(Sheet& s, bool closeBox) {
  HWND current = PageWindow(s, s.current);
  if (current && NotifyPage(s, current, PSN_QUERYCANCEL, 0)) return;
  for (HWND page : MadePages(s)) NotifyPage(s, page, PSN_RESET, closeBox ? TRUE : FALSE);
  End(s);
}

// Back or Next: the page may stay (-1), name the page to go to (its
// template's id), or let the wizard take the page before or after it (0).
void Step(Sheet& s, bool forward) {
  HWND page = PageWindow(s, s.current);
  if (!page) return;
  const LRESULT r = NotifyPage(s, page, forward ? PSN_WIZNEXT : PSN_WIZBACK, 0);
  if (r == -1) return;
  int to = s.current + (forward ? 1 : -1);
  if (r != 0) {
    to = -1;
    for (size_t i = 0; i < s.pages.size(); ++i) {
      const PROPSHEETPAGEW* psp = s.pages[i]->psp();
      if (!(psp->dwFlags & PSP_DLGINDIRECT) && IS_INTRESOURCE(psp->pszTemplate) &&
          reinterpret_cast<uintptr_t>(psp->pszTemplate) == static_cast<uintptr_t>(r))
        to = static_cast<int>(i);
    }
  }
  if (to >= 0 && to < static_cast<int>(s.pages.size())) Activate(s, to, true);
}

void Finish(Sheet& s) {
  HWND page = PageWindow(s, s.current);
  // A page answering TRUE keeps the wizard open.
  if (page && NotifyPage(s, page, PSN_WIZFINISH, 0)) return;
  s.applied = true;
  End(s);
}

void SetWizardButtons(Sheet& s, DWORD flags) {
  if (!s.wizard) return;
  EnableWindow(s.back, (flags & PSWIZB_BACK) != 0);
  const bool hasFinish = (s.header.dwFlags & PSH_WIZARDHASFINISH) != 0;
  const bool finishShown = hasFinish || (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH));
  // The classic wizard's Finish stands in Next's place; with PSH_WIZARDHASFINISH both are there.
  ShowWindow(s.next, finishShown && !hasFinish ? SW_HIDE : SW_SHOW);
  EnableWindow(s.next, (flags & PSWIZB_NEXT) != 0);
  ShowWindow(s.finish, finishShown ? SW_SHOW : SW_HIDE);
  EnableWindow(s.finish, hasFinish || (flags & PSWIZB_FINISH));
  HWND def = (flags & PSWIZB_FINISH) || ((flags & PSWIZB_DISABLEDFINISH) && !hasFinish) ? s.finish : s.next;
  SendMessageW(s.next, BM_SETSTYLE, def == s.next ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  SendMessageW(s.finish, BM_SETSTYLE, def == s.finish ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  SendMessageW(s.hwnd, DM_SETDEFID, GetDlgCtrlID(def), 0);
}

void Press(Sheet& s, int button) {
  if (s.wizard && (button == PSBTN_OK || button == PSBTN_APPLYNOW)) {
    // Enter in a wizard presses its default button.
    if (IsWindowVisible(s.finish) && IsWindowEnabled(s.finish) && !IsWindowVisible(s.next)) button = PSBTN_FINISH;
    else button = PSBTN_NEXT;
  }
  switch (button) {
    case PSBTN_BACK:
      if (s.back && IsWindowEnabled(s.back)) Step(s, false);
      break;
    case PSBTN_NEXT:
      if (s.next && IsWindowEnabled(s.next)) Step(s, true);
      break;
    case PSBTN_FINISH:
      if (s.finish && IsWindowEnabled(s.finish)) Finish(s);
      break;
    case PSBTN_OK:
      if (ApplyAll(s, true)) End(s);
      break;
    case PSBTN_APPLYNOW:
      if (s.apply && IsWindowEnabled(s.apply)) ApplyAll(s, false);
      break;
    case PSBTN_CANCEL:
      if (!s.cancel || IsWindowEnabled(s.cancel)) Cancel(s, false);
      break;
    case PSBTN_HELP:
      if (HWND page = PageWindow(s, s.current)) NotifyPage(s, page, PSN_HELP, 0);
      break;
    default:
      break;
  }
}

int IndexOf(Sheet& s, HPROPSHEETPAGE p) {
  auto it = std::find(s.pages.begin(), s.pages.end(), p);
  return it == s.pages.end() ? -1 : static_cast<int>(it - s.pages.begin());
}

int IndexOfWindow(Sheet& s, HWND page) {
  for (size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i]->hwnd == page) return static_cast<int>(i);
  return -1;
}

void InsertTab(Sheet& s, int at) {
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = s.pages[at]->title.data();
  SendMessageW(s.tab, TCM_INSERTITEMW, at, reinterpret_cast<LPARAM>(&item));
}

void RemovePage(Sheet& s, int i) {
  if (i < 0 || i >= static_cast<int>(s.pages.size())) return;
  HPROPSHEETPAGE p = s.pages[i];
  const bool wasCurrent = i == s.current;
  if (p->hwnd) s.changed.erase(p->hwnd);
  s.pages.erase(s.pages.begin() + i);
  SendMessageW(s.tab, TCM_DELETEITEM, i, 0);
  if (i < s.current) --s.current;
  if (wasCurrent) {
    s.current = -1;
    if (!s.pages.empty()) Activate(s, std::min<int>(i, static_cast<int>(s.pages.size()) - 1), false);
  }
  DestroyPropertySheetPage(p);
}

bool IsSheetDialogMessage(Sheet& s, MSG* m) {
  if (!m) return FALSE;
  if (m->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000) &&
      (m->wParam == VK_TAB || m->wParam == VK_PRIOR || m->wParam == VK_NEXT) &&
      (m->hwnd == s.hwnd || IsChild(s.hwnd, m->hwnd))) {
    const int n = static_cast<int>(s.pages.size());
    if (n > 0) {
      const bool back = m->wParam == VK_PRIOR || (m->wParam == VK_TAB && (GetKeyState(VK_SHIFT) & 0x8000));
      Activate(s, (s.current + (back ? n - 1 : 1)) % n, true);
    }
    return TRUE;
  }
  return IsDialogMessageW(s.hwnd, m);
}

INT_PTR Answer(HWND hwnd, LRESULT r) {
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, r);
  return TRUE;
}

INT_PTR CALLBACK SheetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lp);
    return FALSE;
  }
  Sheet* sp = SheetOf(hwnd);
  if (!sp) return FALSE;
  Sheet& s = *sp;
  switch (msg) {
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK: Press(s, PSBTN_OK); return TRUE;
        case kBackId: Press(s, PSBTN_BACK); return TRUE;
        case kNextId: Press(s, PSBTN_NEXT); return TRUE;
        case kFinishId: Press(s, PSBTN_FINISH); return TRUE;
        case IDCANCEL: Press(s, PSBTN_CANCEL); return TRUE;
        case IDAPPLYNOW: Press(s, PSBTN_APPLYNOW); return TRUE;
        case IDHELP: Press(s, PSBTN_HELP); return TRUE;
        default: return FALSE;
      }
    case WM_CLOSE:
      if (!s.cancel || IsWindowEnabled(s.cancel)) Cancel(s, true);
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR* nm = reinterpret_cast<const NMHDR*>(lp);
      if (!nm || nm->hwndFrom != s.tab) return FALSE;
      if (nm->code == TCN_SELCHANGING) {
        HWND old = PageWindow(s, s.current);
        return Answer(hwnd, old && NotifyPage(s, old, PSN_KILLACTIVE, 0) ? TRUE : FALSE);
      }
      if (nm->code == TCN_SELCHANGE) {
        const int want = static_cast<int>(SendMessageW(s.tab, TCM_GETCURSEL, 0, 0));
        if (!Activate(s, want, false)) SendMessageW(s.tab, TCM_SETCURSEL, s.current, 0);
        return Answer(hwnd, 0);
      }
      return FALSE;
    }
    case PSM_SETCURSEL: {
      int i = static_cast<int>(wp);
      if (lp) i = IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(lp));
      return Answer(hwnd, Activate(s, i, true));
    }
    case PSM_SETCURSELID: {
      for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i]->psp()->pszTemplate == reinterpret_cast<LPCWSTR>(lp))
          return Answer(hwnd, Activate(s, static_cast<int>(i), true));
      return Answer(hwnd, FALSE);
    }
    case PSM_ADDPAGE:
    case PSM_INSERTPAGE: {
      auto p = reinterpret_cast<HPROPSHEETPAGE>(lp);
      if (!IsLive(p) || IndexOf(s, p) >= 0) return Answer(hwnd, FALSE);
      int at = static_cast<int>(s.pages.size());
      if (msg == PSM_INSERTPAGE) {
        if (IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(wp))) at = std::min<int>(at, static_cast<int>(wp));
        else at = IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(wp)) + 1;
      }
      s.pages.insert(s.pages.begin() + at, p);
      if (at <= s.current) ++s.current;
      InsertTab(s, at);
      if (s.current < 0) Activate(s, at, false);
      return Answer(hwnd, TRUE);
    }
    case PSM_REMOVEPAGE: {
      int i = static_cast<int>(wp);
      if (lp) i = IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(lp));
      RemovePage(s, i);
      return Answer(hwnd, 0);
    }
    case PSM_CHANGED:
      s.changed.insert(reinterpret_cast<HWND>(wp));
      if (s.apply) EnableWindow(s.apply, TRUE);
      return Answer(hwnd, 0);
    case PSM_UNCHANGED:
      s.changed.erase(reinterpret_cast<HWND>(wp));
      if (s.apply && s.changed.empty()) EnableWindow(s.apply, FALSE);
      return Answer(hwnd, 0);
    case PSM_APPLY:
      return Answer(hwnd, ApplyAll(s, false));
    case PSM_PRESSBUTTON:
      Press(s, static_cast<int>(wp));
      return Answer(hwnd, 0);
    case PSM_SETWIZBUTTONS:
      SetWizardButtons(s, static_cast<DWORD>(lp));
      return Answer(hwnd, 0);
    case PSM_CANCELTOCLOSE:
      if (s.cancel) EnableWindow(s.cancel, FALSE);
      if (s.ok) SetWindowTextW(s.ok, u"Close");
      return Answer(hwnd, 0);
    case PSM_RESTARTWINDOWS:
      s.restart |= ID_PSRESTARTWINDOWS;
      return Answer(hwnd, 0);
    case PSM_REBOOTSYSTEM:
      s.restart |= ID_PSREBOOTSYSTEM;
      return Answer(hwnd, 0);
    case PSM_QUERYSIBLINGS:
      for (HWND page : MadePages(s))
        if (LRESULT r = SendMessageW(page, PSM_QUERYSIBLINGS, wp, lp)) return Answer(hwnd, r);
      return Answer(hwnd, 0);
    case PSM_GETTABCONTROL:
      return Answer(hwnd, reinterpret_cast<LRESULT>(s.tab));
    case PSM_GETCURRENTPAGEHWND:
      return Answer(hwnd, s.ended ? 0 : reinterpret_cast<LRESULT>(PageWindow(s, s.current)));
    case PSM_ISDIALOGMESSAGE:
      return Answer(hwnd, IsSheetDialogMessage(s, reinterpret_cast<MSG*>(lp)));
    case PSM_SETTITLEW: {
      std::u16string title = StringOrResource(s.header.hInstance, reinterpret_cast<LPCWSTR>(lp));
      if (wp & PSH_PROPTITLE) title = qvplat::internal::PropertiesCaption(title);
      SetWindowTextW(hwnd, title.c_str());
      return Answer(hwnd, 0);
    }
    case PSM_HWNDTOINDEX:
      return Answer(hwnd, IndexOfWindow(s, reinterpret_cast<HWND>(wp)));
    case PSM_INDEXTOHWND:
      return Answer(hwnd, reinterpret_cast<LRESULT>(PageWindow(s, static_cast<int>(wp))));
    case PSM_PAGETOINDEX:
      return Answer(hwnd, IndexOf(s, reinterpret_cast<HPROPSHEETPAGE>(lp)));
    case PSM_INDEXTOPAGE: {
      const int i = static_cast<int>(wp);
      return Answer(hwnd, i >= 0 && i < static_cast<int>(s.pages.size()) ? reinterpret_cast<LRESULT>(s.pages[i]) : 0);
    }
    case PSM_GETRESULT:
      return Answer(hwnd, s.ended ? (s.restart ? s.restart : (s.applied ? 1 : 0)) : -1);
    case WM_NCDESTROY: {
      // The pages' windows went with the sheet; their records go now.
      std::vector<HPROPSHEETPAGE> pages = std::move(s.pages);
      for (HPROPSHEETPAGE p : pages) {
        p->hwnd = nullptr;
        DestroyPropertySheetPage(p);
      }
      SetWindowLongPtrW(hwnd, DWLP_USER, 0);
      delete sp;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The sheet's own template: a dialog in the shell font without controls;
// the tab control and the buttons are made once the pages' size is known.
std::vector<uint8_t> SheetTemplate(DWORD style) {
  std::vector<uint8_t> t;
  auto u16 = [&](uint16_t v) {
    t.push_back(static_cast<uint8_t>(v));
    t.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  };
  auto str = [&](const char16_t* s) {
    for (; *s; ++s) u16(*s);
    u16(0);
  };
  u16(1), u16(0xFFFF), u32(0), u32(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME), u32(style);
  u16(0), u16(0), u16(0), u16(100), u16(100);  // no controls; placed later
  u16(0), u16(0), u16(0);                      // no menu, the dialog class, no title
  u16(8), u16(FW_NORMAL), t.push_back(0), t.push_back(DEFAULT_CHARSET), str(u"MS Shell Dlg");
  return t;
}

// The sheet's buttons carry the system's words in the thread's UI language.
using W = qvplat::internal::SystemWord;
const char16_t* Word(W w) { return qvplat::internal::SystemText(w); }

HWND MakeButton(Sheet& s, const char16_t* text, int id, DWORD extra, HFONT font) {
  HWND b = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | extra, 0, 0, 10, 10, s.hwnd,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return b;
}

// Sizes the sheet to its largest page and places the tab control and the buttons.
void Layout(Sheet& s) {
  int w = 0, h = 0;
  for (HPROPSHEETPAGE p : s.pages) {
    RECT r{0, 0, p->info.cx, p->info.cy};
    MapDialogRect(s.hwnd, &r);
    w = std::max<int>(w, r.right);
    h = std::max<int>(h, r.bottom);
  }
  if (s.pages.empty()) {
    RECT r{0, 0, 212, 114};  // the smallest page Windows makes room for
    MapDialogRect(s.hwnd, &r);
    w = r.right, h = r.bottom;
  }
  RECT unit{0, 0, 4, 4}, button{0, 0, 50, 14};
  MapDialogRect(s.hwnd, &unit);
  MapDialogRect(s.hwnd, &button);
  const int mx = unit.right, my = unit.bottom;
  RECT tabRect{0, 0, w, h};
  if (s.wizard) {
    // No tabs: the pages stand in the sheet's margin.
    OffsetRect(&tabRect, mx, my);
    s.display = tabRect;
  } else {
    SendMessageW(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tabRect));
    OffsetRect(&tabRect, mx - tabRect.left, my - tabRect.top);
    MoveWindow(s.tab, tabRect.left, tabRect.top, tabRect.right - tabRect.left, tabRect.bottom - tabRect.top, FALSE);
    s.display = tabRect;
    SendMessageW(s.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&s.display));
  }
  int x = tabRect.right;
  const int y = tabRect.bottom + my + my / 2, bw = button.right, bh = button.bottom;
  if (s.wizard) {
    // Help, Cancel, then Finish and Next in one place (or side by side), and Back against Next.
    for (HWND b : {s.help, s.cancel}) {
      if (!b) continue;
      x -= bw;
      MoveWindow(b, x, y, bw, bh, FALSE);
      x -= mx;
    }
    const bool both = (s.header.dwFlags & PSH_WIZARDHASFINISH) != 0;
    x -= bw;
    MoveWindow(s.finish, x, y, bw, bh, FALSE);
    if (both) x -= bw + mx;
    MoveWindow(s.next, x, y, bw, bh, FALSE);
    x -= bw;
    MoveWindow(s.back, x, y, bw, bh, FALSE);
  } else {
    for (HWND b : {s.help, s.apply, s.cancel, s.ok}) {
      if (!b) continue;
      x -= bw;
      MoveWindow(b, x, y, bw, bh, FALSE);
      x -= mx;
    }
  }
  RECT frame{0, 0, tabRect.right + mx, y + bh + my + my / 2};
  AdjustWindowRectEx(&frame, GetWindowLongW(s.hwnd, GWL_STYLE), FALSE, GetWindowLongW(s.hwnd, GWL_EXSTYLE));
  const int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  RECT around;
  HWND parent = s.header.hwndParent;
  if (parent && IsWindow(parent)) GetWindowRect(parent, &around);
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  const int px = std::max<int>(0, around.left + (around.right - around.left - fw) / 2);
  const int py = std::max<int>(0, around.top + (around.bottom - around.top - fh) / 2);
  SetWindowPos(s.hwnd, nullptr, px, py, fw, fh, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes the sheet window with its pages; null when the header cannot make one.
HWND MakeSheet(const PROPSHEETHEADERW* h, Sheet** out) {
  if (!h || h->dwSize < PROPSHEETHEADERW_V1_SIZE || h->dwSize > 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (h->hwndParent && !IsWindow(h->hwndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (h->nPages && !h->ppsp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RegisterAll();
  auto s = std::make_unique<Sheet>();
  std::memcpy(&s->header, h, std::min<size_t>(h->dwSize, sizeof(PROPSHEETHEADERW)));
  // The pages first: a record that makes no page leaves the sheet without it.
  auto drop = [&] {
    for (HPROPSHEETPAGE p : s->pages) DestroyPropertySheetPage(p);
  };
  if (h->dwFlags & PSH_PROPSHEETPAGE) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(h->ppsp);
    for (UINT i = 0; i < h->nPages; ++i) {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(at);
      if (psp->dwSize < PROPSHEETPAGEW_V1_SIZE) {
        drop();
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      if (HPROPSHEETPAGE p = CreatePropertySheetPageW(psp)) s->pages.push_back(p);
      at += psp->dwSize;
    }
  } else {
    for (UINT i = 0; i < h->nPages; ++i)
      if (IsLive(h->phpage[i])) s->pages.push_back(h->phpage[i]);
  }
  std::vector<uint8_t> tmpl = SheetTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT |
                                            DS_3DLOOK | WS_CLIPCHILDREN | (h->dwFlags & PSH_NOCONTEXTHELP ? 0 : DS_CONTEXTHELP));
  if ((h->dwFlags & PSH_USECALLBACK) && h->pfnCallback)
    h->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(tmpl.data()));
  Sheet* raw = s.get();
  HWND owner = h->hwndParent ? GetAncestor(h->hwndParent, GA_ROOT) : nullptr;
  HWND hwnd = CreateDialogIndirectParamW(h->hInstance, reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), owner, SheetProc,
                                         reinterpret_cast<LPARAM>(raw));
  if (!hwnd) {
    const DWORD e = GetLastError();
    drop();
    SetLastError(e);
    return nullptr;
  }
  s.release();  // the sheet's window owns it now (WM_NCDESTROY)
  raw->hwnd = hwnd;
  std::u16string caption = StringOrResource(h->hInstance, h->pszCaption);
  if (h->dwFlags & PSH_PROPTITLE) caption = qvplat::internal::PropertiesCaption(caption);
  SetWindowTextW(hwnd, caption.c_str());
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  raw->tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, 0, 10,
                             10, hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(0x3020)), nullptr, nullptr);
  SendMessageW(raw->tab, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  raw->wizard = (h->dwFlags & PSH_WIZARD) != 0;
  if (raw->wizard) {
    ShowWindow(raw->tab, SW_HIDE);
    raw->back = MakeButton(*raw, Word(W::Back), kBackId, 0, font);
    raw->next = MakeButton(*raw, Word(W::Next), kNextId, BS_DEFPUSHBUTTON, font);
    raw->finish = MakeButton(*raw, Word(W::Finish), kFinishId, 0, font);
    raw->cancel = MakeButton(*raw, Word(W::Cancel), IDCANCEL, 0, font);
    SetWizardButtons(*raw, PSWIZB_BACK | PSWIZB_NEXT);
  } else {
    raw->ok = MakeButton(*raw, Word(W::Ok), IDOK, BS_DEFPUSHBUTTON, font);
    raw->cancel = MakeButton(*raw, Word(W::Cancel), IDCANCEL, 0, font);
    if (!(h->dwFlags & PSH_NOAPPLYNOW)) {
      raw->apply = MakeButton(*raw, Word(W::Apply), IDAPPLYNOW, 0, font);
      EnableWindow(raw->apply, FALSE);
    }
  }
  if (h->dwFlags & PSH_HASHELP) raw->help = MakeButton(*raw, Word(W::Help), IDHELP, 0, font);
  for (size_t i = 0; i < raw->pages.size(); ++i) InsertTab(*raw, static_cast<int>(i));
  Layout(*raw);
  if ((h->dwFlags & PSH_USECALLBACK) && h->pfnCallback) h->pfnCallback(hwnd, PSCB_INITIALIZED, 0);
  int start = 0;
  if (h->dwFlags & PSH_USEPSTARTPAGE) {
    const std::u16string want = StringOrResource(h->hInstance, h->pStartPage);
    for (size_t i = 0; i < raw->pages.size(); ++i)
      if (raw->pages[i]->title == want) start = static_cast<int>(i);
  } else if (h->nStartPage < raw->pages.size()) {
    start = static_cast<int>(h->nStartPage);
  }
  // A page that cannot be made gives way to the next one.
  for (size_t tried = 0; tried < raw->pages.size(); ++tried)
    if (Activate(*raw, static_cast<int>((start + tried) % raw->pages.size()), false)) break;
  if (HWND page = PageWindow(*raw, raw->current)) {
    HWND first = GetNextDlgTabItem(page, nullptr, FALSE);
    SetFocus(first ? first : raw->wizard ? raw->next : raw->tab);
  } else {
    SetFocus(raw->wizard ? raw->cancel : raw->ok);
  }
  *out = raw;
  return hwnd;
}

INT_PTR RunModal(HWND hwnd, Sheet& s) {
  HWND owner = GetWindow(hwnd, GW_OWNER);
  const bool reenable = owner && IsWindowEnabled(owner);
  if (reenable) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  MSG msg;
  bool quit = false;
  WPARAM quitCode = 0;
  while (IsWindow(hwnd) && !s.ended) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      quitCode = msg.wParam;
      break;
    }
    if (!IsSheetDialogMessage(s, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  INT_PTR result = -1;
  if (IsWindow(hwnd)) {
    result = s.restart ? s.restart : (s.applied ? 1 : 0);
    if (reenable && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    DestroyWindow(hwnd);
  } else if (reenable && IsWindow(owner)) {
    EnableWindow(owner, TRUE);
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));  // for the loop outside
  return result;
}

}  // namespace
}  // namespace qvplat::comctl

using namespace qvplat::comctl;

extern "C" {

HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW in) {
  if (!in || in->dwSize < PROPSHEETPAGEW_V1_SIZE || in->dwSize > 0x10000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_unique<_PSP>();
  p->record.assign(std::max<size_t>(in->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  std::memcpy(p->record.data(), in, in->dwSize);
  PROPSHEETPAGEW* psp = p->psp();
  // Members past the caller's record size are not there.
  if (in->dwSize < PROPSHEETPAGEW_V3_SIZE) psp->dwFlags &= ~PSP_USEFUSIONCONTEXT;
  if (in->dwSize < PROPSHEETPAGEW_V2_SIZE) psp->dwFlags &= ~(PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE);
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (psp->dwFlags & PSP_DLGINDIRECT) {
    data = static_cast<const uint8_t*>(psp->pResource);
    size = 0x10000;  // read no further than the template's own end
  } else {
    HRSRC found = FindResourceW(psp->hInstance, psp->pszTemplate, RT_DIALOG);
    if (!found) return nullptr;  // FindResourceW's error stands
    HGLOBAL loaded = LoadResource(psp->hInstance, found);
    data = static_cast<const uint8_t*>(LockResource(loaded));
    size = SizeofResource(psp->hInstance, found);
  }
  if (!data || !qvplat::user::ParseTemplate(data, size, &p->info)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  p->tmpl.assign(data, data + p->info.size);
  p->title = (psp->dwFlags & PSP_USETITLE) ? StringOrResource(psp->hInstance, psp->pszTitle) : p->info.title;
  if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent) ++*psp->pcRefParent;
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_ADDREF, psp);
  // The page holds its context: the module may release its own reference
  // before the sheet makes the page.
  if (psp->dwFlags & PSP_USEFUSIONCONTEXT) AddRefActCtx(psp->hActCtx);
  HPROPSHEETPAGE h = p.release();
  std::lock_guard guard(PagesLock());
  LivePages().insert(h);
  return h;
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE h) {
  {
    std::lock_guard guard(PagesLock());
    if (!h || !LivePages().erase(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  std::unique_ptr<_PSP> p(h);
  if (p->hwnd && IsWindow(p->hwnd)) DestroyWindow(p->hwnd);
  PROPSHEETPAGEW* psp = p->psp();
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_RELEASE, psp);
  if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent) --*psp->pcRefParent;
  if (psp->dwFlags & PSP_USEFUSIONCONTEXT) ReleaseActCtx(psp->hActCtx);
  return TRUE;
}

INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW h) {
  Sheet* s = nullptr;
  HWND hwnd = MakeSheet(h, &s);
  if (!hwnd) return -1;
  if (h->dwFlags & PSH_MODELESS) {
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    return reinterpret_cast<INT_PTR>(hwnd);
  }
  return RunModal(hwnd, *s);
}

}  // extern "C"
