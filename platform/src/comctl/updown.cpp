// The up-down control: two arrow buttons that step a position and show it in
// their buddy window.
#include <algorithm>
#include <memory>
#include <string>

#include "qvplat/machine.h"
#include "user/classes.h"
#include "win/commctrl.h"
#include "windows.h"

namespace qvplat::comctl {
namespace {

// Keeps a position within a range, moves it by arrow clicks or by the buddy's arrow keys, and can
// write it as text into the buddy. UpDownProc fetches the state from a window property and hands
// it to the helpers by reference. Both kinds of step end in Step, which takes in the buddy's text,
// lets the parent refuse or alter the change, stores and shows the result, then sends a scroll
// message. Attach and Release form a pair: Attach may put BuddyProc in front of the buddy's window
// procedure, and Release undoes that before another buddy is taken or when the control is
// destroyed.
struct UpDownState {
  int lower = 100, upper = 0;  // Windows' default range runs backwards
  int pos = 0;
  HWND buddy = nullptr;
  int pressed = 0;  // +1 up, -1 down
  bool edge = false;  // drawn inside the buddy's sunken border
};

// The up-down's private message to itself: a step of wParam (+1 or -1) asked
// from its buddy's arrow keys.
constexpr UINT kStepFromBuddy = WM_USER + 0x7F00;
// Both properties sit on the buddy, not on the up-down: this one holds the up-down that receives
// the steps, the next one the window procedure that BuddyProc passes messages on to.
constexpr const char16_t* kBuddyOwner = u"qvplat.updown.owner";
constexpr const char16_t* kBuddyProc = u"qvplat.updown.proc";

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

void ShowInBuddy(HWND hwnd, UpDownState& s) {
  if (!s.buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT)) return;
  std::u16string text = FromUtf8(std::to_string(s.pos));
  SetWindowTextW(s.buddy, text.c_str());
}

// UDS_ARROWKEYS: the buddy's up and down keys step the control.
LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Read before anything else: the WM_NCDESTROY branch removes the property, yet the last line
  // still has to call this procedure.
  auto old = reinterpret_cast<WNDPROC>(GetPropW(hwnd, kBuddyProc));
  HWND owner = static_cast<HWND>(GetPropW(hwnd, kBuddyOwner));
  if (!old) return DefWindowProcW(hwnd, msg, wp, lp);
  if (owner && IsWindow(owner)) {
    if (msg == WM_KEYDOWN && (wp == VK_UP || wp == VK_DOWN)) {
      // The -1 travels as an all-ones WPARAM and becomes -1 again when UpDownProc casts it to int.
      // The key stops here, so the buddy's own procedure doesn't act on it as well.
      SendMessageW(owner, kStepFromBuddy, wp == VK_UP ? 1 : static_cast<WPARAM>(-1), 0);
      return 0;
    }
    // Without this flag a dialog would use the arrow keys to move the focus and the buddy would
    // not get them.
    if (msg == WM_GETDLGCODE) return CallWindowProcW(old, hwnd, msg, wp, lp) | DLGC_WANTARROWS;
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    RemovePropW(hwnd, kBuddyProc);
    RemovePropW(hwnd, kBuddyOwner);
  }
  return CallWindowProcW(old, hwnd, msg, wp, lp);
}

void Release(HWND hwnd, UpDownState& s) {
  // The owner check keeps one up-down from undoing the hook of another that shares the buddy.
  if (!s.buddy || !IsWindow(s.buddy) || GetPropW(s.buddy, kBuddyOwner) != hwnd) return;
  // Still ours at the top of the chain: put the buddy's own procedure back.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(s.buddy, GWLP_WNDPROC)) == BuddyProc)
    SetWindowLongPtrW(s.buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropW(s.buddy, kBuddyProc)));
  else
    SetPropW(s.buddy, kBuddyOwner, nullptr);
  // True only when the procedure was put back above. If someone else hooked the buddy later,
  // BuddyProc is still in their chain and needs kBuddyProc to pass messages on; with the owner
  // cleared it does nothing else.
  if (GetPropW(s.buddy, kBuddyOwner) == hwnd) {
    RemovePropW(s.buddy, kBuddyProc);
    RemovePropW(s.buddy, kBuddyOwner);
  }
}

