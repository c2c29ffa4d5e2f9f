// The searches on a link of network namespaces (root only): simulated
// P7410s and another model's agent each in a namespace of their own, on a
// bridge with the test's own network. The SNMP search over both families,
// the auto-IP printers moved to the addresses typed for them, and the WSD
// devices found and installed through the set-up's helpers (stand-ins).
#include <gtest/gtest.h>

#include <windows.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "PrinterListModel.h"
#include "Settings.h"
#include "SnmpClient.h"
#include "SnmpCodec.h"
#include "SnmpSearch.h"
#include "WsdLibrary.h"
#include "link_machine.h"
#include "win/processes.h"

namespace {

using qvdisc::CPrinterListModel;
using qvdisc::DiscoveredPrinterInfo;
using qvdisc::Field;
using qvsimtest::LinkPrinter;

constexpr char kOtherModel[] = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.99";

std::string HostFile(const std::u16string& path) {
  bool ok = false;
  std::ifstream in(qvplat::ToHostPathForWriting(path, &ok));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

class Link : public qvdisctest::LinkMachine {
 protected:
  void SetUp() override {
    LinkMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    qvdisc::SetPacePercent(10);
  }

  static std::vector<std::string> RouteLines() { return Lines(HostFile(u"C:\\standin\\route.txt")); }
};

TEST_F(Link, TheSearchFindsTheModelsPrintersOverBothFamiliesAndNoOtherModel) {
  Add(P7410(2));
  Add(P7410(3));
  std::string why;
  ASSERT_TRUE(link_.StartForeignAgent(4, kOtherModel, &why)) << why;
  std::vector<DiscoveredPrinterInfo> found;
  {
    CPrinterListModel model;
    model.LoadModelSettings(qvdisctest::kModelIni);
    ASSERT_EQ(model.osCode(), 18);
    ASSERT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork), 4) << link_.Log();
    found = model.FoundList();
    // The route to the link-local network through the computer's own
    // address, once for the library's life.
    EXPECT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork), 4);
    const std::vector<std::string> route = RouteLines();
    ASSERT_EQ(route.size(), 1u);
    EXPECT_NE(route[0].find("\\route.exe\" add 169.254.0.0 MASK 255.255.0.0 10.78.0.1"), std::string::npos)
        << route[0];
  }
  // Removed when the library is unloaded.
  const std::vector<std::string> route = RouteLines();
  ASSERT_EQ(route.size(), 2u);
  EXPECT_NE(route[1].find(" delete 169.254.0.0 MASK 255.255.0.0 10.78.0.1"), std::string::npos) << route[1];

  struct Want {
    const char* name;
    const char* address;
    const char* mac;
    const char* port;
    uint32_t selected;
  } want[] = {
      {"Quorvel P7410 741002-IPv4", "10.78.0.2", "008092741002", "NtwkPort00", 1},
      {"Quorvel P7410 741003-IPv4", "10.78.0.3", "008092741003", "NtwkPort01", 1},
      // The same printers again, by their link-local addresses: the second
      // record of a MAC is not ticked.
      {"Quorvel P7410 741002-IPv6", "fe80::78:2", "008092741002", "NtwkPort02", 0},
      {"Quorvel P7410 741003-IPv6", "fe80::78:3", "008092741003", "NtwkPort03", 0},
  };
  ASSERT_EQ(found.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Field(found[i].displayName), want[i].name);
    EXPECT_EQ(Field(found[i].ipAddress), want[i].address);
    EXPECT_EQ(Field(found[i].macText), want[i].mac);
    EXPECT_EQ(Field(found[i].portName), want[i].port);
    EXPECT_EQ(found[i].selected, want[i].selected) << want[i].name;
    EXPECT_EQ(found[i].source, qvinst::kSourceTcpIp);
    // Input 3 is a removable tray on both.
    EXPECT_NE(found[i].optionBits, 0u);
  }
}

