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
#include "SettingsSession.h"
#include "UICommand.h"
#include "installed_p7410.h"
#include "qvplat/msgbox.h"

namespace {

class CustomizedSheet : public kzfwtest::CustomizedP7410 {
 protected:
  void SetUp() override {
    kzfwtest::CustomizedP7410::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer(), description(), handler_, core_, session_));
  }
  void TearDown() override {
    session_.reset();
    core_.reset();
    handler_.reset();
    kzfwtest::CustomizedP7410::TearDown();
  }
  Kzpf::IDataMgr& data() { return session_->Data(); }
  std::string Value(const char* feature) {
    std::string value;
    if (FAILED(data().GetValue(std::string(feature), value))) return "<unreadable>";
    return value;
  }

 private:
  std::unique_ptr<Kzpf::CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<Kzpf::CSettingsSession> session_;
};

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
