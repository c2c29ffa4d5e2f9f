// Device exchanges against the printer simulator, over TCP 9100 and over
// its USB device: what the pages ask of the printer, as the printer sees it
// and as the page gets it. Every task whose bytes take the transport's own
// path (reads, writes, the model check, restart, raw files, the status)
// runs over both transports.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "win/winsock2.h"

#include "core/DeviceStatus.h"
#include "core/Exchange.h"
#include "core/PanelPassword.h"
#include "toolbox_machine.h"

namespace qvtb {
namespace {

constexpr char kUel[] = "\x1b%-12345X";

// A page that keeps every reply and answers as told.
class RecordingPage : public ExchangeSink {
 public:
  int OnReply(const PjlReplies* replies, LPARAM mark) override {
    if (replies) last = *replies;
    marks.push_back(mark);
    return answer ? answer(last) : kReplyDone;
  }
  void OnResend(CDeviceExchange&) override { ++resends; }
  int AskPanelPassword(CDeviceExchange& x, std::u16string* encoded) override {
    for (const char16_t* typed : typedPasswords) {
      ++asked;
      std::u16string e = EncodePanelPassword(typed);
      int rc = x.TryPanelPassword(e);
      if (rc == 1) {
        *encoded = e;
        return 1;
      }
    }
    return 0;
  }
  std::u16string Value(const char16_t* key) const {
    const PjlReplyEntry* e = FindEntry(last, key);
    return e ? e->value : u"<none>";
  }