// A search killed (kill -9) after it added its route to the link-local
// network leaves that route: the next search, in another process, deletes
// it before adding its own; while the process that added it still runs,
// its route is left to it.
TEST_F(Link, ARouteAKilledSearchLeftIsDeletedByTheNextSearch) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\searcher.exe", "qvdisctest_searcher"));
  std::mt19937 random{std::random_device{}()};
  for (int kill = 0; kill < 2; ++kill) {
    const size_t before = RouteLines().size();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::u16string line = u"C:\\Setup\\searcher.exe";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    // Killed at a moment of its search after its route went in (its pass
    // waits out two silent seconds at the full pace).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RouteLines().size() == before && std::chrono::steady_clock::now() < deadline) Sleep(10);
    ASSERT_EQ(RouteLines().size(), before + 1) << "the searcher added no route";
    {
      // Its route is its own while it runs.
      qvdisc::CSnmpSearch search;
      search.Search(1);
      search.RemoveRoute();
    }
    std::vector<std::string> lines = RouteLines();
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_NE(lines[before + 1].find(" add 169.254.0.0"), std::string::npos) << lines[before + 1];
    EXPECT_NE(lines[before + 2].find(" delete 169.254.0.0"), std::string::npos) << lines[before + 2];
    Sleep(std::uniform_int_distribution<DWORD>(0, 1500)(random));
    ASSERT_EQ(::kill(static_cast<pid_t>(GetProcessId(child.hProcess)), SIGKILL), 0) << std::strerror(errno);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // The killed one's route goes, and only it: the searches that ended in
    // order left none behind.
    qvdisc::CSnmpSearch search;
    search.Search(1);
    search.RemoveRoute();
    lines = RouteLines();
    ASSERT_EQ(lines.size(), before + 6);
    EXPECT_NE(lines[before + 3].find(" delete 169.254.0.0 MASK 255.255.0.0 10.78.0.1"), std::string::npos)
        << lines[before + 3];
    EXPECT_NE(lines[before + 4].find(" add 169.254.0.0"), std::string::npos) << lines[before + 4];
    EXPECT_NE(lines[before + 5].find(" delete 169.254.0.0"), std::string::npos) << lines[before + 5];
    // Nothing of the records stays once every route is gone.
    HKEY records = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Discovery\\Routes", 0, KEY_READ, &records),
              ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(Link, UnicastAnswersComeOnlyFromTheTargetAndLinkLocalOnesKeepTheirZone) {
  Add(P7410(2));
  qvdisc::CSnmpClient direct;
  ASSERT_TRUE(direct.SetRequest("10.78.0.2", "1.3.6.1.2.1.2.2.1.6.1", qvdisc::kTagOctets));
  ASSERT_TRUE(direct.Run());
  EXPECT_EQ(qvdisc::MacText(direct.replies().front().value), "008092741002");
  // A printer that is not there: no answer, and none from another address.
  qvdisc::CSnmpClient absent;
  ASSERT_TRUE(absent.SetRequest("10.78.0.99", "1.3.6.1.2.1.2.2.1.6.1", qvdisc::kTagOctets));
  EXPECT_FALSE(absent.Run());
  // The all-nodes pass answers by link-local addresses too, each with its
  // zone, and a follow-up to that address reaches the printer.
  qvdisc::CSnmpClient all;
  ASSERT_TRUE(all.SetRequest("ff02::1", "1.3.6.1.2.1.1.2.0", qvdisc::kTagOid));
  ASSERT_TRUE(all.Run());
  bool linkLocal = false;
  for (const qvdisc::SnmpReply& r : all.replies()) {
    if (r.address.rfind("fe80:", 0) != 0) continue;
    linkLocal = true;
    EXPECT_NE(r.address.find('%'), std::string::npos) << r.address;
    qvdisc::CSnmpClient follow;
    ASSERT_TRUE(follow.SetRequest(r.address, "1.3.6.1.2.1.2.2.1.6.1", qvdisc::kTagOctets));
    EXPECT_TRUE(follow.Run()) << r.address;
  }
  EXPECT_TRUE(linkLocal);
}

TEST_F(Link, AutoIpPrintersShowNoAddressAndTakeTheTypedOnesTheRefusingOneNotStoppingTheNext) {
  AddAutoIpPair();
  CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  model.SetNetAddrBinding(qvdisc::BindNetAddrLib(LoadLibraryW(u"netaddrlib.dll")));
  ASSERT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork), 2) << link_.Log();
  const char* typed[] = {"10.78.0.40", "10.78.0.41"};
  for (int i = 0; i < 2; ++i) {
    DiscoveredPrinterInfo r{};
    ASSERT_TRUE(model.GetFoundEntry(i, &r));
    EXPECT_EQ(Field(r.ipAddress), "0.0.0.0");
    EXPECT_EQ(qvdisc::DottedIPv4(r.autoIpAddress), i == 0 ? "169.254.7.10" : "169.254.7.11");
    qvdisc::SetField(r.ipAddress, typed[i]);
    ASSERT_TRUE(model.SetFoundEntry(i, r));
  }
  // The link's own network gives mask and gateway: nobody is asked.
  bool asked = false;
  EXPECT_FALSE(model.ReaddressAutoIpPrinters([&](std::string*, std::string*) { return asked = true; }));
  EXPECT_FALSE(asked);
  DiscoveredPrinterInfo first{}, second{};
  model.GetFoundEntry(0, &first);
  model.GetFoundEntry(1, &second);
  EXPECT_NE(first.autoIpAddress, 0u) << "the refusing printer keeps its auto-IP mark";
  EXPECT_EQ(second.autoIpAddress, 0u);
  // The printer moves to its new address and answers there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() < deadline) {
    qvdisc::CSnmpClient ask;
    ask.SetRequest("10.78.0.41", "1.3.6.1.2.1.2.2.1.6.1", qvdisc::kTagOctets);
    moved = ask.Run() && qvdisc::MacText(ask.replies().front().value) == "00809274100B";
  }
  EXPECT_TRUE(moved) << link_.Log();
}

