// WinINet against a real HTTP and HTTPS server on 127.0.0.1 that the test
// starts and stops (platform/testing/servers/http_server.py).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fresh_machine.h"
#include "local_server.h"
#include "qvplat/machine.h"
#include "win/wininet.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// The test server, running while the object lives.
class LocalServer : public qvtest::LocalServer {
 public:
  // An empty certDir starts the server with no extra arguments, so it speaks plain HTTP. Otherwise
  // cert.pem and key.pem from that folder are named on the command line, so both have to be
  // written before the object is built.
  explicit LocalServer(const fs::path& certDir = {})
      : qvtest::LocalServer("python3", "http_server.py",
                            certDir.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{"--cert", (certDir / "cert.pem").string(),
                                                                       "--key", (certDir / "key.pem").string()}) {}
};

// A self-signed certificate for 127.0.0.1 in `dir` (cert.pem, key.pem).
bool MakeCertificate(const fs::path& dir, const char* name) {
  // The name goes into the subject and, as an IP entry, into subjectAltName, so it has to be a
  // numeric address and not a host name. With -nodes the key is stored without a passphrase, so
  // nothing prompts for one. The output is thrown away, so a failure shows just as a false return.
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + std::string(name) +
                        " -addext subjectAltName=IP:" + name + " -keyout '" + (dir / "key.pem").string() +
                        "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A port on 127.0.0.1 where nobody listens.
INTERNET_PORT ClosedPort() {
  // The socket is bound but never put into listening, and it is closed before the return, so a
  // connection to the port is refused.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero here, which lets the kernel pick a free port. getsockname then reads
  // back which one it was.
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

// Holds one WinINet session per test, opened without a proxy. The agent name given here comes back
// in the reply of the POST to /echo.
class InetTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    session_ = InternetOpenW(u"QvTest/1.0", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    // Goes in the reverse order of SetUp: the session is closed while the machine it was opened on
    // still stands.
    InternetCloseHandle(session_);
    FreshMachine::TearDown();
  }

  // Gives a header as text, or the error code in angle brackets, such as "<12150>", so one
  // comparison covers both outcomes. For HTTP_QUERY_CUSTOM the buffer carries the header's name in
  // and its value out, which is why it is copied there first.
  std::u16string Query(HINTERNET request, DWORD level, const char16_t* custom = nullptr, DWORD* index = nullptr) {
    char16_t buffer[512] = {};
    if (custom) std::char_traits<char16_t>::copy(buffer, custom, std::char_traits<char16_t>::length(custom) + 1);
    DWORD size = sizeof buffer;
    if (!HttpQueryInfoW(request, level, buffer, &size, index)) return u"<" + qvplat::FromUtf8(std::to_string(GetLastError())) + u">";
    // On success size is in bytes without the NUL, so half of it is the length: "200" gives 6
    // bytes and 3 characters.
    return std::u16string(buffer, size / 2);
  }

  // A read that succeeds with zero bytes marks the end. A failed read ends the loop too, so an
  // error shows up as a body that is too short when the caller compares it.
  std::string Body(HINTERNET request) {
    std::string body;
    char chunk[7];  // small, so the body comes in several reads
    DWORD n = 0;
    while (InternetReadFile(request, chunk, sizeof chunk, &n) && n > 0) body.append(chunk, n);
    return body;
  }

  HINTERNET session_ = nullptr;
};

TEST_F(InetTest, RequestReadsStatusHeadersAndBodyOverHttp) {
  LocalServer server;
  ASSERT_NE(server.port(), 0);
  HINTERNET connection = InternetConnectW(session_, u"127.0.0.1", server.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  HINTERNET request = HttpOpenRequestW(connection, u"GET", u"/hello", nullptr, nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
  ASSERT_NE(request, nullptr);
  char16_t early[8];
  DWORD earlySize = sizeof early;
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE, early, &earlySize, nullptr));  // nothing sent yet
  ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << GetLastError();

  DWORD status = 0, size = sizeof status;
  // With the NUMBER flag the status arrives as a DWORD; without it, as in the next query, the same
  // status arrives as text.
  ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
  EXPECT_EQ(status, 200u);
  EXPECT_EQ(Query(request, HTTP_QUERY_STATUS_CODE), u"200");
  EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_TYPE), u"text/plain; charset=utf-8");
  EXPECT_EQ(Query(request, HTTP_QUERY_CONTENT_LENGTH), u"26");
  // The index says which of several headers of the same name to read, and each hit moves it on.
  // The first call finds "one", the second "two", and the third has none left and fails with
  // 12150, header not found. The lower-case name shows that case does not matter.
  DWORD index = 0;
  EXPECT_EQ(Query(request, HTTP_QUERY_CUSTOM, u"x-qv-test", &index), u"one");
  EXPECT_EQ(Query(request, HTTP_QUERY_CUSTOM, u"X-Qv-Test", &index), u"two");
  EXPECT_EQ(Query(request, HTTP_QUERY_CUSTOM, u"X-Qv-Test", &index), u"<12150>");
  EXPECT_EQ(Query(request, HTTP_QUERY_LOCATION), u"<12150>");
  // rfind with position 0 can match at the very start alone, so this is a test for a prefix.
  EXPECT_EQ(Query(request, HTTP_QUERY_RAW_HEADERS_CRLF).rfind(u"HTTP/1.1 200 OK\r\n", 0), 0u);

  // The size protocol: too small gives the bytes needed with the NUL.
  char16_t tiny[2];
  // Four bytes are too few for "OK": two characters and the NUL at two bytes each make 6.
  size = sizeof tiny;
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_TEXT, tiny, &size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 6u);  // "OK" and its NUL

  EXPECT_EQ(Body(request), "hello from the test server");
  InternetCloseHandle(request);

  // A status that is no success is still an answer; a body goes out with its verb and headers.
  request = HttpOpenRequestW(connection, u"GET", u"/nothing", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(Query(request, HTTP_QUERY_STATUS_CODE), u"404");
  InternetCloseHandle(request);
  request = HttpOpenRequestW(connection, u"POST", u"/echo", nullptr, nullptr, nullptr, 0, 0);
  char data[] = "payload";
  // A header length of -1 has the call measure the NUL-terminated text itself. The body length of
  // 7 leaves out the NUL of data.
  ASSERT_TRUE(HttpSendRequestW(request, u"X-Qv-Ask: yes\r\n", static_cast<DWORD>(-1), data, 7));
  EXPECT_EQ(Body(request), "POST|payload|yes|QvTest/1.0");
  InternetCloseHandle(request);
  InternetCloseHandle(connection);

  // A whole address, redirects followed.
  std::u16string url = u"http://127.0.0.1:" + qvplat::FromUtf8(std::to_string(server.port())) + u"/redirect";
  request = InternetOpenUrlW(session_, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
  ASSERT_NE(request, nullptr) << GetLastError();
  EXPECT_EQ(Query(request, HTTP_QUERY_STATUS_CODE), u"200");
  EXPECT_EQ(Body(request), "hello from the test server");
  InternetCloseHandle(request);
}

// Goes through refusal, an exception for one request, and trust by the machine. The trust setting
// has to come last, since with it the first address would no longer be refused.
TEST_F(InetTest, HttpsChecksTheCertificateAgainstTheMachinesTrust) {
  const fs::path certs = root() / "certs";
  fs::create_directories(certs);
  ASSERT_TRUE(MakeCertificate(certs, "127.0.0.1"));
  LocalServer server(certs);
  ASSERT_NE(server.port(), 0);
  std::u16string url = u"https://127.0.0.1:" + qvplat::FromUtf8(std::to_string(server.port())) + u"/hello";

  // Unknown to the machine: refused as an untrusted authority.
  EXPECT_EQ(InternetOpenUrlW(session_, url.c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));

  // A caller that says to overlook it gets through.
  HINTERNET connection = InternetConnectW(session_, u"127.0.0.1", server.port(), nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0);
  // A null verb means GET. The connection says nothing about encryption, so INTERNET_FLAG_SECURE
  // on the request is what makes this HTTPS.
  HINTERNET request = HttpOpenRequestW(connection, nullptr, u"/hello", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
  DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  // Set on this one request and before it is sent, because the certificate is checked during the
  // send.
  ASSERT_TRUE(InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags));
  ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << GetLastError();
  EXPECT_EQ(Query(request, HTTP_QUERY_STATUS_CODE), u"200");
  InternetCloseHandle(request);
  InternetCloseHandle(connection);

  // Trusted by the machine's setting: status, headers and body come through.
  qvplat::SetMachineSetting("trustedcerts", (certs / "cert.pem").string());
  request = InternetOpenUrlW(session_, url.c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr) << GetLastError();
  EXPECT_EQ(Query(request, HTTP_QUERY_STATUS_CODE), u"200");
  EXPECT_EQ(Query(request, HTTP_QUERY_CUSTOM, u"X-Qv-Test"), u"one");
  EXPECT_EQ(Body(request), "hello from the test server");
  InternetCloseHandle(request);
}

TEST_F(InetTest, RefusedConnectionsAndTimeOutsAreWinInetErrors) {
  std::u16string closed = u"http://127.0.0.1:" + qvplat::FromUtf8(std::to_string(ClosedPort())) + u"/";
  EXPECT_EQ(InternetOpenUrlW(session_, closed.c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));

  LocalServer server;
  DWORD timeout = 500;
  // Set on the session, and it has to reach the request that InternetOpenUrlW makes from that
  // session further down.
  ASSERT_TRUE(InternetSetOptionW(session_, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
  DWORD read = 0, size = sizeof read;
  ASSERT_TRUE(InternetQueryOptionW(session_, INTERNET_OPTION_RECEIVE_TIMEOUT, &read, &size));
  EXPECT_EQ(read, 500u);
  std::u16string slow = u"http://127.0.0.1:" + qvplat::FromUtf8(std::to_string(server.port())) + u"/slow";
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(InternetOpenUrlW(session_, slow.c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  // The 500 ms limit has to be what ends the wait; the bound leaves 2400 ms of slack for a busy
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));

  // These addresses have to fail while they are being parsed, each with its own code and not with
  // a connection error. The last one holds a line break that, sent as it stands, would add a
  // header line to the request.
  struct Case {
    const char16_t* url;
    DWORD error;
  } cases[] = {
      {u"gopher://127.0.0.1/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"no address at all", ERROR_INTERNET_INVALID_URL},
      {u"http://127.0.0.1/a\r\nX-Injected: 1", ERROR_INTERNET_INVALID_URL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InternetOpenUrlW(session_, c.url, nullptr, 0, 0, 0), nullptr) << qvplat::ToUtf8(c.url);
    EXPECT_EQ(GetLastError(), c.error) << qvplat::ToUtf8(c.url);
  }
  EXPECT_EQ(InternetConnectW(session_, u"127.0.0.1", ClosedPort(), nullptr, nullptr, INTERNET_SERVICE_FTP, 0, 0),
            nullptr);  // FTP logs on at once
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
  EXPECT_EQ(HttpOpenRequestW(session_, nullptr, u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);  // not a connection
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  // A number that no open call returned has to be turned down with an error code.
  EXPECT_FALSE(InternetCloseHandle(reinterpret_cast<HINTERNET>(0x4242)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
