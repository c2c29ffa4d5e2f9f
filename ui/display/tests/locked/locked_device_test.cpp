// Session start of a document sheet over a customised P7410 whose
// customisation locks the paper source to Tray 3 while the printer's
// configuration has two trays: the open constraints cannot be resolved, the
// user is told (message 114) and the sheet is read-only. A program of its
// own: the loader keeps one description per driver in the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>
#include <string>

#include <windows.h>

#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "installed_p7410.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/prsht.h"

namespace ui = qvtest::ui;

namespace {

const kzfwtest::InstalledTemplate& LockedTray3Template() {
  static const kzfwtest::InstalledTemplate made(
      {{"P7410.dxd", "*CustomizedDriver: False", "*CustomizedDriver: True"},
       {"P7410_Paper.dxi", "*GPDKeywordMap: InputBin\n    *InputType: PickOne\n    *DefaultOption: Auto",
        "*GPDKeywordMap: InputBin\n    *InputType: PickOne\n    *DefaultOption: Tray3\n    *CustomizeFlag: NotChange"},
       // Opening a document moves it off a tray the printer lacks.
       {"P7410_Constraints.dxi", "*ConstraintsArray: Tray3_NotInstalled\n",
        "*ConstraintsArray: Open_Leaves_Tray3_Without_Unit\n{\n"
        "    *Constraint: LIST(TrayComposition.2Tray,NORMAL,NONE)\n"
        "    *Constraint: LIST(InputBin.Tray3,NORMAL,NONE)\n"
        "    *Constraint: LIST(DocProp.OPEN,CHANGE,LIST(InputBin.Auto))\n}\n"
        "*ConstraintsArray: Tray3_NotInstalled\n"}},
      std::vector<std::filesystem::path>{}, std::vector<std::filesystem::path>{});
  return made;
}

class LockedDeviceSheet : public kzfwtest::InstalledP7410 {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return LockedTray3Template(); }
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    InitCommonControls();
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer(), description(), handler_, core_, session_));
    name_ = u"P7410";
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
    kzfwtest::InstalledP7410::TearDown();
  }
  Kzpf::IDataMgr& data() { return session_->Data(); }
  std::string Value(const char* feature) {
    std::string value;
    if (FAILED(data().GetValue(std::string(feature), value))) return "<unreadable>";
    return value;
  }

  std::unique_ptr<Kzpf::CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CSettingsSession> session_;
  std::u16string name_;
  OEMUIPSPARAM param_{};
  std::unique_ptr<Kzpf::CSystemUIInfo> system_;
  std::unique_ptr<Kzpf::CDspSession> display_;
};

TEST_F(LockedDeviceSheet, ALockedSettingTheDeviceCannotTakeMakesTheSheetReadOnly) {
  ASSERT_EQ(Value("InputBin"), "Tray3");
  ASSERT_EQ(Value("TrayComposition"), "2Tray");
  Kzpf::CDspCreator creator;
  std::unique_ptr<Kzpf::CDspTab> basic = creator.CreateTab(*display_, data(), true, "TAB_T013_Basic");
  ASSERT_NE(basic, nullptr);
  qvplat::ScriptedMessageBoxes boxes;
  basic->SetupSession(false, nullptr);
  ASSERT_EQ(boxes.Shown().size(), 1u) << "message 114";
  EXPECT_FALSE(display_->HasChangePermission());
  EXPECT_FALSE(system_->MayChange());
  EXPECT_EQ(Value("InputBin"), "Tray3") << "the locked setting stays";
}

}  // namespace