TEST_F(Link, AnAutoIpAddressGoesOnlyToThePrinterWhoseMacWasTicked) {
  LinkPrinter printer = P7410(12);
  printer.autoIpAddress = "169.254.7.12";
  printer.ipv6 = false;
  Add(printer);
  CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  int sets = 0;
  qvdisc::NetAddrBinding counting = qvdisc::BindNetAddrLib(LoadLibraryW(u"netaddrlib.dll"));
  auto real = counting.setIp;
  counting.setIp = [&](const std::string& a, const std::string& c, const char* block) {
    ++sets;
    return real(a, c, block);
  };
  model.SetNetAddrBinding(counting);
  ASSERT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork), 1) << link_.Log();
  DiscoveredPrinterInfo r{};
  model.GetFoundEntry(0, &r);
  qvdisc::SetField(r.ipAddress, "10.78.0.42");
  // Another printer took that link-local address since the search.
  qvdisc::SetField(r.macText, "0080927410FF");
  model.SetFoundEntry(0, r);
  EXPECT_FALSE(model.ReaddressAutoIpPrinters({}));
  EXPECT_EQ(sets, 0);
}

// A printer whose MAC query fails has no MAC, and two such are no copies of
// each other: both stay ticked. (Agents of the model's id serving no
// interface table, answering over both families.)
TEST_F(Link, PrintersWithoutAMacAreNoCopiesOfEachOther) {
  std::string why;
  ASSERT_TRUE(link_.StartForeignAgent(20, qvdisctest::kModelObjectId, &why)) << why;
  ASSERT_TRUE(link_.StartForeignAgent(21, qvdisctest::kModelObjectId, &why)) << why;
  CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  ASSERT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork), 4) << link_.Log();
  for (const DiscoveredPrinterInfo& r : model.FoundList()) {
    EXPECT_EQ(Field(r.macText), "") << Field(r.ipAddress);
    EXPECT_EQ(r.selected, 1u) << Field(r.ipAddress);
  }
}

