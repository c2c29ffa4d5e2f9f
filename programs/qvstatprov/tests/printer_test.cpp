// The console with a P7410 queue on a standard TCP/IP port to the printer
// simulator, the real language monitor publishing what the printer says:
// the tray icon follows the printer.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "ConsoleResources.h"
#include "PrintingMachine.h"
#include "StatusManager.h"
#include "StatusMonitorTree.h"
#include "console_driver.h"
#include "win/processes.h"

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

std::vector<std::u16string> Started() {
  std::vector<std::u16string> lines;
  for (int i = 1;; ++i) {
    WCHAR text[512] = {};
    DWORD size = sizeof(text) - 2;
    std::u16string name;
    for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
    if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvTest\\Started", name.c_str(), RRF_RT_REG_SZ, nullptr, text,
                     &size) != ERROR_SUCCESS)
      break;
    lines.push_back(text);
  }
  return lines;
}

// A queue the console does not monitor still has its printer's web page,
// at the numeric address of its standard TCP/IP port, in the user's browser.
TEST_F(ConsoleOnAPrinter, AnUnmonitoredQueueOpensItsPrintersWebPage) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Browser\\browser.exe", "qvstatprov_recorder"));
  HKEY command = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &command, nullptr),
            ERROR_SUCCESS);
  std::u16string line = u"\"C:\\Browser\\browser.exe\" -url \"%1\" -again %1";
  RegSetValueExW(command, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                 static_cast<DWORD>((line.size() + 1) * 2));
  RegCloseKey(command);
  // The model is not one the console monitors.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(qvstatus::kPrintersKey) + u"\\Quorvel Printer P7410 PCL6").c_str());
  ASSERT_TRUE(console_.Start());
  EXPECT_TRUE(console_->state()->printers->empty());
  console_->ProcessCommand(u"/l:P7410");
  ASSERT_TRUE(console_.PumpUntil([] { return !Started().empty(); }, 15000));
  // Only the first "%1" is the address.
  EXPECT_EQ(Started()[0], u"\"C:\\Browser\\browser.exe\" -url \"http://127.0.0.1/\" -again %1");
  // The launch ends (the browser is gone) and the next page may open.
  ASSERT_TRUE(console_.PumpUntil([this] { return !console_->OpeningWebPage(); }, 15000));
  console_->ProcessCommand(u"/l:P7410");
  EXPECT_TRUE(console_.PumpUntil([] { return Started().size() == 2; }, 15000));
}

}  // namespace
