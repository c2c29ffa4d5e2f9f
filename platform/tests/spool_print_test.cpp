// Printing through the spooler's monitors: documents spooled and despooled
// to the standard TCP/IP port monitor, job control and the job list, port
// status, the Xcv channel, the monitor list and a WSD port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "stand_in_queue.h"
#include "tcpip_port.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kDriver = u"print test driver";

// A raw printer on a loopback port: every connection's bytes.
class RawListener {
 public:
  RawListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buffer[4096];
      for (ssize_t got; (got = ::recv(c, buffer, sizeof buffer, 0)) > 0;) received_.append(buffer, static_cast<size_t>(got));
      ::close(c);
    });
  }
  ~RawListener() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  // What the first connection carried, once it ended.
  std::string Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::string received_;
};

class SpoolPrint : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    qvtest::AddStandInDriver(kDriver);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    qvplat::ShutdownSpoolerMonitors();
    FreshMachine::TearDown();
  }

  void AddTcpPort(const std::u16string& name, uint16_t port) {
    qvtest::TcpIpPort tcp;
    tcp.name = name;
    tcp.host = u"127.0.0.1";
    tcp.portNumber = port;
    ASSERT_TRUE(qvtest::AddTcpIpPort(tcp));
  }

  void AddQueue(const std::u16string& port) { printer_ = qvtest::AddStandInQueue(u"Q", port, kDriver); }

  DWORD Print(const std::string& data) { return qvtest::PrintRaw(printer_, data, u"doc"); }

  // The jobs (their texts in `buffer`). The despooler may change a job
  // between the size query and the read: the read is then asked again.
  std::vector<JOB_INFO_1W> Jobs(std::vector<BYTE>* buffer) {
    std::vector<JOB_INFO_1W> jobs;
    for (int attempt = 0; attempt < 10; ++attempt) {
      DWORD needed = 0, count = 0;
      EnumJobsW(printer_, 0, 100, 1, nullptr, 0, &needed, &count);
      buffer->assign(needed + 64, 0);
      if (!EnumJobsW(printer_, 0, 100, 1, buffer->data(), static_cast<DWORD>(buffer->size()), &needed, &count))
        continue;
      for (DWORD i = 0; i < count; ++i) jobs.push_back(reinterpret_cast<JOB_INFO_1W*>(buffer->data())[i]);
      break;
    }
    return jobs;
  }

  HANDLE printer_ = nullptr;
};

TEST_F(SpoolPrint, AJobGoesThroughThePortMonitorAndLeavesTheQueue) {
  RawListener listener;
  AddTcpPort(u"IP_test", listener.port());
  AddQueue(u"IP_test");
  std::string data = "\x1b%-12345X@PJL JOB\r\n" + std::string(100000, 'x') + "\x1b%-12345X";
  DWORD id = Print(data);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(qvplat::WaitForEmptyQueue(u"Q", 20000));
  EXPECT_EQ(listener.Received(), data);
}

