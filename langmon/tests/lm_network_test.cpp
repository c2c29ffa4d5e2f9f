// Jobs and status of a P7410 on a standard TCP/IP port: through the spooler,
// the language monitor and the TCP/IP port monitor to the printer
// simulator, status over SNMP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>

#include "PrintingMachine.h"
#include "StatusMonitorTree.h"
#include "StatusSettings.h"
#include "qvplat/machine.h"

namespace lmtest {
namespace {

using namespace std::chrono_literals;
using qvsim::PrinterState;

class NetworkPrinting : public PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
    StartPrinter();
  }
};

bool WordsAre(const std::vector<BYTE>& value, uint32_t w0, uint32_t w1, uint32_t w2) {
  uint32_t w[3] = {};
  if (value.size() < 12) return false;
  std::memcpy(w, value.data(), 12);
  return w[0] == w0 && w[1] == w1 && w[2] == w2;
}

TEST_F(NetworkPrinting, AJobGoesOutWithTheMonitorsJobIdAndItsEndComesBack) {
  const std::string data = qvsim::SampleJob(2);
  DWORD id = Print(data);
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 40000)) << "job " << id << " status " << JobStatus(id);
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const qvsim::ReceivedJob& job = jobs[0];
  // The monitor's job id: 32 hexadecimal digits, two for every byte of a GUID.
  EXPECT_TRUE(std::regex_match(job.name, std::regex("[0-9A-F]{32}"))) << job.name;
  // The header is the UEL and the job-id line; the job's own UEL follows
  // the header's, so it is not sent twice.
  // (The printer's job ends with its EOJ line; the last UEL is between jobs.)
  const std::string expected = std::string("\x1b%-12345X") + "@PJL SET JOBATTR=\"@JCID=" + job.name + "\"\r\n" +
                               data.substr(9, data.size() - 18);
  EXPECT_EQ(job.bytes, expected);
  EXPECT_EQ(job.pages, 2);
  EXPECT_TRUE(printer().WaitForPrinted(1, 5s));
  EXPECT_EQ(Words("PrinterStatus").size(), 3u);
}

// A job that carries its own job id gets no header: it goes out as it is,
// its own UEL first, and its end is found by that id.
TEST_F(NetworkPrinting, AJobWithItsOwnJobIdGoesOutWholeAndItsEndComesBack) {
  const std::string data = qvsim::SampleJob(1, "DRIVERJOB000042");
  DWORD id = Print(data);
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 40000)) << "job " << id << " status " << JobStatus(id);
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "DRIVERJOB000042");
  EXPECT_EQ(jobs[0].bytes, data.substr(0, data.size() - 9)) << "the job's own universal exit was dropped";
  EXPECT_TRUE(jobs[0].printed);
}

TEST_F(NetworkPrinting, StatusVariablesAndThePortStatusFollowThePrinter) {
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  // The printer's state, as the status words, the spooler's port status and
  // the toner and drum slots (the top bytes of ErrSupplies and ErrSupplies2:
  // 0 fine, 3 low, 1 "Check Cartridge") read it. The empty tray of an idle
  // printer is paper out to the spooler.
  struct Case {
    PrinterState state;
    uint32_t w2;
    DWORD portStatus;
    uint8_t toner;
  };
  for (const Case& c : {Case{PrinterState::kPaperOut, 0x4000000, PORT_STATUS_PAPER_OUT, 0},
                        Case{PrinterState::kDoorOpen, 0x8000, PORT_STATUS_DOOR_OPEN, 0},
                        Case{PrinterState::kTonerLow, 0x3, PORT_STATUS_TONER_LOW, 3},
                        Case{PrinterState::kOffline, 0x1000, PORT_STATUS_OFFLINE, 0},
                        Case{PrinterState::kReady, 0x1, 0, 0}}) {
    SCOPED_TRACE(qvsim::StateName(c.state));
    printer().SetState(c.state);
    EXPECT_TRUE(WaitForVariable(
        "PrinterStatus", [&](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0, c.w2); }, 20s));
    EXPECT_TRUE(WaitForPortStatus(c.portStatus, 5s));
    std::vector<BYTE> supplies, drum;
    ASSERT_TRUE(Variable("ErrSupplies", &supplies));
    ASSERT_TRUE(Variable("ErrSupplies2", &drum));
    ASSERT_EQ(supplies.size(), 4u);
    ASSERT_EQ(drum.size(), 4u);
    EXPECT_EQ(supplies[3], c.toner);
    EXPECT_EQ(drum[3], 0) << "the drum is fine";
  }
  std::vector<BYTE> cover;
  ASSERT_TRUE(Variable("ErrCoverOpen", &cover));
  EXPECT_EQ(cover.size(), 4u);
}

