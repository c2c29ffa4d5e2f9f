// Menus: item lists behind HMENU handles, read from MENU and MENUEX
// resources or built by code; the pop-up window that shows one ("#32768")
// and the loop that tracks it until the user chooses or dismisses; the
// menu bar of a window (drawn in its frame, below the caption); keyboard
// accelerator tables.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/template_reader.h"
#include "internal/window.h"
#include "kernel/resources.h"
#include "qvplat/guard.h"
#include "windows.h"

namespace qvplat::user {
namespace {

constexpr DWORD kMenuItemNotFound = 1456;  // ERROR_MENU_ITEM_NOT_FOUND
constexpr DWORD kChildWindowMenu = 1436;   // ERROR_CHILD_WINDOW_MENU

struct Item {
  UINT type = MFT_STRING, state = 0, id = 0;
  HMENU sub = nullptr;
  std::u16string text;
  ULONG_PTR data = 0;
  HBITMAP bitmap = nullptr, checked = nullptr, unchecked = nullptr;
  bool Separator() const { return (type & MFT_SEPARATOR) != 0; }
  bool Disabled() const { return (state & MFS_GRAYED) != 0; }
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
  UINT defaultItem = static_cast<UINT>(-1);
};

// Menus live in one table; a handle is a number that names an entry, so a
// stale handle is refused (ERROR_INVALID_MENU_HANDLE), never followed.
struct Menus {
  std::recursive_mutex lock;
  std::map<HMENU, std::unique_ptr<Menu>> all;
  uintptr_t next = 0x10000;
};
Menus& Table() {
  static auto* t = new Menus;
  return *t;
}

Menu* MenuOf(HMENU h) {
  auto& t = Table();
  auto it = t.all.find(h);
  if (it == t.all.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

HMENU NewMenu(bool popup) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  HMENU h = reinterpret_cast<HMENU>(t.next += 4);
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  t.all[h] = std::move(m);
  return h;
}

void Destroy(HMENU h) {
  auto& t = Table();
  auto it = t.all.find(h);
  if (it == t.all.end()) return;
  std::unique_ptr<Menu> m = std::move(it->second);
  t.all.erase(it);
  for (Item& i : m->items)
    if (i.sub) Destroy(i.sub);
}

// An item by position, or by command searched through the submenus too.
struct Where {
  Menu* menu = nullptr;
  size_t index = 0;
  HMENU handle = nullptr;
};
bool Locate(HMENU h, UINT item, bool byPosition, Where* out) {
  Menu* m = MenuOf(h);
  if (!m) return false;
  if (byPosition) {
    if (item >= m->items.size()) return false;
    *out = {m, item, h};
    return true;
  }
  for (size_t i = 0; i < m->items.size(); ++i)
    if (!m->items[i].sub && m->items[i].id == item && !m->items[i].Separator()) {
      *out = {m, i, h};
      return true;
    }
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].sub && Locate(m->items[i].sub, item, false, out)) return true;
  // A submenu's own id (MENUEX gives popups ids) also names it.
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].sub && m->items[i].id == item) {
      *out = {m, i, h};
      return true;
    }
  return false;
}

// The old MF_* flags as an item.
bool FromFlags(UINT flags, UINT_PTR idOrSub, LPCWSTR text, Item* item) {
  item->type = flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
  item->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (item->state & (MF_GRAYED | MF_DISABLED)) item->state |= MFS_GRAYED;
  if (flags & MF_POPUP) {
    item->sub = reinterpret_cast<HMENU>(idOrSub);
    if (!MenuOf(item->sub)) return false;
    MenuOf(item->sub)->popup = true;
    item->id = 0;
  } else {
    item->id = static_cast<UINT>(idOrSub);
  }
  if (flags & MF_BITMAP) item->bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(text));
  else if (flags & MF_OWNERDRAW) item->data = reinterpret_cast<ULONG_PTR>(text);
  else if (!(flags & MF_SEPARATOR)) item->text = text ? text : u"";
  return true;
}

bool ApplyInfo(const MENUITEMINFOW* mi, Item* item) {
  if (!mi || (mi->cbSize != sizeof(MENUITEMINFOW) && mi->cbSize != offsetof(MENUITEMINFOW, hbmpItem))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (mi->fMask & MIIM_SUBMENU) {
    if (mi->hSubMenu && !MenuOf(mi->hSubMenu)) return false;
    item->sub = mi->hSubMenu;
    if (item->sub) MenuOf(item->sub)->popup = true;
  }
  if (mi->fMask & (MIIM_TYPE | MIIM_FTYPE)) item->type = mi->fType;
  if (mi->fMask & MIIM_STATE) item->state = mi->fState;
  if (mi->fMask & MIIM_ID) item->id = mi->wID;
  if (mi->fMask & MIIM_DATA) item->data = mi->dwItemData;
  if (mi->fMask & MIIM_CHECKMARKS) item->checked = mi->hbmpChecked, item->unchecked = mi->hbmpUnchecked;
  if (mi->fMask & MIIM_BITMAP) item->bitmap = mi->hbmpItem;
  // MIIM_TYPE carries the text only for a string item; MIIM_STRING always.
  const bool typeText = (mi->fMask & MIIM_TYPE) && !(mi->fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW));
  if (typeText || (mi->fMask & MIIM_STRING)) item->text = mi->dwTypeData ? mi->dwTypeData : u"";
  if ((mi->fMask & MIIM_TYPE) && (mi->fType & MFT_BITMAP))
    item->bitmap = reinterpret_cast<HBITMAP>(mi->dwTypeData);
  return true;
}

