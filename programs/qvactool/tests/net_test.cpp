// The TCP 9100 exchange against the printer simulator and against a
// listener that answers in pieces or not at all, each on a loopback address
// of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "NetConnect.h"
#include "PrinterSim.h"
#include "SetCommands.h"
#include "fresh_machine.h"
#include "qvplat/text.h"
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace {

using namespace qvactool;

// A loopback address no other test uses at the same time.
std::string FreshLoopback() {
  // Seeded once per process, so later calls go on with the same sequence instead of starting over.
  static std::mt19937 random{std::random_device{}()};
  // The octets run from 20 to 219, 0 to 249 and 1 to 250, which makes 12.5 million addresses: a
  // clash is unlikely, not impossible. The whole 127 block loops back, so no address needs setting
  // up.
  return "127." + std::to_string(20 + random() % 200) + "." + std::to_string(random() % 250) + "." +
         std::to_string(1 + random() % 250);
}

// Holds Winsock open around each test and offers a listener that serves one connection on its own
// thread. That thread fills job_ before it sends the first piece, so the job is complete once a
// reply has come in.
class NetExchange : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override {
    // The thread uses the listener and job_, so it has to end before either goes, and Winsock has
    // to outlast both. The join waits for a client, so a test that calls Listen must also connect.
    if (server_.joinable()) server_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    WSACleanup();
    FreshMachine::TearDown();
  }
  // A listener on port 9100 that takes one connection, reads the job up to
  // its closing exit sequence and then answers `pieces`, a pause before each.
  void Listen(const std::string& address, std::vector<std::string> pieces, int pauseMs) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listener_, INVALID_SOCKET);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9100);
    a.sin_addr.s_addr = inet_addr(address.c_str());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Listening starts before the thread does, so a client that connects right after Listen
    // returns is queued until accept runs.
    ASSERT_EQ(listen(listener_, 1), 0);
    // The pieces move into the thread, as the parameter is gone once Listen returns.
    server_ = std::thread([this, pieces = std::move(pieces), pauseMs] {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      char buffer[512];
      int n;
      // One recv may bring just part of the job, so the end is looked for in everything gathered
      // so far.
      while ((n = recv(c, buffer, sizeof buffer, 0)) > 0) {
        job_.append(buffer, static_cast<size_t>(n));
        // The exit sequence is 9 bytes long. More than 18 bytes means there is text between an
        // opening and a closing one, so the opening one alone does not end the job. The test for
        // more than 9 comes first because with 8 bytes size() - 9 would wrap round to npos, which
        // is also what rfind returns when it finds nothing.
        if (job_.size() > 9 && job_.rfind("\x1b%-12345X") == job_.size() - 9 && job_.size() > 18) break;
      }
      for (const auto& p : pieces) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        send(c, p.data(), static_cast<int>(p.size()), 0);
      }
      // Leaves the connection open a little longer before closing; with no pieces the client gets
      // 100 ms of silence and then the close.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      closesocket(c);
    });
  }
  SOCKET listener_ = INVALID_SOCKET;
  std::thread server_;
  std::string job_;
};