// A standard TCP/IP port that prints by raw TCP or by LPR (its "Protocol"
// 1 or 2), its status over SNMP either way; the printer takes a while over
// each job.
class PrintingByProtocol : public PrintingMachine, public ::testing::WithParamInterface<DWORD> {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1",
                            0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const DWORD protocol = GetParam(), lpd = 515;
    const char16_t queue[] = u"P7410";
    RegSetValueExW(key, u"Protocol", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&protocol), 4);
    if (protocol == 2) {
      RegSetValueExW(key, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&lpd), 4);
      RegSetValueExW(key, u"Queue", 0, REG_SZ, reinterpret_cast<const BYTE*>(queue), sizeof queue);
    }
    RegCloseKey(key);
    qvsim::SimulatorOptions options;
    options.lpdPort = lpd;
    options.printTime = 3000ms;
    StartPrinter(options);
  }
};

// The tray runs empty with the job's last sheet: the monitor reads "no
// paper" for the job waiting on it until the printer's job table (which
// lists a job that came by LPR as one that came to the raw port) shows it
// printed; with the job gone the printer reads as the idle one whose tray
// lacks the paper, as the status programs' own refreshes read it. Had the
// monitor kept "no paper", or kept the printed job, its reading would stand
// against theirs and the printer's status window would flip between
// "No paper detected." and "Specified paper is not in Tray.".
TEST_P(PrintingByProtocol, PaperOutAfterTheLastJobReadsAsTheIdlePrinters) {
  const DWORD id = Print(qvsim::SampleJob(1));
  const auto arrived = [&] {
    const auto jobs = printer().Jobs();
    return jobs.size() == 1 && jobs[0].complete;
  };
  for (auto deadline = std::chrono::steady_clock::now() + 40s; !arrived() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(arrived());
  EXPECT_EQ(printer().Jobs()[0].channel, GetParam() == 2 ? "lpd" : "tcp");
  printer().SetState(PrinterState::kPaperOut);
  EXPECT_TRUE(WaitForVariable(
      "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0, 0x800000); }, 20s))
      << "no job waiting for paper: " << std::hex << Words("PrinterStatus")[2];
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 20000)) << "job " << id << " status " << JobStatus(id);
  EXPECT_TRUE(printer().Jobs()[0].printed);
  EXPECT_TRUE(WaitForVariable(
      "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0, 0x4000000); }, 10s))
      << std::hex << Words("PrinterStatus")[2];
}

INSTANTIATE_TEST_SUITE_P(RawAndLpr, PrintingByProtocol, ::testing::Values(1u, 2u));

TEST_F(NetworkPrinting, APrinterThatStopsAnsweringMidJobIsReportedAndTheJobIsKept) {
  const std::string data = qvsim::SampleJob(1, "", 4 << 20);
  DWORD id = Print(data);
  for (int i = 0; i < 400 && printer().Received("tcp").size() < 100000; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GT(printer().Received("tcp").size(), 100000u);
  printer().SetState(PrinterState::kStopped);
  EXPECT_TRUE(WaitForVariable(
      "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0x10000, 0); }, 40s));
  auto queued = QueuedJobs();
  EXPECT_EQ(queued, std::vector<DWORD>{id});
  printer().SetState(PrinterState::kReady);
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 90000));
  ASSERT_TRUE(printer().WaitForPrinted(1, 10s)) << printer().Received("tcp").size() << " of " << data.size();
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].bytes.size(), data.size() - 9 + std::strlen("@PJL SET JOBATTR=\"@JCID=\"\r\n") + 32);
  EXPECT_EQ(jobs[0].pages, 1);
}

// A printer that restarts mid-job drops the connection: the port connects
// again, the job goes out again whole and prints, and the job queued
// behind it follows.
TEST_F(NetworkPrinting, AJobCutByARestartIsSentAgainWholeAndTheQueueMovesOn) {
  const std::string big = qvsim::SampleJob(1, "", 4 << 20);
  DWORD first = Print(big);
  DWORD second = Print(qvsim::SampleJob(2));
  for (int i = 0; i < 500 && printer().Received("tcp").size() < 300000; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_GT(printer().Received("tcp").size(), 300000u);
  printer().Restart();
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 60000))
      << "job " << first << " status " << JobStatus(first) << ", job " << second << " status " << JobStatus(second);
  ASSERT_TRUE(printer().WaitForPrinted(2, 10s));
  std::vector<int> printedPages;
  for (const qvsim::ReceivedJob& job : printer().Jobs())
    if (job.printed) printedPages.push_back(job.pages);
  EXPECT_EQ(printedPages, (std::vector<int>{1, 2}));
}

// A printer that drops the connection while the monitor's own job header
// goes out: the monitor does not try that connection again and again; the
// spooler starts the job over on a new one and, after its third start,
// pauses it with its reason. Resumed once the printer takes the job, it
// prints.
TEST_F(NetworkPrinting, AConnectionCutDuringTheHeaderStartsTheJobOverThenPausesIt) {
  printer().CutTcpConnections(true);  // reset as soon as it is taken: the header's write fails
  DWORD id = Print(qvsim::SampleJob(1));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((JobStatus(id) & JOB_STATUS_PAUSED) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(JobStatus(id) & JOB_STATUS_PAUSED, 0u) << "status " << JobStatus(id) << ", cut " << printer().CutConnections();
  EXPECT_NE(JobStatus(id) & JOB_STATUS_ERROR, 0u);
  EXPECT_GE(printer().CutConnections(), 3);
  EXPECT_TRUE(printer().Jobs().empty() || !printer().Jobs().back().printed);
  printer().CutTcpConnections(false);
  HANDLE handle = nullptr;
  std::u16string name = kPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &handle, nullptr));
  ASSERT_TRUE(SetJobW(handle, id, 0, nullptr, JOB_CONTROL_RESUME));
  ClosePrinter(handle);
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 40000)) << "status " << JobStatus(id);
  ASSERT_TRUE(printer().WaitForPrinted(1, 10s));
}

