// The IP address control: four number fields of 0 to 255 between dots. A
// dot, a space or a third digit moves on to the next field; a field left
// with a number past its range is set to the range's end, and the parent
// hears IPN_FIELDCHANGED (it may change the value) whenever a field it left
// changed; every edit is EN_CHANGE to the parent, as from one edit control.
#include <algorithm>
#include <string>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "qvplat/machine.h"

namespace qvplat::comctl {
namespace {

// Builds an address editor from four child edit controls and keeps them acting as one. Message
// creates the fields and puts FieldProc in front of each one's own window procedure; FieldProc
// then steers typing and focus, and calls FieldLeft when a field loses the focus. The texts of the
// edit controls are the only store of the address, read and written through ValueOf and SetValue
// with -1 for blank. IpState adds the allowed ranges and the value each field had on entry, which
// decides whether the parent is notified.
struct IpState : ControlBase {
  HWND fields[4] = {};
  int low[4] = {0, 0, 0, 0}, high[4] = {255, 255, 255, 255};
  int before[4] = {-1, -1, -1, -1};  // each field's value when it took the focus
};

// Window properties set on each field, from which FieldProc finds the control, the edit's original
// procedure and the field's number.
constexpr const char16_t* kOwnerProp = u"qvplat.ip.owner";
constexpr const char16_t* kProcProp = u"qvplat.ip.proc";
constexpr const char16_t* kIndexProp = u"qvplat.ip.index";

// Offset 0 is the pointer-sized extra space that RegisterControl reserves in each window.
IpState* StateOf(HWND hwnd) { return reinterpret_cast<IpState*>(GetWindowLongPtrW(hwnd, 0)); }

// A field's number, -1 when it is blank.
int ValueOf(HWND field) {
  // Room for 7 characters, so even a longer text set from outside cannot overflow the int below.
  char16_t text[8] = {};
  GetWindowTextW(field, text, 8);
  if (!text[0]) return -1;
  int v = 0;
  for (const char16_t* c = text; *c; ++c)
    if (*c >= u'0' && *c <= u'9') v = v * 10 + (*c - u'0');
  return v;
}

void SetValue(HWND field, int v) {
  if (v < 0) {
    SetWindowTextW(field, u"");
    return;
  }
  const std::u16string text = FromUtf8(std::to_string(v));
  SetWindowTextW(field, text.c_str());
}

void Layout(HWND hwnd, IpState& s) {
  RECT c;
  GetClientRect(hwnd, &c);
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  // For a control 160 wide, w is 40: the fields start at 2, 42, 82 and 122 and are 34 wide, which
  // leaves 36 to 42 free for the first dot.
  const int w = c.right / 4, h = std::min<int>(c.bottom, tm.tmHeight + 2), y = (c.bottom - h) / 2;
  for (int i = 0; i < 4; ++i) {
    // Each field leaves room at its right for the dot after it.
    MoveWindow(s.fields[i], i * w + 2, y, w - 6, h, TRUE);
    SendMessageW(s.fields[i], WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(s)), TRUE);
  }
}

// The parent hears of a field that changed while it had the focus, and may change the value.
void FieldLeft(HWND hwnd, IpState& s, int i) {
  // A blank field gives -1 and passes both limits, so it stays blank and is not raised to the low
  // end. With the default range, 300 becomes 255.
  int v = ValueOf(s.fields[i]);
  if (v > s.high[i]) v = s.high[i];
  else if (v >= 0 && v < s.low[i]) v = s.low[i];
  // Written back only when the limits changed the number, which spares the parent a needless
  // EN_CHANGE.
  if (v != ValueOf(s.fields[i])) SetValue(s.fields[i], v);
  if (v == s.before[i]) return;
  NMIPADDRESS nm{};
  nm.iField = i;
  nm.iValue = v;
  NotifyParent(hwnd, &nm.hdr, IPN_FIELDCHANGED);
  // The parent may have put another number in the structure. A negative one blanks the field;
  // others are held to the range.
  if (nm.iValue != v) {
    v = nm.iValue < 0 ? -1 : std::clamp(nm.iValue, s.low[i], s.high[i]);
    SetValue(s.fields[i], v);
  }
  // Remembers the final value, so leaving again without a change sends no second notice.
  s.before[i] = v;
}

void Focus(IpState& s, int i, bool selectAll) {
  if (i < 0 || i > 3) return;
  // Moving the focus sends WM_KILLFOCUS to the field being left, so its FieldLeft has already run
  // when this returns.
  SetFocus(s.fields[i]);
  if (selectAll) SendMessageW(s.fields[i], EM_SETSEL, 0, -1);
}

LRESULT CALLBACK FieldProc(HWND field, UINT msg, WPARAM wp, LPARAM lp) {
  // Read up front because WM_NCDESTROY removes the properties, while the last line still needs the
  // old procedure.
  auto old = reinterpret_cast<WNDPROC>(GetPropW(field, kProcProp));
  HWND owner = static_cast<HWND>(GetPropW(field, kOwnerProp));
  const int i = static_cast<int>(reinterpret_cast<uintptr_t>(GetPropW(field, kIndexProp)));
  IpState* s = owner ? StateOf(owner) : nullptr;
  if (!old) return DefWindowProcW(field, msg, wp, lp);
  if (s) {
    switch (msg) {
      case WM_CHAR:
        if (wp == u'.' || wp == u' ') {
          // In a blank field the dot or space is swallowed without moving on, and in the last
          // field there is nowhere to go.
          if (i < 3 && GetWindowTextLengthW(field) > 0) Focus(*s, i + 1, true);
          return 0;
        }
        if (wp >= u'0' && wp <= u'9') {
          // The edit control takes the digit first, so the length and caret read below include it.
          const LRESULT r = CallWindowProcW(old, field, msg, wp, lp);
          DWORD end = 0;
          SendMessageW(field, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&end));
          // After "25", typing 5 gives length 3 with the caret at 3, and the focus moves on. A
          // digit put in the middle leaves the caret short of 3, and the focus stays.
          if (GetWindowTextLengthW(field) >= 3 && end >= 3 && i < 3) Focus(*s, i + 1, true);
          return r;
        }
        if (wp != VK_BACK) return 0;  // only digits go into a field
        break;
      case WM_KEYDOWN: {
        DWORD start = 0, end = 0;
        SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const int length = GetWindowTextLengthW(field);
        // Right arrow at the end of the text continues at the start of the next field.
        if ((wp == VK_RIGHT && end >= static_cast<DWORD>(length) && i < 3)) {
          Focus(*s, i + 1, false);
          SendMessageW(s->fields[i + 1], EM_SETSEL, 0, 0);
          return 0;
        }
        // Left arrow or Backspace at the very start, with nothing selected, goes to the end of the
        // previous field.
        if ((wp == VK_LEFT || wp == VK_BACK) && start == 0 && end == 0 && i > 0) {
          Focus(*s, i - 1, false);
          const int prev = GetWindowTextLengthW(s->fields[i - 1]);
          SendMessageW(s->fields[i - 1], EM_SETSEL, prev, prev);
          return 0;
        }
        break;
      }
      case WM_SETFOCUS:
        // The value that FieldLeft later compares with to tell whether the field changed.
        s->before[i] = ValueOf(field);
        break;
      case WM_KILLFOCUS: {
        // The edit control finishes losing the focus before FieldLeft may rewrite the text and
        // notify the parent.
        const LRESULT r = CallWindowProcW(old, field, msg, wp, lp);
        FieldLeft(owner, *s, i);
        return r;
      }
      default:
        break;
    }
  }
  if (msg == WM_NCDESTROY) {
    // The field is on its last message: its own procedure is put back and the properties go, then
    // that procedure gets the message through the local copy.
    SetWindowLongPtrW(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    RemovePropW(field, kProcProp);
    RemovePropW(field, kOwnerProp);
    RemovePropW(field, kIndexProp);
  }
  return CallWindowProcW(old, field, msg, wp, lp);
}

void Paint(HWND hwnd, IpState& s, HDC hdc) {
  RECT c;
  GetClientRect(hwnd, &c);
  const bool enabled = IsWindowEnabled(hwnd);
  FillRect(hdc, &c, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  const int w = c.right / 4;
  for (int i = 0; i < 3; ++i) {
    // Each dot is centred in a strip 6 wide that fills the gap Layout leaves between two fields.
    RECT dot{(i + 1) * w - 4, 0, (i + 1) * w + 2, c.bottom};
    DrawTextW(hdc, u".", 1, &dot, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
  }
  SelectObject(hdc, old);
}

LRESULT Message(HWND hwnd, IpState& s, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
      for (int i = 0; i < 4; ++i) {
        s.fields[i] = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_CENTER | ES_NUMBER, 0, 0, 10, 10,
                                      hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(i)), instance, nullptr);
        // Returning -1 from WM_CREATE makes the creation of the whole control fail.
        if (!s.fields[i]) return -1;
        SendMessageW(s.fields[i], EM_LIMITTEXT, 3, 0);
        SetPropW(s.fields[i], kOwnerProp, hwnd);
        SetPropW(s.fields[i], kIndexProp, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(i)));
        // The original procedure has to be saved before the next line replaces it; read
        // afterwards, it would be FieldProc, which would then call itself without end. All three
        // properties are in place before FieldProc sees its first message.
        SetPropW(s.fields[i], kProcProp, reinterpret_cast<HANDLE>(GetWindowLongPtrW(s.fields[i], GWLP_WNDPROC)));
        SetWindowLongPtrW(s.fields[i], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FieldProc));
      }
      Layout(hwnd, s);
      return 0;
    }
    case WM_SIZE:
    case WM_SETFONT:
      // Size and font messages are ignored until the fields exist.
      if (s.fields[0]) Layout(hwnd, s);
      return 0;
    case WM_SETFOCUS:
      // The focus goes on to the first field, or the first blank one.
      for (int i = 0; i < 4; ++i)
        if (i == 3 || ValueOf(s.fields[i]) < 0) {
          Focus(s, i, true);
          break;
        }
      return 0;
    case WM_ENABLE:
      for (HWND f : s.fields) EnableWindow(f, static_cast<BOOL>(wp));
      return 0;
    // Passed on with the control's own id and window in place of the field's, so the parent does
    // not see the inner edits. Other notifications stop here.
    case WM_COMMAND:
      // The fields speak to the parent as one edit control.
      if (HIWORD(wp) == EN_CHANGE || HIWORD(wp) == EN_SETFOCUS || HIWORD(wp) == EN_KILLFOCUS)
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), HIWORD(wp)),
                     reinterpret_cast<LPARAM>(hwnd));
      return 0;
    case IPM_SETADDRESS: {
      const DWORD a = static_cast<DWORD>(lp);
      // The highest byte goes to the first field: 0xC0A80001 gives 192, 168, 0 and 1. The ranges
      // are not applied here.
      for (int i = 0; i < 4; ++i) SetValue(s.fields[i], static_cast<int>((a >> (24 - 8 * i)) & 0xFF));
      return TRUE;
    }
    case IPM_GETADDRESS: {
      DWORD a = 0;
      int filled = 0;
      for (int i = 0; i < 4; ++i) {
        const int v = ValueOf(s.fields[i]);
        if (v >= 0) ++filled;
        // A blank field counts as 0 in the address but not in the result: 10, blank, blank, 1
        // gives 0x0A000001 and returns 2. A number above 255 in a field not yet left is taken as
        // 255.
        a |= static_cast<DWORD>(std::clamp(std::max(v, 0), 0, 255)) << (24 - 8 * i);
      }
      // A null pointer is accepted when just the number of filled fields is wanted.
      if (auto* out = reinterpret_cast<DWORD*>(lp)) *out = a;
      return filled;
    }
    case IPM_CLEARADDRESS:
      for (HWND f : s.fields) SetWindowTextW(f, u"");
      return 0;
    case IPM_ISBLANK:
      return std::all_of(std::begin(s.fields), std::end(s.fields), [](HWND f) { return ValueOf(f) < 0; });
    case IPM_SETRANGE: {
      const int i = static_cast<int>(wp);
      // The low byte is the lower limit and the next one the upper: 0xFF0A allows 10 to 255. A
      // number already in the field is not checked again until the field is left.
      const int lo = static_cast<int>(lp & 0xFF), hi = static_cast<int>((lp >> 8) & 0xFF);
      if (i < 0 || i > 3 || lo > hi) return FALSE;
      s.low[i] = lo;
      s.high[i] = hi;
      return TRUE;
    }
    case IPM_SETFOCUS:
      // Numbers outside 0 to 3 go to the nearest field, so 7 selects the last one.
      Focus(s, std::clamp(static_cast<int>(wp), 0, 3), true);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

void RegisterIpAddress() { RegisterControl(WC_IPADDRESSW, ControlProc<IpState, Paint, Message, DLGC_WANTCHARS>, 0); }

}  // namespace qvplat::comctl
