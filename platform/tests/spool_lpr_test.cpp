// Printing by LPR: the "LPR Port" monitor's ports and the standard TCP/IP
// monitor's protocol-2 ports hand each document to an LPD server as one job
// (its queue, a control file naming the user and document, the data file);
// a server that refuses the queue keeps the job in the queue, in error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "fresh_machine.h"
#include "stand_in_queue.h"
#include "tcpip_port.h"
#include "qvplat/text.h"

namespace {

constexpr const char16_t* kLprDriver = u"lpr test driver";

// An LPD server on TCP 515 of a loopback address of its own: what the
// first job carried, each command answered by `answer`.
class LpdServer {
 public:
  // A zero `answer` accepts every step, so a whole job can be received; any other value refuses at
  // the queue command, and only that command is recorded.
  explicit LpdServer(char answer) : answer_(answer) {
    static std::mt19937 random{std::random_device{}()};
    address_ = "127." + std::to_string(20 + random() % 200) + "." + std::to_string(random() % 250) + "." +
               std::to_string(1 + random() % 250);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(515);
    ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
    // 515 is a privileged port, so bind can fail for an ordinary user. The constructor only
    // records that, and a test must check listening() before it prints.
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    if (listening_) thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes a Serve still blocked in accept, so the join can return when no client ever
  // came. The descriptor is closed only after the join, while no thread can still be using it.
  ~LpdServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool listening() const { return listening_; }
  const std::string& address() const { return address_; }
  // The job's command, control file and data file once the first connection ended.
  bool WaitForJob(std::string* queueCommand, std::string* control, std::string* data) {
    std::unique_lock guard(lock_);
    // The predicate also covers a job that finished before this call. On a timeout the three
    // outputs are left untouched.
    if (!done_.wait_for(guard, std::chrono::seconds(20), [&] { return finished_; })) return false;
    *queueCommand = command_;
    *control = control_;
    *data = data_;
    return true;
  }

 private:
  // Reads one byte at a time so that nothing past the newline is consumed: the bytes after it may
  // already belong to a file. The newline is dropped, and false means the connection ended or
  // failed first.
  bool Line(int c, std::string* line) {
    line->clear();
    for (char ch; ::recv(c, &ch, 1, MSG_WAITALL) == 1;) {
      if (ch == '\n') return true;
      *line += ch;
    }
    return false;
  }
  // Takes a single connection and collects into locals, so the lock is not held during network
  // waits. finished_ is set on every way out of the exchange, a refusal or a broken connection
  // included, so the waiting test wakes with whatever arrived.
  void Serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    std::string command, control, data, line;
    if (c >= 0 && Line(c, &command) && ::send(c, &answer_, 1, MSG_NOSIGNAL) == 1 && answer_ == 0) {
      while (Line(c, &line) && line.size() > 1 && (line[0] == 2 || line[0] == 3)) {
        // The subcommand is a type byte, a decimal length, a space and a name; stoul stops at the
        // space. One more byte is read for the zero that ends each file: a length of 70028 gives a
        // buffer of 70029.
        std::string file(std::stoul(line.substr(1)) + 1, '\0');
        // The client waits for this answer before sending the file. MSG_WAITALL gathers a file
        // that arrives in several pieces.
        if (::send(c, &answer_, 1, MSG_NOSIGNAL) != 1 ||
            ::recv(c, file.data(), file.size(), MSG_WAITALL) != static_cast<ssize_t>(file.size()))
          break;
        file.pop_back();
        (line[0] == 2 ? control : data) = file;
        if (::send(c, &answer_, 1, MSG_NOSIGNAL) != 1) break;
      }
    }
    if (c >= 0) ::close(c);
    std::lock_guard guard(lock_);
    command_ = command;
    control_ = control;
    data_ = data;
    finished_ = true;
    done_.notify_all();
  }

  char answer_;
  std::string address_;
  int fd_ = -1;
  bool listening_ = false;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable done_;
  bool finished_ = false;
  std::string command_, control_, data_;
};

class SpoolLpr : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    qvtest::AddStandInDriver(kLprDriver);
  }
  void TearDown() override {
    // Still set when an ASSERT left the test early, so the handle is closed here.
    if (printer_) ClosePrinter(printer_);
    qvplat::ShutdownSpoolerMonitors();
    FreshMachine::TearDown();
  }
  // Opens the port's key, creating it if absent; the caller closes it.
  static HKEY PortKey(const std::u16string& monitor, const std::u16string& port) {
    const std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\" + monitor + u"\\Ports\\" + port;
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
  }
  // The size is in bytes and counts the terminating zero: u"lp" is stored as (2 + 1) * 2 = 6
  // bytes.
  static void SetString(HKEY key, const char16_t* name, const std::u16string& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
  }
  // Overwrites printer_, so an earlier handle must be closed first.
  void AddQueue(const std::u16string& port, std::u16string name = u"Q") {
    printer_ = qvtest::AddStandInQueue(name, port, kLprDriver);
  }
  void Print(const std::string& data) { qvtest::PrintRaw(printer_, data); }
  HANDLE printer_ = nullptr;
};