// A job whose connection the printer drops on every try, under the
// monitor's job header or under the job's data, is paused by the spooler
// with its reason after its third try. It never reached the printer: the
// job after it prints and leaves the queue (its row in the printer's table
// taken for its own), and the paused job keeps its first reason.
class PausedJob : public PrintingMachine, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
    StartPrinter();
  }
};

TEST_P(PausedJob, TheNextJobPrintsAndThePausedJobKeepsItsFirstReason) {
  printer().CutTcpConnections(true, GetParam());
  const DWORD paused = Print(qvsim::SampleJob(1, "", 64 << 10));
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((JobStatus(paused) & JOB_STATUS_PAUSED) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  std::u16string reason;
  ASSERT_NE(JobStatus(paused, &reason) & JOB_STATUS_PAUSED, 0u) << "cut " << printer().CutConnections();
  const std::string first(reason.begin(), reason.end());
  EXPECT_NE(first.find("three times"), std::string::npos) << first;
  printer().CutTcpConnections(false);
  const DWORD next = Print(qvsim::SampleJob(2));
  EXPECT_TRUE(WaitFor([&] { return QueuedJobs() == std::vector<DWORD>{paused}; }, 30s))
      << "the next job's status " << JobStatus(next);
  // Once the port's polling has ended, nothing more becomes of the jobs.
  EXPECT_TRUE(WaitForVariable(
      "PrinterExtStatus", [](const std::vector<BYTE>& v) { return v.size() >= 4 && !(v[0] & 0x10); }, 20s));
  EXPECT_NE(JobStatus(paused, &reason) & JOB_STATUS_PAUSED, 0u);
  EXPECT_EQ(std::string(reason.begin(), reason.end()), first);
  ASSERT_TRUE(printer().WaitForPrinted(1, 10s));
  EXPECT_EQ(printer().Jobs().back().pages, 2);
}

INSTANTIATE_TEST_SUITE_P(Cuts, PausedJob, ::testing::Values(size_t{0}, size_t{4000}),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return info.param == 0 ? std::string("UnderTheHeader") : std::string("UnderTheData");
                         });

