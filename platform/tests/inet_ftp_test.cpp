// WinINet's FTP client against a pyftpdlib server on 127.0.0.1 that each
// test starts (platform/testing/servers/ftp_server.py).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <thread>

#include "fresh_machine.h"
#include "inet/internal/ftp_listing.h"
#include "local_server.h"
#include "qvplat/text.h"
#include "win/wininet.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadHost(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InetFtpTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    served_ = root() / "served";
    Write(served_ / "readme.txt", "twelve bytes");
    Write(served_ / "pub" / "P7410" / "list.xml", "<list/>");
    Write(served_ / "pub" / "P7410" / "big.bin", std::string(3 << 20, 'x'));
    Write(served_ / "pub" / "P7410" / (std::string(40, 'a') + ".bin"), "a name that almost matches");
    Write(served_ / "pub" / "name with space.txt", "spaced");
    fs::last_write_time(served_ / "readme.txt",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));  // a date with its year
    session_ = InternetOpenW(u"QvTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    InternetCloseHandle(session_);
    FreshMachine::TearDown();
  }
  HINTERNET Connect(const qvtest::LocalServer& server, const char16_t* user = u"qv",
                    const char16_t* password = u"secret") {
    return InternetConnectW(session_, u"127.0.0.1", server.port(), user, password, INTERNET_SERVICE_FTP,
                            INTERNET_FLAG_PASSIVE, 0);
  }
  std::string Current(HINTERNET c) {
    char16_t folder[MAX_PATH];
    DWORD size = MAX_PATH;
    if (!FtpGetCurrentDirectoryW(c, folder, &size)) return "<" + std::to_string(GetLastError()) + ">";
    return qvplat::ToUtf8(std::u16string(folder, size));
  }
  std::string LastResponse() {
    DWORD error = 0;
    char16_t text[512];
    DWORD size = 512;
    if (!InternetGetLastResponseInfoW(&error, text, &size)) return "";
    return qvplat::ToUtf8(std::u16string(text, size));
  }
  fs::path served_;
  HINTERNET session_ = nullptr;
};

