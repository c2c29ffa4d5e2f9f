// Test fixture: the test model (data/joboptions) installed as a second
// P7410 driver: the shipped description with P7410_JobDialogs.dxdt and
// P7410_JobPages.dxdt merged into it, its layout library kzjobdlgl.dll and the job-owner helper
// stand-in kzjobowner.dll beside the plug-in; a whole settings session over
// its queue and the display session of a document sheet, with the
// job-option classes registered; and a scripted user that works the first
// dialog that shows.
//
//   class MyTest : public kzjobtest::JobOptionsSession {};
//   TEST_F(MyTest, ...) {
//     const INT_PTR result = WithUser([&](HWND dialog) { ... }, [&] { return Open("DLG_D001_Accounting"); });
//   }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "DspTab.h"
#include "JobDialogClasses.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/prsht.h"

namespace kzjobtest {

// The core driver's A3, the partner size of A4 the test model adds to the
// paper sizes; the description of an older version, whose PostScript
// driver takes the custom size limits from the core driver.
inline const std::vector<kzfwtest::DataEdit>& JobOptionsEdits() {
  static const std::vector<kzfwtest::DataEdit> edits = {
      {"P7410.gpd", "    *Option: LETTER\n",
       "    *Option: A3\n    {\n        *DisplayName: L\"A3\"\n        *DevmodeValue: 8\n"
       "        *PaperDimension: SIZE(297000 420000)\n        *ImageableArea: RECT(4233 4233 292767 415767)\n"
       "    }\n    *Option: LETTER\n"},
      {"P7410.dxd", "*DXDSpecVersion: 1.2", "*DXDSpecVersion: 1.1"},
  };
  return edits;
}

inline const kzfwtest::InstalledTemplate& JobOptionsTemplate() {
  static const kzfwtest::InstalledTemplate made(
      JobOptionsEdits(),
      {std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobDialogs.dxdt",
       std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobPages.dxdt"},
      {qvplat::ModuleOutputDir() / "kzjobdlgl.so", qvplat::ModuleOutputDir() / "kzjobowner.so"});
  return made;
}

// The same with the rendering and UI plug-ins installed too, for tests that
// print through a printer DC.
inline const kzfwtest::InstalledTemplate& PrintingJobOptionsTemplate() {
  static const kzfwtest::InstalledTemplate made(
      JobOptionsEdits(),
      {std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobDialogs.dxdt",
       std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobPages.dxdt"},
      {qvplat::ModuleOutputDir() / "kzjobdlgl.so", qvplat::ModuleOutputDir() / "kzjobowner.so",
       qvplat::ModuleOutputDir() / "kzrender.so", qvplat::ModuleOutputDir() / "kzdrvui.so"});
  return made;
}

class JobOptionsModel : public kzfwtest::InstalledP7410 {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return JobOptionsTemplate(); }
};

class JobOptionsSession : public JobOptionsModel {
 protected:
  void SetUp() override {
    JobOptionsModel::SetUp();
    if (HasFatalFailure()) return;
    InitCommonControls();
    Kzpf::RegisterJobDialogClasses();
    const std::string coreFile = PrepareCoreDataFile();
    ASSERT_FALSE(coreFile.empty());
    ASSERT_NO_FATAL_FAILURE(
        kzfwtest::OpenUiSession(printer(), description(), handler_, core_, session_, coreFile.c_str()));
    name_ = qvplat::FromUtf8("P7410");
    param_.cbSize = sizeof(param_);
    param_.hPrinter = printer();
    param_.pPrinterName = name_.data();
    system_ = std::make_unique<Kzpf::CSystemUIInfo>(nullptr, &param_, nullptr, Kzpf::kSessionDocumentProperties);
    display_ = std::make_unique<Kzpf::CDspSession>(*system_);
  }
  void TearDown() override {
    display_.reset();
    system_.reset();
    session_.reset();
    core_.reset();
    handler_.reset();
    JobOptionsModel::TearDown();
  }

  // The core driver's data file the session runs on: the queue's own. A
  // fixture may put another one beside it (in the driver's folder) and name
  // it; empty fails the set-up.
  virtual std::string PrepareCoreDataFile() { return "P7410.gpd"; }

  Kzpf::IDataMgr& data() { return session_->Data(); }
  Kzpf::CDspSession& session() { return *display_; }
  std::string Value(const char* feature) {
    std::string value;
    if (FAILED(data().GetValue(std::string(feature), value))) return "<unreadable>";
    return value;
  }
  std::u16string WideValue(const char* feature) {
    std::u16string value;
    data().GetValue(std::string(feature), value);
    return value;
  }
  void Set(const char* feature, const std::string& option) {
    ASSERT_EQ(data().SetValue(std::string(feature), option), S_OK) << feature << "=" << option;
  }
  // The dialog of the layout name as a control opens it: a UI command that
  // saves the settings first and puts them back on Cancel.
  INT_PTR Open(const std::string& dialog) { return session().OpenDialog(data(), dialog, nullptr, nullptr); }

  // Runs `user` on the first dialog that shows while `run` runs (a window
  // shown already, `besides`, is none).
  template <class Run>
  auto WithUser(std::function<void(HWND)> user, Run&& run, HWND besides = nullptr) {
    user_ = std::move(user);
    besides_ = besides;
    current_ = this;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, &JobOptionsSession::Tick);
    struct Done {
      JobOptionsSession* session;
      UINT_PTR timer;
      // A user whom no dialog came to does not wait for the next one.
      ~Done() {
        if (session->user_) KillTimer(nullptr, timer);
        session->user_ = nullptr;
      }
    } done{this, timer};
    return run();
  }
  // The dialog a tab's button opens, opened as the user opens it: the tab
  // shown as the sheet shows it and its button clicked; `user` works the
  // dialog, `onTab` (when given) the tab once the dialog is closed. False
  // (and a failure) when the tab or the button is not there.
  bool OpenFromTab(const std::string& tabName, const std::string& button, std::function<void(HWND)> user,
                   std::function<void(HWND)> onTab = nullptr) {
    Kzpf::CDspCreator creator;
    std::unique_ptr<Kzpf::CDspTab> tab = creator.CreateTab(session(), data(), true, tabName);
    EXPECT_NE(tab, nullptr) << tabName;
    if (tab == nullptr) return false;
    HWND frame = nullptr;
    const HWND window = ShowTab(*tab, u"Tab", 440, 420, &frame);
    EXPECT_NE(window, nullptr) << tabName;
    if (window != nullptr) Activate(window, frame);
    const HWND item = window != nullptr ? Item(window, button) : nullptr;
    EXPECT_NE(item, nullptr) << button;
    if (item != nullptr) {
      bool opened = false;
      WithUser(
          [&](HWND dialog) {
            opened = true;
            user(dialog);
          },
          [&] {
            qvtest::ui::Click(item);
            return 0;
          },
          frame);
      EXPECT_TRUE(opened) << button << " opened no dialog";
      if (onTab && opened) onTab(window);
    }
    if (window != nullptr) DestroyWindow(window);
    if (frame != nullptr) DestroyWindow(frame);
    qvtest::ui::Pump();
    return item != nullptr;
  }
  // The dialog item of a layout entry ("Resource" or "Title").
  HWND Item(HWND dialog, const std::string& entry, const char* key = "Resource") {
    std::u16string library;
    DWORD id = 0;
    if (!data().GetLayoutResource(entry, key, library, id)) return nullptr;
    return GetDlgItem(dialog, static_cast<int>(id));
  }
  // The page of a tab in a frame window of its own (`width` by `height`), as
  // a sheet shows it, both shown; null when the page cannot be made. The tab
  // must outlive the page.
  HWND ShowTab(Kzpf::CDspTab& tab, const char16_t* title, int width, int height, HWND* frame) {
    *frame = nullptr;
    const HMODULE module = data().LoadModule(u"kzjobdlgl.dll", tab.GetResourceID(), RT_DIALOG, 0);
    if (module == nullptr) return nullptr;
    *frame = qvtest::MakeWindow(u"JobOptionsTabFrame", title);
    SetWindowPos(*frame, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.lParam = reinterpret_cast<LPARAM>(&tab);
    const HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(tab.GetResourceID()), *frame, Kzpf::DspPageProc,
                                           reinterpret_cast<LPARAM>(&page));
    if (window == nullptr) return nullptr;
    ShowWindow(*frame, SW_SHOW);
    ShowWindow(window, SW_SHOW);
    qvtest::ui::Pump();
    return window;
  }
  // Tells a shown page it is the sheet's current page, as the sheet does
  // when it shows it.
  static void Activate(HWND page, HWND frame) {
    NMHDR activate{};
    activate.hwndFrom = frame;
    activate.code = PSN_SETACTIVE;
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
    qvtest::ui::Pump();
  }
  // The control object of a layout entry of a shown dialog or page.
  template <class T>
  T* ControlOf(HWND dialog, const std::string& name) {
    auto* display = reinterpret_cast<Kzpf::CDspBasic*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (display == nullptr) return nullptr;
    for (const auto& control : display->Controls()) {
      if (control->GetName() == name) return dynamic_cast<T*>(control.get());
    }
    return nullptr;
  }
  // Replaces the text of the item and lets the edit tell its control.
  void TypeInto(HWND edit, const std::u16string& text) {
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    if (text.empty()) {
      qvtest::ui::Key(VK_DELETE);
    } else {
      qvtest::ui::Type(text);
    }
    qvtest::ui::Pump();
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = GetActiveWindow();
    if (dialog == nullptr || dialog == current_->besides_ || !IsWindowVisible(dialog)) return;
    KillTimer(nullptr, id);
    qvtest::ui::Pump();
    auto user = std::move(current_->user_);
    current_->user_ = nullptr;
    if (user) user(dialog);
    qvtest::ui::Pump();
    // A scripted user ends the dialog it works; one left open would hold
    // the test for good.
    if (IsWindow(dialog) && IsWindowVisible(dialog)) {
      ADD_FAILURE() << "the dialog stayed open after its user was done";
      EndDialog(dialog, IDABORT);
    }
  }

  static inline JobOptionsSession* current_ = nullptr;
  std::unique_ptr<Kzpf::CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CSettingsSession> session_;
  std::u16string name_;
  OEMUIPSPARAM param_{};
  std::unique_ptr<Kzpf::CSystemUIInfo> system_;
  std::unique_ptr<Kzpf::CDspSession> display_;
  std::function<void(HWND)> user_;
  HWND besides_ = nullptr;
};

// The same session over the shipped P7410's own description, for the
// dialogs the P7410 offers itself (a program of its own: a program loads
// one description per driver).
class ShippedJobSession : public JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return kzfwtest::InstalledTemplate::Get(); }
};

}  // namespace kzjobtest