UINT StateFlags(const Item& i) {
  UINT f = i.state & (MF_CHECKED | MF_HILITE | MF_DEFAULT | MFS_GRAYED);
  f |= i.type & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MFT_RADIOCHECK);
  if (i.sub) {
    Menu* m = MenuOf(i.sub);
    f = (f & 0xFF) | MF_POPUP | (m ? static_cast<UINT>(m->items.size()) << 8 : 0);
  }
  return f;
}

// ---- Reading menu templates (with the dialog manager's template reader)

bool ReadLevel(Reader& r, HMENU into, int depth) {
  if (depth > 16) return false;
  for (;;) {
    const WORD flags = r.Get<WORD>();
    Item item;
    if (!(flags & MF_POPUP)) item.id = r.Get<WORD>();
    item.text = r.String();
    if (!r.ok()) return false;
    item.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_OWNERDRAW | MF_BITMAP | MF_RIGHTJUSTIFY);
    item.state = flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED);
    if (item.state & (MF_GRAYED | MF_DISABLED)) item.state |= MFS_GRAYED;
    // "MENUITEM SEPARATOR" is an item of id 0 without text.
    if (!(flags & MF_POPUP) && item.id == 0 && item.text.empty()) item.type |= MFT_SEPARATOR;
    if (flags & MF_POPUP) {
      item.sub = NewMenu(true);
      if (!ReadLevel(r, item.sub, depth + 1)) return false;
    }
    MenuOf(into)->items.push_back(std::move(item));
    if (flags & MF_END) return true;
  }
}

bool ReadLevelEx(Reader& r, HMENU into, int depth) {
  if (depth > 16) return false;
  for (;;) {
    r.Align(4);
    Item item;
    item.type = r.Get<DWORD>();
    item.state = r.Get<DWORD>();
    item.id = r.Get<DWORD>();
    const WORD resInfo = r.Get<WORD>();
    item.text = r.String();
    if (!r.ok()) return false;
    if (resInfo & 0x01) {
      r.Align(4);
      r.Get<DWORD>();  // help id
      item.sub = NewMenu(true);
      if (!ReadLevelEx(r, item.sub, depth + 1)) return false;
    }
    MenuOf(into)->items.push_back(std::move(item));
    if (resInfo & 0x80) return true;
  }
}

HMENU FromTemplate(const uint8_t* data, size_t size) {
  Reader r(data, size);
  const WORD version = r.Get<WORD>(), offset = r.Get<WORD>();
  if (!r.ok() || version > 1) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto& t = Table();
  std::lock_guard guard(t.lock);
  HMENU h = NewMenu(false);
  r.Skip(offset);
  const bool read = r.ok() && (size <= 4 + static_cast<size_t>(offset) ||
                               (version == 0 ? ReadLevel(r, h, 0) : ReadLevelEx(r, h, 0)));
  if (!read) {
    Destroy(h);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return h;
}

// ---- Showing and tracking

struct Row {
  size_t index;
  RECT rect;
};

// What a shown pop-up knows: its menu, its rows, the highlighted row, and the
// loop it belongs to.
struct Track;
struct Popup {
  HMENU menu = nullptr;
  HWND hwnd = nullptr;
  std::vector<Row> rows;
  int hot = -1;
  Track* track = nullptr;
};

struct Track {
  HWND owner = nullptr;
  UINT flags = 0;
  std::vector<std::unique_ptr<Popup>> open;  // the top menu first, then open submenus
  bool done = false;
  UINT chosen = 0;
};

constexpr int kCheckArea = 17;  // the check-mark column and the submenu-arrow column
constexpr int kSeparator = 9;

HFONT MenuFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

std::u16string Label(const std::u16string& text) { return text.substr(0, text.find(u'\t')); }
std::u16string Shortcut(const std::u16string& text) {
  const size_t tab = text.find(u'\t');
  return tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

void Layout(Popup& p, HWND owner) {
  Menu* m = MenuOf(p.menu);
  p.rows.clear();
  if (!m) return;
  HDC hdc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, MenuFont());
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  const int itemH = std::max<int>(tm.tmHeight + 4, GetSystemMetrics(SM_CYMENU) - 2);
  int labelW = 0, keyW = 0, y = 3;
  std::vector<int> heights;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    int h = it.Separator() ? kSeparator : itemH;
    if (it.type & MFT_OWNERDRAW) {
      MEASUREITEMSTRUCT mis{ODT_MENU, 0, it.id, 0, static_cast<UINT>(itemH), it.data};
      SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      h = static_cast<int>(mis.itemHeight);
      labelW = std::max<int>(labelW, static_cast<int>(mis.itemWidth));
    } else if (!it.Separator()) {
      SIZE a{}, b{};
      const std::u16string label = Label(it.text), key = Shortcut(it.text);
      std::u16string plain;
      for (size_t k = 0; k < label.size(); ++k)
        if (label[k] != u'&' || (k + 1 < label.size() && label[k + 1] == u'&' && ++k)) plain += label[k];
      GetTextExtentPoint32W(hdc, plain.c_str(), static_cast<int>(plain.size()), &a);
      GetTextExtentPoint32W(hdc, key.c_str(), static_cast<int>(key.size()), &b);
      labelW = std::max<int>(labelW, a.cx);
      keyW = std::max<int>(keyW, b.cx);
    }
    heights.push_back(h);
  }
  SelectObject(hdc, old);
  ReleaseDC(nullptr, hdc);
  const int width = 3 + kCheckArea + labelW + (keyW ? 16 + keyW : 0) + kCheckArea + 3;
  for (size_t i = 0; i < m->items.size(); ++i) {
    p.rows.push_back({i, {3, y, width - 3, y + heights[i]}});
    y += heights[i];
  }
}

