// The printer list model on a machine with the model's driver: its settings,
// the names and shares of the queues it builds, and the checks against each
// other and against what the PC has.
#include <gtest/gtest.h>

#include "PrinterListModel.h"
#include "discovery_machine.h"
#include "qvplat/accounts.h"
#include "win/lmshare.h"

namespace {

using qvdisc::CPrinterListModel;
using qvdisc::DiscoveredPrinterInfo;
using qvdisc::Field;
using qvdisc::LogicalPrinterInfo;
using qvdisc::SetField;

class ListModel : public qvdisctest::DiscoveryMachine {
 protected:
  void SetUp() override {
    DiscoveryMachine::SetUp();
    if (HasFatalFailure()) return;
    model_.LoadModelSettings(qvdisctest::kModelIni);
  }

  // A found record as the network search makes it, put into the list.
  int AddNetworkRecord(const std::string& name, const std::string& ip, const std::string& mac,
                       const std::string& port) {
    DiscoveredPrinterInfo r{};
    model_.AddPrinterByPort(r, false);
    const int index = model_.GetFoundCount() - 1;
    SetField(r.displayName, name);
    SetField(r.ipAddress, ip);
    SetField(r.macText, mac);
    SetField(r.portName, port);
    r.source = qvinst::kSourceTcpIp;
    r.selected = 1;
    EXPECT_TRUE(model_.SetFoundEntry(index, r));
    return index;
  }

  std::vector<LogicalPrinterInfo> Queues() { return model_.QueueList(); }

