// The ports written into a remote PC's registry for the chosen printers:
// names that no existing port starts or is started by for the maker's
// monitor, existing standard TCP/IP ports taken over, local ports once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RemoteAccess.h"
#include "RemotePorts.h"
#include "remote_pcs.h"
#include "windows.h"

namespace qvrinst {
namespace {

using qvinst::DiscoveredPrinterInfo;

DiscoveredPrinterInfo Record(const char* port, int source, const char* address = "", const char* host = "") {
  DiscoveredPrinterInfo p{};
  std::strcpy(p.portName, port);
  p.source = source;
  std::strcpy(p.ipAddress, address);
  std::strcpy(p.hostName, host);
  p.selected = 1;
  return p;
}

std::string Text(const std::string& key, const char* name) {
  char text[260] = {};
  CRemoteRegistry registry;
  registry.GetValue("\\\\PC-A", kHiveLocalMachine, key, name, text, sizeof text - 1, kTypeAny, 0);
  return text;
}

TEST(PortNamesTest, LimitedNamesKeepWholeCharacters) {
  EXPECT_EQ(MakeLimitedName("Office", 13, 2, "(", ")", false), "Office(2)");
  EXPECT_EQ(MakeLimitedName(std::string(20, 'a'), 13, 2, "(", ")", false), std::string(9, 'a') + "(2)");
  EXPECT_EQ(MakeLimitedName(std::string(45, 'p'), 41, 0, "", "", true), std::string(40, 'p'));
  EXPECT_EQ(MakeLimitedName(std::string(45, 'p'), 41, 2, "(", ") ", true), "(2) " + std::string(36, 'p'));
  char address[] = "fe80::1%12";
  EXPECT_EQ(StripZoneSuffix(address), 1);
  EXPECT_STREQ(address, "fe80::1");
  EXPECT_EQ(StripZoneSuffix(nullptr), 0);
  EXPECT_TRUE(IsNameInList("lpt1:", {"COM1:", "LPT1:"}));
}

class RemotePortsTest : public qvtest::RemotePcTest {};

TEST_F(RemotePortsTest, EachKindOfPortOnThePc) {
  ASSERT_TRUE(StartPc(qvtest::PcDescription()));
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  g_registryViewProcessor = 2;
  CRemoteRegistry registry;
  ASSERT_TRUE(registry.SetValue("\\\\PC-A", kHiveLocalMachine,
                                "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                                "IP_10.0.0.9",
                                "HostName", kTypeSz, "10.0.0.9", 9));

  PortMonitorPackage monitor;
  monitor.osClass = 3;
  monitor.architecture = 2;
  monitor.monitorName = "QV TCP/IP DPU Port";
  std::vector<std::string> ports = {"IP_10.0.0.5_1", "LPT1:"};
  std::vector<DiscoveredPrinterInfo> records = {
      Record("IP_10.0.0.5", 1, "10.0.0.5"), Record("IP_10.0.0.5", 1, "10.0.0.5"),
      Record("IP_10.0.0.5", 1, "10.0.0.5", "printer.lan"), Record("LPT1:", 2), Record("USB7", 2)};
  CRemotePrinterSetup setup;
  ASSERT_EQ(setup.CreatePorts("\\\\PC-A", 2, 3, 4, &ports, &records, {monitor}), 4);
  // "IP_10.0.0.5" starts the port that is there.
  EXPECT_STREQ(records[0].portName, "(2) IP_10.0.0.5");
  EXPECT_STREQ(records[1].portName, "(3) IP_10.0.0.5");
  EXPECT_STREQ(records[2].portName, "(4) IP_10.0.0.5");
  const std::string dpu = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports";
  EXPECT_EQ(Text(dpu, "(3) IP_10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(Text(dpu, "(4) IP_10.0.0.5"), "printer.lan");
  DWORD protocol = 0;
  EXPECT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, dpu + "\\(2) IP_10.0.0.5", "Protocol", &protocol,
                              sizeof protocol, kTypeDword, sizeof protocol),
            1);
  EXPECT_EQ(protocol, 3u);
  EXPECT_TRUE(IsNameInList("USB7", ports));
  EXPECT_EQ(ports.size(), 6u);

  // Without the monitor's package: the standard port to the same printer
  // is taken over, a new one is made under a free name.
  std::vector<DiscoveredPrinterInfo> network = {Record("IP_NEW", 1, "10.0.0.9"),
                                                Record("LPT1:", 1, "fe80::1%12")};
  EXPECT_EQ(setup.CreatePorts("\\\\PC-A", 2, 3, 4, &ports, &network, {}), 1);
  EXPECT_STREQ(network[0].portName, "IP_10.0.0.9");
  EXPECT_STREQ(network[1].portName, "(2) LPT1:");
  EXPECT_STREQ(network[1].ipAddress, "fe80::1");

  std::vector<DiscoveredPrinterInfo> unnamed = {Record("", 2)};
  unnamed[0].selected = 0;
  EXPECT_EQ(setup.CreatePorts("\\\\PC-A", 2, 3, 4, &ports, &unnamed, {}), -1);
}

TEST_F(RemotePortsTest, MonitorsAddedOnceTheirKeysMadeSureOf) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  g_registryViewProcessor = 2;
  RemotePace().SetPercent(2);
  pc->OnMachine([] {
    HANDLE h = CreateFileA("C:\\Windows\\System32\\QvDPUmon.dll", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    CloseHandle(h);
  });
  PortMonitorPackage monitor, other;
  monitor.osClass = 3;
  monitor.architecture = 2;
  monitor.monitorName = "QV TCP/IP DPU Port";
  monitor.monitorFile = "QvDPUmon.dll";
  other = monitor;
  other.architecture = 1;
  other.monitorName = "Not This One";
  std::vector<std::string> installed;
  CRemotePrinterSetup setup;
  ASSERT_EQ(setup.InstallPortMonitors("\\\\PC-A", 2, 3, {other, monitor}, &installed), 1);
  EXPECT_EQ(installed, std::vector<std::string>{"QV TCP/IP DPU Port"});
  const std::string key = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port";
  CRemoteRegistry registry;
  EXPECT_EQ(registry.KeyExists("\\\\PC-A", kHiveLocalMachine, key + "\\Ports"), 1);
  EXPECT_EQ(registry.KeyExists("\\\\PC-A", kHiveLocalMachine, key + "\\Config"), 1);
  // Listed already: only its keys.
  EXPECT_EQ(setup.InstallPortMonitors("\\\\PC-A", 2, 3, {monitor}, &installed), 1);
  EXPECT_EQ(installed.size(), 1u);
  // The spooler has it already: added all the same.
  EXPECT_EQ(setup.InstallPortMonitor("\\\\PC-A", 2, monitor.monitorName, monitor.monitorFile, {}, false), 1);

  // An x86 PC's monitor under another module is repaired, its spooler restarted.
  ASSERT_TRUE(registry.SetValue("\\\\PC-A", kHiveLocalMachine, key, "Driver", kTypeSz, "old.dll", 8));
  EXPECT_EQ(setup.InstallPortMonitor("\\\\PC-A", 1, monitor.monitorName, monitor.monitorFile, {}, false), 0);
  char driver[64] = {};
  registry.GetValue("\\\\PC-A", kHiveLocalMachine, key, "Driver", driver, sizeof driver - 1, kTypeAny, 0);
  EXPECT_STREQ(driver, "QvDPUmon.dll");
  EXPECT_EQ(setup.InstallPortMonitor("\\\\PC-A", 1, monitor.monitorName, "qvdpumon.DLL", {}, false), 0);

  // A spooler that cannot start again with the new module gets the old one back.
  ASSERT_TRUE(registry.SetValue("\\\\PC-A", kHiveLocalMachine, key, "Driver", kTypeSz, "old.dll", 8));
  const std::string spooler = "SYSTEM\\CurrentControlSet\\Services\\Spooler";
  DWORD start = 0, disabled = SERVICE_DISABLED;
  ASSERT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, spooler, "Start", &start, sizeof start, kTypeDword, 4), 1);
  ASSERT_TRUE(registry.SetValue("\\\\PC-A", kHiveLocalMachine, spooler, "Start", kTypeDword, &disabled, 4));
  EXPECT_EQ(setup.InstallPortMonitor("\\\\PC-A", 1, monitor.monitorName, monitor.monitorFile, {}, false), -1);
  registry.GetValue("\\\\PC-A", kHiveLocalMachine, key, "Driver", driver, sizeof driver - 1, kTypeAny, 0);
  EXPECT_STREQ(driver, "old.dll");
  ASSERT_TRUE(registry.SetValue("\\\\PC-A", kHiveLocalMachine, spooler, "Start", kTypeDword, &start, 4));
  CRemoteServices services;
  EXPECT_EQ(services.StartOne("\\\\PC-A", "Spooler"), 1);
}

