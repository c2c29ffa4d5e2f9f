// The set-up INI and the port-monitor INI of the media as the remote
// installer reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RemoteSetupData.h"
#include "fresh_machine.h"

namespace qvrinst {
namespace {

using qvinst::DiscoveredPrinterInfo;
using qvinst::LogicalPrinterInfo;

class SetupIniTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    std::filesystem::create_directories(root() / "c" / "Media" / "Setup");
  }
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(root() / "c" / "Media" / "Setup" / name) << text;
  }
  static DiscoveredPrinterInfo Model(const char* name) {
    DiscoveredPrinterInfo m{};
    std::strcpy(m.modelName, name);
    return m;
  }
  static LogicalPrinterInfo Printer(uint32_t kind, int model = 0) {
    LogicalPrinterInfo p{};
    p.driverKind = kind;
    p.foundIndex = model;
    p.install = 1;
    return p;
  }
  bool Read(const std::string& ini, std::vector<LogicalPrinterInfo>* printers, int selection,
            CRemoteSetupData* data) {
    Put("qvrisetup.ini", ini);
    return data->ReadSetupIni("C:\\Media\\Setup\\", "C:\\Temp\\qvri", "qvrisetup.ini", {Model("P7410")}, printers,
                              selection);
  }
};

const char kIni[] =
    "[Setting]\nPrinter=P7410,Other\nP7410=P7410\n"
    "[P7410]\nPDL=PCL,HB\nPCL=Quorvel P7410 PCL6\n"
    "PCLx860=..\\Drivers\\9x\nPCLx860INF=p74109x.inf,\nPCLx860SIZE=12\n"
    "PCLx863=..\\Drivers\\x86\nPCLx863INF=p7410.inf,oem.inf\nPCLx863SIZE=20\n"
    "PCLx643=..\\Drivers\\x64\nPCLx643INF=p7410.inf,\nPCLx643SIZE=30\n"
    "HB=Quorvel P7410 HB\nHBx863=..\\Drivers\\hb\nHBx863INF=hb.inf,\nHBx863SIZE=8\n"
    "UTILITY=1,2,3\nUTILITY1=StatusMonitor\nUTILITY1SIZE=40\nUTILITY1SYSTEMSIZE=5\n"
    "UTILITY2=Reorder\n"
    "UTILITY3=Launcher\nUTILITY3SIZE=2\nUTILITY3SYSTEMSIZE=1\n"
    "[On Remote PC Install]\nSIZE=100\n";

TEST_F(SetupIniTest, PackagesOncePerModelAndLanguageWithTheChosenUtilities) {
  // An XPS queue (kind 6) has no package here and is passed over.
  std::vector<LogicalPrinterInfo> printers = {Printer(1), Printer(6), Printer(1), Printer(5)};
  printers.push_back(Printer(1));
  printers.back().install = 0;
  CRemoteSetupData data;
  ASSERT_TRUE(Read(kIni, &printers, kUtilStatusMonitor | kUtilLauncher, &data));
  ASSERT_EQ(data.drivers.size(), 4u);
  struct Want {
    int osClass, architecture;
    const char *folder, *inf, *remote;
    int size;
  } want[] = {{0, 1, "..\\Drivers\\9x", "p74109x.inf", "", 12},
              {3, 1, "..\\Drivers\\x86", "p7410.inf", "oem.inf", 20},
              {3, 2, "..\\Drivers\\x64", "p7410.inf", "", 30},
              {3, 1, "..\\Drivers\\hb", "hb.inf", "", 8}};
  for (size_t i = 0; i < 4; ++i) {
    const DriverPackage& p = data.drivers[i];
    EXPECT_EQ(p.osClass, want[i].osClass) << i;
    EXPECT_EQ(p.architecture, want[i].architecture) << i;
    EXPECT_EQ(p.driverFolder, want[i].folder);
    EXPECT_EQ(p.infName, want[i].inf);
    EXPECT_EQ(p.remoteInfName, want[i].remote);
    EXPECT_EQ(p.sizeMb, want[i].size);
  }
  EXPECT_STREQ(printers[0].driverName, "Quorvel P7410 PCL6");
  EXPECT_STREQ(printers[1].driverName, "");
  EXPECT_STREQ(printers[2].driverName, "Quorvel P7410 PCL6");
  EXPECT_STREQ(printers[3].driverName, "Quorvel P7410 HB");
  EXPECT_STREQ(printers[4].driverName, "");
  // Reorder is listed but not chosen: it needs no sizes.
  ASSERT_EQ(data.spaceList.size(), 3u);
  EXPECT_EQ(data.spaceList[0].sourcePath, "C:\\Media\\Setup");
  EXPECT_EQ(data.spaceList[0].size, 142u);
  EXPECT_EQ(data.spaceList[1].sourcePath, "C:\\Temp\\qvri");
  EXPECT_EQ(data.spaceList[2].sourcePath, kUtilitySystemSizeMarker);
  EXPECT_EQ(data.spaceList[2].size, 6u);

  CRemoteSetupData driversOnly;
  ASSERT_TRUE(Read(kIni, &printers, 0, &driversOnly));
  EXPECT_TRUE(driversOnly.spaceList.empty());

  Put("qvrisetup.ini", kIni);
  EXPECT_TRUE(data.CheckSetupIni(3, 2, "C:\\Media\\Setup\\qvrisetup.ini"));
  EXPECT_TRUE(data.CheckSetupIni(0, 1, "C:\\Media\\Setup\\qvrisetup.ini"));
  EXPECT_FALSE(data.CheckSetupIni(2, 1, "C:\\Media\\Setup\\qvrisetup.ini"));
  EXPECT_FALSE(data.CheckSetupIni(0, 2, "C:\\Media\\Setup\\qvrisetup.ini"));
}