TEST_F(InetFtpTest, LogsOnChangesFolderListsAndFetches) {
  for (bool machineListing : {true, false}) {
    SCOPED_TRACE(machineListing ? "MLSD" : "LIST");
    qvtest::LocalServer server(qvtest::SystemPython(), "ftp_server.py",
                               machineListing ? std::vector<std::string>{"--root", served_.string()}
                                              : std::vector<std::string>{"--root", served_.string(), "--no-mlsd"});
    ASSERT_NE(server.port(), 0) << "pyftpdlib missing? (scripts/setup.sh)";
    HINTERNET c = Connect(server);
    ASSERT_NE(c, nullptr) << GetLastError();
    EXPECT_EQ(Current(c), "/");

    // The folder's entries with their sizes, times and folder flags.
    WIN32_FIND_DATAW d{};
    HINTERNET find = FtpFindFirstFileW(c, nullptr, &d, INTERNET_FLAG_RELOAD, 0);
    ASSERT_NE(find, nullptr) << GetLastError();
    std::map<std::string, WIN32_FIND_DATAW> seen;
    do seen[qvplat::ToUtf8(d.cFileName)] = d;
    while (InternetFindNextFileW(find, &d));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    InternetCloseHandle(find);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen.count("readme.txt") && seen.count("pub"));
    EXPECT_EQ(seen["readme.txt"].nFileSizeLow, 12u);
    EXPECT_FALSE(seen["readme.txt"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(seen["pub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&seen["readme.txt"].ftLastWriteTime, &st));
    auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * 400);
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    EXPECT_EQ(st.wYear, tm.tm_year + 1900);
    EXPECT_EQ(st.wMonth, tm.tm_mon + 1);

    // Down a folder, relative and absolute; a pattern picks names.
    ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u"pub")) << GetLastError();
    ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u"P7410"));
    EXPECT_EQ(Current(c), "/pub/P7410");
    find = FtpFindFirstFileW(c, u"*.xml", &d, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(qvplat::ToUtf8(d.cFileName), "list.xml");
    EXPECT_FALSE(InternetFindNextFileW(find, &d));
    InternetCloseHandle(find);
    EXPECT_EQ(FtpFindFirstFileW(c, u"*.none", &d, 0, 0), nullptr);
    // Names match as Windows matches them, whatever their case, in time
    // linear in the name.
    find = FtpFindFirstFileW(c, u"LIST.X?L", &d, 0, 0);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(qvplat::ToUtf8(d.cFileName), "list.xml");
    InternetCloseHandle(find);
    const auto matching = Clock::now();
    EXPECT_EQ(FtpFindFirstFileW(c, u"*a*a*a*a*a*a*a*a*a*b", &d, 0, 0), nullptr);
    EXPECT_LT(Clock::now() - matching, std::chrono::seconds(2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));

    // A file read from the handle, another fetched to a file.
    HINTERNET file = FtpOpenFileW(c, u"list.xml", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(file, nullptr) << GetLastError();
    char text[64] = {};
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(file, text, sizeof text, &n));
    EXPECT_EQ(std::string(text, n), "<list/>");
    ASSERT_TRUE(InternetReadFile(file, text, sizeof text, &n));
    EXPECT_EQ(n, 0u);
    InternetCloseHandle(file);
    ASSERT_TRUE(FtpGetFileW(c, u"big.bin", u"C:\\got.bin", FALSE, FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY, 0))
        << GetLastError();
    EXPECT_EQ(fs::file_size(root() / "c" / "got.bin"), 3u << 20);
    EXPECT_FALSE(FtpGetFileW(c, u"list.xml", u"C:\\got.bin", TRUE, 0, FTP_TRANSFER_TYPE_BINARY, 0));  // there
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(fs::file_size(root() / "c" / "got.bin"), 3u << 20);

    ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u"/pub"));
    ASSERT_TRUE(FtpGetFileW(c, u"name with space.txt", u"C:\\spaced.txt", FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(ReadHost(root() / "c" / "spaced.txt"), "spaced");
    ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u".."));
    EXPECT_EQ(Current(c), "/");
    InternetCloseHandle(c);
  }
}

