// The caret: one per thread, owned by one window of it, drawn by inverting
// its rectangle on the window (so drawing it twice takes it away again) and
// blinking while the thread takes its messages. BeginPaint takes it off the
// window being painted and EndPaint puts it back, so a repaint never leaves
// half a caret.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "internal/caret.h"
#include "internal/window.h"
#include "windows.h"

using namespace qvplat;
using namespace qvplat::user;

namespace {

// The system's blink period; INFINITE keeps the caret on.
std::atomic<UINT> g_blinkTime{530};

struct Caret {
  HWND owner = nullptr;
  HBITMAP bitmap = nullptr;  // null: solid; (HBITMAP)1: grey; else the caller's picture
  int width = 0, height = 0;
  POINT pos{0, 0};
  int hidden = 1;       // HideCaret calls not yet matched; a new caret starts hidden
  bool drawn = false;   // its rectangle is inverted on the window now
  bool on = true;       // the blink phase
  int paintHold = 0;    // BeginPaint took it off
  std::chrono::steady_clock::time_point due = std::chrono::steady_clock::time_point::max();  // the next blink
};

thread_local Caret t_caret;

HBRUSH GreyBrush() {
  static const HBRUSH brush = CreateSolidBrush(RGB(128, 128, 128));
  return brush;
}

// Inverts the caret's rectangle on its window.
void Invert(Caret& c) {
  HDC hdc = GetDC(c.owner);
  if (!hdc) return;
  const uintptr_t kind = reinterpret_cast<uintptr_t>(c.bitmap);
  if (kind > 1) {
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, c.bitmap);
    BitBlt(hdc, c.pos.x, c.pos.y, c.width, c.height, mem, 0, 0, SRCINVERT);
    SelectObject(mem, old);
    DeleteDC(mem);
  } else if (kind == 1) {
    HGDIOBJ old = SelectObject(hdc, GreyBrush());
    PatBlt(hdc, c.pos.x, c.pos.y, c.width, c.height, PATINVERT);
    SelectObject(hdc, old);
  } else {
    PatBlt(hdc, c.pos.x, c.pos.y, c.width, c.height, DSTINVERT);
  }
  ReleaseDC(c.owner, hdc);
}

bool ShouldShow(const Caret& c) { return c.owner && c.hidden == 0 && c.paintHold == 0 && c.on; }

// Brings what the window shows in line with the caret's state.
void Sync(Caret& c) {
  const bool want = ShouldShow(c) && IsWindowVisible(c.owner);
  if (want != c.drawn) {
    Invert(c);
    c.drawn = want;
  }
}

void TakeOff(Caret& c) {
  if (c.drawn) {
    Invert(c);
    c.drawn = false;
  }
}

// The blink starts again from "on" whenever the caret moves or shows, as a
// person expects while typing.
void Restart(Caret& c) {
  c.on = true;
  const UINT period = g_blinkTime.load();
  c.due = period == INFINITE || !c.owner ? std::chrono::steady_clock::time_point::max()
                                         : std::chrono::steady_clock::now() + std::chrono::milliseconds(period);
}

void Destroy(Caret& c) {
  TakeOff(c);
  c = Caret{};
}

// The caret of the calling thread, when `hwnd` (null: any window) owns it.
Caret* Owned(HWND hwnd) {
  Caret& c = t_caret;
  if (!c.owner || (hwnd && hwnd != c.owner)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return &c;
}

}  // namespace

namespace qvplat::user::caret {

void BeforePaint(HWND hwnd) {
  Caret& c = t_caret;
  if (!c.owner || c.owner != hwnd) return;
  ++c.paintHold;
  TakeOff(c);
}

void AfterPaint(HWND hwnd) {
  Caret& c = t_caret;
  if (!c.owner || c.owner != hwnd || c.paintHold == 0) return;
  --c.paintHold;
  Sync(c);
}

void Tick() {
  Caret& c = t_caret;
  if (!c.owner || c.hidden > 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < c.due) return;
  const UINT period = g_blinkTime.load();
  if (period == INFINITE) {
    c.due = std::chrono::steady_clock::time_point::max();
    return;
  }
  c.on = !c.on;
  c.due = now + std::chrono::milliseconds(period);
  Sync(c);
}

std::chrono::steady_clock::time_point NextBlink() {
  const Caret& c = t_caret;
  return c.owner && c.hidden == 0 ? c.due : std::chrono::steady_clock::time_point::max();
}

void WindowGoing(HWND hwnd) {
  Caret& c = t_caret;
  if (c.owner == hwnd) {
    // The window's pixels go with it: nothing to take off.
    c.drawn = false;
    Destroy(c);
  }
}

}  // namespace qvplat::user::caret

extern "C" {

BOOL WINAPI CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Caret& c = t_caret;
  Destroy(c);
  c.owner = hwnd;
  c.bitmap = bitmap;
  if (reinterpret_cast<uintptr_t>(bitmap) > 1) {
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm)) {
      c = Caret{};
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    c.width = bm.bmWidth;
    c.height = bm.bmHeight;
  } else {
    // Zero means the system's border width and height.
    c.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    c.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  }
  return TRUE;
}

BOOL WINAPI DestroyCaret() {
  Caret& c = t_caret;
  if (!c.owner) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Destroy(c);
  return TRUE;
}

BOOL WINAPI ShowCaret(HWND hwnd) {
  Caret* c = Owned(hwnd);
  if (!c) return FALSE;
  if (c->hidden > 0) --c->hidden;
  if (c->hidden == 0) {
    Restart(*c);
    Sync(*c);
  }
  return TRUE;
}

BOOL WINAPI HideCaret(HWND hwnd) {
  Caret* c = Owned(hwnd);
  if (!c) return FALSE;
  ++c->hidden;
  TakeOff(*c);
  return TRUE;
}

BOOL WINAPI SetCaretPos(int x, int y) {
  Caret* c = Owned(nullptr);
  if (!c) return FALSE;
  if (c->pos.x == x && c->pos.y == y) return TRUE;
  TakeOff(*c);
  c->pos = {x, y};
  if (c->hidden == 0) Restart(*c);
  Sync(*c);
  return TRUE;
}

BOOL WINAPI GetCaretPos(LPPOINT point) {
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Caret* c = Owned(nullptr);
  if (!c) return FALSE;
  *point = c->pos;
  return TRUE;
}

UINT WINAPI GetCaretBlinkTime() { return g_blinkTime.load(); }

BOOL WINAPI SetCaretBlinkTime(UINT ms) {
  if (ms == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_blinkTime.store(ms);
  Caret& c = t_caret;
  if (c.owner && c.hidden == 0) {
    Restart(c);
    Sync(c);
  }
  return TRUE;
}

}  // extern "C"
