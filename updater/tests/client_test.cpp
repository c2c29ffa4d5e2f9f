// The update server's clients against real servers on 127.0.0.1 that each
// test starts (pyftpdlib, Python's http.server), and the port addresses of
// the spooler's ports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fresh_machine.h"
#include "local_server.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/FtpSession.h"
#include "qvupd/HttpSession.h"
#include "qvupd/IPAddress.h"
#include "qvupd/Pace.h"
#include "test_files.h"
#include "PrinterSim.h"
#include "win/winspool.h"
#include "win/winspool_print.h"

namespace {

namespace fs = std::filesystem;
using namespace qvupd;
using Clock = std::chrono::steady_clock;

using core_test::Read;
using core_test::Write;

// Until `done` holds or the deadline passes.
template <class F>
bool WaitFor(F done, std::chrono::milliseconds most = std::chrono::seconds(20)) {
  const auto deadline = Clock::now() + most;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Paused, a read already under way may still land its block; then the count
// stands still. True once it has not moved for longer than a block takes.
bool WaitUntilHeld(const std::atomic<uint64_t>& received) {
  return WaitFor([&] {
    const uint64_t before = received.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return received.load() == before;
  });
}

// A download on a thread of its own that a failed assertion never leaves
// paused or running: it is let go, cancelled and joined.
template <class Session>
class DownloadThread {
 public:
  template <class F>
  DownloadThread(Session& session, F run) : session_(session), thread_(run) {}
  ~DownloadThread() {
    if (!thread_.joinable()) return;
    session_.m_bPause = 0;
    session_.Cancel();
    thread_.join();
  }
  void Join() { thread_.join(); }

 private:
  Session& session_;
  std::thread thread_;
};

// `download` (of a 2 MiB file) run on a thread of its own, paused after its
// first bytes, held there short of the whole file, and resumed to its end.
template <class Session, class F>
void PausedAndResumed(Session& session, F download) {
  DownloadThread worker(session, download);
  ASSERT_TRUE(WaitFor([&] { return session.m_received.load() > 0; }));
  session.m_bPause = 1;
  ASSERT_TRUE(WaitUntilHeld(session.m_received));
  EXPECT_LT(session.m_received.load(), 2u << 20);
  session.m_bPause = 0;
  worker.Join();
}

class ClientTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    UpdaterPace().SetPercent(2);  // pause polls of 10 ms
    served_ = root() / "served";
    Write(served_ / "P7410" / "FWUpdater.xml", "<FWUpdater/>");
    Write(served_ / "P7410" / "P7410_drv_2.0.exe", std::string(300000, 'd'));
    Write(served_ / "P7410" / "empty.bin", "");
    fs::create_directories(served_ / "P7410" / "old");
    fs::create_directories(served_ / "folders" / "a");
    fs::create_directories(served_ / "nothing");
    fs::create_directories(root() / "c" / "work");
  }
  void TearDown() override {
    UpdaterPace().SetPercent(0);
    FreshMachine::TearDown();
  }
  fs::path Local(const char* name) { return root() / "c" / "work" / name; }
  std::u16string Http(const qvtest::LocalServer& s, const std::string& path) {
    return qvplat::FromUtf8("http://127.0.0.1:" + std::to_string(s.port()) + path);
  }
  fs::path served_;
};

// The FTP client logs on to port 21: its server listens there on the
// loopback of a network of the test program's own.
class FtpClientTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    std::string why;
    if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    Start({});
  }
  void Start(std::vector<std::string> extra) {
    server_.reset();
    extra.insert(extra.end(), {"--root", served_.string(), "--port", "21"});
    server_ = std::make_unique<qvtest::LocalServer>(qvtest::SystemPython(), "ftp_server.py", extra);
    ASSERT_EQ(server_->port(), 21) << "pyftpdlib missing? (scripts/setup.sh)";
  }
  std::unique_ptr<qvtest::LocalServer> server_;
};

