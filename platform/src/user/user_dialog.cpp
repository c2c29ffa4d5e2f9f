// The dialog manager: dialogs from templates, dialog units, the dialog
// class's procedure, modal loops, keyboard navigation and message boxes.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "internal/dialog.h"
#include "internal/msgbox.h"
#include "user/system_words.h"
#include "kernel/resources.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "windows.h"
#include "qvplat/guard.h"
#include "internal/template_reader.h"

namespace qvplat::user {
namespace {

// Gives null when the window is gone or its control is not a dialog state, so callers test the
// result. The lock covers just the lookup and the pointer carries no ownership, which is why
// RunModal looks it up afresh on each pass instead of keeping it across dispatched messages.
DialogState* DialogOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return nullptr;
  std::lock_guard guard(Lock());
  return dynamic_cast<DialogState*>(w->control.get());
}

DLGPROC DlgProcOf(HWND hwnd) { return reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC)); }

// Tests visibility and enabling but not WS_TABSTOP. Arrow keys and mnemonics may reach a control
// that is no tab stop, so GetNextDlgTabItem adds that test itself.
bool IsTabStopCandidate(HWND h) {
  DWORD s = StyleOf(h);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// The dialog's controls in tab order, entering children that hold controls of their own.
void Controls(HWND parent, std::vector<HWND>* out) {
  // Siblings are walked in window order. A container with WS_EX_CONTROLPARENT is not listed
  // itself, and a hidden or disabled one drops its whole subtree. Plain controls are listed
  // whatever their state, so callers filter them with IsTabStopCandidate.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (GetWindowLongPtrW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
      if (IsTabStopCandidate(c)) Controls(c, out);
      continue;
    }
    out->push_back(c);
  }
}

bool IsClass(HWND h, const char16_t* name) {
  char16_t cls[32];
  return GetClassNameW(h, cls, 32) > 0 && EqualNoCase(cls, name);
}

