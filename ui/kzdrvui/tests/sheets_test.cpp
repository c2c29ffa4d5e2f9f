// The printer's property sheets as the print system opens them: the
// printing preferences of the installed P7410 queue (DocumentPropertiesW
// with a prompt) and its printer properties, their tabs built from the
// model's layout, driven by a scripted user.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/winspool.h"

namespace ui = qvtest::ui;

namespace {

class PrinterSheets : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    qvdrvinst::InstallOptions options;
    std::error_code ec;
    options.dataDir = qvdrvinst::FindShippedData(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    for (const char* module : {"kzdrvui.so", "kzp7410s.so", "kzp7410l.so", "kzp7410b.so"})
      options.modules.push_back(qvplat::ModuleOutputDir() / module);
    qvdrvinst::InstallResult installed;
    ASSERT_NO_THROW(installed = qvdrvinst::InstallP7410(options));
    name_ = installed.printerName;
    ASSERT_TRUE(OpenPrinterW(name_.data(), &printer_, nullptr)) << GetLastError();
    InitCommonControls();
  }
  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
    FreshMachine::TearDown();
  }

  // The queue's DEVMODE as an application keeps it: the default, handed
  // back once (its first use is behind it).
  std::vector<BYTE> Devmode() {
    const LONG size = DocumentPropertiesW(nullptr, printer_, name_.data(), nullptr, nullptr, 0);
    EXPECT_GT(size, 0);
    if (size <= 0) return {};
    std::vector<BYTE> made(static_cast<size_t>(size)), kept(static_cast<size_t>(size));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW*>(made.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW*>(kept.data()),
                                  reinterpret_cast<DEVMODEW*>(made.data()), DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    return kept;
  }

  // Opens the printing preferences over `in`, runs `user` once the sheet
  // shows; the answer of DocumentPropertiesW, the DEVMODE in `out`.
  LONG Preferences(const std::vector<BYTE>& in, std::vector<BYTE>& out, std::function<void(HWND)> user) {
    user_ = std::move(user);
    out.assign(in.size(), 0);
    HWND owner = qvtest::MakeWindow(u"KzSheetOwner", u"Application");
    SetTimer(nullptr, 0, 10, &PrinterSheets::Tick);
    const LONG answer = DocumentPropertiesW(owner, printer_, name_.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                            const_cast<DEVMODEW*>(reinterpret_cast<const DEVMODEW*>(in.data())),
                                            DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
    DestroyWindow(owner);
    return answer;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = nullptr;
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
      if (IsWindowVisible(w) && PropSheet_GetTabControl(w) != nullptr) sheet = w;
    }
    if (sheet == nullptr) return;
    KillTimer(nullptr, id);
    ui::Pump();
    auto user = std::move(current_->user_);
    if (user) user(sheet);
  }

  static std::u16string TabText(HWND tab, int index) {
    WCHAR text[128] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return text;
  }

  static PrinterSheets* current_;
  std::u16string name_;
  HANDLE printer_ = nullptr;
  std::function<void(HWND)> user_;
};

PrinterSheets* PrinterSheets::current_ = nullptr;

TEST_F(PrinterSheets, PreferencesShowEveryTabOfTheLayoutAndCancelLeavesTheDevmode) {
  current_ = this;
  const std::vector<BYTE> before = Devmode();
  std::vector<std::u16string> tabs;
  std::vector<BYTE> after;
  const LONG answer = Preferences(before, after, [&](HWND sheet) {
    HWND tab = PropSheet_GetTabControl(sheet);
    const int count = TabCtrl_GetItemCount(tab);
    for (int i = 0; i < count; ++i) {
      ui::PickTab(tab, i);
      ui::Pump();
      tabs.push_back(TabText(tab, i));
      qvtest::Screenshot(sheet, "p7410-preferences-" + std::to_string(i) + ".png");
    }
    ui::Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(tabs, (std::vector<std::u16string>{u"Basic", u"Paper/Output", u"Layout/Watermark", u"Graphics"}));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(after[i], before[i]) << "Cancel leaves the DEVMODE byte for byte: byte " << i;
}

}  // namespace
