// The user in front of the installer dialog library's pages: the windows it
// shows in this process, found by a control of theirs; clicks, keys and
// typing as the window manager delivers them; waits for an event with a
// deadline, never a fixed pause; and a user's thread that answers a window
// another thread shows while the package's thread waits in the export.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"

namespace qvdlgtest {

// The visible top-level windows of this process.
inline std::vector<HWND> ShownWindows() {
  std::vector<HWND> shown;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w))
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&shown));
  return shown;
}
// The shown window with a control `id` (a page's own control); null when none.
inline HWND ShownWith(int id) {
  for (HWND w : ShownWindows())
    if (GetDlgItem(w, id)) return w;
  return nullptr;
}
// The skinned message box that shows (its message and detail labels).
inline HWND ShownMessageBox() {
  for (HWND w : ShownWindows())
    if (GetDlgItem(w, 2000) && GetDlgItem(w, 2002) && IsWindowEnabled(w)) return w;
  return nullptr;
}
inline std::u16string TextOf(HWND dialog, int id) { return qvtest::ui::TextOf(GetDlgItem(dialog, id)); }
inline RECT PlaceOf(HWND dialog, int id) {
  RECT r{};
  HWND control = GetDlgItem(dialog, id);
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
inline bool Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// Whether a pixel `is` of the colour looked for inside control `id` of
// `window`, as the window shows it (0xRRGGBB).
inline bool AnyPixelIn(HWND window, int id, const std::function<bool(uint32_t)>& is) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!qvplat::WindowPixels(window, &pixels, &width, &height)) return false;
  RECT box{};
  GetWindowRect(GetDlgItem(window, id), &box);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  for (int y = std::max(0, int(box.top - origin.y)); y < std::min(height, int(box.bottom - origin.y)); ++y)
    for (int x = std::max(0, int(box.left - origin.x)); x < std::min(width, int(box.right - origin.x)); ++x)
      if (is(pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF)) return true;
  return false;
}

// A remote question's line as it shows: its white text within its box on
// the questions' blue. The question paints its large line last.
inline bool QuestionLineShown(HWND question, int id) {
  return AnyPixelIn(question, id, [](uint32_t colour) { return colour == 0xFFFFFF; });
}

// Posted keys, as the window manager posts them to the focused window.
inline void PostKey(HWND to, int vk, bool alt = false) {
  const LPARAM flags = 1 | (static_cast<LPARAM>(vk & 0xFF) << 16) | (alt ? (1 << 29) : 0);
  PostMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), flags);
  PostMessageW(to, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), flags | (3LL << 30));
}
// A click in the middle of a control, its messages handed over by `deliver`.
template <class Deliver>
void ClickBy(HWND target, Deliver deliver) {
  RECT r{};
  GetClientRect(target, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  deliver(target, WM_MOUSEMOVE, 0, at);
  deliver(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  deliver(target, WM_LBUTTONUP, 0, at);
}
inline void PostClick(HWND target) { ClickBy(target, PostMessageW); }
// Sent, not posted: it returns once the control has done what the click
// asks, however long that takes.
inline void SendClick(HWND target) { ClickBy(target, SendMessageW); }

// Characters typed into a field, as the keyboard gives them.
inline void TypeInto(HWND field, const std::u16string& text) {
  for (char16_t c : text) PostMessageW(field, WM_CHAR, c, 1);
}
inline void TypeInto(HWND field, const std::string& text) {
  for (char c : text) PostMessageW(field, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
}

// A picture of a window once it is drawn (QV_SCREENSHOT_DIR).
inline void Shot(HWND window, const std::string& name) {
  EXPECT_TRUE(qvtest::ui::WaitUntilDrawn(window, 10000)) << name;
  qvtest::Screenshot(window, name);
}

// Waits, without a fixed pause, until `ready` holds or the limit passes;
// this thread's own windows go on taking their messages.
inline bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    qvtest::ui::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Acts as the user on a window of another thread while this thread is held
// in the export that shows it: `act` runs once `wait` names a window (within
// `limit`).
class UserThread {
 public:
  UserThread(std::function<HWND()> wait, std::function<void(HWND)> act,
             std::chrono::seconds limit = std::chrono::seconds(20))
      : thread_([this, wait = std::move(wait), act = std::move(act), limit] {
          HWND w = nullptr;
          if (!WaitFor([&] { return (w = wait()) != nullptr; }, limit)) return;
          act(w);
          acted_ = true;
        }) {}
  ~UserThread() {
    if (thread_.joinable()) thread_.join();
  }
  UserThread(const UserThread&) = delete;
  UserThread& operator=(const UserThread&) = delete;
  // Whether the user acted, once the user is done: the click that closes a
  // question may end the dialog before the user's thread has returned.
  bool Acted() {
    if (thread_.joinable()) thread_.join();
    return acted_;
  }

 private:
  std::atomic<bool> acted_{false};
  std::thread thread_;
};

}  // namespace qvdlgtest
