// Where a remote PC receives each package file, the utilities' folder there
// and whether its drives have room, on PCs of the test's own network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RemoteAccess.h"
#include "RemoteSetupData.h"
#include "remote_pcs.h"
#include "road_pcs.h"
#include "windows.h"

namespace qvrinst {
namespace {

using qvtest::PcDescription;
using Destinations = std::vector<std::pair<std::string, int>>;

Destinations Of(const PackageFile& f) {
  Destinations d;
  for (const auto& x : f.destinations) d.emplace_back(x.folder, x.state);
  return d;
}

PackageFile File(const char* name) {
  PackageFile f;
  f.targetName = name;
  return f;
}

DriverPackage Package(int osClass, int architecture, int sizeMb = 1) {
  DriverPackage p;
  p.osClass = osClass;
  p.architecture = architecture;
  p.driverName = "Quorvel Printer P7410 PCL6";
  p.monitorFile = "qvmon.dll";
  p.sizeMb = sizeMb;
  p.files = {File("kzrender.dll"), File("qvmon.dll"), File("P7410.icm"), File("p7410.inf")};
  return p;
}

class DestinationsTest : public qvtest::RemotePcTest {
 protected:
  void SetUp() override {
    RemotePcTest::SetUp();
    RemotePace().SetPercent(2);
  }
  void Connect(const char* pc, const char* password) {
    ASSERT_EQ(ConnectAdminShare(pc, password, "Administrator"), static_cast<DWORD>(NO_ERROR));
  }
};

TEST_F(DestinationsTest, FilesOfEachWindowsToTheirFolders) {
  qvtest::RemotePc* pc = StartPc(PcDescription());
  ASSERT_TRUE(pc);
  Connect("\\\\PC-A", "Admin-A1");
  pc->OnMachine([] { ASSERT_TRUE(qvtest::NameProgramFolders()); });
  g_registryViewProcessor = 2;
  CRemoteSetupData data;
  data.drivers = {Package(3, 2), Package(0, 1), Package(3, 1)};
  PortMonitorPackage monitor;
  monitor.osClass = 3;
  monitor.files = {File("QvDPUmon.dll")};
  data.portMonitors = {monitor};
  std::string templ = "C:\\Program Files\\Quorvel";
  ASSERT_TRUE(data.BuildDestinations("\\\\PC-A", 2, 3, 1, &templ));
  EXPECT_EQ(templ, "%ProgramFiles%\\Quorvel");

  std::string x64;
  ASSERT_EQ(GetRemoteDriverDirectory("\\\\PC-A", "Windows x64", &x64), 1);
  const auto& own = data.drivers[0].files;
  EXPECT_EQ(Of(own[0]), (Destinations{{x64, 0}, {x64 + "\\3", 1}}));
  EXPECT_EQ(Of(own[1]), (Destinations{{x64, 0}, {x64 + "\\3", 1}, {"\\\\PC-A\\ADMIN$\\system32", 1}}));
  EXPECT_EQ(Of(own[2]), (Destinations{{"\\\\PC-A\\print$\\color", 1}}));
  EXPECT_EQ(Of(own[3]), (Destinations{{"\\\\PC-A\\ADMIN$\\INF", 1}}));
  std::string win9x;
  ASSERT_EQ(GetRemoteDriverDirectory("\\\\PC-A", "Windows 4.0", &win9x), 1);
  const auto& old = data.drivers[1].files;
  EXPECT_EQ(Of(old[1]), (Destinations{{win9x, 0}, {win9x + "\\0", 1}}));  // not its own: no system32 copy
  EXPECT_EQ(Of(old[2]), (Destinations{{win9x, 0}, {win9x + "\\0\\Color", 1}}));
  EXPECT_TRUE(old[3].destinations.empty());  // a 9x INF on NT 5 and later
  EXPECT_TRUE(data.portMonitors[0].files[0].destinations.empty());  // an x86 monitor on an x64 PC

  // An installed suite's folder wins over the caller's, found whatever its name's case.
  pc->OnMachine([] {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{QV-SUITE}", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>("QUORVEL printer software"), 25);
    RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Program Files (x86)\\QV"),
                   26);
    RegCloseKey(key);
  });
  templ = "D:\\Elsewhere";
  ASSERT_TRUE(data.BuildDestinations("\\\\PC-A", 2, 3, 1, &templ));
  EXPECT_EQ(templ, "%ProgramFiles%\\QV");
  std::string expanded;
  ASSERT_TRUE(CRemoteSetupData::ExpandProgramFiles("\\\\PC-A", templ, &expanded, 1));
  EXPECT_EQ(expanded, "C:\\Program Files (x86)\\QV");
  ASSERT_TRUE(CRemoteSetupData::ExpandProgramFiles("\\\\PC-A", templ, &expanded, 0));
  EXPECT_EQ(expanded, "C:\\Program Files\\QV");