SIZE SizeOf(const Popup& p) {
  if (p.rows.empty()) return {60, 6};
  return {p.rows.back().rect.right + 3, p.rows.back().rect.bottom + 3};
}

void DrawItem(HDC hdc, HWND owner, const Item& it, const RECT& r, bool hot) {
  if (it.Separator()) {
    RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
    DrawEdge(hdc, &line, EDGE_ETCHED, BF_TOP);
    return;
  }
  if (it.type & MFT_OWNERDRAW) {
    DRAWITEMSTRUCT dis{ODT_MENU, 0, it.id, ODA_DRAWENTIRE,
                       (hot ? ODS_SELECTED : 0u) | (it.Disabled() ? ODS_GRAYED | ODS_DISABLED : 0u) |
                           ((it.state & MFS_CHECKED) ? ODS_CHECKED : 0u),
                       nullptr, hdc, r, it.data};
    SendMessageW(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  FillRect(hdc, &r, GetSysColorBrush(hot ? COLOR_HIGHLIGHT : COLOR_MENU));
  const bool grey = it.Disabled();
  const COLORREF ink = GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
  SetBkMode(hdc, TRANSPARENT);
  auto text = [&](RECT tr, const std::u16string& s, UINT align) {
    if (grey && !hot) {
      // The classic look's greyed text: a light copy below and right, the shadow on top.
      OffsetRect(&tr, 1, 1);
      SetTextColor(hdc, GetSysColor(COLOR_3DHILIGHT));
      DrawTextW(hdc, s.c_str(), static_cast<int>(s.size()), &tr, align | DT_SINGLELINE | DT_VCENTER);
      OffsetRect(&tr, -1, -1);
      SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    } else {
      SetTextColor(hdc, grey ? GetSysColor(COLOR_GRAYTEXT) : ink);
    }
    DrawTextW(hdc, s.c_str(), static_cast<int>(s.size()), &tr, align | DT_SINGLELINE | DT_VCENTER);
  };
  if (it.state & MFS_CHECKED) {
    RECT mark{r.left, r.top, r.left + kCheckArea, r.bottom};
    const int cx = (mark.left + mark.right) / 2, cy = (mark.top + mark.bottom) / 2;
    HBRUSH b = CreateSolidBrush(grey ? GetSysColor(COLOR_GRAYTEXT) : ink);
    if (it.type & MFT_RADIOCHECK) {
      HGDIOBJ ob = SelectObject(hdc, b);
      HGDIOBJ op = SelectObject(hdc, GetStockObject(NULL_PEN));
      Ellipse(hdc, cx - 3, cy - 3, cx + 3, cy + 3);
      SelectObject(hdc, op);
      SelectObject(hdc, ob);
    } else {
      // The tick: two strokes three pixels thick.
      for (int k = 0; k < 3; ++k) {
        RECT a{cx - 3, cy - 1 + k, cx - 2, cy + 2 + k};
        for (int x = 0; x < 2; ++x, OffsetRect(&a, 1, 1)) FillRect(hdc, &a, b);
        RECT c{cx - 1 + k, cy + 1 - k, cx + k, cy + 4 - k};
        for (int x = 0; x < 3; ++x) {
          RECT s{cx - 1 + x, cy + 1 - x, cx + x, cy + 4 - x};
          FillRect(hdc, &s, b);
        }
        (void)c;
      }
    }
    DeleteObject(b);
  }
  RECT label{r.left + kCheckArea, r.top, r.right - kCheckArea, r.bottom};
  text(label, Label(it.text), DT_LEFT);
  const std::u16string key = Shortcut(it.text);
  if (!key.empty()) text(label, key, DT_RIGHT | DT_NOPREFIX);
  if (it.sub) {
    // The submenu arrow: a small solid triangle pointing right.
    const int ax = r.right - kCheckArea / 2 - 1, ay = (r.top + r.bottom) / 2;
    HBRUSH b = CreateSolidBrush(grey ? GetSysColor(COLOR_GRAYTEXT) : ink);
    for (int k = 0; k < 4; ++k) {
      RECT s{ax + k, ay - 3 + k, ax + k + 1, ay + 4 - k};
      FillRect(hdc, &s, b);
    }
    DeleteObject(b);
  }
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

Popup* PopupOf(HWND hwnd) { return reinterpret_cast<Popup*>(GetWindowLongPtrW(hwnd, 0)); }

int RowAt(const Popup& p, POINT pt) {
  for (size_t i = 0; i < p.rows.size(); ++i)
    if (PtInRect(&p.rows[i].rect, pt)) return static_cast<int>(i);
  return -1;
}

Item* ItemOfRow(const Popup& p, int row) {
  Menu* m = MenuOf(p.menu);
  if (!m || row < 0 || row >= static_cast<int>(p.rows.size())) return nullptr;
  return &m->items[p.rows[row].index];
}

void Open(Track& t, HMENU menu, POINT at, UINT position);

void CloseAbove(Track& t, size_t level) {
  while (t.open.size() > level + 1) {
    DestroyWindow(t.open.back()->hwnd);
    t.open.pop_back();
  }
}

void Highlight(Track& t, size_t level, int row) {
  Popup& p = *t.open[level];
  if (p.hot == row) return;
  CloseAbove(t, level);
  p.hot = row;
  InvalidateRect(p.hwnd, nullptr, TRUE);
  Item* it = ItemOfRow(p, row);
  if (it && !(t.flags & TPM_NONOTIFY))
    SendMessageW(t.owner, WM_MENUSELECT,
                 MAKEWPARAM(it->sub ? p.rows[row].index : it->id, StateFlags(*it) & 0xFFFF),
                 reinterpret_cast<LPARAM>(p.menu));
}

// The user chose a row: a command ends the loop, a submenu opens beside it.
void Choose(Track& t, size_t level, int row) {
  Popup& p = *t.open[level];
  Item* it = ItemOfRow(p, row);
  if (!it || it->Separator() || it->Disabled()) return;
  if (it->sub) {
    RECT r = p.rows[row].rect;
    POINT at{r.right, r.top - 3};
    ClientToScreen(p.hwnd, &at);
    CloseAbove(t, level);
    Open(t, it->sub, at, static_cast<UINT>(p.rows[row].index));
    return;
  }
  t.chosen = it->id;
  t.done = true;
}

void Open(Track& t, HMENU menu, POINT at, UINT position) {
  if (!(t.flags & TPM_NONOTIFY))
    SendMessageW(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, FALSE));
  auto p = std::make_unique<Popup>();
  p->menu = menu;
  p->track = &t;
  Layout(*p, t.owner);
  const SIZE sz = SizeOf(*p);
  if (t.open.empty()) {
    if (t.flags & TPM_RIGHTALIGN) at.x -= sz.cx;
    else if (t.flags & TPM_CENTERALIGN) at.x -= sz.cx / 2;
    if (t.flags & TPM_BOTTOMALIGN) at.y -= sz.cy;
    else if (t.flags & TPM_VCENTERALIGN) at.y -= sz.cy / 2;
  }
  Popup* raw = p.get();
  t.open.push_back(std::move(p));
  raw->hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"#32768", u"",
                              WS_POPUP | WS_BORDER, at.x, at.y, sz.cx, sz.cy, t.owner, nullptr, nullptr, raw);
  if (raw->hwnd) ShowWindow(raw->hwnd, SW_SHOWNOACTIVATE);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  Popup* p = PopupOf(hwnd);
  if (!p) return DefWindowProcW(hwnd, msg, wp, lp);
  Track& t = *p->track;
  size_t level = 0;
  while (level < t.open.size() && t.open[level].get() != p) ++level;
  switch (msg) {
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, 0, 0);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      RECT c;
      GetClientRect(hwnd, &c);
      FillRect(hdc, &c, GetSysColorBrush(COLOR_MENU));
      // The classic pop-up's raised frame inside its one-pixel border.
      DrawEdge(hdc, &c, EDGE_RAISED, BF_RECT);
      HGDIOBJ old = SelectObject(hdc, MenuFont());
      Menu* m = MenuOf(p->menu);
      for (size_t i = 0; m && i < p->rows.size(); ++i)
        DrawItem(hdc, t.owner, m->items[p->rows[i].index], p->rows[i].rect, static_cast<int>(i) == p->hot);
      SelectObject(hdc, old);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (level < t.open.size()) {
        const int row = RowAt(*p, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        if (row >= 0) Highlight(t, level, row);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (msg == WM_RBUTTONUP && !(t.flags & TPM_RIGHTBUTTON)) return 0;
      if (level >= t.open.size()) return 0;
      const int row = RowAt(*p, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      if (row >= 0) {
        Highlight(t, level, row);
        Choose(t, level, row);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

bool IsPopupWindow(HWND h) {
  char16_t cls[16] = {};
  return h && GetClassNameW(h, cls, 16) && std::u16string(cls) == u"#32768";
}

int Step(const Popup& p, int from, int dir) {
  const int n = static_cast<int>(p.rows.size());
  for (int k = 1; k <= n; ++k) {
    const int r = ((from < 0 ? (dir > 0 ? -1 : 0) : from) + dir * k + n * 2) % n;
    const Item* it = ItemOfRow(p, r);
    if (it && !it->Separator()) return r;
  }
  return -1;
}

// The keys of a menu loop: up, down, right into a submenu, left out of it,
// Enter, Escape, and an item's mnemonic letter.
void Key(Track& t, WPARAM vk) {
  const size_t level = t.open.size() - 1;
  Popup& p = *t.open[level];
  switch (vk) {
    case VK_DOWN: Highlight(t, level, Step(p, p.hot, 1)); break;
    case VK_UP: Highlight(t, level, Step(p, p.hot, -1)); break;
    case VK_RIGHT: {
      const Item* it = ItemOfRow(p, p.hot);
      if (it && it->sub) {
        Choose(t, level, p.hot);
        if (t.open.size() > level + 1) Highlight(t, level + 1, Step(*t.open[level + 1], -1, 1));
      }
      break;
    }
    case VK_LEFT:
    case VK_ESCAPE:
      if (level > 0) CloseAbove(t, level - 1);
      else t.done = true;
      break;
    case VK_RETURN:
      if (p.hot >= 0) Choose(t, level, p.hot);
      break;
    default: break;
  }
}

void Mnemonic(Track& t, char16_t ch) {
  const size_t level = t.open.size() - 1;
  Popup& p = *t.open[level];
  const char16_t want = static_cast<char16_t>(towupper(ch));
  for (int r = 0; r < static_cast<int>(p.rows.size()); ++r) {
    const Item* it = ItemOfRow(p, r);
    if (!it || it->Separator()) continue;
    const size_t amp = it->text.find(u'&');
    if (amp != std::u16string::npos && amp + 1 < it->text.size() &&
        static_cast<char16_t>(towupper(it->text[amp + 1])) == want) {
      Highlight(t, level, r);
      Choose(t, level, r);
      return;
    }
  }
}

UINT RunTrack(HMENU menu, UINT flags, POINT at, HWND owner) {
  Track t;
  t.owner = owner;
  t.flags = flags;
  if (!(flags & TPM_NONOTIFY)) {
    SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  }
  Open(t, menu, at, 0);
  while (!t.done && !t.open.empty() && IsWindow(owner)) {
    MSG m;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // Nothing due: let pending paint and timers come round.
      if (!GetMessageW(&m, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      Key(t, m.wParam);
      continue;
    }
    if (m.message == WM_CHAR) {
      Mnemonic(t, static_cast<char16_t>(m.wParam));
      continue;
    }
    if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP || m.message == WM_SYSCHAR) continue;
    const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
                       m.message == WM_NCLBUTTONDOWN || m.message == 0x00A4 /* WM_NCRBUTTONDOWN */;
    if (press && !IsPopupWindow(m.hwnd)) {
      // A press outside every open menu dismisses them and is taken by the menu.
      t.done = true;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  CloseAbove(t, 0);
  if (!t.open.empty()) DestroyWindow(t.open.front()->hwnd);
  t.open.clear();
  if (!(flags & TPM_NONOTIFY)) {
    SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  return t.chosen;
}

// ---- Accelerators

struct Accelerators : KernelObject {
  std::vector<ACCEL> entries;
};

}  // namespace

// The pop-up menu class, registered with the other system classes.
LRESULT CALLBACK MenuPopupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return PopupProc(hwnd, msg, wp, lp); }

namespace {
std::map<HWND, HMENU>& SystemMenus() {  // under the menus' lock
  static auto* m = new std::map<HWND, HMENU>;
  return *m;
}
}  // namespace

bool CloseGreyed(HWND hwnd) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = SystemMenus().find(hwnd);
  Where w;
  return it != SystemMenus().end() && Locate(it->second, SC_CLOSE, false, &w) &&
         (w.menu->items[w.index].state & MFS_GRAYED);
}

void DropSystemMenu(HWND hwnd) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = SystemMenus().find(hwnd);
  if (it == SystemMenus().end()) return;
  Destroy(it->second);
  SystemMenus().erase(it);
}

// ---- The menu bar, drawn and hit by the frame code.

int MenuBarHeight() { return GetSystemMetrics(SM_CYMENU); }

namespace {
std::vector<RECT> BarItems(HDC hdc, HMENU menu, const RECT& bar) {
  std::vector<RECT> out;
  Menu* m = MenuOf(menu);
  if (!m) return out;
  int x = bar.left;
  for (const Item& it : m->items) {
    std::u16string plain;
    for (size_t k = 0; k < it.text.size(); ++k)
      if (it.text[k] != u'&') plain += it.text[k];
    SIZE sz{};
    GetTextExtentPoint32W(hdc, plain.c_str(), static_cast<int>(plain.size()), &sz);
    out.push_back({x, bar.top, x + sz.cx + 16, bar.bottom});
    x += sz.cx + 16;
  }
  return out;
}
}  // namespace

void PaintMenuBar(HDC hdc, HMENU menu, const RECT& bar) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  FillRect(hdc, &bar, GetSysColorBrush(COLOR_MENU));
  Menu* m = MenuOf(menu);
  if (!m) return;
  HGDIOBJ old = SelectObject(hdc, MenuFont());
  std::vector<RECT> rects = BarItems(hdc, menu, bar);
  SetBkMode(hdc, TRANSPARENT);
  for (size_t i = 0; i < rects.size(); ++i) {
    const Item& it = m->items[i];
    SetTextColor(hdc, GetSysColor(it.Disabled() ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    DrawTextW(hdc, it.text.c_str(), static_cast<int>(it.text.size()), &rects[i],
              DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  }
  SelectObject(hdc, old);
}

bool MenuBarClick(HWND hwnd, HMENU menu, const RECT& barOnScreen, POINT screen) {
  HMENU sub = nullptr;
  RECT hit{};
  UINT position = 0;
  {
    auto& t = Table();
    std::lock_guard guard(t.lock);
    Menu* m = MenuOf(menu);
    if (!m) return false;
    HDC hdc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, MenuFont());
    std::vector<RECT> rects = BarItems(hdc, menu, barOnScreen);
    SelectObject(hdc, old);
    ReleaseDC(nullptr, hdc);
    for (size_t i = 0; i < rects.size(); ++i)
      if (PtInRect(&rects[i], screen) && !m->items[i].Disabled()) {
        position = static_cast<UINT>(i);
        hit = rects[i];
        sub = m->items[i].sub;
        if (!sub) {
          // A command right on the bar.
          PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(m->items[i].id, 0), 0);
          return true;
        }
      }
  }
  if (!sub) return false;
  (void)position;
  const UINT id = RunTrack(sub, TPM_LEFTALIGN | TPM_TOPALIGN, {hit.left, hit.bottom}, hwnd);
  if (id) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return true;
}

}  // namespace qvplat::user

using namespace qvplat;
using namespace qvplat::user;

extern "C" {

HMENU WINAPI CreateMenu() { return NewMenu(false); }
HMENU WINAPI CreatePopupMenu() { return NewMenu(true); }

BOOL WINAPI DestroyMenu(HMENU h) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  if (!MenuOf(h)) return FALSE;
  Destroy(h);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU h) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  return t.all.count(h) ? TRUE : FALSE;
}

BOOL WINAPI InsertMenuW(HMENU h, UINT position, UINT flags, UINT_PTR idOrSub, LPCWSTR text) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Menu* m = MenuOf(h);
  if (!m) return FALSE;
  Item item;
  if (!FromFlags(flags, idOrSub, text, &item)) return FALSE;
  size_t at = m->items.size();
  Menu* into = m;
  if (position != static_cast<UINT>(-1)) {
    Where w;
    if ((flags & MF_BYPOSITION) ? position <= m->items.size() : Locate(h, position, false, &w)) {
      if (flags & MF_BYPOSITION) at = position;
      else into = w.menu, at = w.index;
    }
  }
  into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU h, UINT flags, UINT_PTR idOrSub, LPCWSTR text) {
  return InsertMenuW(h, static_cast<UINT>(-1), flags | MF_BYPOSITION, idOrSub, text);
}

BOOL WINAPI ModifyMenuW(HMENU h, UINT position, UINT flags, UINT_PTR idOrSub, LPCWSTR text) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, position, (flags & MF_BYPOSITION) != 0, &w)) {
    if (MenuOf(h)) SetLastError(kMenuItemNotFound);
    return FALSE;
  }
  Item item;
  if (!FromFlags(flags, idOrSub, text, &item)) return FALSE;
  Item& old = w.menu->items[w.index];
  if (old.sub && old.sub != item.sub) Destroy(old.sub);
  old = std::move(item);
  return TRUE;
}

