// The window system's side of a display (display.h): which display the
// process uses, what of each thread's windows it has been shown, and the
// display's reports turned into window messages on the window's thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "display.h"
#include "internal/wait.h"
#include "internal/window.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "windows.h"

namespace qvplat::user {
namespace {

DisplayOpener& Opener() {
  static DisplayOpener open = nullptr;
  return open;
}

// What a display has been shown of one window.
struct Shown {
  DisplayWindow look;
  bool visible = false;
  std::vector<uint32_t> shadow;  // the surface as last presented
  int width = 0, height = 0;
  raster::Rect exposed;  // to present again whatever the shadow says
};

// Key messages the display made, with the characters the keyboard map
// gave them, until TranslateMessage asks (oldest first, a few per thread).
struct KeyText {
  HWND hwnd;
  UINT message;
  WPARAM wp;
  LPARAM lp;
  std::u16string text;
};
constexpr size_t kKeyTexts = 64;

// The pointer's last press, for double clicks.
struct Press {
  HWND hwnd = nullptr;
  int button = 0;
  DWORD time = 0;
  POINT at{};
};

struct ThreadDisplay {
  std::deque<DisplayEvent> inbox;
  std::map<HWND, Shown> shown;
  std::deque<KeyText> keyTexts;
  HWND activeShown = nullptr;  // the window the display was told is active
  BYTE down[256] = {};         // keys down as the display reported them
  Press lastPress;
};

std::mutex& TableLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<DWORD, ThreadDisplay>& Threads() {  // under TableLock
  static auto* m = new std::map<DWORD, ThreadDisplay>;
  return *m;
}

// The display chosen for the process: its name, or why there is none.
struct Chosen {
  DisplayBackend* display = nullptr;  // for the process's life
  std::string name, why;
};

Chosen Choose() {
  Chosen chosen;
  std::string name = MachineSetting("xdisplay");
  if (name == "none") return chosen;
  if (name.empty()) {
    const char* host = std::getenv("DISPLAY");
    if (!host || !*host) return chosen;
    name = host;
  }
  chosen.display = OpenDisplay(name, &chosen.why).release();
  if (chosen.display) {
    chosen.name = name;
    chosen.why.clear();
    int width = 0, height = 0;
    chosen.display->ScreenSize(&width, &height);
    gdi::SetDisplayScreenSize(width, height);
  } else {
    chosen.why = "the X display \"" + name + "\" cannot be used: " + chosen.why;
    std::fprintf(stderr, "qvplat: windows stay headless: %s\n", chosen.why.c_str());
  }
  return chosen;
}

const Chosen& TheDisplay() {
  static const Chosen chosen = Choose();
  return chosen;
}

bool Shows(const Window& w) {
  return !w.parent && (w.style & WS_VISIBLE) && w.rect.right > w.rect.left && w.rect.bottom > w.rect.top &&
         w.surface != nullptr;
}

DisplayWindow LookOf(const Window& w) {
  DisplayWindow d;
  d.hwnd = w.hwnd;
  d.tid = w.tid;
  d.owner = w.owner;
  d.rect = w.rect;
  d.title = w.text;
  d.framed = (w.style & WS_CAPTION) == WS_CAPTION;
  d.resizable = (w.style & WS_THICKFRAME) != 0;
  return d;
}

bool SameLook(const DisplayWindow& a, const DisplayWindow& b) {
  return EqualRect(&a.rect, &b.rect) && a.title == b.title && a.owner == b.owner && a.framed == b.framed &&
         a.resizable == b.resizable;
}

// The rows of the surface that differ from what was shown, presented in
// bands of touching rows, each as wide as its changes.
void PresentChanges(DisplayBackend& display, HWND hwnd, Shown& s, const raster::Surface& surface) {
  const int width = surface.width, height = surface.height;
  if (s.width != width || s.height != height) {
    s.shadow.assign(static_cast<size_t>(width) * height, 0);
    s.width = width;
    s.height = height;
    s.exposed = {0, 0, width, height};
  }
  const raster::Rect exposed = s.exposed.Intersect({0, 0, width, height});
  s.exposed = {};
  raster::Rect band;
  auto flush = [&] {
    if (band.Empty()) return;
    for (int y = band.top; y < band.bottom; ++y)
      std::copy_n(surface.Row(y) + band.left, band.Width(), s.shadow.data() + static_cast<size_t>(y) * width + band.left);
    display.Present(hwnd, surface, band);
    band = {};
  };
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = surface.Row(y);
    const uint32_t* old = s.shadow.data() + static_cast<size_t>(y) * width;
    int left = width, right = 0;
    if (y >= exposed.top && y < exposed.bottom) {
      left = exposed.left;
      right = exposed.right;
    }
    if (std::memcmp(row, old, static_cast<size_t>(width) * sizeof(uint32_t)) != 0) {
      int l = 0, r = width;
      while (row[l] == old[l]) ++l;
      while (row[r - 1] == old[r - 1]) --r;
      left = std::min(left, l);
      right = std::max(right, r);
    }
    if (left >= right) {
      flush();
      continue;
    }
    if (band.Empty()) band = {left, y, right, y + 1};
    else band = {std::min(band.left, left), band.top, std::max(band.right, right), y + 1};
  }
  flush();
}

// ---- Reports into messages

// The window a pointer event at a screen point is for, and its hit-test
// code: the captured window, else the deepest enabled child under the point
// of the window the display reported it for (the display knows which of its
// windows is on top there), else the window under the point anywhere.
HWND PointerTarget(HWND top, POINT screen, LRESULT* hit) {
  ThreadInput& in = Input();
  *hit = HTCLIENT;
  if (in.capture && IsWindow(in.capture)) return in.capture;
  HWND h = nullptr;
  RECT r;
  if (GetWindowRect(top, &r) && PtInRect(&r, screen)) h = DeepestAtPoint(top, screen, false);
  else h = WindowFromPoint(screen);
  if (!h) return nullptr;
  // A disabled control takes no pointer: its parent does.
  while ((GetWindowLongW(h, GWL_STYLE) & (WS_CHILD | WS_DISABLED)) == (WS_CHILD | WS_DISABLED)) h = GetParent(h);
  *hit = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  return h;
}

WPARAM MouseKeys(const BYTE* down) {
  WPARAM keys = 0;
  if (down[VK_LBUTTON]) keys |= MK_LBUTTON;
  if (down[VK_RBUTTON]) keys |= MK_RBUTTON;
  if (down[VK_MBUTTON]) keys |= MK_MBUTTON;
  if (down[0x05]) keys |= MK_XBUTTON1;  // VK_XBUTTON1
  if (down[0x06]) keys |= MK_XBUTTON2;
  if (down[VK_SHIFT]) keys |= MK_SHIFT;
  if (down[VK_CONTROL]) keys |= MK_CONTROL;
  return keys;
}

// The button's key, and its client and non-client down, up and double-click messages.
struct ButtonMessages {
  int vk;
  UINT down, up, dblclk, ncDown, ncUp;
};
ButtonMessages ButtonOf(int button) {
  switch (button) {
    case 2: return {VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP};
    case 3: return {VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP};
    case 4: return {0x05, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, WM_NCXBUTTONDOWN, WM_NCXBUTTONUP};
    case 5: return {0x06, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, WM_NCXBUTTONDOWN, WM_NCXBUTTONUP};
    default: return {VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP};
  }
}

ThreadDisplay& Mine() {  // under TableLock
  return Threads()[CurrentTid()];
}

// A pointer event: the hit test, activation of an inactive window by a
// press, the cursor, then the input message itself, as Windows delivers
// hardware input.
void DeliverPointer(const DisplayEvent& e) {
  RECT wr;
  if (!GetWindowRect(e.hwnd, &wr)) return;
  const POINT screen{wr.left + e.at.x, wr.top + e.at.y};
  ThreadInput& in = Input();
  in.cursor = screen;
  BYTE down[256];
  {
    std::lock_guard guard(TableLock());
    std::memcpy(down, Mine().down, sizeof down);
  }
  const ButtonMessages b = ButtonOf(e.button);
  const bool press = e.kind == DisplayEvent::Kind::kButtonDown, release = e.kind == DisplayEvent::Kind::kButtonUp;
  if (press) down[b.vk] = 1;
  if (release) down[b.vk] = 0;
  {
    std::lock_guard guard(TableLock());
    std::memcpy(Mine().down, down, sizeof down);
  }
  if (e.kind == DisplayEvent::Kind::kWheel) {
    HWND target = in.focus ? in.focus : in.active;
    if (!target) return;
    PostMessageW(target, e.horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL,
                 MAKEWPARAM(static_cast<WORD>(MouseKeys(down)), static_cast<WORD>(static_cast<short>(e.wheel))),
                 MAKELPARAM(screen.x, screen.y));
    return;
  }
  LRESULT hit = HTCLIENT;
  HWND target = PointerTarget(e.hwnd, screen, &hit);
  if (!target) return;
  const UINT input = press ? b.down : release ? b.up : WM_MOUSEMOVE;
  if (press) {
    HWND top = GetAncestor(target, GA_ROOT);
    if (!IsWindowEnabled(top)) {
      // A window under a modal one: the modal one comes forward, the press is lost.
      HWND popup = GetLastActivePopup(top);
      if (popup != top) SetActiveWindow(popup);
      return;
    }
    if (top != in.active && !(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
      const LRESULT how = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, input));
      if (how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) {
        SetActiveWindow(top);
        if (!GetFocus()) SetFocus(top);
      }
      if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT) return;
      if (!IsWindow(target)) return;
    }
  }
  SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, input));
  if (!IsWindow(target)) return;
  WPARAM keys = MouseKeys(down);
  WPARAM xbutton = e.button == 4 ? XBUTTON1 : e.button == 5 ? XBUTTON2 : 0;
  if (hit != HTCLIENT) {
    const UINT nc = press ? b.ncDown : release ? b.ncUp : WM_NCMOUSEMOVE;
    PostMessageW(target, nc, xbutton ? MAKEWPARAM(static_cast<WORD>(hit), xbutton) : static_cast<WPARAM>(hit),
                 MAKELPARAM(screen.x, screen.y));
    return;
  }
  POINT client = screen;
  ScreenToClient(target, &client);
  UINT msg = input;
  if (press) {
    // A second press of the same button soon and near enough is a double click
    // where the class asks for them.
    const DWORD now = GetTickCount();
    std::lock_guard guard(TableLock());
    Press& last = Mine().lastPress;
    const bool twice = last.hwnd == target && last.button == e.button && now - last.time <= GetDoubleClickTime() &&
                       std::abs(last.at.x - screen.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                       std::abs(last.at.y - screen.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (twice && (GetClassLongPtrW(target, GCL_STYLE) & CS_DBLCLKS)) {
      msg = b.dblclk;
      last = {};
    } else {
      last = {target, e.button, now, screen};
    }
  }
  PostMessageW(target, msg, xbutton ? MAKEWPARAM(static_cast<WORD>(keys), xbutton) : keys, MAKELPARAM(client.x, client.y));
}

void DeliverKey(const DisplayEvent& e) {
  if (e.vk <= 0 || e.vk > 0xFF) return;
  ThreadInput& in = Input();
  HWND target = in.focus ? in.focus : in.active;
  if (!target) return;
  const bool press = e.kind == DisplayEvent::Kind::kKeyDown;
  bool before, alt, ctrl;
  {
    std::lock_guard guard(TableLock());
    BYTE* down = Mine().down;
    before = down[e.vk] != 0;
    down[e.vk] = press ? 1 : 0;
    alt = down[VK_MENU] != 0;
    ctrl = down[VK_CONTROL] != 0;
  }
  // Alt without Ctrl, and F10, make system keys (the window menu's keys).
  const bool sys = (alt && !ctrl) || e.vk == VK_F10 || (e.vk == VK_MENU && !ctrl);
  LPARAM lp = 1 | (static_cast<LPARAM>(e.scan & 0xFF) << 16);
  if (e.extended) lp |= 1 << 24;
  if (alt) lp |= 1 << 29;
  if (press ? before : true) lp |= 1LL << 30;
  if (!press) lp |= 1LL << 31;
  const UINT msg = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  if (press) {
    std::lock_guard guard(TableLock());
    auto& texts = Mine().keyTexts;
    texts.push_back({target, msg, static_cast<WPARAM>(e.vk), lp, e.text});
    if (texts.size() > kKeyTexts) texts.pop_front();
  }
  PostMessageW(target, msg, static_cast<WPARAM>(e.vk), lp);
}

// The person gave the keys to one of the process's windows, or took them
// away to another program's: activation as when Windows switches programs.
void DeliverFocus(const DisplayEvent& e) {
  ThreadInput& in = Input();
  if (e.kind == DisplayEvent::Kind::kFocusOut) {
    if (in.active != e.hwnd) return;  // already moved on inside the process
    SetActiveWindow(nullptr);
    for (HWND top : ThreadWindows(CurrentTid()))
      if (!GetParent(top) && IsWindowVisible(top)) SendMessageW(top, WM_ACTIVATEAPP, FALSE, 0);
    SetFocus(nullptr);
    std::lock_guard guard(TableLock());
    Mine().activeShown = nullptr;
    return;
  }
  HWND top = e.hwnd;
  if (!IsWindow(top)) return;
  if (!IsWindowEnabled(top)) top = GetLastActivePopup(top);  // the modal window on top of it
  if (top == in.active) return;
  if (!in.active)
    for (HWND t : ThreadWindows(CurrentTid()))
      if (!GetParent(t) && IsWindowVisible(t)) SendMessageW(t, WM_ACTIVATEAPP, TRUE, 0);
  SetActiveWindow(top);
  HWND focus = GetFocus();
  if (!focus || (focus != top && !IsChild(top, focus))) SetFocus(top);
}

void DeliverOne(const DisplayEvent& e) {
  using Kind = DisplayEvent::Kind;
  if (!IsWindow(e.hwnd)) return;
  switch (e.kind) {
    case Kind::kPointerMove:
    case Kind::kButtonDown:
    case Kind::kButtonUp:
    case Kind::kWheel:
      DeliverPointer(e);
      break;
    case Kind::kPointerLeft: {
      // A window that asked to hear it (TrackMouseEvent) hears the pointer leave.
      ThreadInput& in = Input();
      if (in.capture) break;
      if (in.leaveWatch && GetAncestor(in.leaveWatch, GA_ROOT) == e.hwnd) {
        PostMessageW(in.leaveWatch, WM_MOUSELEAVE, 0, 0);
        in.leaveWatch = nullptr;
      }
      if (in.hoverWatch && GetAncestor(in.hoverWatch, GA_ROOT) == e.hwnd) in.hoverWatch = nullptr;
      break;
    }
    case Kind::kKeyDown:
    case Kind::kKeyUp:
      DeliverKey(e);
      break;
    case Kind::kFocusIn:
    case Kind::kFocusOut:
      DeliverFocus(e);
      break;
    case Kind::kMoved: {
      RECT now;
      GetWindowRect(e.hwnd, &now);
      if (EqualRect(&now, &e.rect)) break;
      {
        // What the display has is what it reported: nothing to tell it back.
        std::lock_guard guard(TableLock());
        auto& shown = Mine().shown;
        if (auto it = shown.find(e.hwnd); it != shown.end()) it->second.look.rect = e.rect;
      }
      SetWindowPos(e.hwnd, nullptr, e.rect.left, e.rect.top, e.rect.right - e.rect.left, e.rect.bottom - e.rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case Kind::kClose:
      if (CloseGreyed(e.hwnd) || (GetClassLongPtrW(e.hwnd, GCL_STYLE) & CS_NOCLOSE) || !IsWindowEnabled(e.hwnd)) break;
      PostMessageW(e.hwnd, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(Input().cursor.x, Input().cursor.y));
      break;
    case Kind::kExposed: {
      std::lock_guard guard(TableLock());
      auto& shown = Mine().shown;
      if (auto it = shown.find(e.hwnd); it != shown.end()) {
        raster::Rect& x = it->second.exposed;
        const raster::Rect add{e.rect.left, e.rect.top, e.rect.right, e.rect.bottom};
        x = x.Empty() ? add
                      : raster::Rect{std::min(x.left, add.left), std::min(x.top, add.top), std::max(x.right, add.right),
                                     std::max(x.bottom, add.bottom)};
      }
      break;
    }
  }
}

}  // namespace

bool RegisterDisplayOpener(DisplayOpener open) {
  Opener() = open;
  return true;
}

std::unique_ptr<DisplayBackend> OpenDisplay(const std::string& name, std::string* why) {
  if (!Opener()) {
    if (why) *why = "the window system was built without an X display backend (libxcb was not found)";
    return nullptr;
  }
  return Opener()(name, why);
}

DisplayBackend* ActiveDisplay() { return TheDisplay().display; }

void PostDisplayEvent(DWORD tid, DisplayEvent event) {
  {
    std::lock_guard guard(TableLock());
    auto& inbox = Threads()[tid].inbox;
    // Pointer moves not yet taken give way to the latest one.
    if (event.kind == DisplayEvent::Kind::kPointerMove && !inbox.empty() &&
        inbox.back().kind == DisplayEvent::Kind::kPointerMove && inbox.back().hwnd == event.hwnd)
      inbox.back() = std::move(event);
    else
      inbox.push_back(std::move(event));
  }
  WakeThread(tid);
}

void DeliverDisplayEvents() {
  if (!ActiveDisplay()) return;
  for (;;) {
    // Input goes where the focus and capture are when the program takes
    // it: the next report waits until the input made of the last is taken.
    if (InputPending()) return;
    DisplayEvent e;
    {
      std::lock_guard guard(TableLock());
      auto it = Threads().find(CurrentTid());
      if (it == Threads().end() || it->second.inbox.empty()) return;
      e = std::move(it->second.inbox.front());
      it->second.inbox.pop_front();
    }
    DeliverOne(e);
  }
}

void SyncDisplay() {
  DisplayBackend* display = ActiveDisplay();
  if (!display) return;
  const DWORD tid = CurrentTid();
  // The bottom of the z-order first, so that a window that opens at the
  // same time as its owner shows above it.
  const std::vector<HWND> tops = TopLevelWindows();
  for (auto top = tops.rbegin(); top != tops.rend(); ++top) {
    const HWND hwnd = *top;
    auto w = Find(hwnd);
    if (!w || w->parent || w->tid != tid) continue;
    std::lock_guard windows(Lock());
    std::lock_guard guard(TableLock());
    auto& shown = Mine().shown;
    const bool shows = Shows(*w);
    auto it = shown.find(hwnd);
    if (!shows) {
      if (it != shown.end() && it->second.visible) {
        display->Hide(hwnd);
        it->second.visible = false;
      }
      continue;
    }
    if (it == shown.end()) it = shown.emplace(hwnd, Shown{}).first;
    Shown& s = it->second;
    const DisplayWindow look = LookOf(*w);
    if (!s.visible || !SameLook(look, s.look)) {
      display->Show(look);
      if (!s.visible) s.exposed = {0, 0, w->surface->width(), w->surface->height()};
      s.look = look;
      s.visible = true;
    }
    PresentChanges(*display, hwnd, s, w->surface->View());
  }
  HWND active = Input().active;
  {
    std::lock_guard guard(TableLock());
    ThreadDisplay& me = Mine();
    auto it = me.shown.find(active);
    if (active != me.activeShown && it != me.shown.end() && it->second.visible && it->second.look.framed) {
      display->Activate(active);
      me.activeShown = active;
    }
  }
  display->Flush();
}

void ForgetDisplayWindow(HWND hwnd) {
  DisplayBackend* display = ActiveDisplay();
  if (!display) return;
  {
    std::lock_guard guard(TableLock());
    ThreadDisplay& me = Mine();
    if (!me.shown.erase(hwnd)) return;
    if (me.activeShown == hwnd) me.activeShown = nullptr;
  }
  display->Destroy(hwnd);
  display->Flush();
}

bool DisplayKeyText(const MSG& m, std::u16string* text) {
  if (!ActiveDisplay()) return false;
  std::lock_guard guard(TableLock());
  auto& texts = Mine().keyTexts;
  for (auto it = texts.begin(); it != texts.end(); ++it)
    if (it->hwnd == m.hwnd && it->message == m.message && it->wp == m.wParam && it->lp == m.lParam) {
      *text = std::move(it->text);
      texts.erase(it);
      return true;
    }
  return false;
}

}  // namespace qvplat::user

namespace qvplat {

bool SendPointerInput(POINT screen, PointerAction action, int button) {
  HWND top = nullptr;
  for (HWND t : user::TopLevelWindows()) {
    RECT r;
    if (IsWindowVisible(t) && GetWindowRect(t, &r) && PtInRect(&r, screen)) {
      top = t;
      break;
    }
  }
  if (!top || GetWindowThreadProcessId(top, nullptr) != CurrentTid()) return false;
  RECT r;
  GetWindowRect(top, &r);
  user::DisplayEvent e;
  e.kind = action == PointerAction::kPress     ? user::DisplayEvent::Kind::kButtonDown
           : action == PointerAction::kRelease ? user::DisplayEvent::Kind::kButtonUp
                                               : user::DisplayEvent::Kind::kPointerMove;
  e.hwnd = top;
  e.at = {screen.x - r.left, screen.y - r.top};
  e.button = action == PointerAction::kMove ? 0 : button;
  user::DeliverPointer(e);
  return true;
}

std::string DisplayInUse(std::string* why) {
  const user::Chosen& chosen = user::TheDisplay();
  if (why) *why = chosen.why;
  return chosen.name;
}

}  // namespace qvplat
