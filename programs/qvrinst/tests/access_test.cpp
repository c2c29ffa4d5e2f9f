// The remote installer's ways onto another PC: its registry, system, shares,
// services and restart, on PCs of the test's own network namespace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RemoteAccess.h"
#include "remote_pcs.h"
#include "windows.h"

namespace qvrinst {
namespace {

using qvtest::PcDescription;

class RemoteAccessTest : public qvtest::RemotePcTest {
 protected:
  void SetUp() override {
    RemotePcTest::SetUp();
    RemotePace().SetPercent(2);
  }
};

TEST_F(RemoteAccessTest, RegistryOfThePcWithItsAdministratorsLogon) {
  ASSERT_TRUE(StartPc(PcDescription()));
  CRemoteRegistry registry;
  HKEY key = nullptr;
  EXPECT_EQ(registry.OpenKeyPath("\\\\PC-A", kHiveLocalMachine, "SOFTWARE", false, &key), -1);  // no logon yet
  EXPECT_EQ(ConnectAdminShare("\\\\PC-A", "wrong", "Administrator"), static_cast<DWORD>(ERROR_LOGON_FAILURE));
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));

  const std::string path = "SOFTWARE\\Quorvel\\Middle\\Leaf";
  EXPECT_EQ(registry.OpenKeyPath("\\\\PC-A", kHiveLocalMachine, path, false, &key), 0);
  EXPECT_EQ(registry.OpenKeyPath("\\\\PC-A", 2, path, false, &key), -1);
  ASSERT_EQ(registry.SetValue("\\\\PC-A", kHiveLocalMachine, path, "", kTypeSz, nullptr, 0), 1);
  EXPECT_EQ(registry.KeyExists("\\\\PC-A", kHiveLocalMachine, path), 1);
  ASSERT_EQ(registry.SetValue("\\\\PC-A", kHiveLocalMachine, path, "Port", kTypeSz, "IP_10.0.0.5", 0), 1);
  const DWORD seven = 7;
  ASSERT_EQ(registry.SetValue("\\\\PC-A", kHiveLocalMachine, path, "Count", kTypeDword, &seven, 0), 1);
  EXPECT_EQ(registry.SetValue("\\\\PC-A", kHiveLocalMachine, path, "Bytes", kTypeBinary, "x", 0), 0);

  char text[260] = {};
  EXPECT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, path, "Port", text, sizeof text, kTypeDword, 0), -1);
  ASSERT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, path, "Port", text, sizeof text, kTypeAny, 0), 1);
  EXPECT_STREQ(text, "IP_10.0.0.5");
  EXPECT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, path, "Port", text, sizeof text, kTypeSz, 4), -1);
  // A value the buffer cannot hold is refused, not cut.
  char small[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, path, "Port", small, sizeof small, kTypeSz, 0), -1);
  EXPECT_EQ(small[0], '-');
  EXPECT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, path, "None", text, sizeof text, kTypeAny, 0), 0);
  DWORD count = 0;
  ASSERT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, path, "Count", &count, sizeof count, kTypeDword, 4), 1);
  EXPECT_EQ(count, 7u);
  DWORD size = 0;
  EXPECT_EQ(registry.GetValueSize("\\\\PC-A", kHiveLocalMachine, path, "Port", &size), 1);
  EXPECT_EQ(size, 12u);

  std::vector<RegistryValueText> values;
  ASSERT_EQ(registry.ListValues("\\\\PC-A", kHiveLocalMachine, path, &values), 1);
  ASSERT_EQ(values.size(), 2u);
  std::vector<std::string> keys;
  ASSERT_EQ(registry.ListSubkeys("\\\\PC-A", kHiveLocalMachine, "SOFTWARE\\Quorvel", &keys), 1);
  EXPECT_EQ(keys, std::vector<std::string>{"Middle"});

  // The PC's system as its registry and workstation data tell it.
  EXPECT_EQ(GetRemoteProcessorKind("\\\\PC-A"), 2);
  EXPECT_EQ(GetRemotePlatformClass("\\\\PC-A"), 3);
  EXPECT_EQ(GetRemoteVersionClass("\\\\PC-A"), 4);
  EXPECT_EQ(GetRemotePlatformClass("\\\\PC-NONE"), -2);
  EXPECT_EQ(GetRemoteVersionClass("\\\\PC-NONE"), -1);
  std::string share, local;
  ASSERT_EQ(GetSystemDriveShare("\\\\PC-A", &share), 1);
  EXPECT_EQ(share, "C$");
  ASSERT_EQ(UncToRemoteLocalPath("\\\\PC-A\\ADMIN$\\System32\\spool", &local), 1);
  EXPECT_TRUE(lstrcmpiA(local.c_str(), "C:\\Windows\\System32\\spool") == 0) << local;
  EXPECT_EQ(UncToRemoteLocalPath("C:\\Windows", &local), 0);
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
}