BOOL WINAPI InsertMenuItemW(HMENU h, UINT position, BOOL byPosition, LPCMENUITEMINFOW mi) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Menu* m = MenuOf(h);
  if (!m) return FALSE;
  Item item;
  if (!ApplyInfo(mi, &item)) return FALSE;
  Menu* into = m;
  size_t at = m->items.size();
  Where w;
  if (byPosition ? position < m->items.size() : Locate(h, position, false, &w)) {
    if (byPosition) at = position;
    else into = w.menu, at = w.index;
  }
  into->items.insert(into->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoW(HMENU h, UINT position, BOOL byPosition, LPCMENUITEMINFOW mi) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, position, byPosition != FALSE, &w)) {
    if (MenuOf(h)) SetLastError(kMenuItemNotFound);
    return FALSE;
  }
  Item copy = w.menu->items[w.index];
  if (!ApplyInfo(mi, &copy)) return FALSE;
  w.menu->items[w.index] = std::move(copy);
  return TRUE;
}

BOOL WINAPI GetMenuItemInfoW(HMENU h, UINT position, BOOL byPosition, LPMENUITEMINFOW mi) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  if (!mi || (mi->cbSize != sizeof(MENUITEMINFOW) && mi->cbSize != offsetof(MENUITEMINFOW, hbmpItem))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Where w;
  if (!Locate(h, position, byPosition != FALSE, &w)) {
    if (MenuOf(h)) SetLastError(kMenuItemNotFound);
    return FALSE;
  }
  const Item& it = w.menu->items[w.index];
  if (mi->fMask & (MIIM_TYPE | MIIM_FTYPE)) mi->fType = it.type;
  if (mi->fMask & MIIM_STATE) mi->fState = it.state;
  if (mi->fMask & MIIM_ID) mi->wID = it.id;
  if (mi->fMask & MIIM_SUBMENU) mi->hSubMenu = it.sub;
  if (mi->fMask & MIIM_DATA) mi->dwItemData = it.data;
  if (mi->fMask & MIIM_CHECKMARKS) mi->hbmpChecked = it.checked, mi->hbmpUnchecked = it.unchecked;
  if ((mi->fMask & MIIM_BITMAP) && mi->cbSize == sizeof(MENUITEMINFOW)) mi->hbmpItem = it.bitmap;
  if (mi->fMask & (MIIM_STRING | MIIM_TYPE)) {
    // The text's length without the terminator; copied when there is room.
    const UINT length = static_cast<UINT>(it.text.size());
    if (mi->dwTypeData && mi->cch > 0 && !it.Separator()) {
      const UINT n = std::min(length, mi->cch - 1);
      std::copy_n(it.text.data(), n, mi->dwTypeData);
      mi->dwTypeData[n] = 0;
    }
    mi->cch = length;
  }
  return TRUE;
}

