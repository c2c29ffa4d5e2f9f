// The display framework's resets over the customised P7410 queue, whose
// customisation locks two-sided printing, the input tray, the paper type
// and the driver resolution: a program of its own, since the loader keeps
// one description per driver in the process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <windows.h>

#include "DataMgr.h"
#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "UICommand.h"
#include "installed_p7410.h"
#include "ui_session_fixture.h"
#include "qvplat/msgbox.h"

namespace {

// The session over the customised queue.
class CustomizedSheet : public kzuitest::UiSessionOn<kzfwtest::CustomizedP7410> {};

// Recalled settings whose locked ones are all at their defaults: the reset
// writes them again but puts nothing back, so it says nothing.
TEST_F(CustomizedSheet, TheLockedSettingsResetSaysNothingWhenNothingWasPutBack) {
  ASSERT_EQ(Value("Duplex"), "DuplexLongEdge");
  ASSERT_EQ(Value("InputBin"), "Tray2");
  qvplat::ScriptedMessageBoxes boxes;
  EXPECT_EQ(Kzpf::ResetDocumentFeaturesToDefault(data(), nullptr), 0);
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(Value("Duplex"), "DuplexLongEdge");
  EXPECT_EQ(Value("InputBin"), "Tray2");
}

}  // namespace

namespace {

// An application's document settings that the locked settings cannot
// take go back to the session's defaults; one message says so for all of
// them, and a setting whose rules can be met keeps the application's value.
TEST_F(CustomizedSheet, RevertedApplicationSettingsAreReportedOnce) {
  ASSERT_EQ(Value("InputBin"), "Tray2");
  ASSERT_EQ(data().SetValue(std::string("PaperSize"), std::string("Env10")), S_OK);
  ASSERT_EQ(data().SetValue(std::string("TonerSave"), std::string("On")), S_OK);
  ASSERT_EQ(data().SetValue(std::string("Resolution"), std::string("1200dpi")), S_OK);
  ASSERT_EQ(Value("PaperSize"), "Env10");
  ASSERT_EQ(Value("Resolution"), "1200dpi");
  std::u16string name = u"P7410";
  OEMUIPSPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer();
  param.pPrinterName = name.data();
  Kzpf::CSystemUIInfo system(nullptr, &param, nullptr, Kzpf::kSessionDocumentProperties);
  Kzpf::CDspSession session(system);
  std::unique_ptr<Kzpf::CDspTab> basic = Kzpf::CDspCreator().CreateTab(session, data(), true, "TAB_T013_Basic");
  ASSERT_NE(basic, nullptr);
  qvplat::ScriptedMessageBoxes boxes;
  basic->SetupSession(false, nullptr);
  ASSERT_EQ(session.GetInvocationSource(), static_cast<DWORD>(Kzpf::kInvokedDocumentSettings));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Setting Locked");
  EXPECT_EQ(Value("PaperSize"), "Letter")
      << "the queue's own paper: an envelope needs the bypass tray, the paper source is locked";
  EXPECT_EQ(Value("Resolution"), "1200dpi") << "toner save gives way";
  EXPECT_EQ(Value("TonerSave"), "Off");
}

}  // namespace
