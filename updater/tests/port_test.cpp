// The updater's PJL road to a printer against the printer simulator: over
// its USB device and over TCP 9100 (in a network of the test program's
// own), the device-version query, a firmware job and the port addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PrinterSim.h"
#include "fresh_machine.h"
#include "qvconnect/PortAddress.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvupd/Pace.h"
#include "qvupd/PortConnect.h"
#include "qvupd/Printers.h"
#include "tcpip_port.h"
#include "win/winsock2.h"
#include "win/winspool_print.h"
#include "windows.h"

namespace {

using namespace qvupd;
using Clock = std::chrono::steady_clock;

class PortTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    std::string why;
    // The tests listen on the fixed port 9100, so the private network must be entered before
    // anything binds it. A skipped test still runs TearDown.
    if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    UpdaterPace().SetPercent(5);
  }
  void TearDown() override {
    UpdaterPace().SetPercent(0);
    // The port monitors read this machine's ports: they go with it.
    qvplat::ShutdownSpoolerMonitors();
    // Null when the test was skipped or never called StartPrinter.
    if (printer_) printer_->Stop();
    FreshMachine::TearDown();
  }
  // The machine's standard TCP/IP port "IP_127.0.0.1".
  static void AddLoopbackPort() {
    HKEY key = nullptr;
    // ASSERT_EQ returns from the enclosing function, so this helper has to return void.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                              u"IP_127.0.0.1",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string address = u"127.0.0.1";
    DWORD number = 9100;
    RegSetValueExW(key, u"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                   static_cast<DWORD>((address.size() + 1) * 2));
    RegSetValueExW(key, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(key);
  }
  void StartPrinter(qvsim::SimulatorOptions options = {}) {
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter separates
    // printers started within one program. The first one's name ends in "-1".
    options.usbDevice = "@qv-updater-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    options.snmpPort = 0;
    printer_ = std::make_unique<qvsim::PrinterSimulator>(options);
    std::string why;
    ASSERT_TRUE(printer_->Start(&why)) << why;
    // The device entry carries the simulator's own serial number and device name and ties them to
    // USB001. PortAddressesAndRefusals reads that serial number back as the port's address.
    ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\" + qvplat::FromUtf8(options.serialNumber), 1,
                                       qvplat::FromUtf8(options.usbDevice), u"USB001", u"Printer P7410"}));
    AddLoopbackPort();
  }
  // FWVER and MCUVER of the device-version query over the port.
  std::pair<std::u16string, std::u16string> Versions(const std::u16string& port, int kind) {
    CPortConnect c;
    int ip = 0;
    // The steps stop at the first failure and give a pair of empty strings, which equals no
    // expected version, so callers can poll with this while the printer restarts. Starting ip at 0
    // lets Connect fill in the address family.
    if (!c.Connect(port, kind, &ip) || !c.Send(kDeviceVersionQuery) || !c.Receive() || !c.ParseReply()) return {};
    const qvconnect::PjlReplyEntry* e = qvconnect::FindEntry(*c.GetReply(), kDeviceVersionQuery);
    if (!e) return {};
    return {CPjlProcess::ExtractValue(e->value, u"FWVER=", u"\r\n"),
            CPjlProcess::ExtractValue(e->value, u"MCUVER=", u"\r\n")};
  }
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
};

