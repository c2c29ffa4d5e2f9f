// WinINet's streamed answers, dates, redirect rule, URL splitter and
// time-outs against the local HTTP(S) server (platform/testing/servers/http_server.py).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "fresh_machine.h"
#include "local_server.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/wininet.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::u16string Url(unsigned short port, const std::string& path, const char* scheme = "http") {
  return qvplat::FromUtf8(std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path);
}

class InetStreamTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    session_ = InternetOpenW(u"QvTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    InternetCloseHandle(session_);
    FreshMachine::TearDown();
  }
  // What the server says a stream wrote: bytes, and 1 when the client hung up.
  std::pair<long, int> Sent(unsigned short port, const char* route) {
    HINTERNET r = InternetOpenUrlW(session_, Url(port, std::string("/sent/") + route).c_str(), nullptr, 0, 0, 0);
    if (!r) return {-2, 0};
    char text[64] = {};
    DWORD n = 0;
    InternetReadFile(r, text, sizeof text - 1, &n);
    InternetCloseHandle(r);
    long sent = 0;
    int closed = 0;
    std::sscanf(text, "%ld %d", &sent, &closed);
    return {sent, closed};
  }
  HINTERNET session_ = nullptr;
};

TEST_F(InetStreamTest, TheBodyStreamsWhileItArrivesAndAReaderThatStopsHoldsTheServer) {
  qvtest::LocalServer server("python3", "http_server.py");
  ASSERT_NE(server.port(), 0);
  const long size = 64L << 20;
  HINTERNET r = InternetOpenUrlW(session_, Url(server.port(), "/big/" + std::to_string(size)).c_str(), nullptr, 0,
                                 INTERNET_FLAG_RELOAD, 0);
  ASSERT_NE(r, nullptr) << GetLastError();
  // The head is in before the body: its length is known at once.
  char16_t length[32];
  DWORD lengthSize = sizeof length;
  ASSERT_TRUE(HttpQueryInfoW(r, HTTP_QUERY_CONTENT_LENGTH, length, &lengthSize, nullptr));
  EXPECT_EQ(qvplat::ToUtf8(length), std::to_string(size));

  // Some bytes, then the reader rests: the server is held far short of the end.
  char block[4096];
  DWORD n = 0;
  ASSERT_TRUE(InternetReadFile(r, block, sizeof block, &n));
  ASSERT_GT(n, 0u);
  EXPECT_EQ(static_cast<unsigned char>(block[1]), 1);
  // Until the server's count stands still over a few looks.
  long held = -1;
  int still = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (still < 4 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long now = Sent(server.port(), "big").first;
    still = now == held ? still + 1 : 0;
    held = now;
  }
  EXPECT_EQ(still, 4) << "the server never stopped";
  EXPECT_GT(held, 0);
  EXPECT_LT(held, 24L << 20) << "the transfer kept reading with nobody taking the bytes";

  // Waiting bytes are reported, then the rest comes through whole and in order.
  DWORD available = 0;
  ASSERT_TRUE(InternetQueryDataAvailable(r, &available, 0, 0));
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, (256u + 16u) * 1024u);  // the buffer's bound and one piece of libcurl's
  long total = n;
  bool inOrder = true;
  std::vector<char> big(1 << 20);
  while (InternetReadFile(r, big.data(), static_cast<DWORD>(big.size()), &n) && n > 0) {
    for (DWORD i = 0; i < n; i += 4093) inOrder = inOrder && static_cast<unsigned char>(big[i]) == ((total + i) & 0xFF);
    total += n;
  }
  EXPECT_EQ(total, size);
  EXPECT_TRUE(inOrder);
  ASSERT_TRUE(InternetQueryDataAvailable(r, &available, 0, 0));
  EXPECT_EQ(available, 0u);  // at the end
  InternetCloseHandle(r);
}