BOOL WINAPI RemoveMenu(HMENU h, UINT position, UINT flags) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, position, (flags & MF_BYPOSITION) != 0, &w)) return FALSE;
  w.menu->items.erase(w.menu->items.begin() + static_cast<std::ptrdiff_t>(w.index));
  return TRUE;
}

BOOL WINAPI DeleteMenu(HMENU h, UINT position, UINT flags) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, position, (flags & MF_BYPOSITION) != 0, &w)) return FALSE;
  if (HMENU sub = w.menu->items[w.index].sub) Destroy(sub);
  w.menu->items.erase(w.menu->items.begin() + static_cast<std::ptrdiff_t>(w.index));
  return TRUE;
}

int WINAPI GetMenuItemCount(HMENU h) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Menu* m = MenuOf(h);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU h, int pos) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Menu* m = MenuOf(h);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  return m->items[pos].sub ? static_cast<UINT>(-1) : m->items[pos].id;
}

HMENU WINAPI GetSubMenu(HMENU h, int pos) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Menu* m = MenuOf(h);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return nullptr;
  return m->items[pos].sub;
}

UINT WINAPI GetMenuState(HMENU h, UINT id, UINT flags) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, id, (flags & MF_BYPOSITION) != 0, &w)) return static_cast<UINT>(-1);
  return StateFlags(w.menu->items[w.index]);
}