TEST_F(FtpClientTest, ListsPlainFilesAndDownloadsThemIntoTheFolder) {
  CFtpSession ftp;
  EXPECT_EQ(ftp.FindFiles(), -1);  // not connected
  EXPECT_EQ(ftp.SetCurrentDirectory(u"P7410"), 0);
  ASSERT_EQ(ftp.Connect(u"127.0.0.1", u"Accept: */*", u"anonymous", u""), 1);
  ASSERT_EQ(ftp.Connect(u"127.0.0.1", u"Accept: */*", u"qv", u"secret"), 1);  // the first closed
  ASSERT_NE(ftp.SetCurrentDirectory(u"P7410"), 0);
  EXPECT_EQ(ftp.FindFiles(), 3);
  EXPECT_TRUE(ftp.HasFile(u"P7410_drv_2.0.exe"));
  EXPECT_FALSE(ftp.HasFile(u"p7410_drv_2.0.exe"));  // case counts
  EXPECT_FALSE(ftp.HasFile(u"old"));
  EXPECT_EQ(ftp.FindDirectories(), 1);
  EXPECT_EQ(std::u16string(ftp.m_DirList[0].cFileName), u"old");

  // With and without the folder's backslash; an empty file is a file.
  EXPECT_EQ(ftp.DownloadFile(u"P7410_drv_2.0.exe", u"C:\\work"), kDownloadDone);
  EXPECT_EQ(fs::file_size(Local("P7410_drv_2.0.exe")), 300000u);
  EXPECT_EQ(ftp.m_received.load(), 300000u);
  EXPECT_EQ(ftp.DownloadFile(u"FWUpdater.xml", u"C:\\work\\"), kDownloadDone);
  EXPECT_EQ(Read(Local("FWUpdater.xml")), "<FWUpdater/>");
  EXPECT_EQ(ftp.DownloadFile(u"empty.bin", u"C:\\work"), kDownloadDone);
  EXPECT_TRUE(fs::exists(Local("empty.bin")));
  EXPECT_EQ(ftp.GetFile(u"FWUpdater.xml", u"C:\\work"), kDownloadDone);  // over the one there

  // A missing file, and names that would leave the folder: nothing is made.
  EXPECT_EQ(ftp.DownloadFile(u"missing.exe", u"C:\\work"), kDownloadFailed);
  EXPECT_FALSE(fs::exists(Local("missing.exe")));
  for (const char16_t* name : {u"..\\evil.exe", u"../evil.exe", u"C:evil.exe", u"NUL"}) {
    EXPECT_EQ(ftp.DownloadFile(name, u"C:\\work"), kDownloadFailed) << qvplat::ToUtf8(name);
    EXPECT_EQ(ftp.GetFile(name, u"C:\\work"), kDownloadFailed) << qvplat::ToUtf8(name);
  }
  EXPECT_FALSE(fs::exists(root() / "c" / "evil.exe"));

  // A folder of folders only, an empty one.
  ASSERT_NE(ftp.SetCurrentDirectory(u"/folders"), 0);
  EXPECT_EQ(ftp.FindFiles(), 0);
  EXPECT_TRUE(ftp.m_FileList.empty());
  ASSERT_NE(ftp.SetCurrentDirectory(u"/nothing"), 0);
  EXPECT_EQ(ftp.FindFiles(), -2);
  ftp.Close();
  EXPECT_EQ(ftp.FindFiles(), -1);
}

TEST_F(FtpClientTest, AServersNamesThatAreNoPlainFileNamesAreLeftOut) {
  // Entry names a server may list that must never become local files.
  Write(served_ / "odd" / "ok.exe", "x");
  Write(served_ / "odd" / "a:b.exe", "x");
  Write(served_ / "odd" / "nul.txt", "x");
  Write(served_ / "odd" / "back\\slash.exe", "x");
  CFtpSession ftp;
  ASSERT_EQ(ftp.Connect(u"127.0.0.1", u"Accept: */*", u"anonymous", u""), 1);
  ASSERT_NE(ftp.SetCurrentDirectory(u"odd"), 0);
  EXPECT_EQ(ftp.FindFiles(), 1);
  EXPECT_TRUE(ftp.HasFile(u"ok.exe"));
}