TEST_F(PortTest, TheDeviceVersionsComeOverUsbAndTcpAndAFirmwareJobChangesThem) {
  qvsim::SimulatorOptions options;
  options.firmwareVersion = "201402010000";
  options.engineVersion = "1.0.5";
  StartPrinter(options);
  using Pair = std::pair<std::u16string, std::u16string>;
  EXPECT_EQ(Versions(u"USB001", kUsbPort), Pair(u"201402010000", u"1.0.5"));
  EXPECT_EQ(Versions(u"IP_127.0.0.1", kTcpIpPort), Pair(u"201402010000", u"1.0.5"));

  // A damaged image is refused, a whole one taken; the printer restarts and
  // reports the new versions.
  for (bool damaged : {true, false}) {
    std::string job = qvsim::FirmwareJob(std::string(100000, 'F'), "V2.1.0", "1.1.0");
    // Flipping one bit in the middle leaves the job's length as it was, so only its content can
    // give the damage away.
    if (damaged) job[job.size() / 2] ^= 1;
    CPortConnect c;
    // A USB port needs no IP version, so null is accepted here; a TCP/IP port refuses it.
    ASSERT_EQ(c.Connect(u"USB001", kUsbPort, nullptr), 1);
    ASSERT_EQ(c.WriteRaw(job.data(), job.size()), 1);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Both counters run on across the two passes, so the first waits for a total of 1 and the
    // second for 2. The deadline only ends the wait; the checks after the loop report a job that
    // was never counted.
    while (printer_->FirmwareUpdates() + printer_->FirmwareRefusals() < (damaged ? 1 : 2) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(printer_->FirmwareRefusals(), 1);
  EXPECT_EQ(printer_->FirmwareUpdates(), 1);
  Pair now;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // The last answer stays in `now`, so a timeout shows up below as the versions last read.
  while ((now = Versions(u"IP_127.0.0.1", kTcpIpPort)).first != u"V2.1.0" && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(now, Pair(u"V2.1.0", u"1.1.0"));
  EXPECT_EQ(Versions(u"USB001", kUsbPort), Pair(u"V2.1.0", u"1.1.0"));
}

TEST_F(PortTest, PortAddressesAndRefusals) {
  StartPrinter();
  CPortConnect c;
  // A marker value, to tell a text that was left alone from one that was emptied.
  std::u16string text = u"unchanged";
  EXPECT_EQ(c.GetPortAddress(u"USB001", kUsbPort, &text), 1);
  EXPECT_EQ(text, u"QV7410S0001");  // the device's serial number
  EXPECT_EQ(c.GetPortAddress(u"usb001", kUsbPort, &text), 1);
  EXPECT_EQ(text, u"QV7410S0001");
  EXPECT_EQ(c.GetPortAddress(u"USB009", kUsbPort, &text), 1);  // nothing there
  EXPECT_EQ(text, u"");
  EXPECT_EQ(c.GetPortAddress(u"IP_127.0.0.1", kTcpIpPort, &text), 1);
  EXPECT_EQ(text, u"127.0.0.1");
  text = u"unchanged";
  // A spooler printer has no port address: the call returns 0 and leaves the text alone, yet the
  // kind is still stored in the object.
  EXPECT_EQ(c.GetPortAddress(u"LPT1:", kSpoolerPrinter, &text), 0);
  EXPECT_EQ(text, u"unchanged");
  EXPECT_EQ(c.m_kind, kSpoolerPrinter);

  // The IP version goes both ways: 0 asks Connect to fill it in, and a value already set is kept,
  // even 6 for an IPv4 address.
  int ip = 0;
  EXPECT_EQ(c.Connect(u"IP_127.0.0.1", kTcpIpPort, nullptr), 0);  // no IP version to fill
  EXPECT_EQ(c.Connect(u"IP_127.0.0.1", kTcpIpPort, &ip), 1);
  EXPECT_EQ(ip, 4);
  ip = 6;
  CPortConnect other;
  EXPECT_EQ(other.Connect(u"IP_127.0.0.1", kTcpIpPort, &ip), 1);
  EXPECT_EQ(ip, 6);  // given, kept
  EXPECT_EQ(other.Connect(u"USB009", kUsbPort, &ip), 0);
  EXPECT_EQ(other.Connect(u"IP_127.0.0.1", 7, &ip), 0);
  // This object was connected above; after the refused Connect calls it can no longer send and
  // holds no reply.
  EXPECT_EQ(other.Send(kDeviceVersionQuery), 0);
  EXPECT_EQ(other.GetReply(), nullptr);

  // A port set up with the printer's host name: the family of its address.
  qvtest::TcpIpPort named;
  named.name = u"IP_named";
  named.host = u"localhost";
  ASSERT_TRUE(qvtest::AddTcpIpPort(named));
  ip = 0;
  CPortConnect byName;
  // The result is not checked, since "localhost" may resolve to either family; only the version
  // filled in matters.
  byName.Connect(u"IP_named", kTcpIpPort, &ip);
  EXPECT_TRUE(ip == 4 || ip == 6) << ip;

  struct Version {
    const char16_t* address;
    int version;
  } versions[] = {{u"192.168.0.10", 4}, {u"fe80::1", 6}, {u"printer.example", -1}, {u"", -1}};
  for (auto& v : versions) EXPECT_EQ(CPortConnect::GetIpVersion(v.address), v.version);
}

TEST_F(PortTest, APrinterThatFallsSilentIsNoReplyAndMarksTheEndOfData) {
  StartPrinter();
  // A stopped printer still accepts the connection and the query, so the failure first appears in
  // Receive.
  printer_->SetState(qvsim::PrinterState::kStopped);
  CPortConnect c;
  int ip = 0;
  ASSERT_EQ(c.Connect(u"IP_127.0.0.1", kTcpIpPort, &ip), 1);
  ASSERT_EQ(c.Send(kDeviceVersionQuery), 1);
  EXPECT_EQ(c.Receive(), 0);
  EXPECT_EQ(c.m_endOfData, 1);
}

// A printer on TCP 9100 that takes each request and closes the connection
// without a word, until the connection numbered `answerOn` (0: never), which
// it answers with the device versions.
class ClosingPrinter {
 public:
  explicit ClosingPrinter(int answerOn) : answerOn_(answerOn) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9100);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    const int yes = 1;
    // Each case binds port 9100 anew, and connections just closed by the previous case could
    // otherwise keep the address busy.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    listening_ = listener_ != INVALID_SOCKET && bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 listen(listener_, 4) == 0;
    // Started last, once the listener is ready, because Serve uses the listener from its first
    // step.
    if (listening_) server_ = std::thread([this] { Serve(); });
  }
  // The thread is joined before the listener is closed, because Serve may still be waiting on that
  // socket.
  ~ClosingPrinter() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    WSACleanup();
  }
  bool listening() const { return listening_; }
  int connections() const { return connections_; }

 private:
  static bool Readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Waits at most 20 ms, so the loops in Serve look at stop_ again soon and the destructor's
    // join does not hang.
    timeval wait{0, 20000};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
  }
  void Serve() {
    while (!stop_) {
      if (!Readable(listener_)) continue;
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      // Numbers start at 1, so an answerOn of 0 matches no connection.
      const int number = ++connections_;
      std::string request;
      // TCP may deliver the request in pieces, so the search covers everything received so far.
      while (!stop_ && request.find("IWADEVICE") == std::string::npos) {
        if (!Readable(c)) continue;
        char buffer[512];
        const int n = recv(c, buffer, sizeof buffer, 0);
        // Zero means the other side closed the connection, a negative value an error.
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      if (number == answerOn_) {
        static const std::string reply = "@PJL INFO IWADEVICE\r\nFWVER=201402010000\r\nMCUVER=1.0.5\r\n\f";
        send(c, reply.data(), static_cast<int>(reply.size()), 0);
        while (!stop_) Readable(c);  // held open until the test is done
      }
      closesocket(c);
    }
  }
  int answerOn_;
  SOCKET listener_ = INVALID_SOCKET;
  bool listening_ = false;
  // Written by the test's thread and read by the server thread; connections_ goes the other way.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread server_;
};

// A printer that closes the connection is asked again on a new one, within
// the query's one budget of five sends: one that keeps closing is given up
// after the fifth.
TEST_F(PortTest, APrinterThatClosesTheConnectionIsAskedAgainWithinOneBudget) {
  // Only the port is registered, without the simulator, because ClosingPrinter itself takes port
  // 9100.
  AddLoopbackPort();
  // With answerOn 3, two connections are closed unanswered and the third brings the versions, so
  // three are counted. With 5 the last send of the budget still succeeds.
  const struct {
    int answerOn;
    bool read;
    int connections;
  } cases[] = {{3, true, 3}, {5, true, 5}, {0, false, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answerOn);
    ClosingPrinter printer(c.answerOn);
    ASSERT_TRUE(printer.listening());
    DeviceVersions versions;
    EXPECT_EQ(ReadDeviceVersions(nullptr, u"", u"IP_127.0.0.1", kTcpIpPort, 0, true, &versions), c.read);
    EXPECT_EQ(printer.connections(), c.connections);
    if (c.read) {
      // The first six digits of FWVER=201402010000.
      EXPECT_EQ(versions.high, 201402u);
    }
  }
}

}  // namespace
