// The printer list model on a machine with the model's driver: its settings,
// the names and shares of the queues it builds, and the checks against each
// other and against what the PC has.
#include <gtest/gtest.h>

#include <algorithm>

#include "PrinterListModel.h"
#include "Settings.h"
#include "discovery_machine.h"
#include "qvplat/accounts.h"
#include "win/lmshare.h"
#include "win/wincrypt.h"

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
  // A later ticked record with no port name is the start of no name.
  SetField(r.portName, "");
  model_.SetFoundEntry(1, r);
  EXPECT_FALSE(model_.FindListPortClash(&clash));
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

// A name format whose number falls past what the record keeps gives one name
// for every number (here double-byte characters, so the cut name is still
// one the system takes): with a printer of that name installed, the printer
// is refused and nothing added, rather than counted on or added unnamed.
TEST_F(ListModel, APrinterAddedByPortIsRefusedWhenEveryNameItCouldTakeIsInstalled) {
  qvplat::SetMachineSetting("acp", "932");
  std::string printer;
  for (int i = 0; i < 110; ++i) printer += "\x83\x76";  // 110 characters, 220 bytes
  std::string text = qvdisctest::ModelIniText();
  const std::string format = "PRINTERNAME_ADD=Quorvel P7410 (%d)";
  text.replace(text.find(format), format.size(), "PRINTERNAME_ADD=" + printer + "%0300d");
  qvdisctest::WriteMachineFile(u"C:\\Setup\\Model.ini", text);
  CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  const std::string name = printer + std::string(sizeof DiscoveredPrinterInfo{}.displayName - 1 - printer.size(), '0');
  AddQueue(qvplat::ToUtf8(qvplat::FromAnsi(name)), "LPT2:");
  DiscoveredPrinterInfo r{};
  r.source = qvinst::kSourceParallel;
  EXPECT_FALSE(model.AddPrinterByPort(r, true));
  EXPECT_EQ(model.GetFoundCount(), 0);
  // Without the check the name is taken as it is.
  EXPECT_TRUE(model.AddPrinterByPort(r, false));
  ASSERT_TRUE(model.GetFoundEntry(0, &r));
  EXPECT_EQ(Field(r.displayName), name);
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

namespace {

// The colour password as the driver install reads it: complemented bytes of
// its ANSI text (the 9x systems, codes 1 to 3: 13 bytes) or of its UTF-16LE
// text (every later system: 26 bytes), the rest of the block zero.
TEST(ColourPassword, IsComplementedFromTheSystemsTextAndCutToItsBlock) {
  uint8_t block[qvinst::kPasswordBlockBytes];
  std::memset(block, 0x5A, sizeof block);
  qvdisc::EncodeColourPassword("Hue-12", 18, block);
  const char16_t wide[] = u"Hue-12";
  for (size_t i = 0; i < qvinst::kPasswordBlockBytes; ++i) {
    const uint8_t plain = i < 12 ? static_cast<uint8_t>(i % 2 ? wide[i / 2] >> 8 : wide[i / 2] & 0xFF) : 0;
    EXPECT_EQ(block[i], i < 26 ? static_cast<uint8_t>(~plain) : 0) << "byte " << i;
  }
  // Past 13 characters only the first 13 count: ANSI bytes on code 2.
  qvdisc::EncodeColourPassword("ABCDEFGHIJKLMNOPQ", 2, block);
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(block[i], static_cast<uint8_t>(~('A' + i))) << "byte " << i;
  for (size_t i = 13; i < qvinst::kPasswordBlockBytes; ++i) EXPECT_EQ(block[i], 0) << "byte " << i;
  // And the first 13 UTF-16 units on later systems.
  qvdisc::EncodeColourPassword("ABCDEFGHIJKLMNOPQ", 19, block);
  for (size_t i = 0; i < 26; ++i)
    EXPECT_EQ(block[i], static_cast<uint8_t>(~(i % 2 ? 0 : 'A' + i / 2))) << "byte " << i;
  EXPECT_EQ(block[26], 0);
}

}  // namespace

namespace {

TEST_F(ListModel, AModelWithTheMonoPostScriptDriverAloneGetsMonoPostScriptQueues) {
  std::string text = qvdisctest::ModelIniText("PCL,PS_MONO,FAX");
  qvdisctest::WriteMachineFile(u"C:\\Setup\\Model.ini", text);
  CPrinterListModel mono;
  mono.LoadModelSettings(qvdisctest::kModelIni);
  DiscoveredPrinterInfo r{};
  mono.AddPrinterByPort(r, false);
  ASSERT_TRUE(mono.GetFoundEntry(0, &r));
  r.source = qvinst::kSourceTcpIp;
  r.selected = 1;
  SetField(r.portName, "NtwkPort00");
  ASSERT_TRUE(mono.SetFoundEntry(0, r));
  ASSERT_EQ(mono.BuildQueueList(7, 0, 0, true, true), 3);
  const auto q = mono.QueueList();
  EXPECT_EQ(q[1].driverKind, qvinst::kDriverPostScriptMono);
  EXPECT_EQ(q[1].install, 1u);
  // With the colour driver named too, the colour one.
  AddNetworkRecord("Quorvel P7410 741002-IPv4", "10.78.0.2", "008092741002", "NtwkPort00");
  model_.BuildQueueList(7, 0, 0, true, true);
  EXPECT_EQ(Queues()[1].driverKind, qvinst::kDriverPostScript);
}

// The colour passwords go with the vectors: wiped, main and fax alike.
TEST_F(ListModel, PasswordsAreWipedFromEveryQueue) {
  AddNetworkRecord("Quorvel P7410 741002-IPv4", "10.78.0.2", "008092741002", "NtwkPort00");
  ASSERT_EQ(model_.BuildQueueList(7, 0, 0, true, true), 3);
  for (int i : {0, 2}) {
    LogicalPrinterInfo q{};
    ASSERT_TRUE(model_.GetQueueEntry(i, &q));
    q.colourMode = qvinst::kColourWithPassword;
    SetField(q.colourPassword, "Hue-12");
    qvdisc::EncodeColourPassword("Hue-12", model_.osCode(), q.complementedPassword);
    ASSERT_TRUE(model_.SetQueueEntry(i, q));
  }
  model_.WipePasswords();
  for (const LogicalPrinterInfo& q : Queues()) {
    EXPECT_EQ(Field(q.colourPassword), "");
    EXPECT_TRUE(std::all_of(std::begin(q.complementedPassword), std::end(q.complementedPassword),
                            [](uint8_t b) { return b == 0; }));
  }
}

// The communities are settings; the printer's factory ones without them.
TEST_F(ListModel, TheCommunitiesAreSettings) {
  EXPECT_EQ(qvdisc::ReadCommunity(), "public");
  EXPECT_EQ(qvdisc::WriteCommunity(), "private");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, qvdisc::kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, u"ReadCommunity", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"site-read"), 20);
  RegSetValueExW(key, u"WriteCommunity", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"site-write"), 22);
  RegCloseKey(key);
  EXPECT_EQ(qvdisc::ReadCommunity(), "site-read");
  EXPECT_EQ(qvdisc::WriteCommunity(), "site-write");

  // Kept protected with the machine's key, as a secret should be.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvdisc::kSettingsKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
  for (auto [name, community] : {std::pair{u"ReadCommunity", std::u16string(u"sealed-read")},
                                 std::pair{u"WriteCommunity", std::u16string(u"sealed-write")}}) {
    DATA_BLOB in{static_cast<DWORD>(community.size() * 2), reinterpret_cast<BYTE*>(community.data())}, out{};
    ASSERT_TRUE(CryptProtectData(&in, name, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    RegSetValueExW(key, name, 0, REG_BINARY, out.pbData, out.cbData);
    LocalFree(out.pbData);
  }
  RegCloseKey(key);
  EXPECT_EQ(qvdisc::ReadCommunity(), "sealed-read");
  EXPECT_EQ(qvdisc::WriteCommunity(), "sealed-write");
}

}  // namespace