void Attach(HWND hwnd, UpDownState& s, HWND buddy) {
  // Must come before s.buddy is overwritten, because Release finds the hooked window through it.
  Release(hwnd, s);
  s.buddy = buddy;
  s.edge = false;
  const DWORD style = StyleOf(hwnd);
  // Hooking a buddy twice would store BuddyProc as its own predecessor, and each message would
  // then call itself without end.
  if (buddy && (style & UDS_ARROWKEYS) && !GetPropW(buddy, kBuddyProc)) {
    // Both properties are in place before the procedure is swapped, so BuddyProc finds them from
    // its first message.
    SetPropW(buddy, kBuddyOwner, hwnd);
    SetPropW(buddy, kBuddyProc, reinterpret_cast<HANDLE>(GetWindowLongPtrW(buddy, GWLP_WNDPROC)));
    SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BuddyProc));
  }
  if (!buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  // Placed against the buddy's edge, the buddy narrowed to make room. A
  // bordered buddy's border runs on around the arrows: the control covers
  // the buddy's own border on that side and draws the rest of it.
  RECT b, me;
  GetWindowRect(buddy, &b);
  GetWindowRect(hwnd, &me);
  HWND parent = GetParent(hwnd);
  // GetWindowRect gives screen coordinates, while MoveWindow and SetWindowPos take a child's
  // position in its parent's client area.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
  const int w = me.right - me.left, h = b.bottom - b.top;
  s.edge = (GetWindowLongW(buddy, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
  // Inserting the control after the window just above the buddy puts it directly over the buddy,
  // which it must be to hide the buddy's border.
  HWND above = GetWindow(buddy, GW_HWNDPREV);
  const UINT z = s.edge ? SWP_NOACTIVATE : SWP_NOACTIVATE | SWP_NOZORDER;
  if (style & UDS_ALIGNRIGHT) {
    // The two overlap by 2 pixels, the width of the sunken border. With a buddy from 0 to 100 and
    // a control 16 wide, the buddy shrinks to 0..86 and the control takes 84..100.
    MoveWindow(buddy, b.left, b.top, b.right - b.left - w + 2, h, TRUE);
    SetWindowPos(hwnd, above ? above : HWND_TOP, b.right - w, b.top, w, h, z);
  } else {
    MoveWindow(buddy, b.left + w - 2, b.top, b.right - b.left - w + 2, h, TRUE);
    SetWindowPos(hwnd, above ? above : HWND_TOP, b.left, b.top, w, h, z);
  }
}

// What the user typed in an integer buddy is where a step starts from.
void ReadBuddy(HWND hwnd, UpDownState& s) {
  if (!s.buddy || !(StyleOf(hwnd) & UDS_SETBUDDYINT)) return;
  char16_t text[64] = {};
  GetWindowTextW(s.buddy, text, 64);
  long long v = 0;
  bool digits = false, negative = false;
  for (const char16_t* c = text; *c; ++c) {
    // A minus counts only once and before the first digit. The cap of 2^40 stops a long run of
    // digits from overflowing, yet lies beyond any int, so the clamp below still ends at the
    // limit. "1,250" gives 1250; any other character leaves the position as it was.
    if (*c == u'-' && !digits && !negative) negative = true;
    else if (*c >= u'0' && *c <= u'9') digits = true, v = std::min<long long>(v * 10 + (*c - u'0'), 1LL << 40);
    else if (*c == u',' || *c == u'.' || *c == u' ' || *c == 0xA0) continue;  // thousands separators
    else return;
  }
  if (!digits) return;
  // The range may run backwards, and std::clamp needs its low bound first, hence the min and max.
  s.pos = static_cast<int>(std::clamp<long long>(negative ? -v : v, std::min(s.lower, s.upper),
                                                 std::max(s.lower, s.upper)));
}

void Step(HWND hwnd, UpDownState& s, int delta) {
  ReadBuddy(hwnd, s);
  const bool increasing = s.upper >= s.lower;
  const int lo = std::min(s.lower, s.upper), hi = std::max(s.lower, s.upper);
  HWND parent = GetParent(hwnd);
  // With a backwards range, up means towards the smaller number: from 50 in the default 100 to 0,
  // a step of +1 is sent as -1.
  NMUPDOWN nm{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), UDN_DELTAPOS}, s.pos, increasing ? delta : -delta};
  if (parent && SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm))) return;  // refused
  // Read back from the structure, since the parent may have changed the delta while handling the
  // notification.
  int next = s.pos + nm.iDelta;
  // For a range of 0 to 10, a step from 10 gives 11, which becomes 0 with UDS_WRAP and stays at 10
  // without it.
  if (next > hi) next = (StyleOf(hwnd) & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (StyleOf(hwnd) & UDS_WRAP) ? hi : lo;
  // At a limit without wrapping nothing changes, so neither the buddy nor the parent hears of it.
  if (next == s.pos) return;
  s.pos = next;
  ShowInBuddy(hwnd, s);
  if (parent)
    SendMessageW(parent, (StyleOf(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, s.pos),
                 reinterpret_cast<LPARAM>(hwnd));
}

// The control's state hangs on the window as a property, made at its first
// message and let go at its last.
constexpr const char16_t* kStateProp = u"qvplat.updown";

UpDownState* StateOf(HWND hwnd, UINT msg) {
  auto* s = static_cast<UpDownState*>(GetPropW(hwnd, kStateProp));
  if (s || msg == WM_NCDESTROY) return s;
  auto fresh = std::make_unique<UpDownState>();
  // If the property can't be set, fresh still owns the state and frees it; release() hands it over
  // to the window only after success.
  if (!SetPropW(hwnd, kStateProp, fresh.get())) return nullptr;
  return fresh.release();
}

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCDESTROY) {
    // The property is removed before the state is deleted, so no pointer to freed memory stays on
    // the window.
    auto* gone = static_cast<UpDownState*>(RemovePropW(hwnd, kStateProp));
    if (gone) Release(hwnd, *gone);
    delete gone;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  UpDownState* sp = StateOf(hwnd, msg);
  // No memory was attached to the window; answering WM_NCCREATE with 0 makes the window's creation
  // fail.
  if (!sp) return 0;
  UpDownState& s = *sp;
  switch (msg) {
    case WM_CREATE:
      if (StyleOf(hwnd) & UDS_AUTOBUDDY) Attach(hwnd, s, GetWindow(hwnd, GW_HWNDPREV));
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      const bool horz = (StyleOf(hwnd) & UDS_HORZ) != 0, enabled = IsWindowEnabled(hwnd);
      if (s.edge) {
        // The buddy's sunken border, on around the arrows; its inside where the buddy's own border was.
        DrawEdge(hdc, &r, EDGE_SUNKEN,
                 BF_TOP | BF_BOTTOM | ((StyleOf(hwnd) & UDS_ALIGNLEFT) ? BF_LEFT : BF_RIGHT));
        // In a right-aligned control of 16 by 20 this strip is x 0..2, y 2..18, lying over the
        // buddy's border, and the arrows get 2..14 by 2..18.
        RECT inside = r;
        InflateRect(&inside, 0, -2);
        if (StyleOf(hwnd) & UDS_ALIGNLEFT) inside.left = inside.right - 2;
        else inside.right = inside.left + 2;
        FillRect(hdc, &inside, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
        InflateRect(&r, -2, -2);
      }
      RECT a = r, b = r;
      if (horz) a.right = b.left = (r.left + r.right) / 2;
      else a.bottom = b.top = (r.top + r.bottom) / 2;
      const UINT off = enabled ? 0 : DFCS_INACTIVE;
      DrawFrameControl(hdc, &a, DFC_SCROLL, (horz ? DFCS_SCROLLLEFT : DFCS_SCROLLUP) | off | (s.pressed > 0 ? DFCS_PUSHED : 0));
      DrawFrameControl(hdc, &b, DFC_SCROLL, (horz ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN) | off | (s.pressed < 0 ? DFCS_PUSHED : 0));
      EndPaint(hwnd, &ps);
      return 0;
    }
    // WM_PAINT covers the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN: {
      RECT r;
      GetClientRect(hwnd, &r);
      const bool horz = (StyleOf(hwnd) & UDS_HORZ) != 0;
      const bool first = horz ? GET_X_LPARAM(lp) < r.right / 2 : GET_Y_LPARAM(lp) < r.bottom / 2;
      // Up is the top half of a vertical control but the right half of a horizontal one.
      s.pressed = first ? (horz ? -1 : 1) : (horz ? 1 : -1);
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, FALSE);
      if (s.buddy) SetFocus(s.buddy);
      Step(hwnd, s, s.pressed);
      return 0;
    }
    case WM_LBUTTONUP:
      // Ends only a press that began on this control; a stray button release sends no
      // SB_ENDSCROLL.
      if (s.pressed) {
        s.pressed = 0;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        if (HWND parent = GetParent(hwnd))
          SendMessageW(parent, (StyleOf(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, s.pos),
                       reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    case kStepFromBuddy:
      Step(hwnd, s, static_cast<int>(wp));
      return 0;
    case UDM_SETRANGE:
      // The upper limit is in the low word. Going through short keeps the sign, so 0xFFFB is read
      // as -5.
      s.upper = static_cast<short>(LOWORD(lp));
      s.lower = static_cast<short>(HIWORD(lp));
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(s.upper), static_cast<WORD>(s.lower));
    case UDM_SETRANGE32:
      s.lower = static_cast<int>(wp);
      s.upper = static_cast<int>(lp);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = s.lower;
      if (lp) *reinterpret_cast<int*>(lp) = s.upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      const int old = s.pos;
      const int want = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : static_cast<int>(lp);
      // An out-of-range value is clamped, never wrapped, and the parent is not notified; the
      // caller gets the previous position back.
      s.pos = std::clamp(want, std::min(s.lower, s.upper), std::max(s.lower, s.upper));
      ShowInBuddy(hwnd, s);
      return old;
    }
    case UDM_GETPOS:
      // Only the low 16 bits of the position fit here; the zero high word means no error.
      // UDM_GETPOS32 returns the whole value.
      return MAKELONG(static_cast<WORD>(s.pos), 0);
    case UDM_GETPOS32:
      if (lp) *reinterpret_cast<BOOL*>(lp) = FALSE;
      return s.pos;
    case UDM_SETBUDDY: {
      HWND old = s.buddy;
      Attach(hwnd, s, reinterpret_cast<HWND>(wp));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s.buddy);
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

const user::SystemClass kClasses[] = {
    {UPDOWN_CLASSW, UpDownProc, CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS, 0, IDC_ARROW},
};

// The common controls start with the process, as the system's own library
// registers its classes when it is loaded.
[[maybe_unused]] const bool kRegistered = user::AddSystemClasses(kClasses, std::size(kClasses));

}  // namespace
}  // namespace qvplat::comctl