TEST_F(FtpClientTest, PauseHoldsADownloadAndCancelEndsItWithoutAFile) {
  Write(served_ / "P7410" / "big.bin", std::string(2 << 20, 'b'));
  Start({"--rate", std::to_string(512 * 1024)});  // a slow one
  CFtpSession ftp;
  ASSERT_EQ(ftp.Connect(u"127.0.0.1", u"Accept: */*", u"qv", u"secret"), 1);
  ASSERT_NE(ftp.SetCurrentDirectory(u"P7410"), 0);

  // Paused after the first bytes, resumed: the whole file.
  DownloadResult result = kDownloadFailed;
  ASSERT_NO_FATAL_FAILURE(PausedAndResumed(ftp, [&] { result = ftp.DownloadFile(u"big.bin", u"C:\\work"); }));
  EXPECT_EQ(result, kDownloadDone);
  EXPECT_EQ(fs::file_size(Local("big.bin")), 2u << 20);

  // Paused, then cancelled: ended soon, cancelled, no file left.
  {
    DownloadThread worker(ftp, [&] { result = ftp.DownloadFile(u"big.bin", u"C:\\work"); });
    ASSERT_TRUE(WaitFor([&] { return ftp.m_received.load() > 0 && ftp.m_received.load() < (2u << 20); }));
    // The cancel closes the transfer: it ends at once, also while the slow
    // server holds back its next bytes.
    ftp.m_bPause = 1;
    const auto cancelled = Clock::now();
    ftp.Cancel();
    worker.Join();
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(1));
  }
  EXPECT_EQ(result, kDownloadCancelled);
  EXPECT_FALSE(fs::exists(Local("big.bin")));
  // Cancelled before it began: nothing made either.
  EXPECT_EQ(ftp.DownloadFile(u"FWUpdater.xml", u"C:\\work"), kDownloadCancelled);
  EXPECT_FALSE(fs::exists(Local("FWUpdater.xml")));
  ftp.Close();
  EXPECT_EQ(ftp.m_bContinue.load(), 1);
  EXPECT_EQ(ftp.m_bPause.load(), 0);
}

TEST(HttpLinks, TheListingsFolderAndItsLinks) {
  struct Base {
    const char16_t* url;
    const char16_t* base;
  } bases[] = {
      {u"http://h/updates/", u"http://h/updates/"},
      {u"http://h/updates", u"http://h/updates/"},
      {u"http://h/updates/index.html", u"http://h/updates/"},
      {u"http://h/updates/?C=N", u"http://h/updates/"},
  };
  for (auto& b : bases) EXPECT_EQ(CHttpSession::ListingBase(b.url), b.base) << qvplat::ToUtf8(b.url);

  const std::string page =
      "<html><body>\n"
      "<A HREF=\"pkg_1.exe\">one</A>\n"
      "<a href=\"/updates/pkg_2.exe\">two</a>\n"
      "<a class=x HREF='sub/'>folder</a>\n"
      "<a href=\"?C=N;O=D\">sort</a>\n"
      "<a href=http://h/updates/pkg_3.exe>unquoted</a>\n"
      "<a href=\"http://elsewhere/updates/pkg_4.exe\">other host</a>\n"
      "<a href=\"https://h/updates/pkg_5.exe\">other scheme</a>\n"
      "<a href=\"http://h:8080/updates/pkg_6.exe\">other port</a>\n"
      "<a href=\"../../../top.exe\">climbs, same host</a>\n"
      "<a href=\"..%5C..%5Cevil.exe\">backslashes</a>\n"
      "<a href=\"nul.exe\">device</a>\n"
      "<a href=\"name%20with%20space.exe\">spaced</a>\n"
      "<a href=\"a&amp;b.exe\">entity</a>\n"
      "<a name=\"anchor\">no link</a><abbr href=\"x.exe\">not a link</abbr>\n"
      "<a href=\"" + std::string(2100, 'x') + ".exe\">too long</a>\n"
      "<a href=\"last.exe";  // no closing quote: to the page's end
  auto links = CHttpSession::ParseLinks(page, u"http://h/updates/");
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& [name, url] : links) got.emplace_back(qvplat::ToUtf8(name), qvplat::ToUtf8(url));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"pkg_1.exe", "http://h/updates/pkg_1.exe"},
      {"pkg_2.exe", "http://h/updates/pkg_2.exe"},
      {"", "http://h/updates/sub/"},
      {"", "http://h/updates/?C=N;O=D"},
      {"pkg_3.exe", "http://h/updates/pkg_3.exe"},
      {"top.exe", "http://h/top.exe"},
      {"", "http://h/updates/..%5C..%5Cevil.exe"},
      {"", "http://h/updates/nul.exe"},
      {"name with space.exe", "http://h/updates/name%20with%20space.exe"},
      {"a&b.exe", "http://h/updates/a&b.exe"},
      {"last.exe", "http://h/updates/last.exe"},
  };
  EXPECT_EQ(got, want);

  struct Name {
    const char16_t* url;
    const char16_t* name;
  } names[] = {
      {u"http://h/dir/", u"index.html"},           {u"http://h/dir/latest", u"latest"},
      {u"http://h/dir/FWUpdater.xml", u"FWUpdater.xml"}, {u"http://h/dir/a.exe?x=1", u"a.exe"},
      {u"http://h/dir/..%5Cevil.exe", u""},          {u"http://h/dir/con.exe", u""},
      {u"http://h/dir/%E3%83%89.exe", u"\u30c9.exe"},
  };
  for (auto& n : names) EXPECT_EQ(CHttpSession::DownloadName(n.url), n.name) << qvplat::ToUtf8(n.url);
}