  PjlReplies last;
  std::vector<LPARAM> marks;
  std::function<int(const PjlReplies&)> answer;
  std::vector<const char16_t*> typedPasswords;
  int resends = 0;
  int asked = 0;
};

class ExchangeTest : public testing::ToolBoxMachine, public ::testing::WithParamInterface<int32_t> {
 protected:
  static bool Usb() { return GetParam() == kUsb; }
  // What came in on the transport of the test.
  std::string Received() const { return printer_->Received(Usb() ? "usb" : "tcp"); }
  int Run(RecordingPage& page, ExchangeRequest request, std::u16string* password = nullptr) {
    DeviceConnection connection;
    CDeviceExchange x(connection, Usb() ? u"USB001" : u"127.0.0.1", GetParam(), request, page);
    if (password) x.SetPanelPassword(*password);
    int rc = x.Run();
    if (password) *password = x.TakePanelPassword();
    EXPECT_FALSE(connection.IsOpen());
    return rc;
  }
  // A write's exchange ends once its bytes are sent; the printer takes
  // them a moment later.
  bool SettingBecomes(const std::string& name, const std::string& value) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (printer_->Setting(name) != value)
      if (std::chrono::steady_clock::now() > end) return false;
      else Sleep(5);
    return true;
  }
  // The same for what the printer has received of a job.
  bool Receives(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Received().find(text) == std::string::npos)
      if (std::chrono::steady_clock::now() > end) return false;
      else Sleep(5);
    return true;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// What the page and the exchange make of the replies, the same whichever
// way the bytes travel: run over TCP only.
class PageExchangeTest : public ExchangeTest {};

class ToolBoxExchangeBounds : public testing::ToolBoxMachine {};

TEST_P(ExchangeTest, ReadsTheDeviceAndWritesOnlyWhatItIsGiven) {
  StartPrinter();
  RecordingPage page;
  ASSERT_EQ(Run(page, {u"@PJL INFO IWADEVICE\r\n@PJL DINQUIRE POWERSAVETIME\r\n", 0, 0x65, 0, {}}), kExOk);
  std::u16string serial, tag;
  ASSERT_TRUE(FindVariable(page.Value(u"@PJL INFO IWADEVICE\r\n"), u"SERIALNUM", &serial));
  ASSERT_TRUE(FindVariable(page.Value(u"@PJL INFO IWADEVICE\r\n"), u"SERVICETAG", &tag));
  EXPECT_EQ(serial, u"QV7410S0001");
  EXPECT_EQ(tag, u"QV7410A");
  EXPECT_EQ(page.Value(u"@PJL DINQUIRE POWERSAVETIME\r\n"), u"10");

  // A write (0x41) carries exactly its lines, in their order, and a re-read shows them.
  ASSERT_EQ(Run(page, {u"@PJL DEFAULT POWERSAVETIME=25\r\n@PJL DEFAULT TIMEOUT=90\r\n", 0, 0x41, 0, {}}), kExOk);
  EXPECT_TRUE(Receives(std::string(kUel) + "@PJL DEFAULT POWERSAVETIME=25\r\n@PJL DEFAULT TIMEOUT=90\r\n" + kUel))
      << Received();
  ASSERT_EQ(Run(page, {u"@PJL DINQUIRE POWERSAVETIME\r\n@PJL DINQUIRE TIMEOUT\r\n", 0, 0x65, 0, {}}), kExOk);
  EXPECT_EQ(page.Value(u"@PJL DINQUIRE POWERSAVETIME\r\n"), u"25");
  EXPECT_EQ(page.Value(u"@PJL DINQUIRE TIMEOUT\r\n"), u"90");
}

TEST_P(PageExchangeTest, APageThatAsksAgainGetsTheCommandSentAgain) {
  StartPrinter();
  RecordingPage page;
  int calls = 0;
  page.answer = [&](const PjlReplies&) { return ++calls == 1 ? static_cast<int>(kReplyResend) : 7; };
  // Any other answer ends the exchange with it as the result.
  EXPECT_EQ(Run(page, {u"@PJL DINQUIRE TIMEOUT\r\n", 0, 0x65, 0, {}}), 7);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(page.resends, 1);
  EXPECT_EQ(Count(Received(), "@PJL DINQUIRE TIMEOUT"), 2u);
}

TEST_P(ExchangeTest, AnotherModelIsRefusedBeforeAnythingIsSent) {
  qvsim::SimulatorOptions options;
  options.model = "Printer P9999";
  StartPrinter(options);
  RecordingPage page;
  EXPECT_EQ(Run(page, {u"@PJL INFO IWADEVICE\r\n", 0, 0x65, 0, {}}), kExFailed);
  EXPECT_TRUE(page.marks.empty());
  EXPECT_EQ(Received().find("IWADEVICE"), std::string::npos);
}

TEST_P(PageExchangeTest, ALockedPanelTakesTheRightPasswordAfterAWrongOne) {
  qvsim::SimulatorOptions options;
  options.panelPassword = "0012";
  auto& printer = StartPrinter(options);
  RecordingPage page;
  page.typedPasswords = {u"1111", u"0012"};
  std::u16string saved;
  // 0x41 without EXF_NO_LOCK_CHECK: the lock step runs.
  ASSERT_EQ(Run(page, {u"@PJL DEFAULT TIMEOUT=45\r\n", 0, 0x41, 0, {}}, &saved), kExOk);
  EXPECT_EQ(page.asked, 2);
  EXPECT_TRUE(SettingBecomes("TIMEOUT", "45")) << printer.Setting("TIMEOUT");
  EXPECT_EQ(saved, EncodePanelPassword(u"0012"));
  // Nothing the printer got holds the typed digits in the clear.
  EXPECT_EQ(Received().find("001200"), std::string::npos);

  // The saved password opens the lock of the next exchange without asking.
  page.asked = 0;
  ASSERT_EQ(Run(page, {u"@PJL DEFAULT TIMEOUT=50\r\n", 0, 0x41, 0, {}}, &saved), kExOk);
  EXPECT_EQ(page.asked, 0);

  // Cancelled (every typed password refused): result 4 and the saved password goes.
  RecordingPage refused;
  refused.typedPasswords = {u"9999"};
  std::u16string wrong = EncodePanelPassword(u"8888");
  EXPECT_EQ(Run(refused, {u"@PJL DEFAULT TIMEOUT=55\r\n", 0, 0x41, 0, {}}, &wrong), kExCancelled);
  EXPECT_TRUE(wrong.empty());
}

TEST_P(ExchangeTest, RestartSendsRebootAndReconnects) {
  auto& printer = StartPrinter();
  RecordingPage page;
  ASSERT_EQ(Run(page, {u"@PJL DEFAULT JAMRECOVERY=OFF\r\n", 0, 0x51, 0, {}}), kExOk);
  EXPECT_EQ(printer.Reboots(), 1);
  EXPECT_EQ(page.resends, 1);
  EXPECT_EQ(printer.Setting("JAMRECOVERY"), "OFF");
  // The printer is reachable again after it.
  ASSERT_EQ(Run(page, {u"@PJL DINQUIRE JAMRECOVERY\r\n", 0, 0x65, 0, {}}), kExOk);
  EXPECT_EQ(page.Value(u"@PJL DINQUIRE JAMRECOVERY\r\n"), u"OFF");
}

TEST_P(PageExchangeTest, AReportIsOneFramedRequest) {
  StartPrinter();
  RecordingPage page;
  ASSERT_EQ(Run(page, {u"@PJL REPORTPRINT TYPE=SETTINGS\r\n", 0, 0x61, 2000, {}}), kExOk);
  EXPECT_TRUE(Receives(std::string(kUel) + "@PJL REPORTPRINT TYPE=SETTINGS\r\n" + kUel));
  EXPECT_EQ(Count(Received(), "@PJL REPORTPRINT"), 1u);
}

TEST_P(ExchangeTest, AChartGoesOutInTheVariantOfTheTraysPaper) {
  StartPrinter();
  bool ok = false;
  for (const char16_t* variant : {u"A4", u"LT"}) {
    std::filesystem::path host =
        qvplat::ToHostPathForWriting(std::u16string(u"C:\\Charts\\chart_") + variant + u".prn", &ok);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "\x1b%-12345X@PJL JOB NAME=\"chart " << std::string(variant, variant + 2)
                        << "\"\r\n@PJL EOJ\r\n\x1b%-12345X";
  }
  RecordingPage page;
  ASSERT_EQ(Run(page, {u"C:\\Charts\\chart_%s.prn", STW_PAPER_SIZE, 0x42, 0, {}}), kExOk);
  // The simulator's tray holds A4.
  EXPECT_TRUE(Receives("chart A4\"\r\n@PJL EOJ"));
  EXPECT_EQ(Received().find("chart LT"), std::string::npos);
  RecordingPage missing;
  EXPECT_EQ(Run(missing, {u"C:\\Charts\\none_%s.prn", STW_PAPER_SIZE, 0x42, 0, {}}), kExFailed);
}

TEST_P(ExchangeTest, AStatusThatNeverLetsTheExchangeOnEndsIt) {
  auto& printer = StartPrinter();
  printer.SetState(qvsim::PrinterState::kOffline);
  RecordingPage page;
  // The environment query waits for a printer that is not offline; the
  // simulator's offline code (0x6F) is not the one that rule refuses, so
  // ask for a ready printer instead. A USB printer that is not free reads
  // as busy with another job.
  EXPECT_EQ(Run(page, {u"@PJL INFO IWAENVIRONMENT\r\n", STW_READY, 0x65, 0, {}}), Usb() ? kExUsbBusy : kExStatus);
  EXPECT_TRUE(page.marks.empty());
}

// A printer on TCP 9100 that does not answer as a printer should: it takes
// the connection and never answers, answers every write with a status
// block that is no reply to it, or streams well-formed blocks without end.
// Its identity comes from the simulator's SNMP agent.
class MisbehavingPrinter {
 public:
  enum class Kind { kSilent, kChatter, kFlood };
  explicit MisbehavingPrinter(Kind kind) : kind_(kind) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9100);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    listening_ = listener_ != INVALID_SOCKET && bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 listen(listener_, 4) == 0;
    if (listening_) server_ = std::thread([this] { Serve(); });
  }
  ~MisbehavingPrinter() { Stop(); }
  bool listening() const { return listening_; }
  // Closes every connection: an exchange still waiting on one ends.
  void Stop() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }

 private:
  static bool Readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, 20000};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
  }
  void Serve() {
    static const std::string block = "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f";
    std::string batch;
    while (batch.size() < 65536) batch += block;
    while (!stop_) {
      if (!Readable(listener_)) continue;
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      bool written = false;
      while (!stop_) {
        if (kind_ == Kind::kFlood && written) {
          if (send(c, batch.data(), static_cast<int>(batch.size()), 0) <= 0) break;
          if (!Readable(c)) continue;
        } else if (!Readable(c)) {
          continue;
        }
        char buffer[4096];
        const int n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        written = true;
        if (kind_ == Kind::kChatter && send(c, block.data(), static_cast<int>(block.size()), 0) <= 0) break;
      }
      closesocket(c);
    }
  }
  Kind kind_;
  SOCKET listener_ = INVALID_SOCKET;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

