// The spooler's driver events as a driver's UI plug-in gets them through the
// core driver's UI module: the initialise event for each queue added, the
// upgrade call for each queue of a driver that is replaced, whatever
// program adds or replaces it. The plug-in is a fixture that records them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "stand_in_queue.h"
#include "win/printoemui.h"
#include "win/winspool.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kDriver[] = u"QvFix driver";

class DriverEvents : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The driver's files in its version folder: the fixture plug-in as its
    // configuration file, the shipped core data as its data file.
    const fs::path folder = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3");
    fs::create_directories(folder);
    fs::copy_file(qvplat::ModuleOutputDir() / "qvfixui.so", folder / "qvfixui.dll", fs::copy_options::overwrite_existing);
    const char* data = std::getenv("QV_DATA_DIR");
    fs::copy_file(fs::path(data ? data : "data") / "P7410" / "P7410.gpd", folder / "P7410.gpd",
                  fs::copy_options::overwrite_existing);
  }
  static bool AddDriver(const char16_t* environment) {
    std::u16string name = kDriver, env = environment, file = u"render.dll", data = u"P7410.gpd", config = u"qvfixui.dll";
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = name.data();
    driver.pEnvironment = env.data();
    driver.pDriverPath = file.data();
    driver.pDataFile = data.data();
    driver.pConfigFile = config.data();
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver)) != FALSE;
  }
  static std::vector<std::string> Recorded() {
    std::ifstream in(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\qvfixui.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(DriverEvents, EachQueueAddedIsInitialisedAndEachQueueOfAReplacedDriverUpgraded) {
  ASSERT_TRUE(AddDriver(u"Windows x64")) << GetLastError();
  qvtest::AddStandInDriver(u"Other driver");
  qvtest::AddClosedStandInQueue(u"First", u"LPT1:", kDriver);
  qvtest::AddClosedStandInQueue(u"Second", u"LPT2:", kDriver);
  qvtest::AddClosedStandInQueue(u"Elsewhere", u"LPT3:", u"Other driver");
  const std::string initialize = std::to_string(PRINTER_EVENT_INITIALIZE);
  EXPECT_EQ(Recorded(), (std::vector<std::string>{"PrinterEvent First " + initialize, "PrinterEvent Second " + initialize}));

  // The driver replaced under its queues: each of them, and no other queue.
  ASSERT_TRUE(AddDriver(u"Windows x64")) << GetLastError();
  const std::vector<std::string> recorded = Recorded();
  ASSERT_GE(recorded.size(), 2u);
  std::vector<std::string> upgrades(recorded.begin() + 2, recorded.end());
  std::sort(upgrades.begin(), upgrades.end());
  EXPECT_EQ(upgrades, (std::vector<std::string>{"UpgradePrinter First", "UpgradePrinter Second"}));
  // The same name for 32-bit clients is another environment's driver: no
  // queue here runs it.
  ASSERT_TRUE(AddDriver(u"Windows NT x86")) << GetLastError();
  EXPECT_EQ(Recorded().size(), 4u);
}

}  // namespace
