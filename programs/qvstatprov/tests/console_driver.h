// Runs a status console in the test's own process: made, its messages
// pumped on the test's thread, and shut down as its Exit does.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

#include "Console.h"
#include "win/shellapi.h"

namespace qvstatprov_test {

class ConsoleDriver {
 public:
  ~ConsoleDriver() { Stop(); }

  // Runs the messages until `done` or the time is up; done() at the end.
  bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) quit_ = true;
        if (console_ && console_->OfferToDialogs(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (done()) return true;
      Sleep(10);
    }
    return done();
  }
  void Pump(int ms) { PumpUntil([] { return false; }, ms); }

  // Made and through its start-up; false when it did not get there.
  bool Start(bool sounds = false) {
    quit_ = false;
    console_ = qvstatprov::Console::Create(GetModuleHandleW(nullptr), 1033, sounds, 0);
    return console_ && PumpUntil([&] { return console_->state() != nullptr; });
  }
  void Stop() {
    if (!console_) return;
    if (IsWindow(console_->window())) DestroyWindow(console_->window());
    PumpUntil([&] { return quit_; }, 3000);
    delete console_;
    console_ = nullptr;
  }
  qvstatprov::Console* operator->() const { return console_; }
  qvstatprov::Console* get() const { return console_; }

  static std::vector<qvplat::TrayIcon> Tray() { return qvplat::TrayIcons(); }
  static HICON Icon(UINT id) {
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_SHARED));
  }
  // The tray shows the icon `id`.
  static bool Shows(UINT id) {
    auto tray = Tray();
    return !tray.empty() && tray[0].icon == Icon(id);
  }

 private:
  qvstatprov::Console* console_ = nullptr;
  bool quit_ = false;
};

}  // namespace qvstatprov_test
