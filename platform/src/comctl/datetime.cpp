// The date-time picker: a date or a time shown in a format of fields (day,
// month, year, hour, minute, second, am/pm) in a sunken box, with a button
// beside it (DTS_UPDOWN: an up-down). Left and Right choose a field, Up and
// Down (or the buttons) step it, digits type it; every change of the value
// tells the parent DTN_DATETIMECHANGE. DTS_SHOWNONE adds a check box: cleared,
// the control holds no value (GDT_NONE).
#include <algorithm>
#include <string>
#include <vector>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "qvplat/machine.h"

namespace qvplat::comctl {
namespace {

// One piece of the format: a field of the time or text shown as it is.
struct Piece {
  enum Kind { Text, Day, DayName, Month, MonthName, Year, Hour12, Hour24, Minute, Second, AmPm } kind = Text;
  int width = 0;  // letters of the format: "dd" is 2
  std::u16string text;
};

// The value and editing state of one picker. `time` keeps its last value while `none` is set, so
// ticking the box again brings it back. `field` counts fields only, not text pieces, and is
// clamped before it indexes anything.
struct PickState : ControlBase {
  SYSTEMTIME time{};
  bool none = false;  // DTS_SHOWNONE and cleared
  std::u16string format;  // empty: the style's own
  SYSTEMTIME low{}, high{};
  DWORD range = 0;  // GDTR_MIN | GDTR_MAX
  int field = 0;    // the chosen field, an index into the fields
  int typed = 0;    // digits typed into the chosen field so far
};

const char16_t* const kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                   u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};

std::u16string DefaultFormat(DWORD style) {
  // DTS_TIMEFORMAT shares a bit with DTS_UPDOWN, so all of its bits must be set; a plain nonzero
  // test would make an up-down date picker show a time.
  if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return u"h:mm:ss tt";
  if (style & DTS_LONGDATEFORMAT) return u"dddd, MMMM d, yyyy";
  return u"M/d/yyyy";
}

// Splits a format into pieces whose texts, joined in order, are the whole display. A run of one
// letter is one piece: "dd/MM" gives Day of width 2, the text "/" and Month of width 2. Letters
// that name no field stay as text.
std::vector<Piece> Parse(const std::u16string& f) {
  std::vector<Piece> out;
  for (size_t i = 0; i < f.size();) {
    const char16_t c = f[i];
    if (c == u'\'') {
      // Quoted text; '' is a quote.
      Piece p;
      // 'o''clock' reads as o'clock. A quote that is never closed takes the rest of the format as
      // text.
      for (++i; i < f.size(); ++i) {
        if (f[i] == u'\'' && i + 1 < f.size() && f[i + 1] == u'\'') p.text += u'\'', ++i;
        else if (f[i] == u'\'') break;
        else p.text += f[i];
      }
      ++i;
      out.push_back(p);
      continue;
    }
    size_t n = 1;
    while (i + n < f.size() && f[i + n] == c) ++n;
    Piece p;
    p.width = static_cast<int>(n);
    switch (c) {
      case u'd': p.kind = n >= 3 ? Piece::DayName : Piece::Day; break;
      case u'M': p.kind = n >= 3 ? Piece::MonthName : Piece::Month; break;
      case u'y': p.kind = Piece::Year; break;
      case u'h': p.kind = Piece::Hour12; break;
      case u'H': p.kind = Piece::Hour24; break;
      case u'm': p.kind = Piece::Minute; break;
      case u's': p.kind = Piece::Second; break;
      case u't': p.kind = Piece::AmPm; break;
      default: p.kind = Piece::Text, p.text.assign(n, c); break;
    }
    out.push_back(p);
    i += n;
  }
  return out;
}

// Pads with zeros on the left but never cuts: 7 at width 2 is "07", 12 at width 1 stays "12".
std::u16string Number(int v, int width) {
  std::u16string s = FromUtf8(std::to_string(v));
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  return s;
}

std::u16string Show(const Piece& p, const SYSTEMTIME& t) {
  switch (p.kind) {
    case Piece::Text: return p.text;
    case Piece::Day: return Number(t.wDay, p.width);
    // Width 3 gives "Wed", more gives "Wednesday". The name comes from wDayOfWeek, not from the
    // date, so Clamp must run after a change of the date.
    case Piece::DayName: return p.width == 3 ? std::u16string(kDays[t.wDayOfWeek % 7]).substr(0, 3) : kDays[t.wDayOfWeek % 7];
    case Piece::Month: return Number(t.wMonth, p.width);
    case Piece::MonthName: {
      // Month 1 maps to index 0 and 12 to 11; the modulo keeps even a month of 0 inside the table.
      const std::u16string name = kMonths[(t.wMonth + 11) % 12];
      return p.width == 3 ? name.substr(0, 3) : name;
    }
    case Piece::Year: return p.width <= 2 ? Number(t.wYear % 100, 2) : Number(t.wYear, 4);
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    case Piece::Hour12: return Number(t.wHour % 12 ? t.wHour % 12 : 12, p.width);
    case Piece::Hour24: return Number(t.wHour, p.width);
    case Piece::Minute: return Number(t.wMinute, p.width);
    case Piece::Second: return Number(t.wSecond, p.width);
    case Piece::AmPm: return p.width == 1 ? (t.wHour < 12 ? u"A" : u"P") : (t.wHour < 12 ? u"AM" : u"PM");
  }
  return {};
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : days[(m + 11) % 12];
}
// `m` must be 1 to 12, as it indexes `k` directly. January and February count with the year
// before, which puts the leap day at the end of the counted year. For 1 March 2024: 2024 + 506 -
// 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, a Friday.
int WeekDay(int y, int m, int d) {
  // Sakamoto's method: 0 is Sunday.
  static const int k[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + k[m - 1] + d) % 7;
}

// The month is checked before DaysIn uses it. wDayOfWeek is not looked at, since Clamp replaces
// it.
bool ValidTime(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// Orders times as the calendar does. Each factor exceeds the largest value of the part added after
// it, so 31 January (32 + 31 = 63) stays below 1 February (64 + 1 = 65). The gaps mean it is no
// count of seconds. Milliseconds and weekday are left out, so they do not count as a change.
long long Key(const SYSTEMTIME& t) {
  return ((((static_cast<long long>(t.wYear) * 13 + t.wMonth) * 32 + t.wDay) * 24 + t.wHour) * 60 + t.wMinute) * 60 +
         t.wSecond;
}

// Brings the value into the range, then makes the weekday match the date. Steps, typed digits and
// the DTM_ messages that set a value or range call it after writing. The upper limit is applied
// second, so it wins if the two cross.
void Clamp(PickState& s) {
  if ((s.range & GDTR_MIN) && Key(s.time) < Key(s.low)) s.time = s.low;
  if ((s.range & GDTR_MAX) && Key(s.time) > Key(s.high)) s.time = s.high;
  s.time.wDayOfWeek = static_cast<WORD>(WeekDay(s.time.wYear, s.time.wMonth, s.time.wDay));
}

std::vector<Piece> PiecesOf(HWND hwnd, const PickState& s) {
  return Parse(s.format.empty() ? DefaultFormat(StyleOf(hwnd)) : s.format);
}
// Positions of the pieces that can be chosen: "M/d/yyyy" has five pieces and gives {0, 2, 4}, so
// field 1 is piece 2, the day.
std::vector<int> Fields(const std::vector<Piece>& pieces) {
  std::vector<int> out;
  for (size_t i = 0; i < pieces.size(); ++i)
    if (pieces[i].kind != Piece::Text) out.push_back(static_cast<int>(i));
  return out;
}

// The time is sent even with GDT_NONE, so the parent must go by dwFlags. Only the user's input
// leads here; DTM_SETSYSTEMTIME and DTM_SETRANGE change the value without a notice.
void Tell(HWND hwnd, PickState& s) {
  NMDATETIMECHANGE nm{};
  nm.dwFlags = s.none ? GDT_NONE : GDT_VALID;
  nm.st = s.time;
  NotifyParent(hwnd, &nm.nmhdr, DTN_DATETIMECHANGE);
}

// Steps the chosen field by `delta`, wrapping within the field as Windows does.
void StepField(HWND hwnd, PickState& s, int delta) {
  const std::vector<Piece> pieces = PiecesOf(hwnd, s);
  const std::vector<int> fields = Fields(pieces);
  // Also guards the clamp below, whose upper bound would be -1 with no fields.
  if (fields.empty() || s.none) return;
  const Piece& p = pieces[fields[std::clamp(s.field, 0, static_cast<int>(fields.size()) - 1)]];
  SYSTEMTIME t = s.time;
  // A remainder keeps the sign of a negative number, hence the added span and second modulo:
  // wrap(0, 1, 31) goes from -1 to 30 and gives 31.
  auto wrap = [](int v, int lo, int hi) { return lo + (((v - lo) % (hi - lo + 1)) + (hi - lo + 1)) % (hi - lo + 1); };
  switch (p.kind) {
    case Piece::Day: case Piece::DayName: t.wDay = static_cast<WORD>(wrap(t.wDay + delta, 1, DaysIn(t.wYear, t.wMonth))); break;
    case Piece::Month: case Piece::MonthName: t.wMonth = static_cast<WORD>(wrap(t.wMonth + delta, 1, 12)); break;
    // The year stops at its ends instead of wrapping.
    case Piece::Year: t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999)); break;
    case Piece::Hour12: case Piece::Hour24: t.wHour = static_cast<WORD>(wrap(t.wHour + delta, 0, 23)); break;
    case Piece::Minute: t.wMinute = static_cast<WORD>(wrap(t.wMinute + delta, 0, 59)); break;
    case Piece::Second: t.wSecond = static_cast<WORD>(wrap(t.wSecond + delta, 0, 59)); break;
    // Either direction flips the half of the day: 15 becomes 3, and 3 becomes 15.
    case Piece::AmPm: t.wHour = static_cast<WORD>((t.wHour + 12) % 24); break;
    case Piece::Text: return;
  }
  // The new month or year may be shorter: 31 January stepped up a month becomes 28 or 29 February.
  t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
  const long long before = Key(s.time);
  s.time = t;
  Clamp(s);
  InvalidateRect(hwnd, nullptr, TRUE);
  // At the end of the range Clamp may have put the old value back; then the parent hears nothing.
  if (Key(s.time) != before) Tell(hwnd, s);
}