// A printer whose SNMP agent is silent while its TCP 9100 answers: it is
// a printer that does not answer, not a printer of another model.
TEST_F(NetworkPrinting, APrinterWhoseAgentIsSilentDoesNotAnswer) {
  printer().SetSnmpAnswering(false);
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  EXPECT_TRUE(WaitForVariable(
      "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0x10000, 0); }, 30s));
  ASSERT_EQ(CommandCode(u"Stop Polling"), 0);
  ASSERT_TRUE(SetVariable("TBValue", std::string("\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X")));
  EXPECT_EQ(CommandCode(std::u16string(u"ToolBox:") + kPrinter), -37);
  EXPECT_EQ(Words("RWResult"), std::vector<uint32_t>{static_cast<uint32_t>(-37)});
  // A status program that connects now is told the same.
  std::vector<BYTE> status;
  ASSERT_TRUE(Variable("PrinterStatus", &status));
  EXPECT_TRUE(WordsAre(status, 0, 0x10000, 0));
}

// A printer that answers every SNMP request and every PJL line with bytes
// that are no answer: a peer of the test's own on the printer's address
// (UDP 161, TCP 9100).
class JunkPrinter : public PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
    udp_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    tcp_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(161);
    ASSERT_EQ(::bind(udp_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    at.sin_port = htons(9100);
    ASSERT_EQ(::bind(tcp_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(tcp_, 8), 0);
    threads_.emplace_back([this] {
      char datagram[2048];
      for (;;) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        if (::recvfrom(udp_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &size) <= 0) return;
        ::sendto(udp_, "\x30\x03\x02\x01", 4, 0, reinterpret_cast<sockaddr*>(&from), size);  // cut short
      }
    });
    threads_.emplace_back([this] {
      for (int c; (c = ::accept(tcp_, nullptr, nullptr)) >= 0;) {
        connections_.push_back(c);
        threads_.emplace_back([c] {
          char bytes[4096];
          while (::recv(c, bytes, sizeof bytes, 0) > 0) ::send(c, "\x01\x02garbage", 9, MSG_NOSIGNAL);
        });
      }
    });
  }
  void TearDown() override {
    // The monitors and their connections go first, then the peer.
    qvplat::ShutdownSpoolerMonitors();
    for (int fd : {udp_, tcp_})
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    for (size_t i = 0; i < threads_.size(); ++i) {
      if (i == 2)
        for (int c : connections_) ::shutdown(c, SHUT_RDWR);
      threads_[i].join();
    }
    for (int fd : connections_) ::close(fd);
    for (int fd : {udp_, tcp_})
      if (fd >= 0) ::close(fd);
    PrintingMachine::TearDown();
  }
  // How long a command took, in milliseconds.
  template <typename F>
  static long Timed(F&& command) {
    const auto start = std::chrono::steady_clock::now();
    command();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }
  int udp_ = -1, tcp_ = -1;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
};

// No command waits on such a printer longer than its own steps allow:
// "Stop Polling" waits for nothing; a PJL query and a tool-box request each
// wait for one status read: the poll thread's, which walks no job table of
// a printer that did not answer it and which then stands for their own, or
// their own. (A status read that gets no answer: two SNMP versions, two
// tries each, half a second a try at the monitor's pace here.)
TEST_F(JunkPrinter, NoCommandWaitsLongerThanItsOwnSteps) {
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  ASSERT_TRUE(WaitForVariable(
      "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0x10000, 0); }, 20s));
  constexpr long kStatusRead = 2 * 2 * 500;
  int32_t stopped = 0;
  EXPECT_LT(Timed([&] { stopped = CommandCode(u"Stop Polling"); }), 300);
  EXPECT_EQ(stopped, 0);
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  std::string query = std::string("\x1b%-12345X") + "@PJL INFO ID\r\n" + "\x1b%-12345X";
  std::u16string name = u"GetPJL:";
  std::string bytes = query + '\0';
  if (bytes.size() % 2) bytes += '\0';
  for (size_t i = 0; i < bytes.size(); i += 2)
    name += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  char reply[4096] = {};
  DWORD needed = 0;
  EXPECT_LT(Timed([&] { Command(name, reply, sizeof reply, &needed); }), kStatusRead + 1000);
  EXPECT_STREQ(reply, "") << "junk is no reply";
  ASSERT_TRUE(SetVariable("TBValue", std::string("\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X")));
  int32_t code = 0;
  EXPECT_LT(Timed([&] { code = CommandCode(std::u16string(u"ToolBox:") + kPrinter); }), kStatusRead + 1000);
  EXPECT_EQ(code, -37) << "a printer whose agent gives no answer does not answer";
}

TEST_F(NetworkPrinting, CommandsOfThePrinterDataChannel) {
  EXPECT_EQ(CommandCode(u"IsWakeup"), 330);
  EXPECT_EQ(CommandCode(u"Wake Up"), 0);
  EXPECT_EQ(CommandCode(u"Wake Up"), -19);
  EXPECT_EQ(CommandCode(u"Stop Polling"), 0);
  EXPECT_EQ(CommandCode(u"Stop Polling"), -19);

  DWORD needed = 0;
  EXPECT_NE(Command(u"LM_SysName", nullptr, 0, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(needed, 32u);
  char model[32] = {};
  Command(u"LM_SysName", model, sizeof model, &needed);
  EXPECT_STREQ(model, "Printer P7410");

  // The panel language is read from the printer's agent, with the row of
  // the table column it is.
  uint8_t language[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  Command(u"LM_DisplayLang", language, sizeof language, &needed);
  EXPECT_EQ(language[0] | (language[1] << 8), 1);
  EXPECT_EQ(CommandCode(u"LM_DisplayLangStatus"), 0);

  // A PJL query as the updater sends it: the framed query's bytes packed
  // into the value name behind "GetPJL:".
  std::string query = std::string("\x1b%-12345X") + "@PJL INFO ID\r\n" + "\x1b%-12345X";
  std::u16string name = u"GetPJL:";
  std::string bytes = query + '\0';
  if (bytes.size() % 2) bytes += '\0';
  for (size_t i = 0; i < bytes.size(); i += 2)
    name += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  char reply[4096] = {};
  DWORD rc = Command(name, reply, sizeof reply, &needed);
  EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) << rc;
  EXPECT_NE(std::string(reply).find("\"Quorvel Printer P7410\""), std::string::npos) << reply;
}

// A printer on a WSD port: its address comes from its device's location,
// and its status over SNMP follows it.
class WsdPrinting : public PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"WSD-5a7e4100");
    StartPrinter();
  }
};

TEST_F(WsdPrinting, TheStatusOfAPrinterBehindAWsdPort) {
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  EXPECT_TRUE(WaitForVariable(
      "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0, 1); }, 15s));
  printer().SetState(PrinterState::kPaperOut);
  EXPECT_TRUE(WaitForVariable(
      "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0, 0x4000000); }, 15s));
  char model[32] = {};
  DWORD needed = 0;
  Command(u"LM_SysName", model, sizeof model, &needed);
  EXPECT_STREQ(model, "Printer P7410");
}

// A port set up for SNMPv3 never falls back to SNMPv1 or to "public";
// another port does, as it always did.
class SnmpVersions : public PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
  }
  void SetUpForV3() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1",
                            0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    DWORD three = 3;
    RegSetValueExW(key, u"SNMP Version", 0, REG_DWORD, reinterpret_cast<BYTE*>(&three), 4);
    RegCloseKey(key);
  }
  bool Answered() {
    EXPECT_EQ(CommandCode(u"Wake Up"), 0);
    return WaitForVariable(
        "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0, 1); }, 15s);
  }
  bool Unreachable() {
    return WaitForVariable(
        "PrinterStatus", [](const std::vector<BYTE>& v) { return WordsAre(v, 0, 0x10000, 0); }, 15s);
  }
};

TEST_F(SnmpVersions, AV3PortAsksInSnmpV3Only) {
  SetUpForV3();
  qvsim::SimulatorOptions v1Only;
  v1Only.v3User = false;
  StartPrinter(v1Only);
  ASSERT_EQ(CommandCode(u"Wake Up"), 0);
  EXPECT_TRUE(Unreachable());
}

TEST_F(SnmpVersions, AV3PortIsAnsweredInSnmpV3) {
  SetUpForV3();
  qvsim::SimulatorOptions v3Only;
  v3Only.community.clear();
  StartPrinter(v3Only);
  EXPECT_TRUE(Answered());
}

// The SNMPv3 user is the SNMP library's setting: an agent that knows only
// the user set there answers.
TEST_F(SnmpVersions, TheV3UserIsTheSnmpLibrarysSetting) {
  SetUpForV3();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\SNMP\\SNMPv3 User", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto text = [&](const char16_t* name, const std::u16string& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  };
  text(u"UserName", u"site-monitor");
  text(u"AuthPassphrase", u"auth-of-this-site");
  text(u"PrivPassphrase", u"priv-of-this-site");
  RegCloseKey(key);
  qvsim::SimulatorOptions siteUser;
  siteUser.community.clear();
  siteUser.v3UserName = "site-monitor";
  siteUser.v3AuthPassphrase = "auth-of-this-site";
  siteUser.v3PrivPassphrase = "priv-of-this-site";
  StartPrinter(siteUser);
  EXPECT_TRUE(Answered());
}

// The community that the settings editor keeps in its protected key reaches
// the monitor, whose work for the spooler acts as SYSTEM, while the user who
// prints may not read it.
TEST_F(SnmpVersions, TheProtectedCommunityReachesTheMonitor) {
  qvstatus::CStatusSettingsStore editor;
  editor.community = u"site-secret";
  ASSERT_EQ(editor.SaveCommunity(), 1);
  qvplat::SetMachineSetting("administrators", "Admin");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kCommunityKey, 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
  qvsim::SimulatorOptions site;
  site.v3User = false;
  site.community = "site-secret";
  StartPrinter(site);
  EXPECT_TRUE(Answered());
}

// A printer whose agent answers only SNMPv3, on a port not set up for it:
// the monitor's first request asks in SNMPv1, its retry in SNMPv3, which
// answers; that version stays in use.
TEST_F(SnmpVersions, APrinterThatAnswersOnlySnmpV3IsFoundByTheRetry) {
  qvsim::SimulatorOptions v3Only;
  v3Only.community.clear();
  StartPrinter(v3Only);
  EXPECT_TRUE(Answered());
}

TEST_F(SnmpVersions, AnotherPortFallsBackToSnmpV1) {
  qvsim::SimulatorOptions v1Only;
  v1Only.v3User = false;
  StartPrinter(v1Only);
  EXPECT_TRUE(Answered());
}

}  // namespace
}  // namespace lmtest