TEST_F(SpoolPrint, JobControlAndTheJobList) {
  // The port's monitor has no module here: the job waits, in error.
  AddQueue(u"LPT1:");
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"held"), nullptr, nullptr};
  EXPECT_EQ(StartDocPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  DWORD first = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);  // one document per handle
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
  ASSERT_TRUE(EndDocPrinter(printer_));
  EXPECT_FALSE(EndDocPrinter(printer_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  DWORD second = Print("second");
  std::vector<BYTE> buffer;
  auto jobs = Jobs(&buffer);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].JobId, first);
  EXPECT_EQ(jobs[1].JobId, second);

  EXPECT_TRUE(SetJobW(printer_, second, 0, nullptr, JOB_CONTROL_PAUSE));
  jobs = Jobs(&buffer);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[1].Status & JOB_STATUS_PAUSED);
  EXPECT_TRUE(SetJobW(printer_, second, 0, nullptr, JOB_CONTROL_RESUME));
  jobs = Jobs(&buffer);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[1].Status & JOB_STATUS_PAUSED);
  // A monitor's report of what went wrong.
  JOB_INFO_1W info{};
  info.pStatus = const_cast<LPWSTR>(u"out of reach");
  info.Status = JOB_STATUS_ERROR;
  EXPECT_TRUE(SetJobW(printer_, second, 1, reinterpret_cast<LPBYTE>(&info), 0));
  jobs = Jobs(&buffer);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[1].Status & JOB_STATUS_ERROR);
  EXPECT_EQ(std::u16string(jobs[1].pStatus), u"out of reach");
  for (DWORD id : {first, second}) EXPECT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(qvplat::WaitForEmptyQueue(u"Q", 10000));
  EXPECT_FALSE(SetJobW(printer_, second, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A printer deleted with jobs still in its queue takes their spool files
// with their records: nothing of them stays in the spool folder.
TEST_F(SpoolPrint, ADeletedPrintersJobsLeaveNoSpoolFile) {
  AddQueue(u"LPT1:");  // no monitor module: spooled jobs stay in the queue
  const fs::path spoolFolder = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\PRINTERS");
  auto spoolFiles = [&] {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(spoolFolder)) n += entry.is_regular_file();
    return n;
  };
  ASSERT_NE(Print("held one"), 0u);
  ASSERT_NE(Print("held two"), 0u);
  ASSERT_EQ(spoolFiles(), 2u);
  ASSERT_TRUE(DeletePrinter(printer_));
  ClosePrinter(printer_);
  printer_ = nullptr;
  EXPECT_EQ(spoolFiles(), 0u);
}

TEST_F(SpoolPrint, PortStatusShowsOnThePrintersOfThePort) {
  AddQueue(u"LPT1:");
  PORT_INFO_3W jam{PORT_STATUS_PAPER_JAM, nullptr, PORT_STATUS_TYPE_ERROR};
  ASSERT_TRUE(SetPortW(nullptr, const_cast<LPWSTR>(u"LPT1:"), 3, reinterpret_cast<LPBYTE>(&jam)));
  DWORD needed = 0;
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.data(), needed, &needed));
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->Status,
            PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR);
  PORT_INFO_3W clear{0, nullptr, 0};
  ASSERT_TRUE(SetPortW(nullptr, const_cast<LPWSTR>(u"LPT1:"), 3, reinterpret_cast<LPBYTE>(&clear)));
  DWORD status = 0, severity = 0;
  EXPECT_FALSE(qvplat::GetPortStatus(u"LPT1:", &status, &severity));
  EXPECT_FALSE(SetPortW(nullptr, const_cast<LPWSTR>(u"NOPORT:"), 3, reinterpret_cast<LPBYTE>(&jam)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));

  // A port deleted takes its status with it: a new port of the same name
  // starts without the old one's jam.
  AddTcpPort(u"IP_gone", 9100);
  ASSERT_TRUE(SetPortW(nullptr, const_cast<LPWSTR>(u"IP_gone"), 3, reinterpret_cast<LPBYTE>(&jam)));
  ASSERT_TRUE(qvplat::GetPortStatus(u"IP_gone", &status, &severity));
  ASSERT_TRUE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"IP_gone")));
  EXPECT_FALSE(qvplat::GetPortStatus(u"IP_gone", &status, &severity));
}