// A digit typed into the chosen field: the number grows until the field is full.
void Type(HWND hwnd, PickState& s, int digit) {
  const std::vector<Piece> pieces = PiecesOf(hwnd, s);
  const std::vector<int> fields = Fields(pieces);
  if (fields.empty() || s.none) return;
  const Piece& p = pieces[fields[std::clamp(s.field, 0, static_cast<int>(fields.size()) - 1)]];
  SYSTEMTIME t = s.time;
  // The first digit replaces the number and later ones extend it. With the minute at 45, typing 1
  // then 5 gives 1, then 15; the count then returns to 0, so the next digit starts over.
  auto grow = [&](int current, int maxDigits) {
    const int v = s.typed > 0 ? current * 10 + digit : digit;
    ++s.typed;
    if (s.typed >= maxDigits) s.typed = 0;
    return v;
  };
  switch (p.kind) {
    case Piece::Day: t.wDay = static_cast<WORD>(std::clamp(grow(t.wDay, 2), 1, DaysIn(t.wYear, t.wMonth))); break;
    case Piece::Month: t.wMonth = static_cast<WORD>(std::clamp(grow(t.wMonth, 2), 1, 12)); break;
    case Piece::Year: {
      const int v = grow(s.typed > 0 ? t.wYear % 1000 : 0, 4);
      if (s.typed == 0) t.wYear = static_cast<WORD>(std::clamp(v, 1601, 9999));
      break;
    }
    case Piece::Hour24: t.wHour = static_cast<WORD>(std::clamp(grow(t.wHour, 2), 0, 23)); break;
    case Piece::Hour12: {
      // Typing keeps the half of the day: at 14 (2 PM) a 5 gives 5 + 12 = 17. The last % 12 turns
      // 12 into 0, so 12 AM is hour 0 and 12 PM is hour 12.
      const bool pm = t.wHour >= 12;
      const int v = std::clamp(grow(t.wHour % 12 ? t.wHour % 12 : 12, 2), 1, 12) % 12;
      t.wHour = static_cast<WORD>(v + (pm ? 12 : 0));
      break;
    }
    case Piece::Minute: t.wMinute = static_cast<WORD>(std::clamp(grow(t.wMinute, 2), 0, 59)); break;
    case Piece::Second: t.wSecond = static_cast<WORD>(std::clamp(grow(t.wSecond, 2), 0, 59)); break;
    default: return;
  }
  t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
  const long long before = Key(s.time);
  s.time = t;
  Clamp(s);
  InvalidateRect(hwnd, nullptr, TRUE);
  // Told after each digit that changes the value, not just when the field is full.
  if (Key(s.time) != before) Tell(hwnd, s);
}