  // Folders the PC names are taken only as folders of its own drives: a
  // suite "installed" on another computer's share or climbing out of its
  // folder is no installed suite, and a program files folder of that kind
  // no folder to expand into.
  for (const char* location : {"\\\\BUILDPC\\C$\\Windows", "C:\\QV\\..\\..\\Windows", "QV\\Relative"}) {
    SCOPED_TRACE(location);
    const std::string given = location;
    pc->OnMachine([given] {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{QV-SUITE}", 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(given.c_str()),
                     static_cast<DWORD>(given.size() + 1));
      RegCloseKey(key);
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(given.c_str()),
                     static_cast<DWORD>(given.size() + 1));
      RegCloseKey(key);
    });
    templ = "D:\\Elsewhere";
    ASSERT_TRUE(data.BuildDestinations("\\\\PC-A", 2, 3, 1, &templ));
    EXPECT_EQ(templ, "D:\\Elsewhere");
    EXPECT_FALSE(CRemoteSetupData::ExpandProgramFiles("\\\\PC-A", "%ProgramFiles%\\QV", &expanded, 1));
  }
  g_registryViewProcessor = 0;
}

TEST_F(DestinationsTest, AnX86PcsX64FolderAndItsRoom) {
  PcDescription d;
  d.name = "PC-B";
  d.address = "127.0.0.3";
  d.winver = "5.1.2600";
  d.processor = "x86";
  d.freeBytes = 3u << 20;
  ASSERT_TRUE(StartPc(d));
  Connect("\\\\PC-B", "Admin-A1");
  CRemoteSetupData data;
  data.drivers = {Package(3, 1), Package(3, 2, 1)};
  std::string templ;
  ASSERT_TRUE(data.BuildDestinations("\\\\PC-B", 1, 3, 0, &templ));
  std::string x86;
  ASSERT_EQ(GetRemoteDriverDirectory("\\\\PC-B", "Windows NT x86", &x86), 1);
  EXPECT_EQ(Of(data.drivers[0].files[0]), (Destinations{{x86, 0}, {x86 + "\\3", 1}}));
  const std::string x64 = x86.substr(0, x86.rfind('\\')) + "\\x64";
  EXPECT_EQ(Of(data.drivers[1].files[0]), (Destinations{{x64, 0}, {x64 + "\\3", 1}}));

  // 3 MB free: the PC's own package of 1 MB fits; with 3 MB of utilities on
  // the same drive it does not; a drive without its share cannot be read.
  std::vector<qvinst::LogicalPrinterInfo> printers(1);
  EXPECT_EQ(data.CheckFreeSpace("\\\\PC-B", 1, 3, 3, "C$", "C:\\Program Files\\QV", 0, printers), 1);
  PackageFile setup, temp, system;
  setup.sourcePath = "C:\\Media\\Setup";
  setup.size = 3;
  temp.sourcePath = "C:\\Temp";
  system.sourcePath = kUtilitySystemSizeMarker;
  data.spaceList = {setup, temp, system};
  EXPECT_EQ(data.CheckFreeSpace("\\\\PC-B", 1, 3, 3, "C$", "C:\\Program Files\\QV", 1, printers), -3);
  EXPECT_EQ(data.CheckFreeSpace("\\\\PC-B", 1, 3, 3, "C$", "C:\\Program Files\\QV", 0, printers), 1);
  EXPECT_EQ(data.CheckFreeSpace("\\\\PC-B", 1, 3, 3, "C$", "E:\\QV", 1, printers), -4);
  data.drivers[0].sizeMb = 4;
  EXPECT_EQ(data.CheckFreeSpace("\\\\PC-B", 1, 3, 3, "C$", "", 0, printers), -3);
}

TEST(AdditionalDriverTest, OtherWindowsAShareServes) {
  struct Case {
    int osClass, architecture, osKind, remoteArchitecture, versionClass;
    bool admitted;
  } cases[] = {
      {3, 1, 3, 1, 3, false},  // the PC's own
      {3, 2, 3, 1, 3, false},  // x64 for an x86 PC
      {3, 1, 3, 2, 4, true},   // x86 for an x64 PC
      {0, 1, 3, 1, 3, true},   // 9x clients of an XP share
      {0, 1, 3, 1, 4, false},  // none for Vista and 7
      {3, 1, 2, 1, 1, false},  // NT 5 drivers on NT 4.0
      {4, 1, 3, 1, 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AdmitsAdditionalDriver(Package(c.osClass, c.architecture), c.osKind, c.remoteArchitecture,
                                     c.versionClass),
              c.admitted)
        << c.osClass << "/" << c.architecture << " on " << c.osKind << "/" << c.remoteArchitecture;
}

}  // namespace
}  // namespace qvrinst