// The folders the set-up INIs name stay inside the media folder: the
// folder holding the set-up folder (its drive or share when the set-up
// folder is the root).
TEST(MediaFolderTest, FoldersStayInsideTheMediaFolder) {
  struct Case {
    const char* setup;
    const char* relative;
    const char* folder;  // null: refused
  } cases[] = {
      {"C:\\Media\\Setup", "..\\Drivers\\x64", "C:\\Media\\Drivers\\x64"},
      {"C:\\Media\\Setup\\", "x64", "C:\\Media\\Setup\\x64"},
      {"C:\\Media\\Setup", "..\\..\\Windows", nullptr},           // the media's drive, not the media
      {"C:\\Media\\Setup", "..\\..\\Media2\\Drivers", nullptr},  // a folder beside the media
      {"C:\\Media\\Setup", "..\\..\\..\\Windows", nullptr},
      {"C:\\Media\\Setup", "x64\\..\\..\\..", nullptr},
      {"C:\\Media\\Setup", "C:\\Windows", nullptr},
      {"C:\\Media\\Setup", "\\Windows", nullptr},
      {"D:\\Setup", "..\\Driver\\x643", "D:\\Driver\\x643"},     // a CD's set-up folder below its root
      {"D:\\", "Driver", "D:\\Driver"},
      {"\\\\server\\media\\Setup", "..\\Drivers", "\\\\server\\media\\Drivers"},
      {"\\\\server\\media\\Setup", "..\\..\\other", nullptr},
      {"\\\\server\\media\\Disk1\\Setup", "..\\..\\Disk2", nullptr},
  };
  for (const Case& c : cases) {
    std::string folder = "untouched";
    EXPECT_EQ(MediaFolder(c.setup, c.relative, &folder), c.folder != nullptr) << c.setup << " + " << c.relative;
    EXPECT_EQ(folder, c.folder ? c.folder : "untouched") << c.setup << " + " << c.relative;
  }
}