constexpr int kCheck = 16;

// Shared by Paint and the click handling, so the button is hit where it is drawn.
RECT ButtonRect(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  return {c.right - GetSystemMetrics(SM_CXVSCROLL), c.top, c.right, c.bottom};
}

void Paint(HWND hwnd, PickState& s, HDC hdc) {
  RECT c;
  GetClientRect(hwnd, &c);
  const bool enabled = IsWindowEnabled(hwnd), focused = GetFocus() == hwnd;
  const DWORD style = StyleOf(hwnd);
  FillRect(hdc, &c, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  SetBkMode(hdc, TRANSPARENT);
  // WM_LBUTTONDOWN measures the pieces from the same start and with the same font; change both
  // together or clicks choose the wrong field.
  int x = 2;
  if (style & DTS_SHOWNONE) {
    RECT box{x + 1, (c.bottom - 13) / 2, x + 14, (c.bottom - 13) / 2 + 13};
    DrawFrameControl(hdc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (s.none ? 0 : DFCS_CHECKED));
    x += kCheck + 2;
  }
  const std::vector<Piece> pieces = PiecesOf(hwnd, s);
  const std::vector<int> fields = Fields(pieces);
  // -1 matches no piece, so nothing is highlighted when the format has no fields.
  const int chosen = fields.empty() ? -1 : fields[std::clamp(s.field, 0, static_cast<int>(fields.size()) - 1)];
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::u16string text = Show(pieces[i], s.time);
    SIZE sz{};
    GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &sz);
    RECT r{x, 0, x + sz.cx, c.bottom};
    const bool hot = focused && static_cast<int>(i) == chosen && !s.none;
    if (hot) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(hdc, GetSysColor(!enabled || s.none ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    x += sz.cx;
  }
  SelectObject(hdc, old);
  // Drawn after the text, so the button covers any that runs too far right.
  RECT b = ButtonRect(hwnd);
  const UINT off = enabled ? 0 : DFCS_INACTIVE;
  if (style & DTS_UPDOWN) {
    RECT up = b, down = b;
    up.bottom = down.top = (b.top + b.bottom) / 2;
    DrawFrameControl(hdc, &up, DFC_SCROLL, DFCS_SCROLLUP | off);
    DrawFrameControl(hdc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | off);
  } else {
    DrawFrameControl(hdc, &b, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | off);
  }
}

LRESULT Message(HWND hwnd, PickState& s, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      GetLocalTime(&s.time);
      s.time.wMilliseconds = 0;
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT b = ButtonRect(hwnd);
      // The check box zone ends at 20 pixels, just where the first piece begins (2 + 16 + 2). It
      // is tested over the full height.
      if ((StyleOf(hwnd) & DTS_SHOWNONE) && p.x < kCheck + 4) {
        s.none = !s.none;
        InvalidateRect(hwnd, nullptr, TRUE);
        Tell(hwnd, s);
        return 0;
      }
      if (PtInRect(&b, p)) {
        if (StyleOf(hwnd) & DTS_UPDOWN) StepField(hwnd, s, p.y < (b.top + b.bottom) / 2 ? 1 : -1);
        return 0;
      }
      // A click on a field chooses it.
      HDC hdc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(hdc, FontOf(s));
      const std::vector<Piece> pieces = PiecesOf(hwnd, s);
      const std::vector<int> fields = Fields(pieces);
      int x = 2 + ((StyleOf(hwnd) & DTS_SHOWNONE) ? kCheck + 2 : 0);
      for (size_t i = 0; i < pieces.size(); ++i) {
        const std::u16string text = Show(pieces[i], s.time);
        SIZE sz{};
        GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &sz);
        if (p.x >= x && p.x < x + sz.cx) {
          // Only a field can be chosen; a click on text between fields leaves the choice alone.
          auto it = std::find(fields.begin(), fields.end(), static_cast<int>(i));
          if (it != fields.end()) s.field = static_cast<int>(it - fields.begin()), s.typed = 0;
        }
        x += sz.cx;
      }
      SelectObject(hdc, old);
      ReleaseDC(hwnd, hdc);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_KEYDOWN: {
      const int n = static_cast<int>(Fields(PiecesOf(hwnd, s)).size());
      switch (wp) {
        case VK_LEFT: s.field = std::max(0, s.field - 1), s.typed = 0; break;
        // With no fields this gives -1, which is harmless because the users of `field` test for an
        // empty list first.
        case VK_RIGHT: s.field = std::min(n - 1, s.field + 1), s.typed = 0; break;
        case VK_UP: StepField(hwnd, s, 1); break;
        case VK_DOWN: StepField(hwnd, s, -1); break;
        case VK_HOME: s.field = 0, s.typed = 0; break;
        case VK_END: s.field = std::max(0, n - 1), s.typed = 0; break;
        default: return 0;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_CHAR:
      // Digits arrive here rather than in WM_KEYDOWN, which ignores keys it does not list.
      if (wp >= u'0' && wp <= u'9') Type(hwnd, s, static_cast<int>(wp - u'0'));
      else if (wp == u' ' && (StyleOf(hwnd) & DTS_SHOWNONE)) {
        s.none = !s.none;
        InvalidateRect(hwnd, nullptr, TRUE);
        Tell(hwnd, s);
      }
      return 0;
    case DTM_GETSYSTEMTIME: {
      auto* out = reinterpret_cast<SYSTEMTIME*>(lp);
      if (!out) return GDT_ERROR;
      // The caller's structure is left untouched when there is no value.
      if (s.none) return GDT_NONE;
      *out = s.time;
      return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
      if (wp == GDT_NONE) {
        if (!(StyleOf(hwnd) & DTS_SHOWNONE)) return FALSE;
        s.none = true;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
      auto* in = reinterpret_cast<const SYSTEMTIME*>(lp);
      // Everything is checked before the state changes, so a refused call leaves the old value. A
      // valid time outside the range is accepted and moved to the nearest limit by Clamp.
      if (wp != GDT_VALID || !in || !ValidTime(*in)) return FALSE;
      s.time = *in;
      s.none = false;
      Clamp(s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case DTM_SETRANGE: {
      auto* in = reinterpret_cast<const SYSTEMTIME*>(lp);
      if (!in) return FALSE;
      // Only the entries whose flag is set are read from the array; a flag left out removes that
      // limit.
      s.range = static_cast<DWORD>(wp) & (GDTR_MIN | GDTR_MAX);
      if (s.range & GDTR_MIN) s.low = in[0];
      if (s.range & GDTR_MAX) s.high = in[1];
      Clamp(s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case DTM_GETRANGE: {
      auto* out = reinterpret_cast<SYSTEMTIME*>(lp);
      if (out) {
        out[0] = (s.range & GDTR_MIN) ? s.low : SYSTEMTIME{};
        out[1] = (s.range & GDTR_MAX) ? s.high : SYSTEMTIME{};
      }
      return s.range;
    }
    case DTM_SETFORMATW:
      // Null goes back to the style's own format.
      s.format = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      // The old index and half-typed number belonged to the old format's fields.
      s.field = 0;
      s.typed = 0;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case WM_GETTEXT: {
      std::u16string text;
      for (const Piece& p : PiecesOf(hwnd, s)) text += Show(p, s.time);
      auto* out = reinterpret_cast<LPWSTR>(lp);
      if (!out || wp == 0) return 0;
      // `wp` counts the terminator: with room for 5, an 8-character text yields 4 characters and a
      // null, and the answer is 4.
      const size_t n = std::min<size_t>(text.size(), wp - 1);
      std::copy_n(text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      size_t n = 0;
      for (const Piece& p : PiecesOf(hwnd, s)) n += Show(p, s.time).size();
      return static_cast<LRESULT>(n);
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

void RegisterDateTime() {
  // Asks the dialog manager for arrows and characters, which would otherwise move the focus or be
  // taken as mnemonics.
  RegisterControl(DATETIMEPICK_CLASSW, ControlProc<PickState, Paint, Message, DLGC_WANTARROWS | DLGC_WANTCHARS>, 0);
}

}  // namespace qvplat::comctl