// Printers of the model served by Net-SNMP's snmpd (the object id, and pass
// scripts answering the interface's physical address and input 3's type),
// beside another model's agent: each is found over both families with what
// its agent answered. A MAC is six bytes or none: an agent answering an
// empty value gives no MAC, and two such are no copies of each other.
TEST_F(Link, RealAgentsOfTheModelAreFoundWithWhatTheyAnswer) {
  struct Agent {
    int host;
    const char* mac;
    int input3Type;
  } agents[] = {
      {30, "00:80:92:74:10:1E", 3},  // input 3 a removable tray
      {31, "00:80:92:74:10:1F", 4},  // input 3 of another type
      {32, "", 3},                   // an empty MAC
      {33, "", 3},
  };
  std::string why;
  for (const Agent& a : agents) {
    LinkPrinter p = P7410(a.host);
    p.mac = a.mac;
    p.input3Type = a.input3Type;
    ASSERT_TRUE(link_.StartModelAgent(p, &why)) << why;
  }
  ASSERT_TRUE(link_.StartForeignAgent(34, kOtherModel, &why)) << why;
  CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  ASSERT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork), 8) << link_.Log();
  const std::vector<DiscoveredPrinterInfo> found = model.FoundList();
  struct Want {
    const char* address;
    const char* mac;
    bool tray;
    uint32_t selected;
  } want[] = {
      {"10.78.0.30", "00809274101E", true, 1},  {"10.78.0.31", "00809274101F", false, 1},
      {"10.78.0.32", "", true, 1},              {"10.78.0.33", "", true, 1},
      {"fe80::78:30", "00809274101E", true, 0}, {"fe80::78:31", "00809274101F", false, 0},
      {"fe80::78:32", "", true, 1},             {"fe80::78:33", "", true, 1},
  };
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(Field(found[i].ipAddress), want[i].address) << i;
    EXPECT_EQ(Field(found[i].macText), want[i].mac) << want[i].address;
    EXPECT_EQ((found[i].optionBits & 0x10) != 0, want[i].tray) << want[i].address;
    EXPECT_EQ(found[i].selected, want[i].selected) << want[i].address;
  }
}

// An agent that answers every request as many printers answer an object they
// lack: error status noSuchName and the binding's value NULL. It serves the
// loopback of the test's own network, so port 161 is its alone.
class NullAnswers {
 public:
  NullAnswers() {
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(161);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval limit{0, 100000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (bound_) thread_ = std::thread([this] { Serve(); });
  }
  ~NullAnswers() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(socket_);
  }
  bool bound() const { return bound_; }