TEST_F(RemoteAccessTest, SystemsAndDisksOfOtherPcs) {
  struct Case {
    const char* winver;
    const char* processor;
    int platform, version, processorKind;
  } cases[] = {{"5.1.2600", "x86", 3, 3, 1}, {"6.3.9600", "x64", 3, 0, 2}, {"10.0.19041", "x64", -1, 0, 2}};
  for (const auto& c : cases) {
    PcDescription d;
    d.winver = c.winver;
    d.processor = c.processor;
    d.freeBytes = 5ull << 30;
    ASSERT_TRUE(StartPc(d));
    ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(GetRemotePlatformClass("\\\\PC-A"), c.platform) << c.winver;
    EXPECT_EQ(GetRemoteVersionClass("\\\\PC-A"), c.version) << c.winver;
    EXPECT_EQ(GetRemoteProcessorKind("\\\\PC-A"), c.processorKind) << c.winver;
    EXPECT_EQ(GetRemoteFreeBytes("\\\\PC-A", "C$"), 0xFFFFFFFFu);
    EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
    StopPcs();
  }
  PcDescription small;
  small.freeBytes = 3u << 20;
  ASSERT_TRUE(StartPc(small));
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(GetRemoteFreeBytes("\\\\PC-A", "C$"), 3u << 20);
  EXPECT_EQ(GetRemoteFreeBytes("\\\\PC-A", "NOSHARE$"), 0u);
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
}

TEST(AddressTest, NumericAddressesOnly) {
  EXPECT_EQ(GetAddressFamily("10.0.0.5/24"), 0);
  EXPECT_EQ(GetAddressFamily("fe80::1"), 1);
  EXPECT_EQ(GetAddressFamily("PC-A"), -1);
  EXPECT_EQ(IsNumericAddress(""), 0);
  EXPECT_EQ(IsNumericAddress("127.0.0.2"), 1);
}

TEST_F(RemoteAccessTest, SpoolerAndStatusDatabaseStoppedAndStartedAgain) {
  qvtest::RemotePc* pc = StartPc(PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  CRemoteServices services;
  ASSERT_EQ(services.Build("\\\\PC-A"), 1);  // no status database there
  ASSERT_EQ(services.entries().size(), 1u);
  EXPECT_EQ(services.entries()[0].name, "Spooler");

  pc->OnMachine([] {
    SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = CreateServiceW(m, u"QVSDB", u"Status database", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\qvsdb.exe", nullptr,
                                 nullptr, u"Spooler\0", nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(StartServiceW(s, 0, nullptr));
    CloseServiceHandle(s);
    CloseServiceHandle(m);
  });
  ASSERT_EQ(services.StopAll("\\\\PC-A"), 1);
  EXPECT_TRUE(services.HasStopped());
  SC_HANDLE manager = OpenSCManagerA("\\\\PC-A", "ServicesActive", GENERIC_READ);
  auto state = [&](const char* name) {
    SC_HANDLE s = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    QueryServiceStatus(s, &status);
    CloseServiceHandle(s);
    return status.dwCurrentState;
  };
  EXPECT_EQ(state("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(state("QVSDB"), static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_EQ(services.RestartStopped("\\\\PC-A"), 1);
  EXPECT_FALSE(services.HasStopped());
  EXPECT_EQ(state("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(state("QVSDB"), static_cast<DWORD>(SERVICE_RUNNING));

  // Stopped already by others: nothing is started again.
  EXPECT_EQ(services.StopOne("\\\\PC-A", "QVSDB"), 1);
  EXPECT_EQ(services.StopOne("\\\\PC-A", "Spooler"), 1);
  EXPECT_EQ(services.StopOne("\\\\PC-A", "Spooler"), 2);
  EXPECT_EQ(services.StopOne("\\\\PC-A", "NoSuch"), 2);
  ASSERT_EQ(services.StopAll("\\\\PC-A"), 1);
  EXPECT_FALSE(services.HasStopped());
  ASSERT_EQ(services.RestartStopped("\\\\PC-A"), 1);
  EXPECT_EQ(state("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(services.StartOne("\\\\PC-A", "Spooler"), 1);
  EXPECT_EQ(services.StartOne("\\\\PC-A", "NoSuch"), 0);
  CloseServiceHandle(manager);

  // The restart is asked; the PC restarts.
  ASSERT_EQ(RestartRemotePc("\\\\PC-A", 3), 1);
  ASSERT_TRUE(pc->WaitForRestarts(1, std::chrono::seconds(60))) << pc->Logs();
  EXPECT_EQ(RestartRemotePc("\\\\PC-A", -1), 0);
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
}

}  // namespace
}  // namespace qvrinst