// The port as each monitor keeps it: the LPR monitor's server and printer
// name; the standard TCP/IP monitor's protocol 2 with its queue and port.
struct LprRoute {
  const char* what;
  bool lprMonitor;
};

TEST_F(SpoolLpr, EachLprPortHandsTheDocumentToTheServersQueueAsOneJob) {
  for (const LprRoute route : {LprRoute{"LPR Port", true}, LprRoute{"Standard TCP/IP protocol 2", false}}) {
    SCOPED_TRACE(route.what);
    LpdServer server(0);
    ASSERT_TRUE(server.listening()) << "TCP 515 on " << server.address();
    const std::u16string address = qvplat::FromAnsi(server.address());
    const std::u16string port = route.lprMonitor ? address + u":lp" : u"IP_" + address;
    if (route.lprMonitor) {
      HKEY key = PortKey(u"LPR Port", port);
      ASSERT_NE(key, nullptr);
      SetString(key, u"Server Name", address);
      SetString(key, u"Printer Name", u"lp");
      RegCloseKey(key);
      qvtest::RestartSpooler();  // the LPR monitor reads its ports' keys at the start
    } else {
      qvtest::TcpIpPort tcp;
      tcp.name = port;
      tcp.host = address;
      tcp.protocol = PROTOCOL_LPR_TYPE;
      tcp.portNumber = 515;
      tcp.queue = u"lp";
      ASSERT_TRUE(qvtest::AddTcpIpPort(tcp));
    }
    // Closing the printer does not delete its queue, so the second pass needs another name.
    const std::u16string queue = route.lprMonitor ? u"Q1" : u"Q2";
    AddQueue(port, queue);
    // Escape characters and a CR LF pair show up any filtering, and the length, 19 + 70000 + 9 =
    // 70028 bytes, is more than 16 bits can count.
    const std::string data = "\x1b%-12345X@PJL JOB\r\n" + std::string(70000, 'x') + "\x1b%-12345X";
    Print(data);
    std::string command, control, received;
    ASSERT_TRUE(server.WaitForJob(&command, &control, &received));
    EXPECT_EQ(command, "\x02lp");
    // The leading newline in these patterns ties the letter to the start of a control file line,
    // after the first one.
    EXPECT_NE(control.find("\nJQuarterly report\n"), std::string::npos) << control;
    EXPECT_NE(control.find("\nldfA"), std::string::npos) << "printed as it is, control characters too";
    EXPECT_NE(control.find("\nP"), std::string::npos);
    EXPECT_EQ(received, data);
    EXPECT_TRUE(qvplat::WaitForEmptyQueue(queue.c_str(), 20000));
    ClosePrinter(printer_);
    // Keeps TearDown from closing the same handle again.
    printer_ = nullptr;
  }
}

TEST_F(SpoolLpr, AServerThatRefusesTheQueueLeavesTheJobQueuedInError) {
  LpdServer server(1);
  ASSERT_TRUE(server.listening());
  const std::u16string address = qvplat::FromAnsi(server.address());
  HKEY key = PortKey(u"LPR Port", address + u":lp");
  SetString(key, u"Server Name", address);
  SetString(key, u"Printer Name", u"lp");
  RegCloseKey(key);
  qvtest::RestartSpooler();
  AddQueue(address + u":lp");
  Print("data");
  std::string command, control, data;
  ASSERT_TRUE(server.WaitForJob(&command, &control, &data));
  EXPECT_EQ(command, "\x02lp");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  DWORD status = 0, count = 0;
  // The server is done before the spooler has necessarily marked the job, so the status is polled
  // until the error bit shows or 20 seconds pass.
  while (!(status & JOB_STATUS_ERROR) && std::chrono::steady_clock::now() < deadline) {
    BYTE buffer[4096];
    DWORD needed = 0;
    // The buffer is read only when exactly one job was returned; count keeps the last poll's
    // result for the check below.
    if (EnumJobsW(printer_, 0, 8, 1, buffer, sizeof buffer, &needed, &count) && count == 1)
      status = reinterpret_cast<JOB_INFO_1W*>(buffer)->Status;
    std::this_thread::yield();
  }
  EXPECT_EQ(count, 1u) << "the job stays";
  EXPECT_TRUE(status & JOB_STATUS_ERROR);
}

}  // namespace
