// What the driver and queue steps decide before they reach a PC: the
// dependent files a driver is registered with, whether the set-up INI
// gives a queue's driver for the PC, and the colour models' queue defaults
// written into a DEVMODE only where the driver's part reaches.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ColorModelData.h"
#include "RemotePorts.h"
#include "fresh_machine.h"
#include "win/devmode.h"
#include "windows.h"

namespace qvrinst {
namespace {

namespace fs = std::filesystem;

DriverPackage Package(int osClass, std::vector<std::string> names) {
  DriverPackage p;
  p.osClass = osClass;
  for (const std::string& n : names) {
    PackageFile f;
    f.targetName = n;
    p.files.push_back(f);
  }
  return p;
}

TEST(DependentFilesTest, InfsLeftOutProfilesByTheWindowsTheyServe) {
  const std::vector<std::string> files = {"qv.dll", "p7410.INF", "mono.icm", "qv.hlp"};
  struct Case {
    int platformClass, packageClass;
    std::string list;
  } cases[] = {
      {3, 3, std::string("qv.dll\0qv.hlp\0\0", 15)},                   // the colour folder has them
      {3, 0, std::string("qv.dll\0Color\\mono.icm\0qv.hlp\0\0", 30)},  // a 9x package on a newer PC
      {2, 2, std::string("qv.dll\0mono.icm\0qv.hlp\0\0", 24)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRemotePrinterSetup::BuildDependentFiles(c.platformClass, Package(c.packageClass, files)), c.list)
        << c.platformClass << "/" << c.packageClass;
  EXPECT_EQ(CRemotePrinterSetup::BuildDependentFiles(3, Package(3, {})), std::string(1, '\0'));
}

class ConfiguredQueueTest : public qvtest::FreshMachine {};

TEST_F(ConfiguredQueueTest, TheSetupIniMustGiveTheQueuesDriverForThePc) {
  fs::create_directories(root() / "c" / "Media");
  std::ofstream(root() / "c" / "Media" / "setup.ini")
      << "[Setting]\nPrinter=P7410,Other\nP7410=Sec\n"
         "[Sec]\nPDL=PCL,XPS,HB\nPCL=Quorvel PCL6\nPCLx643=..\\x64\nPCLx861=..\\x86v\nXPS=\nHB=Quorvel HB\n"
         "HBx643=..\\hb\n";
  const std::string ini = "C:\\Media\\setup.ini";
  auto queue = [](const char* driver) {
    qvinst::LogicalPrinterInfo r{};
    std::strcpy(r.driverName, driver);
    return r;
  };
  struct Case {
    int platformClass, processor;
    const char* driver;
    bool configured;
  } cases[] = {
      {3, 2, "Quorvel PCL6", true},   {3, 1, "Quorvel PCL6", false},  // no x86 driver of class 3
      {4, 1, "quorvel pcl6", true},   // class 4 reads the keys of class 1; names in any case
      {3, 2, "Quorvel HB", false},    // behind an empty PDL key nothing is found
      {3, 2, "Another", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CRemotePrinterSetup::IsPrinterConfigured(c.platformClass, c.processor, queue(c.driver), ini),
              c.configured)
        << c.driver << " " << c.platformClass << "/" << c.processor;
}

TEST(ColorAccessDefaultsTest, MonochromeAt600DpiAndTheDriversPrivateDefaults) {
  EXPECT_EQ(DefaultSettingsOf(11), '1');
  EXPECT_EQ(DefaultSettingsOf(12), '0');
  EXPECT_EQ(DefaultSettingsOf(22), 'Q');
  EXPECT_EQ(DefaultSettingsOf(0), 0);

  auto devmode = [](WORD extra) {
    std::vector<uint8_t> d(sizeof(DEVMODEW) + extra, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(d.data());
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = extra;
    dm->dmColor = 2;
    dm->dmICMMethod = 0x00030004;
    d[288] = 0xFF;
    d[289] = 0xFF;
    return d;
  };
  std::vector<uint8_t> p1 = devmode(800);
  ASSERT_TRUE(ApplyDefaultSettings('1', &p1));
  const auto* dm = reinterpret_cast<const DEVMODEW*>(p1.data());
  EXPECT_EQ(dm->dmPrintQuality, 600);
  EXPECT_EQ(dm->dmYResolution, 600);
  EXPECT_EQ(dm->dmColor, DMCOLOR_MONOCHROME);
  EXPECT_EQ(dm->dmICMMethod, 1u);
  EXPECT_EQ(p1[289], 0xBF) << "bit 0x4000 of the value at 288 cleared";
  EXPECT_EQ(p1[316], 1);
  EXPECT_EQ(p1[318] | p1[319] << 8, 1025);
  EXPECT_EQ(p1[796], 1);

  std::vector<uint8_t> q = devmode(1300);
  ASSERT_TRUE(ApplyDefaultSettings('Q', &q));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(q.data())->dmICMMethod, 0x00030001u) << "only its low 16 bits";
  EXPECT_EQ(q[1097], 1);
  EXPECT_EQ(q[289], 0xFF) << "P's offsets are not Q's";

  // A DEVMODE whose driver part ends before the offsets is left as it was.
  for (auto [settings, extra] : {std::pair{'0', WORD{500}}, std::pair{'Q', WORD{1000}}}) {
    std::vector<uint8_t> short_ = devmode(extra);
    const std::vector<uint8_t> before = short_;
    EXPECT_FALSE(ApplyDefaultSettings(settings, &short_)) << settings;
    EXPECT_EQ(short_, before);
  }
}

}  // namespace
}  // namespace qvrinst