TEST_F(ClientTest, HttpListsAFolderAndDownloadsWithItsStatus) {
  const fs::path log = root() / "requests.log";
  fs::create_directories(served_ / "notes");
  Write(served_ / "notes" / "LICENSE", "terms");
  qvtest::LocalServer server("python3", "http_server.py", {"--root", served_.string(), "--log", log.string()});
  ASSERT_NE(server.port(), 0);
  CHttpSession http;
  // http.server's own listing of the folder.
  EXPECT_EQ(http.FindFiles(Http(server, "/P7410/"), u"Accept: */*"), 4);
  std::vector<std::u16string> names;
  for (auto& [name, url] : http.m_LinkList) names.push_back(name);
  // In the page's order (http.server sorts without case); the folder "old/" has no name.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"empty.bin", u"FWUpdater.xml", u"", u"P7410_drv_2.0.exe"}));
  EXPECT_EQ(http.m_LinkList[3].second, Http(server, "/P7410/P7410_drv_2.0.exe"));
  EXPECT_EQ(http.m_LinkList[2].second, Http(server, "/P7410/old/"));
  EXPECT_EQ(http.FindFiles(Http(server, "/missing/"), u"Accept: */*"), -1);
  EXPECT_EQ(http.m_LinkList.size(), 4u);  // a listing that failed before its page keeps the last
  EXPECT_NE(Read(log).find("GET /P7410/ "), std::string::npos);

  EXPECT_EQ(http.CheckUrl(Http(server, "/P7410/FWUpdater.xml"), u"Accept: */*"), 1);
  EXPECT_EQ(http.CheckUrl(Http(server, "/P7410/none.xml"), u"Accept: */*"), 0);
  EXPECT_EQ(http.CheckUrl(u"gopher://127.0.0.1/x", u"Accept: */*"), 0);
  FILETIME when{};
  ASSERT_EQ(http.GetLastModified(Http(server, "/P7410/FWUpdater.xml"), u"Accept: */*", &when), 1);
  EXPECT_NE(when.dwHighDateTime, 0u);

  int status = 0;
  EXPECT_EQ(http.DownloadFile(Http(server, "/P7410/P7410_drv_2.0.exe"), u"Accept: */*", u"C:\\work", &status),
            kDownloadDone);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(fs::file_size(Local("P7410_drv_2.0.exe")), 300000u);
  EXPECT_EQ(http.DownloadFile(Http(server, "/P7410/empty.bin"), u"Accept: */*", u"C:\\work\\", &status),
            kDownloadDone);
  EXPECT_TRUE(fs::exists(Local("empty.bin")));
  EXPECT_EQ(http.DownloadFile(Http(server, "/P7410/"), u"Accept: */*", u"C:\\work", &status), kDownloadDone);
  EXPECT_NE(Read(Local("index.html")).find("P7410_drv_2.0.exe"), std::string::npos);
  // A name without an extension is still the name the file is kept by.
  EXPECT_EQ(http.DownloadFile(Http(server, "/notes/LICENSE"), u"Accept: */*", u"C:\\work", &status), kDownloadDone);
  EXPECT_EQ(Read(Local("LICENSE")), "terms");
  EXPECT_EQ(http.DownloadFile(Http(server, "/P7410/gone.exe"), u"Accept: */*", u"C:\\work", &status),
            kDownloadFailed);
  EXPECT_EQ(status, 404);
  EXPECT_FALSE(fs::exists(Local("gone.exe")));
}