  CPrinterListModel model_;
};

TEST_F(ListModel, TheSettingsFileGivesTheModelAndItsNameFormats) {
  EXPECT_EQ(model_.modelName(), "Quorvel P7410");
  EXPECT_EQ(model_.mainDriver(), qvdisctest::kMainDriver);
  EXPECT_TRUE(model_.HasPostScriptDriver());
  EXPECT_TRUE(model_.HasFaxDriver());
  EXPECT_EQ(model_.wsdDirectory(), "C:\\Setup\\bin\\");
  const qvdisc::ModelSetupData& s = model_.modelSettings();
  EXPECT_EQ(s.timeCountDown(), 30);
  EXPECT_EQ(std::string(s.model().oidPrinter), qvdisctest::kModelObjectId);
  EXPECT_EQ(s.model().wsdSearchTimeout, 1500u);
  // A PDL of PCL alone leaves the other drivers out although their keys are
  // there; "error" is a missing value; a format of two conversions is none;
  // a value longer than its field is refused, not cut.
  std::string text = qvdisctest::ModelIniText("PCL", "SETTING_TOOL_PATH=error\r\n");
  text.replace(text.find("PRT_NAME=QuorvelP7410"), 21, "PRT_NAME=" + std::string(300, 'n'));
  text.replace(text.find("Quorvel P7410 %s"), 16, "%s %s");
  text.replace(text.find("TimeCountDown=30\r\n"), 18, "");
  qvdisctest::WriteMachineFile(u"C:\\Setup\\Model.ini", text);
  CPrinterListModel other;
  other.LoadModelSettings(qvdisctest::kModelIni);
  EXPECT_FALSE(other.HasPostScriptDriver());
  EXPECT_FALSE(other.HasFaxDriver());
  const qvdisc::ModelRecord& m = other.modelSettings().model();
  EXPECT_STREQ(m.settingToolPath, "");
  EXPECT_STREQ(m.nameNet, "");
  EXPECT_STREQ(m.pnpName, "");
  EXPECT_STREQ(m.psColor, "");
  EXPECT_EQ(other.modelSettings().timeCountDown(), 30);
}

TEST_F(ListModel, QueuesOfAPrinterAreMainPostScriptAndFaxWithTheirNamesAndShares) {
  AddNetworkRecord("Quorvel P7410 741002-IPv4", "10.78.0.2", "008092741002", "NtwkPort00");
  AddNetworkRecord("Quorvel P7410 741002-IPv6", "fd78::2", "008092741002", "NtwkPort01");
  ASSERT_EQ(model_.BuildQueueList(7, 1, 0, true, true), 6);
  const auto q = Queues();
  EXPECT_EQ(Field(q[0].queueName), "Quorvel P7410 741002-IPv4");
  EXPECT_EQ(q[0].driverKind, qvinst::kDriverMain);
  EXPECT_EQ(Field(q[0].shareName), "P7410_74v4");
  EXPECT_EQ(Field(q[1].queueName), "Quorvel P7410 741002-IPv4-PS");
  EXPECT_EQ(Field(q[1].shareName), "P7410_74v4PS");
  EXPECT_EQ(Field(q[2].queueName), "Quorvel P7410 741002-IPv4FAX");
  EXPECT_EQ(Field(q[2].shareName), "P7410_74v4F");
  EXPECT_EQ(Field(q[3].shareName), "P7410_74v6");
  EXPECT_EQ(q[3].foundIndex, 1);
  for (const auto& r : q) EXPECT_EQ(r.share, 1u);
  // The main driver's name within a queue name is replaced by the other
  // driver's; without it the name is cut to 57 characters.
  EXPECT_EQ(model_.MakePostScriptQueueName("My Quorvel Printer P7410 PCL6"), "My Quorvel Printer P7410 PS");
  EXPECT_EQ(model_.MakeFaxQueueName(std::string(70, 'a')), std::string(57, 'a') + "FAX");
}

TEST_F(ListModel, ShareNamesLoseUnsafeCharactersAndAreCutByWholeCharacters) {
  EXPECT_EQ(CPrinterListModel::MakeShareSafeName("Printer: 3rd floor, room 12"), "Printer3rdfl");
  EXPECT_EQ(CPrinterListModel::MakeShareSafeName("a\"=\\|[;+:*],<>/? b"), "ab");
  // In the Japanese code page a double-byte character is never split.
  qvplat::SetMachineSetting("acp", "932");
  const std::string sjis = "\x83\x76\x83\x8A\x83\x93\x83\x5E\x81\x5B\x82\xA0\x82\xA2";  // 7 characters, 14 bytes
  const std::string cut = CPrinterListModel::MakeShareSafeName(sjis);
  EXPECT_EQ(cut, sjis.substr(0, 12));
  EXPECT_EQ(CPrinterListModel::MakeShareSafeName("A" + sjis), "A" + sjis.substr(0, 10));
}

TEST_F(ListModel, PrintersByNetworkPathGetNoShareAndOldSystemsShareNothing) {
  const int i = AddNetworkRecord("Printer on server", "", "-00000", "\\\\server\\p7410");
  DiscoveredPrinterInfo r{};
  model_.GetFoundEntry(i, &r);
  r.source = qvinst::kSourceNetworkPath;
  r.addedByUser = 1;
  model_.SetFoundEntry(i, r);
  AddNetworkRecord("Quorvel P7410 741002-IPv4", "10.78.0.2", "008092741002", "NtwkPort00");
  model_.BuildQueueList(1, 1, 0, true, false);
  auto q = Queues();
  EXPECT_EQ(q[0].share, 0u);
  EXPECT_EQ(q[3].share, 1u);
  model_.SetOsCodeForTest(2);
  model_.BuildQueueList(1, 1, 0, true, false);
  for (const auto& x : Queues()) EXPECT_EQ(x.share, 0u);
}

TEST_F(ListModel, ClashesNameTheClashingRecord) {
  AddNetworkRecord("Quorvel P7410 741002-IPv4", "10.78.0.2", "008092741002", "NtwkPort00");
  AddNetworkRecord("quorvel p7410 741002-ipv4", "10.78.0.3", "008092741003", "NtwkPort01");
  model_.BuildQueueList(1, 0, 0, true, false);
  qvdisc::Clash clash;
  ASSERT_TRUE(model_.FindQueueNameClash(&clash));
  EXPECT_EQ(clash.index, 3);
  EXPECT_EQ(clash.flags, qvdisc::kClashQueueName);
  // Against the PC: the queue "P7410" exists.
  LogicalPrinterInfo q{};
  model_.GetQueueEntry(3, &q);
  SetField(q.queueName, "p7410");
  model_.SetQueueEntry(3, q);
  ASSERT_TRUE(model_.FindInstalledNameClash(&clash));
  EXPECT_EQ(clash.index, 3);
  // Ports that begin one with the other clash within the list.
  ASSERT_TRUE(model_.FindListPortClash(&clash) == false);
  DiscoveredPrinterInfo r{};
  model_.GetFoundEntry(1, &r);
  SetField(r.portName, "NTWKPORT0");
  model_.SetFoundEntry(1, r);
  ASSERT_TRUE(model_.FindListPortClash(&clash));
  EXPECT_EQ(clash.index, 0);
  EXPECT_EQ(clash.flags, qvdisc::kClashPort);
}

TEST_F(ListModel, AnExistingQueueThatKeepsItsNameDoesNotClashWithItself) {
  ASSERT_TRUE(model_.AddVendorPrinter("P7410"));
  model_.BuildQueueList(7, 0, 1, true, true);
  LogicalPrinterInfo q{};
  ASSERT_TRUE(model_.GetQueueEntry(0, &q));
  EXPECT_EQ(Field(q.queueName), "P7410");
  EXPECT_EQ(q.existingQueue, 1u);
  qvdisc::Clash clash;
  EXPECT_FALSE(model_.FindInstalledNameClash(&clash));
  EXPECT_FALSE(model_.AddVendorPrinter("p7410"));  // byte for byte
}

TEST_F(ListModel, APrinterAddedByPortTakesTheNextNameNoInstalledPrinterHas) {
  AddQueue("Quorvel P7410 (0)", "LPT2:");
  AddQueue("QUORVEL P7410 (1)", "LPT3:");
  DiscoveredPrinterInfo r{};
  r.source = qvinst::kSourceParallel;
  model_.AddPrinterByPort(r, true);
  ASSERT_TRUE(model_.GetFoundEntry(0, &r));
  EXPECT_EQ(Field(r.displayName), "Quorvel P7410 (2)");
  EXPECT_EQ(Field(r.macText), "-00002");
  // Without the check the counter's own name is taken.
  model_.AddPrinterByPort(r, false);
  model_.GetFoundEntry(1, &r);
  EXPECT_EQ(Field(r.displayName), "Quorvel P7410 (3)");
}

TEST_F(ListModel, SharesAreTheSharedPrintersAndTheUncFoldersAtLevelOne) {
  AddQueue("Shared P7410", "LPT2:", "P7410SH");
  WCHAR computer[64] = {};
  DWORD size = 64;
  ASSERT_TRUE(GetComputerNameW(computer, &size));
  bool ok = false;
  const std::string folder = qvplat::ToHostPathForWriting(u"\\\\" + std::u16string(computer) + u"\\Docs\\x", &ok);
  ASSERT_TRUE(ok);
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  // A user who is no administrator sees them too.
  qvplat::SetMachineSetting("administrators", "Admin");
  EXPECT_TRUE(model_.ShareExists("p7410sh"));
  EXPECT_TRUE(model_.ShareExists("Docs"));
  EXPECT_FALSE(model_.ShareExists("Nothing"));
  HMODULE netapi = LoadLibraryW(u"netapi32.dll");
  ASSERT_NE(netapi, nullptr);
  auto get = reinterpret_cast<PFN_NetShareGetInfo>(GetProcAddress(netapi, "NetShareGetInfo"));
  BYTE* info = nullptr;
  std::u16string name = u"Docs";
  {
    qvplat::RunAs guest(u"Guest");
    EXPECT_EQ(get(nullptr, name.data(), 2, &info), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  qvplat::RunAs admin(u"Admin");
  ASSERT_EQ(get(nullptr, name.data(), 2, &info), 0u);
  EXPECT_EQ(std::u16string(reinterpret_cast<SHARE_INFO_2*>(info)->shi2_path), u"\\\\" + std::u16string(computer) + u"\\Docs");
  reinterpret_cast<PFN_NetApiBufferFree>(GetProcAddress(netapi, "NetApiBufferFree"))(info);
  FreeLibrary(netapi);
}

TEST_F(ListModel, TheWorkListFindsThePrintersBehindTcpIpPorts) {
  // A DPU port naming its printer by host name; a standard TCP/IP port.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "DPU_1", 0, REG_SZ, reinterpret_cast<const BYTE*>("localhost"), 10);
  RegSetValueExA(key, "DPU_2", 0, REG_SZ, reinterpret_cast<const BYTE*>("192.168.0.20"), 13);
  RegCloseKey(key);
  qvplat::AddLocalPort(u"DPU_1");
  qvplat::AddLocalPort(u"DPU_2");
  AddQueue("Near", "DPU_1");
  AddQueue("Far", "DPU_2");
  ASSERT_EQ(model_.RefreshWorkList(), 3);
  std::map<std::string, std::string> addresses;
  for (const auto& e : model_.WorkList()) addresses[e.printer] = e.address;
  EXPECT_EQ(addresses["Far"], "192.168.0.20");
  EXPECT_FALSE(addresses["Near"].empty());
  // A found printer at that address takes the port.
  const int i = AddNetworkRecord("X", "192.168.0.20", "008092741009", "NtwkPort00");
  DiscoveredPrinterInfo r{};
  model_.GetFoundEntry(i, &r);
  model_.MatchPortByAddress(&r);
  EXPECT_EQ(Field(r.portName), "DPU_2");
  EXPECT_EQ(r.hasPort, 1u);
  EXPECT_EQ(model_.GetPortDrivers("DPU_2"), qvdisc::kDriverBitMain);
  // Candidate port names count as existing by prefix, in any letter case.
  SetField(r.portName, "dpu");
  r.hasPort = 0;
  EXPECT_TRUE(model_.IsExistingPortName(r));
}

TEST_F(ListModel, CountsForTheExportsFollowTheSelection) {
  AddNetworkRecord("A", "10.78.0.2", "008092741002", "NtwkPort00");
  AddNetworkRecord("B", "10.78.0.3", "008092741003", "NtwkPort01");
  model_.BuildQueueList(7, 0, 0, true, true);
  EXPECT_EQ(model_.CountQueuesToInstall(), 6);
  DiscoveredPrinterInfo r{};
  model_.GetFoundEntry(1, &r);
  r.selected = 0;
  model_.SetFoundEntry(1, r);
  EXPECT_EQ(model_.CountQueuesToInstall(), 3);
  EXPECT_EQ(model_.RecheckQueueList(), 3);
  EXPECT_EQ(model_.GetQueueCount(), 6);
  std::string ip;
  EXPECT_TRUE(model_.GetSingleSelectedAddress(&ip));
  EXPECT_EQ(ip, "10.78.0.2");
  // PostScript for the newest systems is never the Adobe driver's.
  EXPECT_FALSE(model_.IsPostScriptToInstall());
  model_.SetOsCodeForTest(12);
  EXPECT_TRUE(model_.IsPostScriptToInstall());
  model_.UncheckPostScriptQueues();
  EXPECT_FALSE(model_.IsPostScriptToInstall());
}

}  // namespace