int WINAPI GetMenuStringW(HMENU h, UINT id, LPWSTR out, int max, UINT flags) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, id, (flags & MF_BYPOSITION) != 0, &w)) return 0;
  const std::u16string& text = w.menu->items[w.index].text;
  if (!out || max <= 0) return static_cast<int>(text.size());
  const int n = std::min<int>(static_cast<int>(text.size()), max - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return n;
}

DWORD WINAPI CheckMenuItem(HMENU h, UINT id, UINT check) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, id, (check & MF_BYPOSITION) != 0, &w)) return static_cast<DWORD>(-1);
  Item& it = w.menu->items[w.index];
  const DWORD old = it.state & MF_CHECKED;
  it.state = (it.state & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL WINAPI EnableMenuItem(HMENU h, UINT id, UINT enable) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Where w;
  if (!Locate(h, id, (enable & MF_BYPOSITION) != 0, &w)) return -1;
  Item& it = w.menu->items[w.index];
  const BOOL old = static_cast<BOOL>(it.state & MFS_GRAYED);
  it.state = (it.state & ~MFS_GRAYED) | ((enable & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0);
  return old;
}

BOOL WINAPI CheckMenuRadioItem(HMENU h, UINT first, UINT last, UINT check, UINT flags) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const bool byPos = (flags & MF_BYPOSITION) != 0;
  Where wf, wl, wc;
  if (!Locate(h, first, byPos, &wf) || !Locate(h, last, byPos, &wl) || !Locate(h, check, byPos, &wc) ||
      wf.menu != wl.menu || wc.menu != wf.menu) {
    return FALSE;
  }
  for (size_t i = std::min(wf.index, wl.index); i <= std::max(wf.index, wl.index); ++i) {
    Item& it = wf.menu->items[i];
    if (i == wc.index) it.state |= MFS_CHECKED, it.type |= MFT_RADIOCHECK;
    else it.state &= ~MFS_CHECKED;
  }
  return TRUE;
}

