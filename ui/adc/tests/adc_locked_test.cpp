// The retrieval on a P7410 whose administrator locked the installed memory to
// its customised default: a device that agrees passes, one that does not
// changes nothing at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AdcRetrieval.h"
#include "DataMgr.h"
#include "DevmodeHandler.h"
#include "SettingsSession.h"
#include "adc_local.h"
#include "qvplat/msgbox.h"

namespace {

using namespace Kzpf;

const kzfwtest::InstalledTemplate& LockedMemory() {
  static const kzfwtest::InstalledTemplate made(
      {{"P7410.dxd", "*CustomizedDriver: False", "*CustomizedDriver: True"},
       {"P7410_Options.dxi", "*InputType: PickOne\n    *DefaultOption: 256MB",
        "*InputType: PickOne\n    *DefaultOption: 256MB\n    *CustomizeFlag: NotChange"}},
      std::vector<std::filesystem::path>{}, std::vector<std::filesystem::path>{});
  return made;
}

class AdcLocked : public adctest::LocalP7410 {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return LockedMemory(); }
};

TEST_F(AdcLocked, ALockedFeatureTakesOnlyItsOwnOptionFromTheDevice) {
  const struct {
    const char* memory;  // kilobytes, as the printer reports them
    DWORD result;
    const char* duplex;  // what the duplex unit is afterwards
  } cases[] = {
      {"MEMORY=262144", kRetrievalOk, "False"},      // 256 MB: the locked option itself
      {"MEMORY=1048576", kRetrievalFailed, "True"},  // 1024 MB: nothing is applied, the duplex unit neither
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    ASSERT_EQ(core_.manager->SetValue(std::string("DuplexOption"), std::string("True")), S_OK);
    qvsim::SimulatorOptions options;
    options.duplexUnit = false;
    options.configLines = {c.memory};
    ASSERT_NO_FATAL_FAILURE(Plug(options));
    CADCInfomationControl retrieval(nullptr, core_.manager.get());
    std::string address;
    EXPECT_EQ(retrieval.Retrieve(1, &address), c.result);
    EXPECT_EQ(Setting("InstalledMemory"), "256MB");
    EXPECT_EQ(Setting("DuplexOption"), c.duplex);
  }
}

// Through the settings session of a property sheet the user is told, once,
// and nothing is taken.
TEST_F(AdcLocked, TheUserIsToldWhyNothingWasTaken) {
  std::unique_ptr<Kzpf::CDevmodeHandler> handler;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  std::unique_ptr<Kzpf::CSettingsSession> session;
  ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer(), description(), handler, core, session));
  qvsim::SimulatorOptions options;
  options.configLines = {"MEMORY=1048576"};
  ASSERT_NO_FATAL_FAILURE(Plug(options));
  qvplat::ScriptedMessageBoxes boxes;
  std::string address;
  CADCInfomationControl(nullptr, session->Data()).RetrieveAndReport(&address);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Get Printer Information");
  EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONEXCLAMATION));
  std::string memory;
  EXPECT_EQ(session->Manager().GetValue(std::string("InstalledMemory"), memory), S_OK);
  EXPECT_EQ(memory, "256MB");
  session.reset();
  core.reset();
  handler.reset();
}

}  // namespace
