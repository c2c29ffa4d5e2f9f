// The console with a P7410 queue on a standard TCP/IP port to the printer
// simulator, the real language monitor publishing what the printer says:
// the tray icon follows the printer.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "ConsoleResources.h"
#include "PrintingMachine.h"
#include "StatusManager.h"
#include "StatusMonitorTree.h"
#include "console_driver.h"

namespace {

using namespace std::chrono_literals;
using qvsim::PrinterState;

class ConsoleOnAPrinter : public lmtest::PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
    StartPrinter();
    ready_ = CreateEventW(nullptr, TRUE, TRUE, u"Global\\QVPWD:INITIALIZED");
    ASSERT_TRUE(qvstatprov::Manager().Bind());
  }
  void TearDown() override {
    console_.Stop();
    qvstatprov::Manager().Unbind();
    if (ready_) CloseHandle(ready_);
    PrintingMachine::TearDown();
  }

  qvstatprov_test::ConsoleDriver console_;
  HANDLE ready_ = nullptr;
};

TEST_F(ConsoleOnAPrinter, TheTrayIconFollowsThePrintersState) {
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  ASSERT_TRUE(console_.Start());
  // The queue takes part in polls: its port is the monitor's.
  ASSERT_EQ(console_->state()->printers->list().size(), 1u);
  EXPECT_TRUE(console_.PumpUntil([] { return qvstatprov_test::ConsoleDriver::Shows(IDI_STATE_READY); }, 20000));
  struct Case {
    PrinterState state;
    UINT icon;
  } cases[] = {{PrinterState::kPaperOut, IDI_STATE_ERROR},
               {PrinterState::kDoorOpen, IDI_STATE_ERROR},
               {PrinterState::kTonerLow, IDI_STATE_WARNING},
               {PrinterState::kReady, IDI_STATE_READY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qvsim::StateName(c.state));
    printer().SetState(c.state);
    EXPECT_TRUE(console_.PumpUntil([&] { return qvstatprov_test::ConsoleDriver::Shows(c.icon); }, 30000));
  }
}

}  // namespace
