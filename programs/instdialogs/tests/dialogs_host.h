// The installer dialog library as the installation package has it: copied
// into the set-up's folder, loaded by its name, its exports bound by plain
// name. A modal page is answered from a timer of its own loop; a modeless
// page is driven from this test thread, which stands for the package.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialog_texts.h"
#include "dialog_user.h"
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
    if (!self || self->running_) return;
    const auto now = std::chrono::steady_clock::now();
    if (self->timedOut || (!self->steps_.empty() && now > self->deadline_)) {
      self->timedOut = true;
      self->steps_.clear();
      // What is up is closed, so that the test ends: a question first (its
      // cancel leaves), then the pages, again until none is left.
      if (now < self->deadline_) return;
      self->deadline_ = now + std::chrono::milliseconds(500);
      if (HWND box = ShownMessageBox()) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      else
        for (HWND w : ShownWindows()) PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    if (self->steps_.empty()) return;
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

// Whether a control's drawing runs into its right edge: a text cut there
// leaves ink (a colour other than the control's background, its most common
// colour) in its last two columns, as a person sees the cut. With `limit`,
// whether it draws past that many pixels from its left.
inline bool InkAtEdge(HWND page, int id, int limit = -1) {
  HWND control = GetDlgItem(page, id);
  if (!control || !IsWindowVisible(control)) return false;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!qvplat::WindowPixels(page, &pixels, &width, &height)) return true;
  RECT r = PlaceOf(page, id);
  r.left = std::max<LONG>(r.left, 0), r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, width), r.bottom = std::min<LONG>(r.bottom, height);
  if (r.right - r.left < 4 || r.bottom - r.top < 4) return false;
  std::map<uint32_t, int> counts;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) ++counts[pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF];
  const uint32_t background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x)
      if (x >= (limit >= 0 ? r.left + limit : r.right - 2) && (pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF) != background)
        return true;
  return false;
}

// Pictures a skinned message box (QV_SCREENSHOT_DIR) and names what of it
// does not show whole: its headline (2000) or message (2002) drawn into its
// edge.
inline std::vector<int> PictureBox(HWND box, const std::string& name) {
  EXPECT_TRUE(ui::WaitUntilDrawn(box, 10000)) << name;
  qvtest::Screenshot(box, name);
  std::vector<int> cut;
  for (int id : {2000, 2002})
    if (InkAtEdge(box, id)) cut.push_back(id);
  return cut;
}

}  // namespace qvdlgtest