TEST_F(SpoolPrint, XcvDataAndMonitors) {
  AddTcpPort(u"IP_xcv", 9100);
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvPort IP_xcv"), &xcv, &admin));
  char16_t address[64] = {};
  DWORD needed = 0, status = 99;
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(address), 4, &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 20u);
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(address), sizeof address, &needed,
                       &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(std::u16string(address), u"127.0.0.1");
  EXPECT_TRUE(ClosePrinter(xcv));
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u",XcvPort nowhere"), &xcv, &admin));

  // A port made by host name (its address value empty) answers the host name.
  AddTcpPort(u"IP_byname", 9100);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_byname",
                          0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  const std::u16string host = u"p7410.office", empty;
  RegSetValueExW(key, u"HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
                 static_cast<DWORD>((host.size() + 1) * 2));
  RegSetValueExW(key, u"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(empty.c_str()), 2);
  RegCloseKey(key);
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvPort IP_byname"), &xcv, &admin));
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(address), sizeof address, &needed,
                       &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(std::u16string(address), host);
  EXPECT_TRUE(ClosePrinter(xcv));

  MONITOR_INFO_2W lm{const_cast<LPWSTR>(u"Test Monitor"), nullptr, const_cast<LPWSTR>(u"testmon.dll")};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&lm)));
  EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&lm)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
  DWORD count = 0;
  EnumMonitorsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumMonitorsW(nullptr, 2, buffer.data(), needed, &needed, &count));
  std::vector<std::u16string> names;
  for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<MONITOR_INFO_2W*>(buffer.data())[i].pName);
  EXPECT_NE(std::find(names.begin(), names.end(), u"Test Monitor"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), u"Standard TCP/IP Port"), names.end());
  EXPECT_TRUE(DeleteMonitorW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Monitor")));
  EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Monitor")));
}

// A version-1 port added through the monitor keeps a numeric host as its
// address and any other host as its host name; a version-2 port names it as
// its host whatever it is.
TEST_F(SpoolPrint, AVersionOnePortTakesOnlyANumericHostAsItsAddress) {
  const struct {
    const char16_t* host;
    DWORD version;
    bool address;
  } cases[] = {
      {u"192.168.0.10", 1, true},
      {u"fe80::1", 1, true},
      {u"2001:db8::7", 1, true},
      {u"printer.example", 1, false},
      {u"cafe.bad", 1, false},          // hex letters and a dot: a name
      {u"999.999.999.999", 1, false},
      {u"1..2.3", 1, false},
      {u"192.168.0.10", 2, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.host) + " version " + std::to_string(c.version));
    qvtest::TcpIpPort tcp;
    tcp.name = u"IP_case" + qvplat::FromUtf8(std::to_string(++n));
    tcp.host = c.host;
    tcp.version = c.version;
    ASSERT_TRUE(qvtest::AddTcpIpPort(tcp));
    const std::u16string key =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" + tcp.name;
    auto value = [&](const char16_t* name) {
      char16_t text[64] = {};
      DWORD size = sizeof text;
      RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size);
      return std::u16string(text);
    };
    EXPECT_EQ(value(u"IPAddress"), c.address ? c.host : u"");
    EXPECT_EQ(value(u"HostName"), c.address ? u"" : c.host);
  }
}

// A WSD port names its device through Xcv; a document on it is refused, so
// the job waits in the queue with an error and is not lost.
TEST_F(SpoolPrint, AWsdPortNamesItsDeviceAndKeepsTheJobItCannotPrint) {
  HKEY key = nullptr;
  const std::u16string id = u"uuid:0c1d4f7a";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\WSD Port\\Ports\\WSD-1",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, u"DeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                 static_cast<DWORD>((id.size() + 1) * 2));
  RegCloseKey(key);

  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvPort WSD-1"), &xcv, &admin));
  DWORD needed = 0, status = 99;
  ASSERT_TRUE(XcvDataW(xcv, u"DeviceID", nullptr, 0, nullptr, 0, &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, (id.size() + 1) * 2);
  char16_t text[64] = {};
  ASSERT_TRUE(XcvDataW(xcv, u"DeviceID", nullptr, 0, reinterpret_cast<PBYTE>(text), sizeof text, &needed, &status));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(std::u16string(text), id);
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(text), sizeof text, &needed, &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ClosePrinter(xcv));

  AddQueue(u"WSD-1");
  DWORD job = Print("%!PS\n");
  std::vector<BYTE> buffer;
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    for (const JOB_INFO_1W& j : Jobs(&buffer))
      if (j.JobId == job && (j.Status & JOB_STATUS_ERROR)) failed = true;
    if (!failed) Sleep(20);
  }
  EXPECT_TRUE(failed);
  auto jobs = Jobs(&buffer);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobId, job);
}

}  // namespace