TEST_F(InetStreamTest, ClosingTheHandleMidTransferEndsItAtOnce) {
  qvtest::LocalServer server("python3", "http_server.py");
  HINTERNET r = InternetOpenUrlW(session_, Url(server.port(), "/big/" + std::to_string(256L << 20)).c_str(), nullptr, 0,
                                 0, 0);
  ASSERT_NE(r, nullptr);
  char block[65536];
  DWORD n = 0;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(InternetReadFile(r, block, sizeof block, &n));
  const auto started = Clock::now();
  EXPECT_TRUE(InternetCloseHandle(r));
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1000));
  // The server sees the connection go.
  int closed = 0;
  for (int i = 0; i < 100 && !closed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closed = Sent(server.port(), "big").second;
  }
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(InternetReadFile(r, block, sizeof block, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(InetStreamTest, ClosingTheSessionCancelsARequestWaitingForItsAnswer) {
  qvtest::LocalServer server("python3", "http_server.py");
  DWORD error = 0;
  HINTERNET got = nullptr;
  std::thread waiting([&] {
    got = InternetOpenUrlW(session_, Url(server.port(), "/slow").c_str(), nullptr, 0, 0, 0);
    if (!got) error = GetLastError();
  });
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Sent(server.port(), "slow").first < 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto closing = Clock::now();
  InternetCloseHandle(session_);
  waiting.join();
  EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1000));
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
  session_ = InternetOpenW(u"QvTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
}

TEST_F(InetStreamTest, AnAnswerFallingSilentMidBodyIsATimeOut) {
  qvtest::LocalServer server("python3", "http_server.py");
  DWORD timeout = 600;
  ASSERT_TRUE(InternetSetOptionW(session_, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
  HINTERNET r = InternetOpenUrlW(session_, Url(server.port(), "/stall/131072").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(r, nullptr) << GetLastError();
  std::vector<char> block(65536);
  DWORD n = 0;
  long total = 0;
  const auto started = Clock::now();
  BOOL ok = TRUE;
  while ((ok = InternetReadFile(r, block.data(), static_cast<DWORD>(block.size()), &n)) && n > 0) total += n;
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  EXPECT_EQ(total, 131072);
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(3000));
  InternetCloseHandle(r);

  // A reader that holds the transfer is not the server keeping silent.
  r = InternetOpenUrlW(session_, Url(server.port(), "/big/4194304").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(InternetReadFile(r, block.data(), 1, &n));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  total = n;
  while ((ok = InternetReadFile(r, block.data(), static_cast<DWORD>(block.size()), &n)) && n > 0) total += n;
  EXPECT_TRUE(ok) << GetLastError();
  EXPECT_EQ(total, 4194304);
  InternetCloseHandle(r);
}

// A length the answer's bytes are counted against must be one: a text that
// is no decimal number, or one beyond any file, is no length, and an answer
// that names it is refused rather than read to wherever the server stops.
TEST_F(InetStreamTest, AContentLengthThatIsNoNumberRefusesTheAnswer) {
  qvtest::LocalServer server("python3", "http_server.py");
  struct Case {
    const char* length;
    int sent;
    bool taken;
  } cases[] = {{"5", 5, true},           {"%205%20", 5, true},  {"99999999999999999999", 5, false},
               {"12x", 5, false},        {"+5", 5, false},     {"-5", 5, false},
               {"0x10", 5, false},       {"", 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    HINTERNET r = InternetOpenUrlW(
        session_, Url(server.port(), std::string("/length/") + c.length + "/" + std::to_string(c.sent)).c_str(),
        nullptr, 0, 0, 0);
    if (!c.taken) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
      if (r) InternetCloseHandle(r);
      continue;
    }
    ASSERT_NE(r, nullptr) << GetLastError();
    char body[16];
    DWORD n = 0;
    ASSERT_TRUE(InternetReadFile(r, body, sizeof body, &n));
    EXPECT_EQ(n, 5u);
    InternetCloseHandle(r);
  }
}

// A read waiting for a silent server when its handle is closed from another
// thread ends as cancelled, never as the body's end.
TEST_F(InetStreamTest, AReadEndedByAClosedHandleIsNoEndOfTheBody) {
  qvtest::LocalServer server("python3", "http_server.py");
  HINTERNET r = InternetOpenUrlW(session_, Url(server.port(), "/stall/65536").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(r, nullptr) << GetLastError();
  std::vector<char> block(65536);
  DWORD n = 0;
  long total = 0;
  while (total < 65536 && InternetReadFile(r, block.data(), static_cast<DWORD>(block.size()), &n) && n > 0)
    total += n;
  ASSERT_EQ(total, 65536);
  std::atomic<int> reading{0};
  BOOL ok = TRUE;
  DWORD error = 0;
  std::thread reader([&] {
    reading = 1;
    ok = InternetReadFile(r, block.data(), static_cast<DWORD>(block.size()), &n);
    error = GetLastError();
  });
  while (!reading) std::this_thread::yield();
  InternetCloseHandle(r);
  reader.join();
  EXPECT_FALSE(ok && n == 0) << "a cancelled read was taken for the end of the body";
  if (!ok) {
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
  }
}

TEST_F(InetStreamTest, LastModifiedComesAsASystemTime) {
  qvtest::LocalServer server("python3", "http_server.py");
  HINTERNET r = InternetOpenUrlW(session_, Url(server.port(), "/lastmod").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(r, nullptr);
  SYSTEMTIME st{};
  DWORD size = sizeof st;
  ASSERT_TRUE(HttpQueryInfoW(r, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr))
      << GetLastError();
  EXPECT_EQ(size, sizeof st);
  EXPECT_EQ(st.wYear, 2015);
  EXPECT_EQ(st.wMonth, 10);
  EXPECT_EQ(st.wDay, 21);
  EXPECT_EQ(st.wDayOfWeek, 3);
  EXPECT_EQ(st.wHour, 7);
  EXPECT_EQ(st.wMinute, 28);
  EXPECT_EQ(st.wSecond, 9);
  char16_t text[64];
  size = sizeof text;
  ASSERT_TRUE(HttpQueryInfoW(r, HTTP_QUERY_LAST_MODIFIED, text, &size, nullptr));
  EXPECT_EQ(qvplat::ToUtf8(text), "Wed, 21 Oct 2015 07:28:09 GMT");
  InternetCloseHandle(r);
  // An answer without the header.
  r = InternetOpenUrlW(session_, Url(server.port(), "/hello").c_str(), nullptr, 0, 0, 0);
  size = sizeof st;
  EXPECT_FALSE(HttpQueryInfoW(r, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_HEADER_NOT_FOUND));
  InternetCloseHandle(r);
}

bool MakeCertificate(const fs::path& dir) {
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                        "-addext subjectAltName=IP:127.0.0.1 -keyout '" + (dir / "key.pem").string() + "' -out '" +
                        (dir / "cert.pem").string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(InetStreamTest, ARedirectFromHttpsNeverLeadsToPlainHttp) {
  const fs::path certs = root() / "certs";
  fs::create_directories(certs);
  ASSERT_TRUE(MakeCertificate(certs));
  qvplat::SetMachineSetting("trustedcerts", (certs / "cert.pem").string());
  qvtest::LocalServer plain("python3", "http_server.py");
  qvtest::LocalServer secure("python3", "http_server.py",
                             {"--cert", (certs / "cert.pem").string(), "--key", (certs / "key.pem").string(),
                              "--peer-port", std::to_string(plain.port())});
  qvtest::LocalServer plainUp("python3", "http_server.py", {"--peer-port", std::to_string(secure.port())});

  EXPECT_EQ(InternetOpenUrlW(session_, Url(secure.port(), "/to-http", "https").c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR));
  // Through a connection and request too.
  HINTERNET c = InternetConnectW(session_, u"127.0.0.1", secure.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET r = HttpOpenRequestW(c, nullptr, u"/to-http", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
  EXPECT_FALSE(HttpSendRequestW(r, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR));
  InternetCloseHandle(r);
  InternetCloseHandle(c);

  // Up from http to https is followed.
  r = InternetOpenUrlW(session_, Url(plainUp.port(), "/to-https").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(r, nullptr) << GetLastError();
  char body[64] = {};
  DWORD n = 0;
  ASSERT_TRUE(InternetReadFile(r, body, sizeof body - 1, &n));
  EXPECT_EQ(std::string(body, n), "hello from the test server");
  InternetCloseHandle(r);
}

TEST_F(InetStreamTest, CrackUrlSplitsIntoBuffersOrPointers) {
  const char16_t* url = u"ftp://qv:secret@example.test:2121/pub/drivers/list.xml?x=1#top";
  char16_t scheme[16], host[64], user[16], password[16], path[64], extra[32];
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszScheme = scheme;
  parts.dwSchemeLength = 16;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 64;
  parts.lpszUserName = user;
  parts.dwUserNameLength = 16;
  parts.lpszPassword = password;
  parts.dwPasswordLength = 16;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 64;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 32;
  ASSERT_TRUE(InternetCrackUrlW(url, 0, 0, &parts)) << GetLastError();
  EXPECT_EQ(parts.nScheme, INTERNET_SCHEME_FTP);
  EXPECT_EQ(qvplat::ToUtf8(scheme), "ftp");
  EXPECT_EQ(parts.dwSchemeLength, 3u);
  EXPECT_EQ(qvplat::ToUtf8(host), "example.test");
  EXPECT_EQ(parts.nPort, 2121);
  EXPECT_EQ(qvplat::ToUtf8(user), "qv");
  EXPECT_EQ(qvplat::ToUtf8(password), "secret");
  EXPECT_EQ(qvplat::ToUtf8(path), "/pub/drivers/list.xml");
  EXPECT_EQ(qvplat::ToUtf8(extra), "?x=1#top");

  // Pointers into the address; the scheme's own port when none is given.
  URL_COMPONENTSW p{};
  p.dwStructSize = sizeof p;
  p.dwHostNameLength = p.dwUrlPathLength = 1;
  const char16_t* https = u"https://[fe80::1%25eth0]/a%20b.txt";
  ASSERT_TRUE(InternetCrackUrlW(https, 0, 0, &p));
  EXPECT_EQ(p.nScheme, INTERNET_SCHEME_HTTPS);
  EXPECT_EQ(p.nPort, 443);
  EXPECT_EQ(std::u16string(p.lpszHostName, p.dwHostNameLength), u"fe80::1%25eth0");
  EXPECT_EQ(std::u16string(p.lpszUrlPath, p.dwUrlPathLength), u"/a%20b.txt");
  EXPECT_EQ(p.lpszUserName, nullptr);  // not asked for
  // Decoded into a buffer.
  char16_t decoded[32];
  URL_COMPONENTSW d{};
  d.dwStructSize = sizeof d;
  d.lpszUrlPath = decoded;
  d.dwUrlPathLength = 32;
  ASSERT_TRUE(InternetCrackUrlW(u"http://h/a%20b.txt", 0, ICU_DECODE, &d));
  EXPECT_EQ(qvplat::ToUtf8(decoded), "/a b.txt");
  EXPECT_EQ(d.nPort, 80);

  // A buffer too small, a wrong structure size, no address.
  char16_t tiny[4];
  URL_COMPONENTSW t{};
  t.dwStructSize = sizeof t;
  t.lpszHostName = tiny;
  t.dwHostNameLength = 4;
  EXPECT_FALSE(InternetCrackUrlW(url, 0, 0, &t));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  URL_COMPONENTSW bad{};
  bad.dwStructSize = 12;
  EXPECT_FALSE(InternetCrackUrlW(url, 0, 0, &bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  URL_COMPONENTSW none{};
  none.dwStructSize = sizeof none;
  none.dwHostNameLength = 1;
  EXPECT_FALSE(InternetCrackUrlW(u"not an address", 0, 0, &none));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_UNRECOGNIZED_SCHEME));
  // The length of a NUL-ended address may be given or 0.
  URL_COMPONENTSW counted{};
  counted.dwStructSize = sizeof counted;
  counted.dwUrlPathLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(u"http://h/one/two", 12, 0, &counted));
  EXPECT_EQ(std::u16string(counted.lpszUrlPath, counted.dwUrlPathLength), u"/one");
}

TEST_F(InetStreamTest, CombineUrlResolvesAReferenceAgainstItsBase) {
  struct Case {
    const char16_t* base;
    const char16_t* relative;
    const char* joined;
  } cases[] = {
      {u"http://h/updates/", u"pkg_1.exe", "http://h/updates/pkg_1.exe"},
      {u"http://h/updates/index.html", u"pkg_1.exe", "http://h/updates/pkg_1.exe"},
      {u"http://h/updates/", u"/updates/pkg_1.exe", "http://h/updates/pkg_1.exe"},
      {u"http://h/a/b/", u"../../../x.exe", "http://h/x.exe"},
      {u"http://h/a/b/", u"./c/./d/../e.exe", "http://h/a/b/c/e.exe"},
      {u"http://h:8080/a/", u"//other/x", "http://other/x"},
      {u"https://h/a/", u"ftp://f/x", "ftp://f/x"},
      {u"http://h/a/", u"?C=N;O=D", "http://h/a/?C=N;O=D"},
      {u"http://h/a/", u"name with space.txt", "http://h/a/name%20with%20space.txt"},
  };
  for (auto& c : cases) {
    char16_t out[128];
    DWORD size = 128;
    ASSERT_TRUE(InternetCombineUrlW(c.base, c.relative, out, &size, 0)) << qvplat::ToUtf8(c.relative);
    EXPECT_EQ(qvplat::ToUtf8(std::u16string(out, size)), c.joined) << qvplat::ToUtf8(c.relative);
  }
  char16_t tiny[4];
  DWORD size = 4;
  EXPECT_FALSE(InternetCombineUrlW(u"http://h/a/", u"b", tiny, &size, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 13u);
  EXPECT_FALSE(InternetCombineUrlW(u"http://h/a/", u"b\r\nX: y", tiny, &size, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));

  // %xx in a part copied out decodes as UTF-8.
  char16_t path[32];
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 32;
  ASSERT_TRUE(InternetCrackUrlW(u"http://h/%E3%83%89.exe", 0, ICU_DECODE, &parts));
  EXPECT_EQ(std::u16string(path, parts.dwUrlPathLength), u"/\u30c9.exe");
}

}  // namespace
