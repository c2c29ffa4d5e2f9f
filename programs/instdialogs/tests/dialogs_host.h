// The installer dialog library as the installation package has it: copied
// into the set-up's folder, loaded by its name, its exports bound by plain
// name. A modal page is answered from a timer of its own loop; a modeless
// page is driven from this test thread, which stands for the package.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvinst/DialogRecords.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/registry.h"

namespace qvdlgtest {

namespace ui = qvtest::ui;
inline constexpr char16_t kModulePath[] = u"C:\\Setup\\instdialogs.dll";

// Copies a text into a record's slot.
template <size_t N>
void Put(char16_t (&slot)[N], const std::u16string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.data(), n, slot);
  std::fill(slot + n, slot + N, 0);
}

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
inline std::u16string TextOf(HWND dialog, int id) { return ui::TextOf(GetDlgItem(dialog, id)); }
inline RECT PlaceOf(HWND dialog, int id) {
  RECT r{};
  HWND control = GetDlgItem(dialog, id);
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
inline bool Shown(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// Posted keys, as the window manager posts them to the focused window.
inline void PostKey(HWND to, int vk, bool alt = false) {
  const LPARAM flags = 1 | (static_cast<LPARAM>(vk & 0xFF) << 16) | (alt ? (1 << 29) : 0);
  PostMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), flags);
  PostMessageW(to, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), flags | (3LL << 30));
}
inline void PostClick(HWND target) {
  RECT r{};
  GetClientRect(target, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(target, WM_MOUSEMOVE, 0, at);
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(target, WM_LBUTTONUP, 0, at);
}

// Steps a test runs inside the modal loops of this thread, each once the
// window it waits for shows (or after 20 s with a failure).
class ModalSteps {
 public:
  struct Step {
    std::function<HWND()> wait;
    std::function<void(HWND)> act;
  };
  ModalSteps() { s_self = this; }
  ~ModalSteps() {
    if (timer_) KillTimer(nullptr, timer_);
    s_self = nullptr;
  }
  // Runs `act` once `wait` names a window.
  void Then(std::function<HWND()> wait, std::function<void(HWND)> act) {
    steps_.push_back({std::move(wait), std::move(act)});
    if (!timer_) timer_ = SetTimer(nullptr, 0, 20, &Tick);
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  }
  // Once the page with control `id` shows.
  void OnPage(int id, std::function<void(HWND)> act) {
    Then([id] { return ShownWith(id); }, std::move(act));
  }
  void OnMessageBox(std::function<void(HWND)> act) { Then([] { return ShownMessageBox(); }, std::move(act)); }
  bool Done() const { return steps_.empty(); }
  bool timedOut = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    ModalSteps* self = s_self;
    if (!self || self->steps_.empty() || self->running_) return;
    if (std::chrono::steady_clock::now() > self->deadline_) {
      self->timedOut = true;
      self->steps_.clear();
      // What is up is closed, so that the test ends.
      for (HWND w : ShownWindows()) PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    HWND w = self->steps_.front().wait();
    if (!w) return;
    Step step = std::move(self->steps_.front());
    self->steps_.erase(self->steps_.begin());
    self->running_ = true;
    step.act(w);
    self->running_ = false;
    self->deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  }
  static inline ModalSteps* s_self = nullptr;
  std::vector<Step> steps_;
  UINT_PTR timer_ = 0;
  bool running_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

// Waits, without a fixed pause, until `ready` holds or the limit passes.
inline bool WaitFor(const std::function<bool()>& ready, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DialogsMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\InstallDialogs", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
      const DWORD percent = 1;
      RegSetValueExW(key, u"PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
      RegCloseKey(key);
    }
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(kModulePath, &ok);
    std::error_code ec;
    std::filesystem::create_directories(host.parent_path(), ec);
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "instdialogs.so", host,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_TRUE(ok && !ec) << ec.message();
    module_ = LoadLibraryW(kModulePath);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    FreshMachine::TearDown();
  }

  template <class Fn>
  Fn Bind(const char* name) const {
    auto fn = reinterpret_cast<Fn>(::GetProcAddress(module_, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  // The language the pages draw in, as the package sets it first.
  void SetLanguage(int language) { Bind<qvinst::SetIDLangFn>("drvinstSetIDLang")(language); }

  HMODULE module_ = nullptr;
};

// The three languages every page is looked at in, with a sample of their
// texts' length and script.
struct Language {
  int id;
  const char* tag;
};
inline constexpr Language kLanguages[] = {{1033, "1033"}, {1041, "1041"}, {2052, "2052"}};

// Whether a label's text, drawn in the skinned controls' face for the
// language at `points`, fits its control (wrapped at its width, within its
// height).
inline bool TextFits(HWND control, int points, int language) {
  if (!control || !IsWindowVisible(control)) return true;
  const std::u16string text = ui::TextOf(control);
  if (text.empty()) return true;
  RECT r{};
  GetClientRect(control, &r);
  const bool cjk = language == 1041 || language == 2052;
  HFONT font = CreateFontW(MulDiv(points, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                           cjk ? u"Microsoft Sans Serif" : u"Quorvel Display");
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  RECT need = r;
  std::u16string shown = text;
  std::erase(shown, u'&');
  DrawTextW(dc, shown.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  DeleteObject(font);
  return need.right - need.left <= r.right - r.left + 1 && need.bottom - need.top <= r.bottom - r.top + 2;
}

}  // namespace qvdlgtest