BOOL WINAPI SetMenuDefaultItem(HMENU h, UINT item, UINT byPos) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Menu* m = MenuOf(h);
  if (!m) return FALSE;
  for (Item& it : m->items) it.state &= ~MFS_DEFAULT;
  if (item == static_cast<UINT>(-1)) return TRUE;
  Where w;
  if (!Locate(h, item, byPos != 0, &w) || w.menu != m) return FALSE;
  m->items[w.index].state |= MFS_DEFAULT;
  return TRUE;
}

UINT WINAPI GetMenuDefaultItem(HMENU h, UINT byPos, UINT) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  Menu* m = MenuOf(h);
  if (!m) return static_cast<UINT>(-1);
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].state & MFS_DEFAULT) return byPos ? static_cast<UINT>(i) : m->items[i].id;
  return static_cast<UINT>(-1);
}

HMENU WINAPI LoadMenuIndirectW(const MENUTEMPLATEW* tpl) {
  if (!tpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An indirect template's size is not passed; it is read no further than its own end.
  return FromTemplate(static_cast<const uint8_t*>(tpl), 0x10000);
}

HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  const uint8_t* data = nullptr;
  DWORD size = 0;
  if (!res::FindData(instance, name, RT_MENU, &data, &size)) return nullptr;
  return FromTemplate(data, size);
}