// Moves the focus as the dialog manager does: an edit gets its text selected.
void FocusControl(HWND dlg, HWND ctl) {
  // A null control is ignored, so the result of a search can be passed in without a test.
  if (!ctl) return;
  // The range 0 to -1 selects the whole text, so typing replaces it. It applies to controls that
  // report DLGC_HASSETSEL, not to a fixed class name.
  if (SendMessageW(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
  SetFocus(ctl);
  (void)dlg;
}

// With no starting control the forward search wraps from the last index to the first, so this is
// the first usable tab stop, or null when there is none.
HWND FirstTabStop(HWND dlg) { return GetNextDlgTabItem(dlg, nullptr, FALSE); }

// Keeps one push button drawn as the default. If the new focus is itself a push button it takes
// the look; otherwise the button with the dialog's defId gets it back. defId is not changed here,
// so Return falls back to the same button once the focus leaves the push buttons.
void UpdateDefaultButton(HWND dlg, HWND newFocus) {
  DialogState* st = DialogOf(dlg);
  if (!st) return;
  HWND def = GetDlgItem(dlg, st->defId);
  const LRESULT code = newFocus ? SendMessageW(newFocus, WM_GETDLGCODE, 0, 0) : 0;
  // A push button with the focus is the default while it has it.
  std::vector<HWND> all;
  Controls(dlg, &all);
  for (HWND c : all) {
    const LRESULT cc = SendMessageW(c, WM_GETDLGCODE, 0, 0);
    if (!(cc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
    bool shouldBeDefault = (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) ? c == newFocus : c == def;
    const bool isDefault = (cc & DLGC_DEFPUSHBUTTON) != 0;
    // The style is sent only when it differs from what the button reports, because the TRUE
    // argument makes the button redraw.
    if (shouldBeDefault != isDefault)
      SendMessageW(c, BM_SETSTYLE, shouldBeDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
}

// Finds the control whose text marks the given character as its mnemonic, ignoring case. Labels
// count as well as buttons; HandleMnemonic decides what a match on a label means.
HWND FindMnemonic(HWND dlg, char16_t ch) {
  std::vector<HWND> all;
  Controls(dlg, &all);
  const char16_t want = UpperChar(ch);
  HWND focus = GetFocus();
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == focus) start = i + 1;
  // The search starts just after the focused control and wraps, so repeated presses cycle through
  // controls that share a letter. With five controls and the focus at index 3, start is 4 and the
  // order is 4, 0, 1, 2, 3. When the focus is not in the list the search starts at 0.
  for (size_t n = 0; n < all.size(); ++n) {
    HWND c = all[(start + n) % all.size()];
    if (!IsTabStopCandidate(c)) continue;
    const bool button = IsClass(c, u"Button"), label = IsClass(c, u"Static");
    if (!button && !label) continue;
    // With SS_NOPREFIX an ampersand is ordinary text, so such a label has no mnemonic to match.
    if (label && (StyleOf(c) & SS_NOPREFIX)) continue;
    int len = GetWindowTextLengthW(c);
    // One extra place holds the terminator that GetWindowTextW writes; the resize below cuts it
    // off again before the text is compared.
    std::u16string text(static_cast<size_t>(len) + 1, 0);
    GetWindowTextW(c, text.data(), len + 1);
    text.resize(static_cast<size_t>(len));
    if (Mnemonic(text) == want) return c;
  }
  return nullptr;
}

// Returns true when the character was used up, which tells IsDialogMessageW not to dispatch it.
// That includes a label or group box with no usable control after it: the focus stays put but the
// key still counts as handled.
bool HandleMnemonic(HWND dlg, char16_t ch) {
  HWND c = FindMnemonic(dlg, ch);
  if (!c) return false;
  const DWORD style = StyleOf(c);
  if (IsClass(c, u"Static") || (IsClass(c, u"Button") && (style & BS_TYPEMASK) == BS_GROUPBOX)) {
    // A label gives the focus to the next control that takes it.
    std::vector<HWND> all;
    Controls(dlg, &all);
    auto it = std::find(all.begin(), all.end(), c);
    for (++it; it != all.end(); ++it)
      if (IsTabStopCandidate(*it) && !IsClass(*it, u"Static") &&
          !(IsClass(*it, u"Button") && (StyleOf(*it) & BS_TYPEMASK) == BS_GROUPBOX)) {
        FocusControl(dlg, *it);
        break;
      }
    return true;
  }
  // The focus moves before the click, so the button's command handler already sees it on the
  // button.
  FocusControl(dlg, c);
  const DWORD type = style & BS_TYPEMASK;
  if (type != BS_GROUPBOX) SendMessageW(c, BM_CLICK, 0, 0);
  return true;
}

// Sends the dialog the command a click would send, without touching the button. A disabled button
// blocks it, but a missing one does not: the command then goes out with a null control handle.
// That is how Escape and the close box reach a dialog that has no Cancel button.
void PressButton(HWND dlg, int id) {
  HWND button = GetDlgItem(dlg, id);
  if (button && !IsWindowEnabled(button)) return;
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The dialog's own handling, reached from DefDlgProcW when the dialog procedure declined a
// message. CreateDialogFrom attaches the state after CreateWindowExW returns, so messages sent
// during creation arrive here with st null and each use of it must be guarded.
LRESULT CALLBACK DialogDefault(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DialogState* st = DialogOf(hwnd);
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC hdc = reinterpret_cast<HDC>(wp);
      // The request goes back through the window itself, so the dialog procedure can choose the
      // background brush. A null answer falls back to the system's dialog face colour.
      HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(hwnd)));
      if (!brush) brush = GetSysColorBrush(COLOR_3DFACE);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(hdc, &r, brush);
      return 1;
    }
    case WM_ACTIVATE:
      if (!st) break;
      // Losing activation records which control had the focus, and regaining it puts the focus
      // back there. The saved handle is checked again because the control may have been destroyed
      // or moved elsewhere in between.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) st->savedFocus = f;
      } else if (st->savedFocus && IsWindow(st->savedFocus) && IsChild(hwnd, st->savedFocus)) {
        SetFocus(st->savedFocus);
      }
      return 0;
    case WM_SETFOCUS: {
      // Focus given to the dialog itself is passed on to the remembered control, or else the first
      // tab stop. When no control can take it, the dialog keeps it.
      HWND target = st && st->savedFocus && IsWindow(st->savedFocus) ? st->savedFocus : FirstTabStop(hwnd);
      if (target && target != hwnd) FocusControl(hwnd, target);
      return 0;
    }
    case WM_CLOSE:
      // Closing is treated as Cancel, so a dialog with a disabled Cancel button does not react to
      // its close box.
      PressButton(hwnd, IDCANCEL);
      return 0;
    case DM_GETDEFID:
      // The id sits in the low word and DC_HASDEFID in the high word. An id of 0 means there is no
      // default button, and the zero result makes IsDialogMessageW fall back to IDOK.
      if (st && st->defId) return MAKELRESULT(st->defId, DC_HASDEFID);
      return 0;
    case DM_SETDEFID:
      if (st) {
        st->defId = static_cast<int>(wp);
        UpdateDefaultButton(hwnd, GetFocus());
      }
      return TRUE;
    case DM_REPOSITION:
      return 0;
    case WM_NEXTDLGCTL: {
      // A nonzero lp means wp is the handle of the control to focus. Otherwise wp is a direction:
      // zero moves to the next tab stop, nonzero to the previous one.
      HWND target = lp ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(hwnd, GetFocus(), wp != 0);
      FocusControl(hwnd, target);
      UpdateDefaultButton(hwnd, target);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st ? st->font : nullptr);
    case WM_SETFONT:
      if (st) st->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_NCDESTROY:
      if (st && st->ownFont && st->font) DeleteObject(st->font);
      if (st) st->font = nullptr;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SHOWWINDOW:
      // Hiding records the focus just as deactivation does, so that the dialog can return to the
      // same control when it is shown and activated again.
      if (!wp && st) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) st->savedFocus = f;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORMSGBOX:
      return DefWindowProcW(hwnd, msg, wp, lp);
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// Maps the class ordinals a template item may use in place of a name. An unknown ordinal gives an
// empty name, which CreateDialogFrom reports as a class that cannot be found.
std::u16string PredefinedClass(WORD ordinal) {
  switch (ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return {};
  }
}

// Reads a DLGTEMPLATE or DLGTEMPLATEEX front to back into one common form. The result is built in
// a local and moved to out at the end, so a failure leaves out untouched and sets
// ERROR_INVALID_DATA. The reader's state is tested after a run of reads rather than after each
// one.
bool ParseTemplate(const uint8_t* data, size_t size, DialogTemplate* out) {
  DialogTemplate t;
  Reader r(data, size);
  auto fail = [] {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  };
  if (!data || size < sizeof(DLGTEMPLATE)) return fail();
  WORD version = 0, signature = 0;
  std::memcpy(&version, data, 2);
  std::memcpy(&signature, data + 2, 2);
  // The first four bytes tell the formats apart. The extended form starts with version 1 and then
  // 0xFFFF; in the plain form the same bytes are the low and high halves of the style.
  t.extended = version == 1 && signature == 0xFFFF;
  WORD count;
  if (t.extended) {
    // Passes the version and signature. The help id then lies at 4, the extended style at 8 and
    // the style at 12, which are the offsets recorded below. The plain form has the style at 0 and
    // the extended style at 4.
    r.Skip(4);
    t.helpId = r.Get<DWORD>();
    t.exStyle = r.Get<DWORD>();
    t.style = r.Get<DWORD>();
    t.exStyleOffset = 8;
    t.styleOffset = 12;
  } else {
    t.style = r.Get<DWORD>();
    t.exStyle = r.Get<DWORD>();
    t.styleOffset = 0;
    t.exStyleOffset = 4;
  }
  count = r.Get<WORD>();
  t.x = r.Get<short>();
  t.y = r.Get<short>();
  t.cx = r.Get<short>();
  t.cy = r.Get<short>();
  t.menu = r.Field();
  t.cls = r.Field();
  t.title = r.String();
  // The font fields exist only when DS_SETFONT is set. Reading them without it would take the
  // first item's bytes for a font and shift everything after them.
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.pointSize = r.Get<WORD>();
    if (t.extended) {
      t.weight = r.Get<WORD>();
      t.italic = r.Get<BYTE>();
      t.charset = r.Get<BYTE>();
    }
    t.face = r.String();
  }
  // Checked before the loop so that an item count read from truncated data is not acted on.
  if (!r.ok()) return fail();
  for (WORD i = 0; i < count; ++i) {
    // Each item starts on a four-byte boundary, counted from the start of the template. The
    // strings before it can end on any even offset.
    r.Align(4);
    DialogItem item;
    if (t.extended) {
      item.helpId = r.Get<DWORD>();
      item.exStyle = r.Get<DWORD>();
      item.style = r.Get<DWORD>();
    } else {
      item.style = r.Get<DWORD>();
      item.exStyle = r.Get<DWORD>();
    }
    item.x = r.Get<short>();
    item.y = r.Get<short>();
    item.cx = r.Get<short>();
    item.cy = r.Get<short>();
    // Control ids are 32 bits wide in the extended form and 16 bits in the plain one.
    item.id = t.extended ? r.Get<DWORD>() : r.Get<WORD>();
    item.cls = r.Field();
    item.title = r.Field();
    WORD extra = r.Get<WORD>();
    if (!r.ok()) return fail();
    // With a stored size of 6, the plain form has 4 bytes of data left after the size word and the
    // extended form has 6. A plain size of 1 cannot even cover its own word and counts as no data.
    if (extra) {
      // DLGTEMPLATE counts the size word in the creation data; DLGTEMPLATEEX does not.
      size_t bytes = t.extended ? extra : (extra >= 2 ? extra - 2u : 0u);
      // The position is taken before the skip, but the bytes are copied only after the reader
      // confirms that the whole range lay inside the template.
      const uint8_t* at = r.Here();
      r.Skip(bytes);
      if (!r.ok()) return fail();
      item.data.assign(at, at + bytes);
    }
    if (!item.cls.isId && item.cls.name.empty()) return fail();
    t.items.push_back(std::move(item));
  }
  t.size = r.at();
  *out = std::move(t);
  return true;
}

// Measures the font's average letter width and its height, the base for all dialog units. The
// width is the 52-letter average rounded to the nearest pixel: a total of 338 gives 338 / 26 = 13,
// then (13 + 1) / 2 = 7, for a true average of 6.5. A null font means the system font.
SIZE BaseUnits(HFONT font) {
  HDC hdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  static const char16_t letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE sz{};
  GetTextExtentPoint32W(hdc, letters, 52, &sz);
  TEXTMETRICW tm;
  GetTextMetricsW(hdc, &tm);
  // The font must be out of the device context before the caller may delete it, as
  // ShowMessageBoxDialog does right after measuring.
  SelectObject(hdc, old);
  DeleteDC(hdc);
  return {(sz.cx / 26 + 1) / 2, tm.tmHeight};
}

// Turns a parsed template into a window: font and units first, then frame and position, the dialog
// window, its state, the controls, and last WM_INITDIALOG, focus and showing. Returns null on
// failure with the last error set. It also returns null if the dialog procedure destroys the
// dialog during WM_INITDIALOG.
HWND CreateDialogFrom(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
  EnsureSystemClasses();
  auto st = std::make_shared<DialogState>();
  if (t.hasFont) {
    LOGFONTW lf{};
    // A point size of 0x7FFF asks for the user's message font, and the template's own weight,
    // charset and face are then ignored. ShowMessageBoxDialog relies on this.
    if (t.pointSize == 0x7FFF) {
      NONCLIENTMETRICSW m{};
      m.cbSize = sizeof m;
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
      lf = m.lfMessageFont;
    } else {
      // A negative height asks for character height rather than cell height. Points are converted
      // at 96 dots per inch, so 8 points become 10.67, rounded to 11.
      lf.lfHeight = -MulDiv(t.pointSize, 96, 72);
      lf.lfWeight = t.weight;
      lf.lfItalic = t.italic;
      lf.lfCharSet = t.charset;
      std::u16string face = t.face;
      // DS_SHELLFONT is a combination of two style bits, so the whole mask is compared; one bit
      // alone must not switch the face.
      if ((t.style & DS_SHELLFONT) == DS_SHELLFONT && EqualNoCase(face, u"MS Shell Dlg")) face = u"MS Shell Dlg 2";
      // The copy stops one short of the array, and the zeroed structure supplies the terminator.
      std::copy_n(face.data(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    }
    st->font = CreateFontIndirectW(&lf);
    st->ownFont = true;
  }
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height.
  // With a base of 6 by 13, 50 units across are 75 pixels and 14 units down are 22.75, rounded to
  // 23.
  st->base = BaseUnits(st->font);
  auto toPx = [&](int v, bool vertical) { return MulDiv(v, vertical ? st->base.cy : st->base.cx, vertical ? 8 : 4); };

  DWORD style = t.style, exStyle = t.exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_CONTEXTHELP) exStyle |= WS_EX_CONTEXTHELP;
  // Such a dialog serves as a page inside another one. It loses its caption, and
  // WS_EX_CONTROLPARENT lets the outer dialog's keyboard navigation enter its controls.
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    exStyle |= WS_EX_CONTROLPARENT;
  }
  // The template's MENU is the dialog's menu bar, above its client area.
  HMENU menu = nullptr;
  // For a child window the menu argument of CreateWindowExW is a control id, so a menu is loaded
  // only for a dialog that is not a child.
  if (!(style & WS_CHILD) && (t.menu.isId || !t.menu.name.empty()))
    menu = LoadMenuW(instance, t.menu.isId ? MAKEINTRESOURCEW(t.menu.id) : t.menu.name.c_str());
  // The template gives the size of the client area. AdjustWindowRectEx grows the rectangle
  // outwards, making left and top zero or negative, and adding them to the position keeps the
  // client area where the template put it.
  RECT r{0, 0, toPx(t.cx, false), toPx(t.cy, true)};
  AdjustWindowRectEx(&r, style, menu != nullptr, exStyle);
  int x = toPx(t.x, false) + r.left, y = toPx(t.y, true) + r.top;
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (!(style & WS_CHILD)) {
    // DS_CENTER ignores the template's position. Otherwise the position counts from the parent's
    // client area, unless DS_ABSALIGN makes it a screen position. A child's position is already
    // relative to its parent.
    if (style & DS_CENTER) {
      RECT work;
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      x = work.left + (work.right - work.left - width) / 2;
      y = work.top + (work.bottom - work.top - height) / 2;
    } else if (parent && !(style & DS_ABSALIGN)) {
      POINT o{0, 0};
      ClientToScreen(parent, &o);
      x += o.x;
      y += o.y;
    }
  }
  std::u16string clsName = t.cls.isId ? u"#32770" : (t.cls.name.empty() ? u"#32770" : t.cls.name);
  LPCWSTR clsArg = t.cls.isId ? reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(t.cls.id)) : clsName.c_str();
  // The one class ordinal accepted is 32770, the dialog class itself. The font and menu are
  // released here because no window has taken them over yet.
  if (t.cls.isId && t.cls.id != 32770) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    if (st->font) DeleteObject(st->font);
    if (menu) DestroyMenu(menu);
    return nullptr;
  }
  if (t.cls.isId) clsArg = u"#32770";
  // The window is created hidden even if the template says visible, so the user does not watch
  // controls appear before WM_INITDIALOG has filled them.
  HWND dlg = CreateWindowExW(exStyle, clsArg, t.title.c_str(), style & ~WS_VISIBLE, x, y, width, height, parent,
                             menu, instance, reinterpret_cast<LPVOID>(param));
  if (!dlg) {
    // The error is saved first, since the clean-up calls below may overwrite it.
    DWORD e = GetLastError();
    if (st->font) DeleteObject(st->font);
    if (menu) DestroyMenu(menu);
    SetLastError(e ? e : ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  {
    // The state and dialog procedure are attached once the window exists, so the procedure is not
    // called for messages sent during creation. A class registered with less extra space than
    // DLGWINDOWEXTRA has nowhere to store the procedure, and DefDlgProcW makes the same size test
    // before reading it.
    auto w = Find(dlg);
    std::lock_guard guard(Lock());
    w->control = st;
    if (w->extra.size() >= DLGWINDOWEXTRA) {
      LONG_PTR p = reinterpret_cast<LONG_PTR>(proc);
      std::memcpy(w->extra.data() + DWLP_DLGPROC, &p, sizeof p);
    }
  }
  if (st->font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), FALSE);
  for (const DialogItem& item : t.items) {
    std::u16string cls = item.cls.isId ? PredefinedClass(item.cls.id) : item.cls.name;
    DWORD cstyle = item.style | WS_CHILD, cex = item.exStyle | WS_EX_NOPARENTNOTIFY;
    // The dialog manager draws bordered edits and list boxes with a sunken client edge.
    if ((EqualNoCase(cls, u"Edit") || EqualNoCase(cls, u"ListBox")) && (cstyle & WS_BORDER)) {
      cstyle &= ~WS_BORDER;
      cex |= WS_EX_CLIENTEDGE;
    }
    std::u16string title;
    // A title given as an ordinal is passed on as 0xFFFF followed by the number, the form in which
    // a control recognises a resource id instead of text.
    if (item.title.isId) {
      title = u"\xFFFF";
      title += static_cast<char16_t>(item.title.id);
    } else {
      title = item.title.name;
    }
    HWND c = nullptr;
    if (!cls.empty())
      c = CreateWindowExW(cex, cls.c_str(), title.c_str(), cstyle, toPx(item.x, false), toPx(item.y, true),
                          toPx(item.cx, false), toPx(item.cy, true), dlg,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance,
                          item.data.empty() ? nullptr : const_cast<uint8_t*>(item.data.data()));
    else
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    if (!c) {
      // DS_NOFAILCREATE lets the dialog open without the control that failed. Without it, one
      // failure destroys the whole dialog, and the error is saved across that.
      if (t.style & DS_NOFAILCREATE) continue;
      DWORD e = GetLastError();
      DestroyWindow(dlg);
      SetLastError(e ? e : ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (st->font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(st->font), FALSE);
    // The last default push button in the template sets the id that Return presses. The low style
    // bits mean different things in other classes, hence the class test.
    if ((StyleOf(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON && IsClass(c, u"Button")) st->defId = static_cast<int>(item.id);
  }
  HWND first = FirstTabStop(dlg);
  // A nonzero answer asks for the default focus; zero means the dialog procedure has placed the
  // focus itself. The first tab stop is looked up again afterwards because the procedure may have
  // enabled, hidden or added controls.
  LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dlg)) return nullptr;
  if (focus) {
    first = FirstTabStop(dlg);
    if (first) {
      FocusControl(dlg, first);
      UpdateDefaultButton(dlg, first);
    }
  }
  if (t.style & WS_VISIBLE) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    UpdateWindow(dlg);
  }
  return dlg;
}

LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefDlgProcW(hwnd, msg, wp, lp); }