 private:
  void Serve() {
    while (!stop_) {
      uint8_t in[2048];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = recvfrom(socket_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      // The request read as an answer gives its id and object.
      std::vector<uint8_t> request(in, in + n);
      const size_t pduAt = 5 + request[6] + 2;
      if (pduAt >= request.size() || request[pduAt] != 0xA0) continue;
      request[pduAt] = 0xA2;
      qvdisc::SnmpPdu pdu{};
      if (qvdisc::DecodeMessage(request.data(), request.size(), &pdu) != qvdisc::Refusal::kNone) continue;
      uint8_t out[512];
      const size_t m = qvdisc::EncodeGetRequest(
          std::string(reinterpret_cast<const char*>(pdu.community), pdu.communityLength), pdu.requestId,
          qvdisc::OidText(pdu.bindings[0].oid, pdu.bindings[0].oidLength), qvdisc::kTagNull, out, sizeof out);
      out[pduAt] = 0xA2;
      // Error status, after the request id: noSuchName.
      const size_t statusAt = pduAt + 2 + 2 + out[pduAt + 3];
      out[statusAt + 2] = 2;
      sendto(socket_, out, m, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  int socket_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A peer on this computer's port 161 that answers the first request it hears
// with what is no answer (bytes that decode to nothing, as a broken or
// hostile device sends), and keeps sending such a datagram to the asker's
// port at an interval just short of the run's silence, for as long as it
// lives.
class JunkSender {
 public:
  explicit JunkSender(DWORD intervalMs) : interval_(intervalMs) {
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(161);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const int one = 1;
    setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval limit{0, 50000};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (bound_) thread_ = std::thread([this] { Serve(); });
  }
  ~JunkSender() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(socket_);
  }
  bool bound() const { return bound_; }
  int sent() const { return sent_; }

 private:
  void Serve() {
    sockaddr_in asker{};
    socklen_t length = sizeof asker;
    uint8_t in[2048];
    while (!stop_ && recvfrom(socket_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&asker), &length) <= 0)
      length = sizeof asker;
    const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01};
    while (!stop_) {
      sendto(socket_, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&asker), sizeof asker);
      ++sent_;
      for (DWORD waited = 0; waited < interval_ && !stop_; waited += 10) Sleep(10);
    }
  }

  DWORD interval_;
  int socket_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

// What the run does not take does not hold it open: with a datagram of junk
// coming every 1.9 of its 2 silent seconds, a broadcast run and a run to one
// host end in their silence after the last answer taken (none here), not
// after their 256 receive rounds.
TEST_F(Link, JunkDatagramsDoNotHoldARunOpen) {
  for (const char* target : {qvdisc::kBroadcast4, "127.0.0.1"}) {
    JunkSender peer(qvdisc::Paced(1900));
    ASSERT_TRUE(peer.bound()) << std::strerror(errno);
    qvdisc::CSnmpClient ask;
    ask.SetRequest(target, "1.3.6.1.2.1.1.2.0", qvdisc::kTagOid);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ask.Run()) << target;
    const auto took = std::chrono::steady_clock::now() - start;
    // The silence is a paced 2 s; the junk alone would hold the run for
    // 128 of its intervals.
    EXPECT_LT(took, std::chrono::milliseconds(qvdisc::Paced(2000) * 5)) << target;
    EXPECT_GE(ask.refusedDatagrams(), 1u) << target << ": the junk never reached the run";
  }
}

// An error answer is an answer: a one-printer request stores it (empty, 0)
// and ends with it, whatever kind of value it asked for.
TEST_F(Link, AnErrorAnswersNullIsStoredAsAnEmptyValue) {
  NullAnswers agent;
  ASSERT_TRUE(agent.bound()) << std::strerror(errno);
  struct Case {
    const char* oid;
    uint8_t type;
  };
  for (const Case& c : {Case{"1.3.6.1.2.1.2.2.1.6.1", qvdisc::kTagOctets}, Case{"1.3.6.1.2.1.1.2.0", qvdisc::kTagOid},
                        Case{"1.3.6.1.2.1.43.8.2.1.2.1.3", qvdisc::kTagInteger}}) {
    qvdisc::CSnmpClient ask;
    ask.SetRequest("127.0.0.1", c.oid, c.type);
    ASSERT_TRUE(ask.Run()) << c.oid;
    ASSERT_EQ(ask.replies().size(), 1u);
    EXPECT_EQ(ask.replies().front().address, "127.0.0.1");
    EXPECT_EQ(ask.replies().front().value, "") << c.oid;
    EXPECT_EQ(ask.replies().front().integer, 0) << c.oid;
  }
}

// The passes send from a port of their own: an agent of this computer on
// port 161 (IPv4 and IPv6) leaves them working.
TEST_F(Link, ThePassesRunBesideAnAgentOfThisComputerOnPort161) {
  Add(P7410(2));
  int agents[2] = {socket(AF_INET, SOCK_DGRAM, 0), socket(AF_INET6, SOCK_DGRAM, 0)};
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(161);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(161);
  const int one = 1;
  setsockopt(agents[1], IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  ASSERT_EQ(bind(agents[0], reinterpret_cast<sockaddr*>(&v4), sizeof v4), 0) << std::strerror(errno);
  ASSERT_EQ(bind(agents[1], reinterpret_cast<sockaddr*>(&v6), sizeof v6), 0) << std::strerror(errno);
  qvdisc::CSnmpSearch search;
  search.SetExpectedObjectId(qvdisctest::kModelObjectId);
  EXPECT_EQ(search.Search(3), 2) << link_.Log();
  for (int agent : agents) close(agent);
}

// Network port names go up to NtwkPort99 and are never ones that exist:
// with 00 to 98 taken the first printer gets 99 and the second none.
TEST_F(Link, NoNetworkPortNamePastNinetyNineAndNoneThatExists) {
  for (int i = 0; i <= 98; ++i) {
    char key[160];
    std::snprintf(key, sizeof key,
                  "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\NtwkPort%.2d", i);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const std::string host = "192.0.2." + std::to_string(i + 1);
    RegSetValueExA(h, "HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
                   static_cast<DWORD>(host.size() + 1));
    RegCloseKey(h);
  }
  LinkPrinter first = P7410(2), second = P7410(3);
  first.ipv6 = second.ipv6 = false;
  Add(first);
  Add(second);
  CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  ASSERT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshNetwork | qvdisc::kRefreshCheckPorts), 1)
      << link_.Log();
  EXPECT_EQ(Field(model.FoundList()[0].portName), "NtwkPort99");
  // The one left out is counted, for the page to say why.
  EXPECT_EQ(model.printersWithoutPortName(), 1);
}

class WsdLink : public Link {
 protected:
  void SetUp() override {
    Link::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The set-up's WSD helpers in its WSD library folder.
    ASSERT_NO_FATAL_FAILURE(qvdisctest::PlaceModule("wsdfind.so", u"C:\\Setup\\bin\\wsdfind.dll"));
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\bin\\wsdrun.exe", "wsdrun"));
  }