BOOL WINAPI SetMenu(HWND hwnd, HMENU menu) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  if (w->style & WS_CHILD) {
    SetLastError(kChildWindowMenu);
    return FALSE;
  }
  if (menu && !IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard guard(Lock());
    w->menu = menu;
  }
  // The client area gives up the bar's height.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU WINAPI GetMenu(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  std::lock_guard guard(Lock());
  return w->menu;
}

BOOL WINAPI DrawMenuBar(HWND hwnd) {
  if (!Get(hwnd)) return FALSE;
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL) {
  // Windows' window menu of Restore, Move, Size, Minimize, Maximize and Close; here
  // a menu of Close that programs may add to.
  if (!Get(hwnd)) return nullptr;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  HMENU& m = SystemMenus()[hwnd];
  if (!m || !MenuOf(m)) {
    m = NewMenu(true);
    Item close;
    close.id = SC_CLOSE;
    close.text = u"&Close\tAlt+F4";
    MenuOf(m)->items.push_back(close);
  }
  return m;
}

BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!Get(owner)) return FALSE;
  const UINT id = RunTrack(menu, flags, {x, y}, owner);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  if (id) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL WINAPI EndMenu() {
  // Any pop-up shown by this thread goes; its loop then ends with no choice.
  for (HWND top : TopLevelWindows())
    if (IsPopupWindow(top)) PostMessageW(top, WM_KEYDOWN, VK_ESCAPE, 0);
  return TRUE;
}

HACCEL WINAPI CreateAcceleratorTableW(LPACCEL entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto table = std::make_shared<Accelerators>();
  table->entries.assign(entries, entries + count);
  for (ACCEL& a : table->entries) a.fVirt &= 0x7F;
  return static_cast<HACCEL>(RegisterHandle(table));
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  const uint8_t* data = nullptr;
  DWORD size = 0;
  if (!res::FindData(instance, name, RT_ACCELERATOR, &data, &size)) return nullptr;
  // The resource's entries are 8 bytes: flags, key, command, padding; 0x80 marks the last.
  auto table = std::make_shared<Accelerators>();
  for (DWORD at = 0; at + 8 <= size; at += 8) {
    ACCEL a{};
    const WORD flags = static_cast<WORD>(data[at] | (data[at + 1] << 8));
    a.fVirt = static_cast<BYTE>(flags & 0x7F);
    a.key = static_cast<WORD>(data[at + 2] | (data[at + 3] << 8));
    a.cmd = static_cast<WORD>(data[at + 4] | (data[at + 5] << 8));
    table->entries.push_back(a);
    if (flags & 0x80) break;
  }
  if (table->entries.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return static_cast<HACCEL>(RegisterHandle(table));
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL h) {
  if (!ResolveHandleAs<Accelerators>(h)) return FALSE;
  return UnregisterHandle(h) ? TRUE : FALSE;
}

int WINAPI CopyAcceleratorTableW(HACCEL h, LPACCEL out, int count) {
  auto table = ResolveHandleAs<Accelerators>(h);
  if (!table) return 0;
  if (!out) return static_cast<int>(table->entries.size());
  const int n = std::min<int>(count, static_cast<int>(table->entries.size()));
  std::copy_n(table->entries.begin(), n, out);
  return n;
}

int WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL h, LPMSG m) {
  auto table = ResolveHandleAs<Accelerators>(h);
  if (!table || !m) return 0;
  const bool keyDown = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
  const bool character = m->message == WM_CHAR || m->message == WM_SYSCHAR;
  if (!keyDown && !character) return 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0,
             alt = m->message == WM_SYSKEYDOWN || m->message == WM_SYSCHAR || GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : table->entries) {
    if (a.fVirt & FVIRTKEY) {
      // A virtual key with exactly its modifiers.
      if (!keyDown || a.key != (m->wParam & 0xFFFF)) continue;
      if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != control ||
          ((a.fVirt & FALT) != 0) != alt)
        continue;
    } else {
      // A character: as typed, with Alt when the entry asks for it.
      if (!character || a.key != (m->wParam & 0xFFFF) || ((a.fVirt & FALT) != 0) != alt) continue;
    }
    if (!Get(hwnd)) return 0;
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}

}  // extern "C"