// Whatever the printer does, an exchange ends in bounded time with "no
// reply" or a failure, and what it keeps of the printer's bytes is bounded.
TEST_F(ToolBoxExchangeBounds, APrinterThatAnswersAmissEndsTheExchangeInTime) {
  const struct {
    MisbehavingPrinter::Kind kind;
    const char* name;
    int result;
  } cases[] = {{MisbehavingPrinter::Kind::kSilent, "silent", kExNoReply},
               {MisbehavingPrinter::Kind::kChatter, "chatter", kExNoReply},
               {MisbehavingPrinter::Kind::kFlood, "flood", kExNoReply}};
  qvsim::SimulatorOptions options;
  options.rawPort = 0;  // the simulator's agent answers for the printer; its TCP is the misbehaving one
  StartPrinter(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MisbehavingPrinter printer(c.kind);
    ASSERT_TRUE(printer.listening());
    // A page whose set never completes, keeping count of what it was given.
    RecordingPage page;
    size_t most = 0;
    page.answer = [&](const PjlReplies& r) {
      size_t bytes = 0;
      for (const auto& e : r) bytes += sizeof e + (e.key.size() + e.value.size()) * sizeof(char16_t);
      most = std::max(most, bytes);
      return static_cast<int>(kReplyMore);
    };
    const auto start = std::chrono::steady_clock::now();
    auto run = std::async(std::launch::async, [&] {
      DeviceConnection connection;
      CDeviceExchange x(connection, u"127.0.0.1", kNetwork, {u"@PJL INFO IWADEVICE\r\n", 0, 0x65, 0, {}}, page);
      return x.Run();
    });
    // Paced for the tests: about 3 seconds where the program takes 15.
    const bool ended = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended) printer.Stop();  // lets the exchange go
    EXPECT_TRUE(ended) << "the exchange never ends";
    EXPECT_EQ(run.get(), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(ended ? 6 : 60));
    EXPECT_LT(most, size_t{16} << 20) << "the replies kept grow without bound";
  }
}

std::string TransportName(const ::testing::TestParamInfo<int32_t>& info) {
  return info.param == kUsb ? "Usb" : "Network";
}
INSTANTIATE_TEST_SUITE_P(Transports, ExchangeTest, ::testing::Values(kNetwork, kUsb), TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, PageExchangeTest, ::testing::Values(kNetwork), TransportName);

}  // namespace
}  // namespace qvtb