namespace {

bool TemplateFromResource(HINSTANCE instance, LPCWSTR name, DialogTemplate* t) {
  const uint8_t* data = nullptr;
  DWORD size = 0;
  if (!res::FindData(instance, name, RT_DIALOG, &data, &size)) return false;
  return ParseTemplate(data, size, t);
}

// A template given by address alone: its size is not known, so it is read
// up to the largest template the resource compiler makes.
bool TemplateFromMemory(LPCDLGTEMPLATEW p, DialogTemplate* t) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return ParseTemplate(reinterpret_cast<const uint8_t*>(p), 0x10000, t);
}

// Runs a message loop until EndDialog marks the dialog as ended, then restores the owner and
// destroys the dialog. Gives -1 when the dialog was not created, was destroyed without EndDialog,
// or the loop was cut short by a quit message or an error.
INT_PTR RunModal(HWND dlg, HWND owner) {
  if (!dlg) return -1;
  bool reenable = false;
  // Disabling the owner takes the focus from it: where it was is where it
  // goes back when the dialog closes, so that the window below takes keys.
  HWND focusBefore = GetFocus();
  if (!owner || !focusBefore || (focusBefore != owner && !IsChild(owner, focusBefore))) focusBefore = nullptr;
  // The owner is enabled again at the end only if this call disabled it. An owner that some outer
  // dialog had already disabled stays that way.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    reenable = true;
  }
  ShowWindow(dlg, SW_SHOWNORMAL);
  UpdateWindow(dlg);
  ++Input().modalDepth;
  MSG msg;
  INT_PTR result = -1;
  for (;;) {
    DialogState* st = DialogOf(dlg);
    if (!st) break;  // destroyed without EndDialog
    if (st->ended) {
      result = st->result;
      break;
    }
    // Looks without removing anything. An empty queue means the loop is about to wait, so the
    // owner is told first, unless the dialog has DS_NOIDLEMSG.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (owner && !(GetWindowLongPtrW(dlg, GWL_STYLE) & DS_NOIDLEMSG))
        SendMessageW(owner, WM_ENTERIDLE, 0 /* MSGF_DIALOGBOX */, reinterpret_cast<LPARAM>(dlg));
      // The owner's idle handler may have ended the dialog, and waiting for another message would
      // then delay the return.
      if (DialogOf(dlg) && DialogOf(dlg)->ended) continue;
    }
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      break;
    }
    if (!IsDialogMessageW(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  --Input().modalDepth;
  // The owner is enabled and activated before the dialog is destroyed. A disabled window cannot
  // take activation, so in the other order another window could come to the front.
  if (reenable && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (owner && IsWindow(owner) && (GetActiveWindow() == dlg || !GetActiveWindow())) SetActiveWindow(owner);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  // The focus is corrected only when the owner is active and the focus is not already inside it,
  // so a choice made by the owner's activation handler stands. If the old control can no longer
  // take keys, the owner itself gets the focus.
  if (owner && IsWindow(owner) && GetActiveWindow() == owner) {
    HWND now = GetFocus();
    if (!now || (now != owner && !IsChild(owner, now))) {
      if (focusBefore && IsWindow(focusBefore) && IsWindowVisible(focusBefore) && IsWindowEnabled(focusBefore))
        SetFocus(focusBefore);
      else
        SetFocus(owner);
    }
  }
  return result;
}

}  // namespace
}  // namespace qvplat::user