// The driver registered with the PC's spooler at the level its Windows
// takes: level 8 for Windows 7 (the print processor and colour profiles in
// the driver's record, nothing in the ICM list), level 6 for Windows 8 (the
// profiles in the ICM list); both carry the driver's own name as its
// previous name, which the level-3 head never does.
TEST_F(RemotePortsTest, DriversRegisteredAtTheLevelThePcsWindowsTakes) {
  ASSERT_TRUE(StartPc(qvtest::PcDescription()));
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  g_registryViewProcessor = 2;
  struct Case {
    const char* driver;
    int versionClass;
    const char* processor;  // level 8's alone
    bool icmListed;
  } cases[] = {{"QV Seven", 4, "winprint", false}, {"QV Eight", 6, "", true}};
  CRemotePrinterSetup setup;
  std::vector<InstalledDriver> installed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    DriverPackage p;
    p.osClass = 3;
    p.architecture = 2;
    p.driverName = c.driver;
    p.driverFile = "qvdrv.dll";
    p.configFile = "qvui.dll";
    p.dataFile = "qv.gpd";
    p.manufacturer = "Quorvel";
    p.provider = "Quorvel Ltd.";
    p.hardwareId = "QuorvelP7410";
    p.oemUrl = "http://www.quorvel.example/";
    p.driverDate = {0x11223344u, 0x01D80000u};
    p.driverVersion = 0x0004000300020001ull;
    p.profiles = {{std::string(c.driver) + ".icm", {0, 0x51564C20u, 0x7410u}}};
    ASSERT_EQ(setup.InstallDriver("\\\\PC-A", 2, 3, c.versionClass, &installed, {}, p), 0);

    DWORD needed = 0, count = 0;
    LPSTR pc = const_cast<LPSTR>("\\\\PC-A"), env = const_cast<LPSTR>("Windows x64");
    EnumPrinterDriversA(pc, env, 8, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    ASSERT_TRUE(EnumPrinterDriversA(pc, env, 8, buffer.data(), needed, &needed, &count));
    const DRIVER_INFO_8A* d = nullptr;
    for (DWORD i = 0; i < count; ++i)
      if (std::string(reinterpret_cast<DRIVER_INFO_8A*>(buffer.data())[i].pName) == c.driver)
        d = &reinterpret_cast<DRIVER_INFO_8A*>(buffer.data())[i];
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->pszzPreviousNames, c.driver);
    EXPECT_STREQ(d->pszMfgName, "Quorvel");
    EXPECT_STREQ(d->pszHardwareID, "QuorvelP7410");
    EXPECT_EQ(d->dwlDriverVersion, p.driverVersion);
    EXPECT_EQ(d->ftDriverDate.dwHighDateTime, p.driverDate.dwHighDateTime);
    EXPECT_STREQ(d->pszPrintProcessor ? d->pszPrintProcessor : "", c.processor);
    EXPECT_STREQ(d->pszzColorProfiles, c.icmListed ? "" : p.profiles[0].fileName.c_str());
    BYTE icm[12] = {};
    CRemoteRegistry registry;
    EXPECT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine,
                                "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\prtr", p.profiles[0].fileName,
                                icm, sizeof icm, kTypeBinary, sizeof icm) == 1,
              c.icmListed);
  }
  EXPECT_EQ(installed.size(), 2u);
}

}  // namespace
}  // namespace qvrinst