// Printed to a file: the job goes into the file through the machine's
// guarded write path, so a link planted there does not lead it out of the
// machine, and the failure says why.
TEST_F(SpoolPrint, AnOutputFileLinkLeadingOutOfTheMachineIsNotFollowed) {
  AddQueue(u"FILE:");
  std::string pattern = (fs::temp_directory_path() / "qv-outside-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path outside = pattern;
  auto printTo = [&](const char16_t* file) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), const_cast<LPWSTR>(file), nullptr};
    EXPECT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(printer_, const_cast<char*>("job"), 3, &written));
    return EndDocPrinter(printer_);
  };
  ASSERT_TRUE(printTo(u"C:\\out.prn"));
  std::ifstream in(qvplat::ToHostPath(u"C:\\out.prn"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "job");

  fs::create_symlink(outside / "job.prn", qvplat::ToHostPath(u"C:\\planted.prn"));
  EXPECT_FALSE(printTo(u"C:\\planted.prn"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(fs::exists(outside / "job.prn"));
  std::error_code ec;
  fs::remove_all(outside, ec);
}

// A connection's document is spooled on this machine: printed to a file it
// goes into the file; otherwise it waits in the connection's queue, where
// nothing of this machine sends it (the print server takes it), and an
// aborted one leaves nothing.
TEST_F(SpoolPrint, AConnectionsDocumentsAreSpooledHereAndWaitForTheServer) {
  ASSERT_TRUE(qvplat::AddPrinterConnectionForDriver(u"\\\\server\\Shared", kDriver));
  HANDLE connection = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"\\\\server\\Shared"), &connection, nullptr));
  auto print = [&](const char16_t* file, bool end) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), const_cast<LPWSTR>(file), nullptr};
    const DWORD id = StartDocPrinterW(connection, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(id, 0u) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WritePrinter(connection, const_cast<char*>("job"), 3, &written));
    EXPECT_TRUE(end ? EndDocPrinter(connection) : AbortPrinter(connection));
    return id;
  };
  auto jobs = [&] {
    DWORD needed = 0, count = 0;
    EnumJobsW(connection, 0, 100, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 64);
    EnumJobsW(connection, 0, 100, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count);
    std::vector<DWORD> ids;
    for (DWORD i = 0; i < count; ++i) ids.push_back(reinterpret_cast<JOB_INFO_1W*>(buffer.data())[i].JobId);
    return ids;
  };
  print(u"C:\\connection.prn", true);
  std::ifstream in(qvplat::ToHostPath(u"C:\\connection.prn"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "job");
  EXPECT_TRUE(jobs().empty());

  print(nullptr, false);
  EXPECT_TRUE(jobs().empty()) << "aborted";
  const DWORD waiting = print(nullptr, true);
  EXPECT_EQ(jobs(), std::vector<DWORD>{waiting});
  EXPECT_TRUE(qvplat::WaitForSpooledJobsSent(0)) << "nothing of this machine is to send it";
  EXPECT_TRUE(DeletePrinterConnectionW(const_cast<LPWSTR>(u"\\\\server\\Shared")));
  ClosePrinter(connection);
  size_t spoolFiles = 0;
  for (const auto& entry : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\PRINTERS")))
    spoolFiles += entry.is_regular_file();
  EXPECT_EQ(spoolFiles, 0u) << "the connection's jobs go with it";
}

// A full disk. The spool folder's disk has the room "spoolspace" gives, for
// every job's spool file together; a document's writes gather in the
// printing process, so the disk's refusal shows where they go out: a write
// larger than the gathering, the page's end or the document's end. A job
// not written whole goes, and leaves no spool file.
TEST_F(SpoolPrint, AFullSpoolDiskFailsTheCallWhoseBytesReachIt) {
  AddQueue(u"LPT1:");  // no monitor module: spooled jobs stay in the queue
  const fs::path spoolFolder = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\PRINTERS");
  auto spoolFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(spoolFolder)) names.push_back(entry.path().filename().string());
    return names;
  };
  // A job held in the queue takes 4000 bytes of the disk.
  Print(std::string(4000, 'h'));
  const std::vector<std::string> held = spoolFiles();
  ASSERT_EQ(held.size(), 1u);

  enum Step { kWrite, kEndPage, kEndDoc, kNothing };
  struct Case {
    const char* what;
    const char* space;
    size_t bytes;
    bool inPage;
    Step fails;
  } cases[] = {
      {"a page that fits beside the held job", "5000", 1000, true, kNothing},
      {"a page that does not", "5000", 1001, true, kEndPage},
      {"bytes outside a page that do not fit", "5000", 1001, false, kEndDoc},
      {"a write larger than the gathering", "100000", 128 * 1024, true, kWrite},
      {"no room set", "", 128 * 1024, true, kNothing},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("spoolspace", c.space);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(id, 0u) << c.what;
    if (c.inPage) {
      ASSERT_TRUE(StartPagePrinter(printer_)) << c.what;
    }
    const std::string bytes(c.bytes, 'd');
    DWORD written = 0;
    const bool wrote = WritePrinter(printer_, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written);
    EXPECT_EQ(wrote, c.fails != kWrite) << c.what;
    if (!wrote) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL)) << c.what;
      EXPECT_TRUE(AbortPrinter(printer_)) << c.what;
    } else {
      const bool pageEnded = !c.inPage || EndPagePrinter(printer_);
      EXPECT_EQ(pageEnded, c.fails != kEndPage) << c.what;
      if (!pageEnded) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL)) << c.what;
      }
      // A program that goes on to the document's end after the failed page
      // ends no job either: the bytes still do not fit.
      const bool ended = EndDocPrinter(printer_);
      EXPECT_EQ(ended, c.fails == kNothing) << c.what;
      if (!ended) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL)) << c.what;
      }
    }
    if (c.fails == kNothing) {
      char name[32];
      std::snprintf(name, sizeof name, "%05u.SPL", static_cast<unsigned>(id));
      EXPECT_EQ(fs::file_size(spoolFolder / name), c.bytes) << c.what;
      EXPECT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE)) << c.what;
    }
    std::vector<BYTE> buffer;
    EXPECT_EQ(Jobs(&buffer).size(), 1u) << c.what << ": only the held job stays";
    EXPECT_EQ(spoolFiles(), held) << c.what;
  }
}