TEST_F(InetFtpTest, RefusalsAreWinInetErrorsWithTheServersReply) {
  qvtest::LocalServer server(qvtest::SystemPython(), "ftp_server.py", {"--root", served_.string()});
  EXPECT_EQ(Connect(server, u"qv", u"wrong"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_LOGIN_FAILURE));
  HINTERNET anonymous = Connect(server, nullptr, nullptr);
  ASSERT_NE(anonymous, nullptr) << GetLastError();
  InternetCloseHandle(anonymous);

  HINTERNET c = Connect(server);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(FtpSetCurrentDirectoryW(c, u"missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
  EXPECT_EQ(LastResponse().substr(0, 3), "550");
  EXPECT_EQ(Current(c), "/");  // unchanged

  EXPECT_EQ(FtpOpenFileW(c, u"missing.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_EXTENDED_ERROR));
  EXPECT_EQ(LastResponse().substr(0, 3), "550");
  EXPECT_FALSE(FtpGetFileW(c, u"missing.bin", u"C:\\missing.bin", FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_FALSE(fs::exists(root() / "c" / "missing.bin"));  // nothing left behind

  // No name smuggles a second command onto the control channel.
  EXPECT_FALSE(FtpSetCurrentDirectoryW(c, u"pub\r\nDELE readme.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FtpOpenFileW(c, u"readme.txt\nDELE readme.txt", GENERIC_READ, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(fs::exists(served_ / "readme.txt"));
  // Writing is not offered; an HTTP connection is not an FTP one.
  EXPECT_EQ(FtpOpenFileW(c, u"new.txt", GENERIC_WRITE, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  HINTERNET http = InternetConnectW(session_, u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  EXPECT_FALSE(FtpSetCurrentDirectoryW(http, u"pub"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  InternetCloseHandle(http);
  InternetCloseHandle(c);
}

TEST_F(InetFtpTest, AFileStreamsAndClosingItMidTransferEndsItAtOnce) {
  // 256 KiB a second: a 3 MiB file takes twelve seconds whole.
  qvtest::LocalServer server(qvtest::SystemPython(), "ftp_server.py",
                             {"--root", served_.string(), "--rate", std::to_string(256 * 1024)});
  HINTERNET c = Connect(server);
  ASSERT_NE(c, nullptr) << GetLastError();
  ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u"/pub/P7410"));
  HINTERNET file = FtpOpenFileW(c, u"big.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
  ASSERT_NE(file, nullptr) << GetLastError();
  char block[8192];
  DWORD n = 0, total = 0;
  const auto started = Clock::now();
  while (total < 100000 && InternetReadFile(file, block, sizeof block, &n) && n > 0) total += n;
  EXPECT_GE(total, 100000u);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));  // the first bytes come long before the end
  const auto closing = Clock::now();
  EXPECT_TRUE(InternetCloseHandle(file));
  EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1000));
  // The connection goes on serving.
  ASSERT_TRUE(FtpGetFileW(c, u"list.xml", u"C:\\list.xml", FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0)) << GetLastError();
  EXPECT_EQ(ReadHost(root() / "c" / "list.xml"), "<list/>");
  InternetCloseHandle(c);
}

TEST_F(InetFtpTest, ASilentServerIsATimeOut) {
  // A listener that accepts and never greets.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  listen(s, 4);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  DWORD timeout = 700;
  ASSERT_TRUE(InternetSetOptionW(session_, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
  const auto started = Clock::now();
  EXPECT_EQ(InternetConnectW(session_, u"127.0.0.1", ntohs(addr.sin_port), u"qv", u"secret", INTERNET_SERVICE_FTP, 0, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(3000));
  close(s);
}

// How many connections to the port wait for their handshake (SYN-SENT in the
// system's table of TCP sockets).
int Connecting(unsigned short port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char remote[64];
  unsigned state = 0;
  int n = 0;
  while (std::getline(table, line)) {
    if (std::sscanf(line.c_str(), "%*s %*s %63s %x", remote, &state) != 2) continue;
    const char* colon = std::strchr(remote, ':');
    if (colon && std::strtoul(colon + 1, nullptr, 16) == port && state == 2) ++n;
  }
  return n;
}

// Until the line is in the file, or the deadline.
bool LineIn(const fs::path& file, const std::string& line) {
  for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    if (ReadHost(file).find(line) != std::string::npos) return true;
  return false;
}

// Closing the session ends what it is waiting for at every stage of an FTP
// server that stops answering: the connection, the greeting, the log-on and
// a listing.
TEST_F(InetFtpTest, ClosingTheSessionEndsEveryStageAStalledServerHolds) {
  enum Stage { kConnect, kGreeting, kLogon, kListing };
  for (Stage stage : {kConnect, kGreeting, kLogon, kListing}) {
    SCOPED_TRACE(stage);
    const fs::path log = root() / ("stall" + std::to_string(stage) + ".log");
    std::unique_ptr<qvtest::LocalServer> server;
    if (stage == kConnect || stage == kGreeting)
      server = std::make_unique<qvtest::LocalServer>(
          "python3", "stalled_listener.py",
          std::vector<std::string>{"--mode", stage == kConnect ? "unaccepted" : "silent", "--log", log.string()});
    else
      server = std::make_unique<qvtest::LocalServer>(
          qvtest::SystemPython(), "ftp_server.py",
          std::vector<std::string>{"--root", served_.string(), "--stall", stage == kLogon ? "logon" : "list", "--log",
                                   log.string()});
    ASSERT_NE(server->port(), 0);
    HINTERNET session = InternetOpenW(u"QvTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET c = nullptr;
    if (stage == kListing) {
      c = InternetConnectW(session, u"127.0.0.1", server->port(), u"qv", u"secret", INTERNET_SERVICE_FTP,
                           INTERNET_FLAG_PASSIVE, 0);
      ASSERT_NE(c, nullptr) << GetLastError();
    }
    // The listener's own connections that keep its queue full.
    const int filling = stage == kConnect ? Connecting(server->port()) : 0;
    bool ended = false, failed = false;
    std::thread waiting([&] {
      WIN32_FIND_DATAW d{};
      if (stage == kListing)
        failed = FtpFindFirstFileW(c, nullptr, &d, INTERNET_FLAG_RELOAD, 0) == nullptr;
      else
        failed = InternetConnectW(session, u"127.0.0.1", server->port(), u"qv", u"secret", INTERNET_SERVICE_FTP,
                                  INTERNET_FLAG_PASSIVE, 0) == nullptr;
      ended = true;
    });
    // Until the server holds the request at its stage.
    if (stage == kConnect) {
      bool connecting = false;
      for (auto end = Clock::now() + std::chrono::seconds(20); !connecting && Clock::now() < end;
           std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        connecting = Connecting(server->port()) > filling;
      EXPECT_TRUE(connecting);
    } else {
      EXPECT_TRUE(LineIn(log, "stalled"));
    }
    const auto closing = Clock::now();
    InternetCloseHandle(session);
    waiting.join();
    EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1500));
    EXPECT_TRUE(ended && failed);
    if (c) InternetCloseHandle(c);
  }
}

// Listing lines as servers write them, and as no server should: a field out
// of its range leaves the time at zero and never overflows.
TEST(FtpListing, LinesGiveTheirEntryAndATimeOnlyWhenItIsOne) {
  struct Case {
    const char* line;
    bool machine;
    const char* name;
    uint64_t size;
    int year;  // 0: no time
  } cases[] = {
      {"type=file;size=12;modify=20240102030405; a.txt", true, "a.txt", 12, 2024},
      {"type=dir;modify=20240102030405; pub", true, "pub", 0, 2024},
      {"type=cdir; .", true, nullptr, 0, 0},
      {"type=file;modify=99999999999999; far.txt", true, "far.txt", 0, 0},
      {"-rw-r--r-- 1 o g 1234 Jan 02 2023 b.bin", false, "b.bin", 1234, 2023},
      {"-rw-r--r-- 1 o g 1 Jan 02 -2147483648 old.bin", false, "old.bin", 1, 0},
      {"-rw-r--r-- 1 o g 1 Feb 99999999999 12:99999999999 odd.bin", false, "odd.bin", 1, 0},
      {"-rw-r--r-- 1 o g 1 Mar 02 1600 early.bin", false, "early.bin", 1, 0},
      {"lrwxrwxrwx 1 o g 5 Jan 02 2023 link -> there", false, "link", 5, 2023},
      {"drwxr-xr-x 2 o g", false, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WIN32_FIND_DATAW d{};
    const bool named = qvplat::inet::ParseListingLine(c.line, c.machine, &d);
    ASSERT_EQ(named, c.name != nullptr);
    if (!named) continue;
    EXPECT_EQ(qvplat::ToUtf8(d.cFileName), c.name);
    EXPECT_EQ((uint64_t{d.nFileSizeHigh} << 32) | d.nFileSizeLow, c.size);
    SYSTEMTIME st{};
    if (!c.year) {
      EXPECT_EQ(d.ftLastWriteTime.dwLowDateTime | d.ftLastWriteTime.dwHighDateTime, 0u);
      continue;
    }
    ASSERT_TRUE(FileTimeToSystemTime(&d.ftLastWriteTime, &st));
    EXPECT_EQ(st.wYear, c.year);
  }
}

}  // namespace