  // A WSD port as an earlier install made it, with the queue on it.
  // The device's port as the WSD port monitor makes it for a device's
  // association (its channel's "AddPort": the name, DeviceID and PnPXID).
  static void AddWsdPort(const std::string& uuid, const std::string& queue) {
    const std::string port = "WSD-" + uuid + ".0036";
    std::u16string record = qvplat::FromUtf8(port) + u'\0' + qvplat::FromUtf8("urn:uuid:" + uuid) + u'\0' +
                            qvplat::FromUtf8("urn:uuid:" + uuid + "/PrintService") + u'\0';
    HANDLE xcv = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    std::u16string monitor = u",XcvMonitor WSD Port";
    ASSERT_TRUE(OpenPrinterW(monitor.data(), &xcv, &admin)) << GetLastError();
    DWORD needed = 0, status = ERROR_GEN_FAILURE;
    EXPECT_TRUE(XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(record.data()),
                         static_cast<DWORD>(record.size() * 2), nullptr, 0, &needed, &status));
    ClosePrinter(xcv);
    ASSERT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
    AddQueue(queue, port);
  }
};

constexpr char kPortless[] = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e05";
constexpr char kPorted[] = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e06";

TEST_F(WsdLink, APortlessDeviceGetsItsQueueAndOneWithAPortIsListedOnce) {
  LinkPrinter portless = P7410(5), ported = P7410(6);
  portless.wsdUuid = kPortless;
  ported.wsdUuid = kPorted;
  Add(portless);
  Add(ported);
  AddWsdPort(kPorted, "Quorvel Printer P7410 (Copy 1)");
  CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  ASSERT_EQ(model.Refresh(qvdisc::kRefreshClear | qvdisc::kRefreshPnp | qvdisc::kRefreshWsd), 2) << link_.Log();
  std::vector<DiscoveredPrinterInfo> found = model.FoundList();
  int devices = 0, ports = 0;
  for (const DiscoveredPrinterInfo& r : found) {
    if (r.source == qvinst::kSourceWsdDevice) {
      ++devices;
      EXPECT_EQ(Field(r.hostName), std::string("urn:uuid:") + kPortless);
      EXPECT_EQ(Field(r.ipAddress), "10.78.0.5");
      EXPECT_EQ(Field(r.macText), "008092741005");
    } else {
      ++ports;
      EXPECT_EQ(Field(r.portName), std::string("WSD-") + kPorted + ".0036");
    }
  }
  EXPECT_EQ(devices, 1);
  EXPECT_EQ(ports, 1);

  ASSERT_TRUE(model.InstallWsdPrinters()) << link_.Log();
  // The device's queue on the port the install made, listed with the
  // user's choice, beside the one that had a port.
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<char*>("Quorvel Printer P7410"), &printer, nullptr));
  ClosePrinter(printer);
  std::string port;
  ASSERT_TRUE(qvdisc::FindPnpxPort(std::string("urn:uuid:") + kPortless, &port));
  EXPECT_EQ(port, std::string("WSD-") + kPortless + ".0036");
  bool listed = false;
  for (const DiscoveredPrinterInfo& r : model.FoundList())
    if (Field(r.portName) == port) listed = r.selected == 1;
  EXPECT_TRUE(listed);
  EXPECT_GE(model.GetQueueCount(), 1);
}

TEST_F(WsdLink, TheInstallProgramTakesOnlyItsTwoArgumentsAndInstallsByTheLibrary) {
  LinkPrinter device = P7410(7);
  device.wsdUuid = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e07";
  Add(device);
  auto run = [](std::string command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA("C:\\Setup\\bin\\wsdrun.exe", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      return DWORD(999);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
  };
  EXPECT_EQ(run("\"C:\\Setup\\bin\\wsdrun.exe\" /uuid\"x\""), 2u);
  EXPECT_EQ(run(qvdisc::WsdRunCommandLine("C:\\Setup\\bin\\wsdrun.exe", qvplat::FromUtf8(device.wsdUuid), 1500)),
            0u);
  std::string port;
  EXPECT_TRUE(qvdisc::FindPnpxPort("urn:uuid:" + device.wsdUuid, &port));
  const std::vector<std::string> log = Lines(HostFile(u"C:\\Setup\\bin\\wsdrun.log"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "wsdrun /uuid" + device.wsdUuid + " /wait1500");
}

}  // namespace