using namespace qvplat;
using namespace qvplat::user;

extern "C" {

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tpl, HWND parent, DLGPROC proc, LPARAM param) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  DialogTemplate t;
  if (!TemplateFromMemory(tpl, &t)) return nullptr;
  return CreateDialogFrom(instance, t, parent, proc, param);
}

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  DialogTemplate t;
  if (!TemplateFromResource(instance, name, &t)) return nullptr;
  return CreateDialogFrom(instance, t, parent, proc, param);
}

// The result tells failures apart: 0 for an owner handle that is not a window, -1 when the
// template cannot be read or the dialog cannot be created. Other values come from EndDialog.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tpl, HWND owner, DLGPROC proc, LPARAM param) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  DialogTemplate t;
  if (!TemplateFromMemory(tpl, &t)) return -1;
  // A modal dialog must be a top-level window. Clearing WS_CHILD before creation also makes
  // CreateDialogFrom load the menu and work out a screen position.
  t.style &= ~WS_CHILD;
  // The owner is raised to its top-level window, so that disabling it blocks the whole window and
  // not just the control that was passed in.
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  return RunModal(CreateDialogFrom(instance, t, owner, proc, param), owner);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  DialogTemplate t;
  if (!TemplateFromResource(instance, name, &t)) return -1;
  t.style &= ~WS_CHILD;
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  return RunModal(CreateDialogFrom(instance, t, owner, proc, param), owner);
}