TEST_F(SetupIniTest, WhatMakesTheSetupIniUnusable) {
  auto edited = [](const std::string& from, const std::string& to) {
    std::string text = kIni;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string ini;
    uint32_t kind;
    int selection;
    const char* why;
  } cases[] = {
      {edited("PDL=PCL,HB", "PDL=HB"), 1, 0, "the kind is not in PDL"},
      {edited("PCLx643INF=p7410.inf,", "PCLx643INF=p7410.inf"), 1, 0, "an INF value without its comma"},
      {edited("PCLx643SIZE=30\n", ""), 1, 0, "no SIZE"},
      {edited("UTILITY2=Reorder", "UTILITY2=DriverUninstaller"), 5, 1, "a component without an entry"},
      {edited("UTILITY3SYSTEMSIZE=1\n", ""), 5, kUtilLauncher, "a chosen utility without its size"},
      {edited("[On Remote PC Install]\nSIZE=100\n", ""), 5, 1, "no set-up size"},
      {edited("..\\Drivers\\x64", "..\\..\\..\\Windows"), 1, 0, "a driver folder above the media"},
      {edited("..\\Drivers\\x64", "..\\..\\Windows"), 1, 0, "a driver folder on the media's drive, outside it"},
      {edited("..\\Drivers\\x64", "C:\\Windows"), 1, 0, "a driver folder elsewhere"},
      {edited("..\\Drivers\\x64", "x64\\..\\..\\.."), 1, 0, "a driver folder that climbs inside"},
      {edited("p7410.inf,oem.inf", "p7410.inf,..\\oem.inf"), 1, 0, "a remote INF name with a folder"},
      {kIni, 7, 0, "a driver kind outside 1 to 6"},
  };
  for (const auto& c : cases) {
    std::vector<LogicalPrinterInfo> printers = {Printer(c.kind)};
    CRemoteSetupData data;
    EXPECT_FALSE(Read(c.ini, &printers, c.selection, &data)) << c.why;
  }
  std::vector<LogicalPrinterInfo> printers = {Printer(1)};
  CRemoteSetupData data;
  EXPECT_FALSE(data.ReadSetupIni("C:\\Media\\Setup", "C:\\Temp", "none.ini", {Model("P7410")}, &printers, 0));
}

TEST_F(SetupIniTest, PortMonitorPackages) {
  struct Case {
    const char* values;
    bool ok;
    size_t packages;
  } cases[] = {
      {"3=..\\Monitor,QV DPU Port,QvDPUmon.dll,2,QvDPUmon.dll,QvDPUui.dll\n3SIZE=1\n"
       "0=..\\M9x,QV DPU Port,qvdpu9x.dll,0\n0SIZE=1\n",
       true, 2},
      {"3=..\\Monitor,QV DPU Port,QvDPUmon.dll,x\n3SIZE=1\n", false, 0},
      {"3=..\\Monitor,QV DPU Port,QvDPUmon.dll,2,QvDPUmon.dll\n3SIZE=1\n", false, 0},
      {"3=..\\Monitor,QV DPU Port,QvDPUmon.dll,1,QvDPUmon.dll\n", false, 0},
      {"3=..\\Monitor,QV DPU Port,QvDPUmon.dll,1,..\\..\\evil.dll\n3SIZE=1\n", false, 0},
      {"3=..\\..\\..\\Windows,QV DPU Port,QvDPUmon.dll,1,a.dll\n3SIZE=1\n", false, 0},
      {"3=..\\..\\Windows\\System32,QV DPU Port,QvDPUmon.dll,1,a.dll\n3SIZE=1\n", false, 0},
      {"3=,QV DPU Port,QvDPUmon.dll,0\n3SIZE=1\n", false, 0},
      {"1=..\\Monitor,QV DPU Port,QvDPUmon.dll,0\n", true, 0},
  };
  for (const auto& c : cases) {
    Put("qvrimon.ini", std::string("[QV TCP/IP DPU Port]\n") + c.values);
    CRemoteSetupData data;
    EXPECT_EQ(data.ReadPortMonitorIni("C:\\Media\\Setup", "qvrimon.ini"), c.ok) << c.values;
    if (c.ok) {
      EXPECT_EQ(data.portMonitors.size(), c.packages) << c.values;
    }
  }
  Put("qvrimon.ini", std::string("[QV TCP/IP DPU Port]\n") + cases[0].values);
  CRemoteSetupData data;
  ASSERT_TRUE(data.ReadPortMonitorIni("C:\\Media\\Setup", "qvrimon.ini"));
  EXPECT_EQ(data.portMonitors[0].osClass, 0);  // digit 0 first
  const PortMonitorPackage& nt = data.portMonitors[1];
  EXPECT_EQ(nt.monitorName, "QV DPU Port");
  ASSERT_EQ(nt.files.size(), 2u);
  EXPECT_EQ(nt.files[1].targetName, "QvDPUui.dll");
  EXPECT_EQ(nt.files[1].sourcePath, "..\\Monitor");
  EXPECT_FALSE(data.ReadPortMonitorIni("C:\\Media\\Setup", "none.ini"));
}

}  // namespace
}  // namespace qvrinst