// A job whose spooling process was killed, and a spool file of no job, are
// swept when the next job starts.
TEST_F(SpoolPrint, JobsOfAKilledSpoolerProcessAreSwept) {
  AddQueue(u"LPT1:");
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"killed"), nullptr, nullptr};
  const DWORD killed = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(killed, 0u);
  // Its process is one that has ended.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::u16string jobKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Jobs\\" +
                                qvplat::FromUtf8(std::to_string(killed));
  const DWORD pid = static_cast<DWORD>(child);
  HKEY job = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, jobKey.c_str(), 0, KEY_ALL_ACCESS, &job), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(job, u"SpoolingProcess", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid), 4),
            ERROR_SUCCESS);
  RegCloseKey(job);
  const fs::path spoolFolder = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\PRINTERS");
  char name[32];
  std::snprintf(name, sizeof name, "%05u.SPL", static_cast<unsigned>(killed));
  const fs::path killedFile = spoolFolder / name;
  ASSERT_TRUE(fs::exists(killedFile));
  std::ofstream(spoolFolder / "04711.SPL") << "left by no job";

  // This handle's document is the killed process's now: a second handle prints.
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Q"), &other, nullptr));
  DOC_INFO_1W next{const_cast<LPWSTR>(u"next"), nullptr, nullptr};
  EXPECT_NE(StartDocPrinterW(other, 1, reinterpret_cast<LPBYTE>(&next)), 0u);
  EXPECT_FALSE(fs::exists(killedFile));
  EXPECT_FALSE(fs::exists(spoolFolder / "04711.SPL"));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, jobKey.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  AbortPrinter(other);
  ClosePrinter(other);
  AbortPrinter(printer_);
}