// Does not destroy the dialog. It stores the result and hides the window, and RunModal sees the
// flag on its next pass and does the rest. A modeless dialog is merely hidden by this call.
BOOL WINAPI EndDialog(HWND dlg, INT_PTR result) {
  DialogState* st = DialogOf(dlg);
  if (!st) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  st->ended = true;
  st->result = result;
  HWND owner = GetWindow(dlg, GW_OWNER);
  // Enabling the owner before the dialog is hidden lets activation pass to it. The depth test is
  // there to leave the owner alone when no modal loop is running.
  if (owner && Input().modalDepth > 0) EnableWindow(owner, TRUE);
  ShowWindow(dlg, SW_HIDE);
  PostMessageW(dlg, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// Offers each message to the dialog procedure first and falls back to DialogDefault when it
// answers FALSE. This is the opposite order to an ordinary window procedure, which calls its
// default itself.
LRESULT WINAPI DefDlgProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  DLGPROC proc = w->extra.size() >= DLGWINDOWEXTRA ? DlgProcOf(hwnd) : nullptr;
  if (proc) {
    // Cleared before the call so that a procedure which returns TRUE without setting a result
    // yields 0, not a value left from an earlier message.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    INT_PTR r = qvplat::Guarded<INT_PTR>("dialog procedure", FALSE, [&] { return proc(hwnd, msg, wp, lp); });
    // If the procedure destroyed the window, its extra bytes must not be read any more.
    if (!IsWindow(hwnd)) return r;
    if (r) {
      // For these messages the procedure's return value is the answer itself, such as a brush or a
      // comparison. For the others TRUE just means handled, and the answer is in DWLP_MSGRESULT.
      switch (msg) {
        case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: case WM_COMPAREITEM:
        case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_INITDIALOG: case 0x0037 /* WM_QUERYDRAGICON */:
          return r;
        default:
          return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
      }
    }
  }
  // An unhandled WM_INITDIALOG gives 0, so CreateDialogFrom sets no default focus.
  if (msg == WM_INITDIALOG) return 0;
  return DialogDefault(hwnd, msg, wp, lp);
}

// TRUE means the message is finished with, either used for navigation or already dispatched here,
// so the caller must not dispatch it again. FALSE is for messages that belong to some other
// window.
BOOL WINAPI IsDialogMessageW(HWND dlg, LPMSG m) {
  if (!m || !dlg || !Find(dlg)) return FALSE;
  if (m->hwnd != dlg && !IsChild(dlg, m->hwnd)) return FALSE;
  auto dispatch = [&] {
    TranslateMessage(m);
    DispatchMessageW(m);
    return TRUE;
  };
  switch (m->message) {
    case WM_KEYDOWN: {
      // The target control is asked what it wants, with the message itself in lParam so it can
      // decide key by key. A control that wants all keys gets even Tab, Return and Escape.
      const LRESULT code = SendMessageW(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
      if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return dispatch();
      switch (m->wParam) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) return dispatch();
          const bool back = GetKeyState(VK_SHIFT) < 0;
          HWND from = GetFocus();
          HWND next = GetNextDlgTabItem(dlg, from, back);
          // A group of radio buttons is one stop: its checked button.
          for (int guard = 0; next && guard < 256; ++guard) {
            if (!(SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) ||
                SendMessageW(next, BM_GETCHECK, 0, 0) == BST_CHECKED)
              break;
            HWND checked = nullptr;
            for (HWND r = GetNextDlgGroupItem(dlg, next, FALSE); r && r != next; r = GetNextDlgGroupItem(dlg, r, FALSE))
              if ((SendMessageW(r, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) && SendMessageW(r, BM_GETCHECK, 0, 0) == BST_CHECKED)
                checked = r;
            // With no button checked in the group, the one Tab landed on takes the focus.
            if (!checked) break;
            // If the checked button is where Tab started, the search has landed in the group it is
            // leaving and must go on. With A checked and focused, B in the same group and OK after
            // it, Tab finds B, sees that A is the checked one, and moves on to OK.
            if (checked != from) {
              next = checked;
              break;
            }
            HWND after = GetNextDlgTabItem(dlg, next, back);
            if (after == next) break;
            next = after;
          }
          if (next) {
            FocusControl(dlg, next);
            UpdateDefaultButton(dlg, next);
          }
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) return dispatch();
          HWND next = GetNextDlgGroupItem(dlg, GetFocus(), m->wParam == VK_LEFT || m->wParam == VK_UP);
          if (next && next != GetFocus()) {
            FocusControl(dlg, next);
            UpdateDefaultButton(dlg, next);
            // Moving to a radio button with an arrow key also clicks it, so the selection follows
            // the focus.
            if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND focus = GetFocus();
          const LRESULT fc = focus ? SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
          // A focused push button is pressed itself, whatever the default id is. Otherwise the
          // dialog is asked for its default, and IDOK is used when it names none.
          if (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            if (IsWindowEnabled(focus)) PressButton(dlg, GetDlgCtrlID(focus));
            return TRUE;
          }
          LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
          PressButton(dlg, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
          return TRUE;
        }
        case VK_ESCAPE:
          PressButton(dlg, IDCANCEL);
          return TRUE;
        default:
          return dispatch();
      }
    }
    case WM_CHAR: {
      const LRESULT code = SendMessageW(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return dispatch();
      if (m->wParam == u'\t' && (code & DLGC_WANTTAB)) return dispatch();
      // Tab, Return and Escape do their work at WM_KEYDOWN. Their characters are dropped here so
      // that they are not tried as mnemonics or passed to the control.
      if (m->wParam == u'\t' || m->wParam == u'\r' || m->wParam == 27) return TRUE;
      // A letter without Alt works as a mnemonic when the control does not want characters, as on
      // a button. In an edit the tests above dispatch it as typing.
      if (HandleMnemonic(dlg, static_cast<char16_t>(m->wParam))) return TRUE;
      return dispatch();
    }
    // Alt with a letter is tried as a mnemonic whatever the focused control wants. Unmatched
    // letters are dispatched, which leaves them for the menu.
    case WM_SYSCHAR:
      if (HandleMnemonic(dlg, static_cast<char16_t>(m->wParam))) return TRUE;
      return dispatch();
    default:
      return dispatch();
  }
}

// Uses the base units stored when the dialog was created, so the result matches the scaling of its
// own controls. The rectangle is converted in place.
BOOL WINAPI MapDialogRect(HWND dlg, LPRECT r) {
  DialogState* st = DialogOf(dlg);
  if (!st || !r) {
    SetLastError(st ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  r->left = MulDiv(r->left, st->base.cx, 4);
  r->right = MulDiv(r->right, st->base.cx, 4);
  r->top = MulDiv(r->top, st->base.cy, 8);
  r->bottom = MulDiv(r->bottom, st->base.cy, 8);
  return TRUE;
}

// Measured once, from the system font rather than any dialog's font. The width is in the low word
// and the height in the high word.
LONG WINAPI GetDialogBaseUnits() {
  static SIZE base = BaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
  return MAKELONG(base.cx, base.cy);
}

HWND WINAPI GetDlgItem(HWND dlg, int id) {
  // Another process's dialog too: its controls are in the machine's table.
  if (!IsWindow(dlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Searches direct children only and returns the first match. Ids are compared both cut to 16
  // bits and in full, since a plain template stores 16: asking for -1 finds a control stored as
  // 0xFFFF as well as one stored as -1.
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (GetWindowLongPtrW(c, GWLP_ID) == static_cast<LONG_PTR>(static_cast<WORD>(id)) ||
        GetWindowLongPtrW(c, GWLP_ID) == id)
      return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR out, int max) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    // The buffer is emptied when the control is missing, so a caller that ignores the result does
    // not read old contents.
    if (out && max > 0) out[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(c, out, max));
}

BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c && SetWindowTextW(c, text);
}

// A return of 0 can be a real zero or a failure, and translated tells them apart: it starts as
// FALSE and turns TRUE at the end. Spaces around the number are accepted, but other text after the
// digits makes the call fail.
UINT WINAPI GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char16_t buffer[64] = {};
  if (!GetDlgItemTextW(dlg, id, buffer, 64)) return 0;
  std::u16string s(buffer);
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool negative = false;
  if (isSigned && i < s.size() && s[i] == u'-') {
    negative = true;
    ++i;
  }
  if (i >= s.size()) return 0;
  unsigned long long v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    // Tested after each digit, so the 64-bit value cannot wrap however long the text is.
    if (v > 0xFFFFFFFFull) return 0;
  }
  while (i < s.size() && s[i] == u' ') ++i;
  if (i != s.size()) return 0;
  // The negative side reaches one further: -2147483648 is accepted while 2147483648 is not.
  // Negating in 64 bits below keeps that lowest value from overflowing.
  if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL WINAPI SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // The same bits print differently by sign: 0xFFFFFFFF becomes -1 when signed and 4294967295 when
  // not.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextW(dlg, id, FromUtf8(s).c_str());
}

LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageW(c, msg, wp, lp) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

// Walks the whole id range, skipping ids with no control, and checks the one that equals check
// while clearing the rest. A check outside the range leaves all of them cleared.
BOOL WINAPI CheckRadioButton(HWND dlg, int first, int last, int check) {
  if (!Get(dlg)) return FALSE;
  for (int id = first; id <= last; ++id)
    if (HWND c = GetDlgItem(dlg, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

// The control of the dialog that holds `ctl` (the edit of a combo box is its combo box).
static HWND ControlOf(HWND dlg, HWND ctl, const std::vector<HWND>& all) {
  // Climbs from the window towards the dialog until it meets a listed control. If none is met the
  // original handle is returned, and the callers treat it as not found.
  for (HWND h = ctl; h && h != dlg; h = GetAncestor(h, GA_PARENT))
    if (std::find(all.begin(), all.end(), h) != all.end()) return h;
  return ctl;
}

HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!Get(dlg)) return nullptr;
  std::vector<HWND> all;
  Controls(dlg, &all);
  ctl = ControlOf(dlg, ctl, all);
  if (all.empty()) return nullptr;
  auto at = std::find(all.begin(), all.end(), ctl);
  const size_t n = all.size();
  // An unlisted or null control starts one step before the first candidate. With four controls,
  // going forward starts at 3 and probes 0 first; going back starts at 0 and probes 3 first.
  size_t start = at == all.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(at - all.begin());
  // The last step comes back to the starting control itself, so a lone tab stop is its own
  // neighbour. If nothing qualifies, the control passed in is returned.
  for (size_t step = 1; step <= n; ++step) {
    size_t i = previous ? (start + n - step) % n : (start + step) % n;
    HWND c = all[i];
    if (IsTabStopCandidate(c) && (StyleOf(c) & WS_TABSTOP)) return c;
  }
  return ctl;
}

HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!Get(dlg)) return nullptr;
  std::vector<HWND> all;
  Controls(dlg, &all);
  ctl = ControlOf(dlg, ctl, all);
  auto at = std::find(all.begin(), all.end(), ctl);
  if (at == all.end()) return GetNextDlgTabItem(dlg, nullptr, FALSE);
  // The group: from the control with WS_GROUP at or before it to the next one.
  size_t i = static_cast<size_t>(at - all.begin());
  // Without any WS_GROUP before the control the group reaches back to the first one in the list,
  // and without one after it, to the end.
  size_t first = i;
  while (first > 0 && !(StyleOf(all[first]) & WS_GROUP)) --first;
  size_t last = i + 1;
  while (last < all.size() && !(StyleOf(all[last]) & WS_GROUP)) ++last;
  const size_t n = last - first;
  // Steps wrap within the group and stop before returning to the start. For a group at indexes 2
  // to 4, forward from 4 gives 2 + (2 + 1) % 3 = 2, and back from 2 gives 2 + (0 + 3 - 1) % 3 = 4.
  for (size_t step = 1; step < n; ++step) {
    size_t j = first + (previous ? (i - first + n - step) % n : (i - first + step) % n);
    if (IsTabStopCandidate(all[j])) return all[j];
  }
  return ctl;
}

}  // extern "C"

