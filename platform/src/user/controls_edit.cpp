// The edit control: single- and multi-line text with a selection, typing,
// password characters, read-only text, a limit, undo and the clipboard.
#include <algorithm>
#include <cstring>

#include "internal/window.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvplat::user {
namespace {

// The layer has no clipboard of the machine yet: cut and paste stay inside the process.
std::u16string& Clipboard() {
  static auto* c = new std::u16string;
  return *c;
}

struct EditState : ControlState {
  std::u16string text;
  size_t anchor = 0, caret = 0;  // the selection runs between them
  size_t limit = 32767;
  char16_t password = 0;
  bool modified = false, focused = false, tracking = false;
  std::u16string undoText;
  size_t undoAnchor = 0, undoCaret = 0;
  bool canUndo = false;
  int scrollX = 0;        // single-line: pixels scrolled
  size_t firstLine = 0;   // multi-line: the top line shown
  int leftMargin = 1, rightMargin = 1;
  // The formatting rectangle EM_SETRECT gave, in client coordinates; the
  // client area less the margins while none is set.
  bool hasRect = false;
  RECT rect{};
};

size_t SelStart(const EditState& s) { return std::min(s.anchor, s.caret); }
size_t SelEnd(const EditState& s) { return std::max(s.anchor, s.caret); }
bool Multi(HWND h) { return (StyleOf(h) & ES_MULTILINE) != 0; }
bool InCombo(HWND h) {
  HWND p = GetParent(h);
  char16_t cls[16];
  return p && GetClassNameW(p, cls, 16) && EqualNoCase(cls, u"ComboBox");
}

void Notify(HWND h, UINT code) {
  HWND parent = GetParent(h);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

// The visible lines of the text: start offsets and lengths (without the line break).
struct Line {
  size_t start, length;
};

std::vector<Line> Lines(HWND hwnd, HDC hdc, const EditState& s, int width) {
  std::vector<Line> lines;
  if (!Multi(hwnd)) {
    lines.push_back({0, s.text.size()});
    return lines;
  }
  const bool wrap = !(StyleOf(hwnd) & ES_AUTOHSCROLL);
  size_t start = 0;
  const std::u16string& t = s.text;
  for (;;) {
    size_t end = t.find(u'\n', start);
    size_t paraEnd = end == std::u16string::npos ? t.size() : end;
    size_t contentEnd = paraEnd > start && t[paraEnd - 1] == u'\r' ? paraEnd - 1 : paraEnd;
    // Word wrap inside the paragraph.
    size_t at = start;
    while (wrap && width > 0 && at < contentEnd) {
      int fit = 0;
      SIZE sz;
      GetTextExtentExPointW(hdc, t.data() + at, static_cast<int>(contentEnd - at), width, &fit, nullptr, &sz);
      if (static_cast<size_t>(fit) >= contentEnd - at) break;
      size_t cut = at + std::max(fit, 1);
      size_t space = t.rfind(u' ', cut);
      if (space != std::u16string::npos && space >= at && space + 1 > at) cut = space + 1;
      lines.push_back({at, cut - at});
      at = cut;
    }
    lines.push_back({at, contentEnd - at});
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::u16string Shown(const EditState& s, size_t start, size_t length) {
  if (s.password) return std::u16string(length, s.password);
  return s.text.substr(start, length);
}

size_t LineOf(const std::vector<Line>& lines, size_t pos) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (pos <= lines[i].start + lines[i].length) return i;
  return lines.empty() ? 0 : lines.size() - 1;
}

struct Metrics {
  RECT client;
  RECT format;  // where text goes
  int lineHeight;
};

Metrics Measure(HWND hwnd, HDC hdc, const EditState& s) {
  Metrics m;
  GetClientRect(hwnd, &m.client);
  TEXTMETRICW tm;
  GetTextMetricsW(hdc, &tm);
  m.lineHeight = tm.tmHeight;
  if (s.hasRect) {
    m.format = s.rect;
  } else {
    m.format = m.client;
    m.format.left += s.leftMargin;
    m.format.right -= s.rightMargin;
  }
  if (!Multi(hwnd)) {
    const RECT& within = s.hasRect ? s.rect : m.client;
    const int h = within.bottom - within.top;
    m.format.top = within.top + std::max(0, (h - m.lineHeight) / 2);
    m.format.bottom = m.format.top + m.lineHeight;
  }
  return m;
}

int TextX(HDC hdc, const EditState& s, const Line& l, size_t pos) {
  std::u16string shown = Shown(s, l.start, pos - l.start);
  SIZE sz{};
  GetTextExtentPoint32W(hdc, shown.data(), static_cast<int>(shown.size()), &sz);
  return sz.cx;
}

int LineWidth(HDC hdc, const EditState& s, const Line& l) { return TextX(hdc, s, l, l.start + l.length); }

int AlignOffset(HWND hwnd, HDC hdc, const EditState& s, const Line& l, const Metrics& m) {
  const DWORD align = StyleOf(hwnd) & (ES_CENTER | ES_RIGHT);
  const int width = m.format.right - m.format.left, w = LineWidth(hdc, s, l);
  if (align == ES_CENTER) return std::max(0, (width - w) / 2);
  if (align == ES_RIGHT) return std::max(0, width - w);
  return 0;
}

// The character position nearest to a point of the client area.
size_t CharFromPoint(HWND hwnd, EditState& s, POINT p) {
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
  Metrics m = Measure(hwnd, hdc, s);
  auto lines = Lines(hwnd, hdc, s, m.format.right - m.format.left);
  size_t li = 0;
  if (Multi(hwnd)) {
    int row = (p.y - m.format.top) / std::max(1, m.lineHeight);
    li = std::min(lines.size() - 1, s.firstLine + static_cast<size_t>(std::max(0, row)));
  }
  const Line& l = lines[li];
  const int x = p.x - m.format.left + (Multi(hwnd) ? 0 : s.scrollX) - AlignOffset(hwnd, hdc, s, l, m);
  size_t best = l.start;
  int bestDist = 1 << 30;
  for (size_t pos = l.start; pos <= l.start + l.length; ++pos) {
    int d = std::abs(TextX(hdc, s, l, pos) - x);
    if (d < bestDist) {
      bestDist = d;
      best = pos;
    }
  }
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return best;
}

// Puts the thread's caret, when this edit has it, where the insertion point
// is shown: at the caret's character on its line, one line high.
void PlaceCaret(HWND hwnd, HDC hdc, const EditState& s, const Metrics& m, const std::vector<Line>& lines) {
  if (!s.focused || lines.empty()) return;
  const size_t li = LineOf(lines, s.caret);
  const bool multi = Multi(hwnd);
  const size_t first = multi ? s.firstLine : 0;
  const int y = m.format.top + (static_cast<int>(li) - static_cast<int>(first)) * m.lineHeight;
  const int x = m.format.left - (multi ? 0 : s.scrollX) + AlignOffset(hwnd, hdc, s, lines[li], m) + TextX(hdc, s, lines[li], s.caret);
  SetCaretPos(x, y);
}

void ScrollToCaret(HWND hwnd, EditState& s) {
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
  Metrics m = Measure(hwnd, hdc, s);
  auto lines = Lines(hwnd, hdc, s, m.format.right - m.format.left);
  const size_t li = LineOf(lines, s.caret);
  if (Multi(hwnd)) {
    const size_t visible = static_cast<size_t>(std::max(1, static_cast<int>(m.client.bottom - m.client.top) / std::max(1, m.lineHeight)));
    if (li < s.firstLine) s.firstLine = li;
    if (li >= s.firstLine + visible) s.firstLine = li - visible + 1;
  } else {
    // A single line scrolls by whole characters, as Windows' edit does: the
    // first character shown starts at the box's left edge, never cut, and
    // the text is not scrolled further than its end needs.
    const Line& line = lines[0];
    const int width = m.format.right - m.format.left;
    // Where each character starts, measured once: starts[i] for character
    // i, starts[length] the text's end.
    const std::u16string shown = Shown(s, line.start, line.length);
    std::vector<int> starts(shown.size() + 1, 0);
    SIZE extent{};
    GetTextExtentExPointW(hdc, shown.data(), static_cast<int>(shown.size()), 0, nullptr, starts.data() + 1, &extent);
    const int x = starts[std::min(s.caret, shown.size())];
    const int total = starts.back();
    if (total <= width) {
      s.scrollX = 0;
    } else if (x - s.scrollX > width) {
      // Right: a third of the box ahead of the caret, or the text's end
      // at the right edge; the first character at or after that place.
      const int want = std::min(x - width + width / 3, total - width);
      s.scrollX = *std::lower_bound(starts.begin(), starts.end(), want);
    } else if (x < s.scrollX) {
      // Left: a third of the box behind the caret; the first character at
      // or before that place.
      const int want = std::max(0, x - width / 3);
      s.scrollX = *(std::upper_bound(starts.begin(), starts.end(), want) - 1);
    }
  }
  PlaceCaret(hwnd, hdc, s, m, lines);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
}

void Changed(HWND hwnd, EditState& s, bool notify) {
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  if (notify) {
    Notify(hwnd, EN_UPDATE);
    Notify(hwnd, EN_CHANGE);
  }
}

void SaveUndo(EditState& s) {
  s.undoText = s.text;
  s.undoAnchor = s.anchor;
  s.undoCaret = s.caret;
  s.canUndo = true;
}

// Replaces the selection with `text` as typing would; false when nothing fits.
bool Replace(HWND hwnd, EditState& s, std::u16string text, bool undoable, bool byUser) {
  const DWORD style = StyleOf(hwnd);
  if (!Multi(hwnd)) {
    // A single line keeps the text up to its first line break.
    size_t br = text.find_first_of(u"\r\n");
    if (br != std::u16string::npos) text.resize(br);
  }
  if (style & ES_UPPERCASE) text = ToUpper(text);
  if (style & ES_LOWERCASE) text = ToLower(text);
  const size_t a = SelStart(s), b = SelEnd(s);
  const size_t room = s.limit > s.text.size() - (b - a) ? s.limit - (s.text.size() - (b - a)) : 0;
  bool cut = false;
  if (text.size() > room) {
    text.resize(room);
    cut = true;
  }
  if (text.empty() && a == b) {
    if (cut) Notify(hwnd, EN_MAXTEXT);
    return false;
  }
  if (undoable) SaveUndo(s);
  s.text.replace(a, b - a, text);
  s.anchor = s.caret = a + text.size();
  if (byUser) s.modified = true;
  Changed(hwnd, s, true);
  if (cut) Notify(hwnd, EN_MAXTEXT);
  return true;
}

void Paint(HWND hwnd, HDC hdc, EditState& s) {
  const DWORD style = StyleOf(hwnd);
  const bool enabled = IsWindowEnabled(hwnd);
  const bool readOnly = (style & ES_READONLY) != 0;
  HBRUSH bk = ControlColor(hwnd, hdc, (enabled && !readOnly) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
  HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
  Metrics m = Measure(hwnd, hdc, s);
  FillRect(hdc, &m.client, bk);
  if (!enabled) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  const COLORREF textColor = GetTextColor(hdc);
  auto lines = Lines(hwnd, hdc, s, m.format.right - m.format.left);
  const bool showSel = s.focused || (style & ES_NOHIDESEL);
  const size_t a = SelStart(s), b = SelEnd(s);
  SetBkMode(hdc, TRANSPARENT);
  int saved = SaveDC(hdc);
  IntersectClipRect(hdc, m.format.left, m.client.top, m.format.right, m.client.bottom);
  int y = m.format.top;
  const size_t first = Multi(hwnd) ? s.firstLine : 0;
  for (size_t i = first; i < lines.size() && y < m.client.bottom; ++i, y += m.lineHeight) {
    const Line& l = lines[i];
    const int x0 = m.format.left - (Multi(hwnd) ? 0 : s.scrollX) + AlignOffset(hwnd, hdc, s, l, m);
    std::u16string shown = Shown(s, l.start, l.length);
    SetTextColor(hdc, textColor);
    TextOutW(hdc, x0, y, shown.data(), static_cast<int>(shown.size()));
    if (showSel && a != b) {
      const size_t sa = std::max(a, l.start), sb = std::min(b, l.start + l.length);
      if (sa < sb) {
        const int xa = x0 + TextX(hdc, s, l, sa), xb = x0 + TextX(hdc, s, l, sb);
        RECT hl{xa, y, xb, y + m.lineHeight};
        FillRect(hdc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        std::u16string part = Shown(s, sa, sb - sa);
        TextOutW(hdc, xa, y, part.data(), static_cast<int>(part.size()));
      }
    }
  }
  RestoreDC(hdc, saved);
  PlaceCaret(hwnd, hdc, s, m, lines);
  SelectObject(hdc, old);
}

void MoveCaret(HWND hwnd, EditState& s, size_t pos, bool extend) {
  s.caret = std::min(pos, s.text.size());
  if (!extend) s.anchor = s.caret;
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

size_t PrevChar(const EditState& s, size_t p) {
  if (p == 0) return 0;
  if (p >= 2 && s.text[p - 1] == u'\n' && s.text[p - 2] == u'\r') return p - 2;
  return p - 1;
}
size_t NextChar(const EditState& s, size_t p) {
  if (p >= s.text.size()) return s.text.size();
  if (s.text[p] == u'\r' && p + 1 < s.text.size() && s.text[p + 1] == u'\n') return p + 2;
  return p + 1;
}

void KeyDown(HWND hwnd, EditState& s, WPARAM vk) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool readOnly = (StyleOf(hwnd) & ES_READONLY) != 0;
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
  Metrics m = Measure(hwnd, hdc, s);
  auto lines = Lines(hwnd, hdc, s, m.format.right - m.format.left);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  const size_t li = LineOf(lines, s.caret);
  switch (vk) {
    case VK_LEFT:
      if (!shift && s.anchor != s.caret) MoveCaret(hwnd, s, SelStart(s), false);
      else MoveCaret(hwnd, s, PrevChar(s, s.caret), shift);
      break;
    case VK_RIGHT:
      if (!shift && s.anchor != s.caret) MoveCaret(hwnd, s, SelEnd(s), false);
      else MoveCaret(hwnd, s, NextChar(s, s.caret), shift);
      break;
    case VK_HOME: MoveCaret(hwnd, s, ctrl ? 0 : lines[li].start, shift); break;
    case VK_END: MoveCaret(hwnd, s, ctrl ? s.text.size() : lines[li].start + lines[li].length, shift); break;
    case VK_UP:
    case VK_DOWN: {
      if (!Multi(hwnd)) {
        MoveCaret(hwnd, s, vk == VK_UP ? PrevChar(s, s.caret) : NextChar(s, s.caret), shift);
        break;
      }
      if ((vk == VK_UP && li == 0) || (vk == VK_DOWN && li + 1 >= lines.size())) break;
      const Line& to = lines[vk == VK_UP ? li - 1 : li + 1];
      const size_t column = std::min(s.caret - lines[li].start, to.length);
      MoveCaret(hwnd, s, to.start + column, shift);
      break;
    }
    case VK_DELETE:
      if (readOnly) break;
      if (shift) {
        SendMessageW(hwnd, WM_CUT, 0, 0);
        break;
      }
      if (s.anchor == s.caret) s.caret = NextChar(s, s.caret);
      Replace(hwnd, s, u"", true, true);
      break;
    case VK_INSERT:
      if (ctrl) SendMessageW(hwnd, WM_COPY, 0, 0);
      else if (shift) SendMessageW(hwnd, WM_PASTE, 0, 0);
      break;
    default:
      break;
  }
}

void Char(HWND hwnd, EditState& s, char16_t c) {
  const DWORD style = StyleOf(hwnd);
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (c) {
    case 1:  // Ctrl+A
      s.anchor = 0;
      s.caret = s.text.size();
      InvalidateRect(hwnd, nullptr, TRUE);
      return;
    case 3: SendMessageW(hwnd, WM_COPY, 0, 0); return;
    case 22: SendMessageW(hwnd, WM_PASTE, 0, 0); return;
    case 24: SendMessageW(hwnd, WM_CUT, 0, 0); return;
    case 26: SendMessageW(hwnd, WM_UNDO, 0, 0); return;
    default: break;
  }
  if (style & ES_READONLY) {
    MessageBeep(0);
    return;
  }
  if (c == 8) {
    if (s.anchor == s.caret) s.anchor = PrevChar(s, s.caret);
    Replace(hwnd, s, u"", true, true);
    return;
  }
  if (c == u'\r' || c == u'\n') {
    if (!Multi(hwnd)) return;
    Replace(hwnd, s, u"\r\n", true, true);
    return;
  }
  if (c == u'\t' && !(Multi(hwnd) && ctrl)) {
    if (!Multi(hwnd)) return;
  }
  if (c < 0x20 && c != u'\t') return;
  if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) {
    MessageBeep(0);  // the control refuses anything but digits
    return;
  }
  Replace(hwnd, s, std::u16string(1, c), true, true);
}

}  // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto sp = StateOf<EditState>(hwnd);
  if (!sp) return 0;
  EditState& s = *sp;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      const DWORD style = StyleOf(hwnd);
      if (style & ES_PASSWORD) s.password = u'*';
      if (cs && cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) > 0xFFFF) s.text = cs->lpszName;
      if (!Multi(hwnd)) {
        size_t br = s.text.find_first_of(u"\r\n");
        if (br != std::u16string::npos) s.text.resize(br);
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      Paint(hwnd, hdc, s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(hwnd, reinterpret_cast<HDC>(wp), s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (Multi(hwnd)) {
        code |= DLGC_WANTALLKEYS;
        auto* m = reinterpret_cast<MSG*>(lp);
        if (m && m->message == WM_KEYDOWN &&
            (m->wParam == VK_TAB || m->wParam == VK_ESCAPE ||
             (m->wParam == VK_RETURN && !(StyleOf(hwnd) & ES_WANTRETURN))))
          code &= ~DLGC_WANTALLKEYS;
      }
      if (InCombo(hwnd)) {
        HWND combo = GetParent(hwnd);
        if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) code |= DLGC_WANTALLKEYS;
      }
      return code;
    }
    case WM_SETFONT:
      SetPropW(hwnd, u"qv.font", reinterpret_cast<HANDLE>(wp));
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(hwnd, u"qv.font"));
    case WM_SETTEXT: {
      s.text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      if (!Multi(hwnd)) {
        size_t br = s.text.find_first_of(u"\r\n");
        if (br != std::u16string::npos) s.text.resize(br);
      }
      s.anchor = s.caret = 0;
      s.scrollX = 0;
      s.firstLine = 0;
      s.canUndo = false;
      s.modified = false;
      {
        auto w = Find(hwnd);
        std::lock_guard guard(Lock());
        w->text = s.text;
      }
      Changed(hwnd, s, true);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lp);
      if (!out || wp == 0) return 0;
      const size_t n = std::min(s.text.size(), static_cast<size_t>(wp - 1));
      std::copy_n(s.text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s.text.size());
    case WM_SETFOCUS: {
      s.focused = true;
      // The insertion point is the thread's caret, one line of the font high.
      HDC hdc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
      TEXTMETRICW tm{};
      GetTextMetricsW(hdc, &tm);
      CreateCaret(hwnd, nullptr, 1, tm.tmHeight);
      SelectObject(hdc, old);
      ReleaseDC(hwnd, hdc);
      ScrollToCaret(hwnd, s);
      ShowCaret(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS:
      s.focused = false;
      if (HideCaret(hwnd)) DestroyCaret();  // only the caret this edit made
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      const size_t at = CharFromPoint(hwnd, s, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      MoveCaret(hwnd, s, at, (wp & MK_SHIFT) != 0);
      SetCapture(hwnd);
      s.tracking = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s.tracking) MoveCaret(hwnd, s, CharFromPoint(hwnd, s, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
      return 0;
    case WM_LBUTTONUP:
      if (s.tracking) {
        s.tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK: {
      // A double click selects the word under the pointer.
      const size_t at = CharFromPoint(hwnd, s, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      auto isWord = [&](size_t i) { return i < s.text.size() && s.text[i] != u' ' && s.text[i] != u'\r' && s.text[i] != u'\n'; };
      size_t a = at, b = at;
      while (a > 0 && isWord(a - 1)) --a;
      while (isWord(b)) ++b;
      s.anchor = a;
      s.caret = b;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_KEYDOWN:
      if (InCombo(hwnd) && (wp == VK_UP || wp == VK_DOWN || wp == VK_F4 || wp == VK_PRIOR || wp == VK_NEXT ||
                            ((wp == VK_RETURN || wp == VK_ESCAPE) && SendMessageW(GetParent(hwnd), CB_GETDROPPEDSTATE, 0, 0))))
        return SendMessageW(GetParent(hwnd), msg, wp, lp);
      KeyDown(hwnd, s, wp);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CHAR:
      Char(hwnd, s, static_cast<char16_t>(wp));
      return 0;
    case EM_GETSEL: {
      const size_t a = SelStart(s), b = SelEnd(s);
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(a);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(b);
      if (a > 0xFFFF || b > 0xFFFF) return -1;
      return MAKELRESULT(a, b);
    }
    case EM_SETSEL: {
      const long long start = static_cast<int>(wp), end = static_cast<int>(lp);
      const size_t n = s.text.size();
      if (start == -1) {
        s.anchor = s.caret;  // no selection
      } else {
        s.anchor = start < 0 ? n : std::min<size_t>(static_cast<size_t>(start), n);
        s.caret = end < 0 ? n : std::min<size_t>(static_cast<size_t>(end), n);
      }
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL:
      Replace(hwnd, s, lp ? reinterpret_cast<LPCWSTR>(lp) : u"", wp != 0, false);
      return 0;
    case EM_LIMITTEXT:
      s.limit = wp ? static_cast<size_t>(wp) : (Multi(hwnd) ? 0xFFFFFFFFu : 0x7FFFFFFEu);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(s.limit);
    case EM_SETREADONLY: {
      auto w = Find(hwnd);
      {
        std::lock_guard guard(Lock());
        if (wp) w->style |= ES_READONLY;
        else w->style &= ~ES_READONLY;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      s.password = static_cast<char16_t>(wp);
      auto w = Find(hwnd);
      {
        std::lock_guard guard(Lock());
        if (wp) w->style |= ES_PASSWORD;
        else w->style &= ~ES_PASSWORD;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return s.password;
    case EM_CANUNDO:
      return s.canUndo;
    case EM_UNDO:
    case WM_UNDO: {
      if (!s.canUndo) return FALSE;
      std::swap(s.text, s.undoText);
      std::swap(s.anchor, s.undoAnchor);
      std::swap(s.caret, s.undoCaret);
      s.modified = true;
      Changed(hwnd, s, true);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
      s.canUndo = false;
      s.undoText.clear();
      return 0;
    case EM_GETMODIFY:
      return s.modified;
    case EM_SETMODIFY:
      s.modified = wp != 0;
      return 0;
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_GETLINE:
    case EM_LINEFROMCHAR:
    case EM_POSFROMCHAR:
    case EM_GETFIRSTVISIBLELINE: {
      HDC hdc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
      Metrics m = Measure(hwnd, hdc, s);
      auto lines = Lines(hwnd, hdc, s, m.format.right - m.format.left);
      LRESULT r = 0;
      switch (msg) {
        case EM_GETLINECOUNT: r = static_cast<LRESULT>(lines.size()); break;
        case EM_LINEINDEX: {
          const long long line = static_cast<int>(wp);
          const size_t li = line < 0 ? LineOf(lines, s.caret) : static_cast<size_t>(line);
          r = li < lines.size() ? static_cast<LRESULT>(lines[li].start) : -1;
          break;
        }
        case EM_LINELENGTH: {
          const long long at = static_cast<int>(wp);
          if (at < 0) {
            r = static_cast<LRESULT>(lines[LineOf(lines, s.caret)].length - (SelEnd(s) - SelStart(s)));
            break;
          }
          r = static_cast<LRESULT>(lines[LineOf(lines, static_cast<size_t>(at))].length);
          break;
        }
        case EM_GETLINE: {
          auto* out = reinterpret_cast<LPWSTR>(lp);
          const size_t li = Multi(hwnd) ? static_cast<size_t>(wp) : 0;
          if (!out || li >= lines.size()) break;
          WORD capacity;
          std::memcpy(&capacity, out, sizeof capacity);
          const size_t n = std::min<size_t>(capacity, lines[li].length);
          std::copy_n(s.text.data() + lines[li].start, n, out);
          r = static_cast<LRESULT>(n);
          break;
        }
        case EM_LINEFROMCHAR: {
          const long long at = static_cast<int>(wp);
          r = static_cast<LRESULT>(LineOf(lines, at < 0 ? s.caret : static_cast<size_t>(at)));
          break;
        }
        case EM_POSFROMCHAR: {
          const size_t pos = static_cast<size_t>(wp);
          if (pos > s.text.size()) {
            r = -1;
            break;
          }
          const size_t li = LineOf(lines, pos);
          const int x = m.format.left - (Multi(hwnd) ? 0 : s.scrollX) + AlignOffset(hwnd, hdc, s, lines[li], m) +
                        TextX(hdc, s, lines[li], pos);
          const int y = m.format.top + static_cast<int>(li - std::min(li, s.firstLine)) * m.lineHeight;
          r = MAKELRESULT(x, y);
          break;
        }
        case EM_GETFIRSTVISIBLELINE: r = static_cast<LRESULT>(Multi(hwnd) ? s.firstLine : 0); break;
        default: break;
      }
      SelectObject(hdc, old);
      ReleaseDC(hwnd, hdc);
      return r;
    }
    case EM_CHARFROMPOS: {
      const size_t at = CharFromPoint(hwnd, s, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return MAKELRESULT(at, static_cast<WORD>(SendMessageW(hwnd, EM_LINEFROMCHAR, at, 0)));
    }
    case EM_SETRECT:
    case EM_SETRECTNP: {
      // The text keeps within the rectangle (a clear button beside it, say);
      // none gives the client area back.
      const auto* r = reinterpret_cast<const RECT*>(lp);
      s.hasRect = r != nullptr;
      if (r) s.rect = *r;
      ScrollToCaret(hwnd, s);
      if (msg == EM_SETRECT) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_LINESCROLL: {
      // Vertical lines only: the multi-line text wraps at its width.
      if (!Multi(hwnd)) return FALSE;
      HDC hdc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
      Metrics m = Measure(hwnd, hdc, s);
      const auto lines = Lines(hwnd, hdc, s, m.format.right - m.format.left);
      SelectObject(hdc, old);
      ReleaseDC(hwnd, hdc);
      const long long last = static_cast<long long>(lines.size()) - 1;
      const long long first = std::clamp<long long>(static_cast<long long>(s.firstLine) + static_cast<int>(lp), 0,
                                                     std::max<long long>(0, last));
      if (static_cast<size_t>(first) != s.firstLine) {
        s.firstLine = static_cast<size_t>(first);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return TRUE;
    }
    case EM_SETMARGINS:
      // Margins shape the rectangle anew.
      s.hasRect = false;
      if (wp & EC_LEFTMARGIN) s.leftMargin = LOWORD(lp) == EC_USEFONTINFO ? 1 : LOWORD(lp);
      if (wp & EC_RIGHTMARGIN) s.rightMargin = HIWORD(lp) == EC_USEFONTINFO ? 1 : HIWORD(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETMARGINS:
      return MAKELRESULT(s.leftMargin, s.rightMargin);
    case EM_SCROLLCARET:
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      HDC hdc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
      *r = Measure(hwnd, hdc, s).format;
      SelectObject(hdc, old);
      ReleaseDC(hwnd, hdc);
      return 0;
    }
    case EM_SETTABSTOPS:
      return TRUE;
    case WM_COPY:
      if (s.password) return 0;  // a password is never copied out
      if (SelEnd(s) > SelStart(s)) Clipboard() = s.text.substr(SelStart(s), SelEnd(s) - SelStart(s));
      return 0;
    case WM_CUT:
      if (s.password || (StyleOf(hwnd) & ES_READONLY)) return 0;
      SendMessageW(hwnd, WM_COPY, 0, 0);
      Replace(hwnd, s, u"", true, true);
      return 0;
    case WM_CLEAR:
      if (StyleOf(hwnd) & ES_READONLY) return 0;
      Replace(hwnd, s, u"", true, true);
      return 0;
    case WM_PASTE: {
      if (StyleOf(hwnd) & ES_READONLY) return 0;
      std::u16string text = Clipboard();
      if (StyleOf(hwnd) & ES_NUMBER)
        for (char16_t c : text)
          if (c < u'0' || c > u'9') return 0;
      Replace(hwnd, s, text, true, true);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace qvplat::user