TEST_F(ClientTest, HttpPauseHoldsAndCancelLeavesNoFile) {
  Write(served_ / "big.bin", std::string(2 << 20, 'b'));
  qvtest::LocalServer server("python3", "http_server.py",
                             {"--root", served_.string(), "--rate", std::to_string(512 * 1024)});
  CHttpSession http;
  int status = 0;
  DownloadResult result = kDownloadFailed;
  ASSERT_NO_FATAL_FAILURE(PausedAndResumed(
      http, [&] { result = http.DownloadFile(Http(server, "/big.bin"), u"Accept: */*", u"C:\\work", &status); }));
  EXPECT_EQ(result, kDownloadDone);
  EXPECT_EQ(fs::file_size(Local("big.bin")), 2u << 20);

  {
    DownloadThread worker(http, [&] { result = http.DownloadFile(Http(server, "/big.bin"), u"Accept: */*", u"C:\\work", &status); });
    ASSERT_TRUE(WaitFor([&] { return http.m_received.load() > 0 && http.m_received.load() < (2u << 20); }));
    http.m_bContinue = 0;
    worker.Join();
  }
  EXPECT_EQ(result, kDownloadCancelled);
  EXPECT_FALSE(fs::exists(Local("big.bin")));
  // A listing cancelled before it starts reads nothing.
  EXPECT_EQ(http.FindFiles(Http(server, "/"), u"Accept: */*"), 0);
  http.Close();
  EXPECT_EQ(http.m_bContinue.load(), 1);

  // A cancel while the server has fallen silent (for 5 s) ends the read at once.
  http.m_received = 0;
  {
    DownloadThread worker(http, [&] { result = http.DownloadFile(Http(server, "/stall/1000"), u"Accept: */*", u"C:\\work", &status); });
    ASSERT_TRUE(WaitFor([&] { return http.m_received.load() >= 1000; }));
    const auto cancelled = Clock::now();
    http.Cancel();
    worker.Join();
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(3));
  }
  EXPECT_EQ(result, kDownloadCancelled);
  EXPECT_FALSE(fs::exists(Local("index.html")));
  http.Close();
}

// How many connections to the port wait for their handshake (SYN-SENT in the
// table of TCP sockets of the test's network).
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

// A cancel ends every wait of a transfer at once, whatever the server is
// stuck at: the connection, the answer's head, the FTP greeting, log-on and
// listing; and until the session is closed, the cancelled client starts no
// new request that would wait again.
TEST_F(FtpClientTest, ACancelEndsEveryWaitOfATransferAndNoNewOneStarts) {
  enum Stage { kHttpConnect, kHttpHead, kFtpGreeting, kFtpLogon, kFtpListing };
  const fs::path log = root() / "stall.log";
  for (Stage stage : {kHttpConnect, kHttpHead, kFtpGreeting, kFtpLogon, kFtpListing}) {
    SCOPED_TRACE(stage);
    fs::remove(log);
    server_.reset();
    std::unique_ptr<qvtest::LocalServer> stalled;
    switch (stage) {
      case kHttpConnect:
        stalled = std::make_unique<qvtest::LocalServer>("python3", "stalled_listener.py",
                                                        std::vector<std::string>{"--mode", "unaccepted"});
        break;
      case kHttpHead:
        stalled = std::make_unique<qvtest::LocalServer>("python3", "http_server.py",
                                                        std::vector<std::string>{"--log", log.string()});
        break;
      case kFtpGreeting:
        stalled = std::make_unique<qvtest::LocalServer>(
            "python3", "stalled_listener.py", std::vector<std::string>{"--mode", "silent", "--port", "21", "--log", log.string()});
        break;
      default:
        Start({"--stall", stage == kFtpLogon ? "logon" : "list", "--log", log.string()});
        break;
    }
    if (stalled) {
      ASSERT_NE(stalled->port(), 0);
    }
    CHttpSession http;
    CFtpSession ftp;
    if (stage == kFtpListing) {
      ASSERT_EQ(ftp.Connect(u"127.0.0.1", u"Accept: */*", u"qv", u"secret"), 1);
    }
    const std::u16string url =
        stalled ? Http(*stalled, stage == kHttpHead ? "/silent/P7410_drv_2.0.exe" : "/P7410/") : u"";
    // The operation the stage holds; true when it failed or was cancelled.
    auto run = [&]() -> bool {
      int status = 0;
      switch (stage) {
        case kHttpConnect: return http.FindFiles(url, u"Accept: */*") <= 0;
        case kHttpHead: return http.DownloadFile(url, u"Accept: */*", u"C:\\work", &status) != kDownloadDone;
        case kFtpListing: return ftp.FindFiles() < 0;
        default: return ftp.Connect(u"127.0.0.1", u"Accept: */*", u"qv", u"secret") == 0;
      }
    };
    // The listener's own connections that keep its queue full.
    const int filling = stage == kHttpConnect ? Connecting(stalled->port()) : 0;
    bool failed = false;
    std::thread waiting([&] { failed = run(); });
    if (stage == kHttpConnect)
      EXPECT_TRUE(WaitFor([&] { return Connecting(stalled->port()) > filling; }));
    else
      EXPECT_TRUE(WaitFor([&] {
        const std::string seen = Read(log);
        return seen.find(stage == kHttpHead ? "/silent" : "stalled") != std::string::npos;
      }));
    const auto cancelled = Clock::now();
    if (stage <= kHttpHead) http.Cancel();
    else ftp.Cancel();
    waiting.join();
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(2));
    EXPECT_TRUE(failed);
    const auto again = Clock::now();
    EXPECT_TRUE(run());
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(500)) << "a cancelled client waited again";
    EXPECT_FALSE(fs::exists(Local("P7410_drv_2.0.exe")));
  }
}