namespace qvplat::user {

// A message box opens centred on its owner while the owner shows, else on
// the work area, and stays inside the work area.
void CenterMessageBox(HWND box) {
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT around = work;
  HWND owner = GetWindow(box, GW_OWNER);
  // A minimised or hidden owner has no useful place on the screen, so the work area stays the
  // reference.
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
  RECT me;
  GetWindowRect(box, &me);
  const int w = me.right - me.left, h = me.bottom - me.top;
  int x = (around.left + around.right - w) / 2, y = (around.top + around.bottom - h) / 2;
  // The right and bottom limits are applied first and the left and top last. A box larger than the
  // work area therefore keeps its top left corner, with the start of the caption, in view.
  x = std::max<int>(work.left, std::min<int>(x, work.right - w));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
  SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window system's message box (msgbox.cpp hands it the boxes that no
// script answers): a modal dialog of the calling thread, with the
// "do not show again" check box when asked.
int ShowMessageBoxDialog(const internal::DesktopMessageBoxRequest& request, bool* checked) {
  // Measures the text, builds an extended dialog template in memory, and runs it through
  // DialogBoxIndirectParamW like any other modal dialog. The template sizes are in dialog units
  // while the layout is worked out in pixels.
  HWND owner = request.owner;
  const std::u16string& body = request.text;
  const std::u16string& title = request.caption;
  const UINT type = request.type;
  // The buttons of each type and the result of each.
  struct Choice {
    int id;
    const char16_t* label;
  };
  // The system's words, in the box's language (the thread's UI language
  // when the caller names none).
  using W = internal::SystemWord;
  auto word = [&](W w) { return internal::SystemText(w, request.language); };
  std::vector<Choice> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{IDOK, word(W::Ok)}, {IDCANCEL, word(W::Cancel)}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{IDABORT, word(W::Abort)}, {IDRETRY, word(W::Retry)}, {IDIGNORE, word(W::Ignore)}};
      break;
    case MB_YESNOCANCEL: buttons = {{IDYES, word(W::Yes)}, {IDNO, word(W::No)}, {IDCANCEL, word(W::Cancel)}}; break;
    case MB_YESNO: buttons = {{IDYES, word(W::Yes)}, {IDNO, word(W::No)}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, word(W::Retry)}, {IDCANCEL, word(W::Cancel)}}; break;
    case MB_CANCELTRYCONTINUE:
      buttons = {{IDCANCEL, word(W::Cancel)}, {IDTRYAGAIN, word(W::TryAgain)}, {IDCONTINUE, word(W::Continue)}};
      break;
    default: buttons = {{IDOK, word(W::Ok)}}; break;
  }
  if (type & MB_HELP) buttons.push_back({IDHELP, word(W::Help)});
  // The default-button bits count in steps of 0x100, so MB_DEFBUTTON3 gives 2. A box with fewer
  // buttons takes its last one: OK and Cancel give 1. The Help button is already in the list and
  // counts.
  const size_t defIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  LPCWSTR icon = nullptr;
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: icon = IDI_HAND; break;
    case MB_ICONQUESTION: icon = IDI_QUESTION; break;
    case MB_ICONEXCLAMATION: icon = IDI_EXCLAMATION; break;
    case MB_ICONASTERISK: icon = IDI_ASTERISK; break;
    default: break;
  }
  // Layout in dialog units of the message font.
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
  HFONT font = CreateFontIndirectW(&m.lfMessageFont);
  // These must be the units CreateDialogFrom will use, so they are measured in the same message
  // font that the template asks for.
  SIZE base = BaseUnits(font);
  HDC hdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, font);
  // Text wraps at 500 pixels. With DT_CALCRECT nothing is drawn; the rectangle comes back with the
  // size the text really needs.
  RECT tr{0, 0, 500, 0};
  DrawTextW(hdc, body.c_str(), -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  static constexpr char16_t kCheckLabel[] = u"In the future, do not show me this dialog box";
  RECT cr{0, 0, 0, 0};
  if (request.withCheckBox) DrawTextW(hdc, kCheckLabel, -1, &cr, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(hdc, old);
  DeleteDC(hdc);
  DeleteObject(font);
  // Rounded up: a unit less than the text measured cuts its last letters.
  auto dluX = [&](int px) { return static_cast<short>((px * 4 + base.cx - 1) / base.cx); };
  // With a base height of 13, 23 pixels give (184 + 12) / 13 = 15 units, which CreateDialogFrom
  // turns back into 24 pixels. Rounding down to 14 could lose pixels at other sizes.
  auto dluY = [&](int px) { return static_cast<short>((px * 8 + base.cy - 1) / base.cy); };
  const int margin = 11, iconSize = icon ? 32 : 0, gap = icon ? 14 : 0;
  const int buttonW = 75, buttonH = 23, buttonGap = 6;
  const int textX = margin + iconSize + gap;
  const int contentH = std::max<int>(tr.bottom, iconSize);
  // Three buttons need 3 * 75 + 2 * 6 = 237 pixels. The box is as wide as its widest row: icon and
  // text, buttons, or check box.
  const int buttonsW = static_cast<int>(buttons.size()) * buttonW + static_cast<int>(buttons.size() - 1) * buttonGap;
  // The check box's square and gap come before its label.
  const int checkW = request.withCheckBox ? cr.right + 20 : 0;
  const int width = std::max({textX + tr.right + margin, buttonsW + 2 * margin, checkW + 2 * margin});
  // The "do not show again" check box goes between the text and the buttons.
  constexpr DWORD kCheckId = 0x3001;
  const int checkH = request.withCheckBox ? 17 : 0;
  const int checkY = margin + contentH + 10;
  const int buttonsY = margin + contentH + 14 + (request.withCheckBox ? checkH + 6 : 0);
  const int height = buttonsY + buttonH + 10;
  // The template, as DLGTEMPLATEEX.
  std::vector<uint8_t> t;
  // Values are written low byte first, the order in which the template is read back.
  auto u16 = [&](uint16_t v) { t.push_back(static_cast<uint8_t>(v)), t.push_back(static_cast<uint8_t>(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16)); };
  auto str = [&](const std::u16string& s) {
    for (char16_t c : s) u16(c);
    u16(0);
  };
  auto align = [&] {
    while (t.size() % 4) t.push_back(0);
  };
  // The icon comes in WM_INITDIALOG.
  const int count = static_cast<int>(buttons.size()) + 1 + (request.withCheckBox ? 1 : 0);
  // The fields follow the order ParseTemplate reads for the extended form. DS_NOIDLEMSG keeps
  // RunModal from sending idle messages to the owner.
  u16(1), u16(0xFFFF), u32(0), u32(WS_EX_DLGMODALFRAME),
      u32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_NOIDLEMSG);
  // Must equal the number of items written below: the text, the buttons and perhaps the check box.
  // The icon is not among them, since the dialog procedure creates it.
  u16(static_cast<uint16_t>(count));
  u16(0), u16(0), u16(static_cast<uint16_t>(dluX(width))), u16(static_cast<uint16_t>(dluY(height)));
  u16(0), u16(0), str(title);
  // The message font (point size 0x7FFF), the one the text was measured in.
  u16(0x7FFF), u16(FW_NORMAL), t.push_back(0), t.push_back(DEFAULT_CHARSET), str(u"MS Shell Dlg");
  // Writes one control in the order ParseTemplate expects, starting on its four-byte boundary. The
  // class is given as an ordinal, and the closing zero says there is no creation data.
  auto item = [&](DWORD style, int x, int y, int w, int h, DWORD id, WORD cls, const std::u16string& text, bool ordinalText, WORD ordinal) {
    align();
    u32(0), u32(0), u32(style | WS_CHILD | WS_VISIBLE);
    u16(static_cast<uint16_t>(dluX(x))), u16(static_cast<uint16_t>(dluY(y))), u16(static_cast<uint16_t>(dluX(w))),
        u16(static_cast<uint16_t>(dluY(h)));
    u32(id), u16(0xFFFF), u16(cls);
    if (ordinalText) u16(0xFFFF), u16(ordinal);
    else str(text);
    u16(0);
  };
  // Text shorter than the icon is centred beside it. SS_NOPREFIX matches the flag used in
  // measuring, so an ampersand in the message is shown as it is.
  item(SS_LEFT | SS_NOPREFIX, textX, margin + (contentH - tr.bottom) / 2, tr.right + 2, tr.bottom, 0xFFFF, 0x82, body, false, 0);
  if (request.withCheckBox) {
    item(BS_AUTOCHECKBOX | WS_TABSTOP, margin, checkY, width - 2 * margin, checkH, kCheckId, 0x80, kCheckLabel,
         false, 0);
  }
  int bx = (width - buttonsW) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    // The first button opens a group, so the arrow keys stay within the row of buttons and do not
    // wander to the text or check box.
    item((i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0), bx, buttonsY, buttonW,
         buttonH, static_cast<DWORD>(buttons[i].id), 0x80, buttons[i].label, false, 0);
    bx += buttonW + buttonGap;
  }
  // Passed to the dialog procedure by address, which works because the modal call returns before
  // this stack frame ends. The procedure captures nothing, so this is how it gets its data and
  // hands back the check box state.
  struct Context {
    LPCWSTR icon;
    size_t defIndex;
    std::vector<Choice> buttons;
    int margin;
    bool checked;
  } ctx{icon, defIndex, buttons, margin, false};
  DLGPROC proc = [](HWND dlg, UINT msg, WPARAM wp, LPARAM lp) -> INT_PTR {
    // Null until WM_INITDIALOG stores it. Earlier messages such as WM_SETFONT reach this procedure
    // too, so c may be used only in the cases below.
    auto* c = reinterpret_cast<Context*>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
      case WM_INITDIALOG: {
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        c = reinterpret_cast<Context*>(lp);
        CenterMessageBox(dlg);
        if (c->icon) {
          HWND ic = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, c->margin, c->margin, 32, 32,
                                    dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(20)), nullptr, nullptr);
          SendMessageW(ic, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, c->icon)), 0);
        }
        SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(c->buttons[c->defIndex].id), 0);
        SetFocus(GetDlgItem(dlg, c->buttons[c->defIndex].id));
        {
          // A box that cannot be closed (no Cancel, no lone OK) shows its close box greyed.
          bool cancel = false;
          for (auto& b : c->buttons) cancel |= b.id == IDCANCEL;
          if (!cancel && !(c->buttons.size() == 1 && c->buttons[0].id == IDOK))
            EnableMenuItem(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        }
        // FALSE tells CreateDialogFrom that the focus is already placed, here on the default
        // button, and must not move to the first tab stop.
        return FALSE;
      }
      case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED) {
          int id = LOWORD(wp);
          if (id == static_cast<int>(kCheckId)) return TRUE;  // ticking it answers nothing yet
          bool known = false;
          for (auto& b : c->buttons) known |= b.id == id;
          // Esc and the close box answer Cancel only where there is a Cancel (or a lone OK).
          if (id == IDCANCEL && !known) {
            if (c->buttons.size() == 1 && c->buttons[0].id == IDOK) id = IDOK;
            else return TRUE;
          }
          // Help is not an answer, so the box stays open.
          if (id == IDHELP) return TRUE;
          // Read before the dialog is ended, while the control still exists. Without a check box
          // the query gives 0, which counts as not ticked.
          c->checked = IsDlgButtonChecked(dlg, kCheckId) == BST_CHECKED;
          EndDialog(dlg, id);
        }
        return TRUE;
      default:
        return FALSE;
    }
  };
  const int answer = static_cast<int>(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                                                               owner, proc, reinterpret_cast<LPARAM>(&ctx)));
  if (checked != nullptr) *checked = ctx.checked;
  // A dialog that could not be created or was cut short gives -1, which becomes 0, the value a
  // message box returns on failure.
  return answer < 0 ? 0 : answer;
}

namespace {

// Installed while the library is loaded.
// A box shows where the thread has windows, and also before a program's
// first window when there is a display to show it on: a program's refusal
// to start is its first and only window.
bool BoxCanShow() { return ThreadHasWindowSystem() || ActiveDisplay() != nullptr; }

// The initialiser runs for its side effect: it hands over both functions before main code asks for
// a box, and the comma expression gives the constant its value.
const bool g_messageBoxInstalled = (internal::SetDesktopMessageBox(&ShowMessageBoxDialog, &BoxCanShow), true);

}  // namespace

}  // namespace qvplat::user