TEST_F(NetExchange, QueriesAndJobsReachThePrinterSimulator) {
  qvsim::SimulatorOptions options;
  options.address = FreshLoopback();
  options.snmpPort = 0;
  qvsim::PrinterSimulator printer(options);
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  const std::u16string host = qvplat::FromUtf8(options.address);
  CNetConnect net;
  ASSERT_TRUE(net.Query(host, u"@PJL INFO ID\r\n"));
  std::u16string line;
  ASSERT_TRUE(net.Job().GetFirstLine(&line));
  EXPECT_EQ(line, u"\"Quorvel Printer P7410\"");
  // The keys are whole commands with their line ends, as they are sent; an answer is filed under
  // the command it belongs to.
  PjlReplyMap map{{u"@PJL INFO ID\r\n", {}}, {u"@PJL INFO CONFIG\r\n", {}}};
  // The commands go out in the other order than the map lists them, so answers filed by position
  // would be swapped.
  EXPECT_TRUE(net.QueryMap(host, u"@PJL INFO CONFIG\r\n@PJL INFO ID\r\n", map));
  EXPECT_EQ(map[u"@PJL INFO CONFIG\r\n"], std::vector<std::u16string>{u"DUPLEX"});
  EXPECT_EQ(map[u"@PJL INFO ID\r\n"], std::vector<std::u16string>{u"\"Quorvel Printer P7410\""});
  // Success here does not show that the simulator has read the job yet, so its record is polled
  // for up to five seconds, 100 times 50 ms.
  EXPECT_TRUE(net.SendJob(host, u"@PJL JOB NAME=\"settings\"\r\n@PJL EOJ\r\n"));
  // What the printer's port carried, once it arrived.
  for (int i = 0; i < 100 && printer.Received("tcp").find("settings") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(printer.Received("tcp").find("\x1b%-12345X@PJL JOB NAME=\"settings\"\r\n@PJL EOJ\r\n\x1b%-12345X"),
            std::string::npos)
      << "framed in the exit sequence";
  EXPECT_EQ(net.TestConnection(host), 0);
  EXPECT_EQ(net.TestConnection(qvplat::FromUtf8(FreshLoopback())), 2) << "nobody listens there";
}

TEST_F(NetExchange, AReplyInPiecesIsGatheredAndASilentPrinterFailsInTime) {
  const std::string address = FreshLoopback();
  // The reply split inside its value line; the second piece a second later.
  Listen(address, {"@PJL INFO IWATCPIP\r\nIPMODE=AU", "TO\r\nIPADDRESS=192.168.7.41\r\n\f"}, 700);
  CNetConnect net;
  // The default timeouts apply here and have to outlast the 700 ms before each piece.
  ASSERT_TRUE(net.Query(qvplat::FromUtf8(address), u"@PJL INFO IWATCPIP\r\n"));
  std::vector<std::u16string> lines;
  std::u16string line;
  for (bool more = net.Job().GetFirstLine(&line); more; more = net.Job().GetNextLine(&line)) lines.push_back(line);
  // AU and TO come in different pieces but form one line, so lines may be split off only after the
  // pieces are joined.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"IPMODE=AUTO", u"IPADDRESS=192.168.7.41"}));
  EXPECT_EQ(job_, "\x1b%-12345X@PJL INFO IWATCPIP\r\n\x1b%-12345X");
  // Listen assigns a new thread to server_, and assigning over one not yet joined would end the
  // program.
  server_.join();
  closesocket(listener_);
  listener_ = INVALID_SOCKET;

  const std::string quiet = FreshLoopback();
  Listen(quiet, {}, 0);
  net.SetTimeouts(2000, 300);
  // The steady clock is not moved by changes to the system time, so the difference is the time
  // really spent.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(net.Query(qvplat::FromUtf8(quiet), u"@PJL INFO ID\r\n"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "three short waits, not for ever";
}

TEST_F(NetExchange, AReplyToAnotherQueryOrCutOffAfterItsStartIsNotTaken) {
  // IDX begins with the ID that was asked for, so comparing just the start of the heading would
  // accept it. The second reply has the right heading but lacks the closing form feed.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"another query's", {"@PJL INFO IDX\r\n\"other\"\r\n\f"}},
      {"cut off: the printer closes after its start", {"@PJL INFO IWATCPIP\r\nIPMODE=MAN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = FreshLoopback();
    Listen(address, c.pieces, 50);
    CNetConnect net;
    net.SetTimeouts(2000, 300);
    // The cut-off reply is asked for by its own name, so that it fails for its missing end and not
    // for its heading.
    EXPECT_FALSE(net.Query(qvplat::FromUtf8(address), c.pieces[0].find("IWATCPIP") != std::string::npos
                                                          ? u"@PJL INFO IWATCPIP\r\n"
                                                          : u"@PJL INFO ID\r\n"));
    server_.join();
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
}

// The options reply decides the command word (MPC) and whether a wireless
// set-up is offered (WLAN); both words count only in upper case.
TEST_F(NetExchange, TheNetworkOptionsOfAPrinter) {
  struct Case {
    const char* name;
    std::vector<std::string> reply;
    bool answered;
    // 0 stands for a reply with MPC and 1 for one without it; -1 is the caller's own value, left
    // alone when there is no answer.
    int32_t netType;
    bool wlan;
  } cases[] = {
      {"MPC and WLAN", {"@PJL INFO IWAOPTIONS\r\nOPTIONS=MPC\r\nWLAN=ON\r\n\f"}, true, 0, true},
      {"lower-case mpc, no WLAN", {"@PJL INFO IWAOPTIONS\r\nOPTIONS=mpc\r\n\f"}, true, 1, false},
      {"no line", {"@PJL INFO IWAOPTIONS\r\n\f"}, false, -1, false},
      {"silent", {}, false, -1, false},
  };
  for (const auto& c : cases) {
    // The listener serves one connection, so each of the two questions gets a new address and
    // listener.
    for (bool askWlan : {false, true}) {
      const std::string address = FreshLoopback();
      Listen(address, c.reply, 20);
      CNetConnect net;
      net.SetTimeouts(2000, 200);
      if (askWlan) {
        // False covers both a printer without WLAN and one that gave no usable reply.
        EXPECT_EQ(HasWlanTcp(net, qvplat::FromUtf8(address)), c.wlan) << c.name;
      } else {
        int32_t netType = -1;
        EXPECT_EQ(GetNetTypeTcp(net, qvplat::FromUtf8(address), &netType), c.answered) << c.name;
        EXPECT_EQ(netType, c.netType) << c.name;
      }
      server_.join();
      closesocket(listener_);
      listener_ = INVALID_SOCKET;
      // Otherwise the old job would already be longer than 18 bytes, and the next opening
      // sequence, arriving alone, would be taken for the end.
      job_.clear();
    }
  }
}

}  // namespace