TEST_F(ClientTest, HttpsChecksTheServersCertificate) {
  const fs::path certs = root() / "certs";
  fs::create_directories(certs);
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -keyout '" + (certs / "key.pem").string() + "' -out '" +
                         (certs / "cert.pem").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  qvtest::LocalServer server("python3", "http_server.py",
                             {"--root", served_.string(), "--cert", (certs / "cert.pem").string(), "--key",
                              (certs / "key.pem").string()});
  const std::u16string url = qvplat::FromUtf8("https://127.0.0.1:" + std::to_string(server.port()) + "/P7410/");
  CHttpSession http;
  EXPECT_EQ(http.FindFiles(url, u"Accept: */*"), -1);  // an authority the machine does not trust
  qvplat::SetMachineSetting("trustedcerts", (certs / "cert.pem").string());
  EXPECT_EQ(http.FindFiles(url, u"Accept: */*"), 4);
  EXPECT_EQ(http.m_LinkList[0].second.rfind(u"https://", 0), 0u);
  int status = 0;
  EXPECT_EQ(http.DownloadFile(url + u"FWUpdater.xml", u"Accept: */*", u"C:\\work", &status), kDownloadDone);
  EXPECT_EQ(Read(Local("FWUpdater.xml")), "<FWUpdater/>");
}

class IPAddressTest : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    // The port monitors read this machine's ports: they go with it.
    qvplat::ShutdownSpoolerMonitors();
    FreshMachine::TearDown();
  }
  void AddTcpPort(const std::u16string& name, const std::u16string& address) {
    HKEY key = nullptr;
    std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" + name;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                   static_cast<DWORD>((address.size() + 1) * 2));
    DWORD number = 9100;
    RegSetValueExW(key, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(key);
  }
};

TEST_F(IPAddressTest, APortsAddressAndItsFamily) {
  AddTcpPort(u"IP_192.168.0.10", u"192.168.0.10");
  AddTcpPort(u"IP_v6", u"fe80::1");
  AddTcpPort(u"IP_named", u"printer.example");
  CIPAddress ip;
  struct Case {
    const char16_t* port;
    int address;
    int family;
    const char16_t* text;
  } cases[] = {
      {u"IP_192.168.0.10", 1, 4, u"192.168.0.10"},
      {u"IP_v6", 1, 6, u"fe80::1"},
      {u"IP_named", 1, -1, u"printer.example"},
      {u"LPT1:", 0, 0, u"LPT1:"},
      {u"ip_v6", -1, 0, u""},  // names compare with their case
      {u"NOWHERE", -1, 0, u""},
  };
  for (const Case& c : cases) {
    std::u16string text = u"stale";
    EXPECT_EQ(ip.GetPortAddress(c.port, &text), c.address) << qvplat::ToUtf8(c.port);
    EXPECT_EQ(text, c.text) << qvplat::ToUtf8(c.port);
    EXPECT_EQ(ip.GetAddressFamily(c.port, &text), c.family) << qvplat::ToUtf8(c.port);
  }
  std::u16string numeric;
  EXPECT_EQ(ip.ResolveAddress(u"127.0.0.1", &numeric), 1);
  EXPECT_EQ(numeric, u"127.0.0.1");
  EXPECT_EQ(ip.ResolveAddress(u"no-such-host.invalid", &numeric), 0);
}

}  // namespace
