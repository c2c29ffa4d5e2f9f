#include "NetConnect.h"

#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace qvactool {

namespace {


}  // namespace

CNetConnect::~CNetConnect() { Disconnect(); }

bool CNetConnect::Startup() {
  WSADATA data{};
  m_started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  return m_started;
}

bool CNetConnect::Connect(const std::u16string& host) {
  std::string name;
  if (!WideToAnsi(host, &name)) return false;
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* list = nullptr;
  if (getaddrinfo(name.c_str(), "9100", &hints, &list) != 0 || !list) return false;
  bool connected = false;
  for (ADDRINFOA* a = list; a && !connected; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    // Connected without blocking, so that an address that never answers
    // costs the time-out only.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int r = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
    if (r != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval wait{static_cast<long>(m_connectTimeout / 1000), static_cast<long>(m_connectTimeout % 1000) * 1000};
      r = select(0, nullptr, &writable, &failed, &wait) == 1 && FD_ISSET(s, &writable) ? 0 : -1;
      if (r == 0) {
        int error = 0, size = sizeof error;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
        if (error != 0) r = -1;
      }
    }
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    if (r == 0) {
      const DWORD timeout = m_receiveTimeout;
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
      m_socket = s;
      connected = true;
    } else {
      closesocket(s);
    }
  }
  freeaddrinfo(list);
  return connected;
}

bool CNetConnect::Send() {
  std::string bytes;
  if (!WideToAnsi(m_job.Framed(), &bytes)) return false;
  // A short write is carried on until every byte went.
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = send(static_cast<SOCKET>(m_socket), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool CNetConnect::ReceivePiece(bool* closed) {
  *closed = false;
  char buffer[1024];
  const int n = recv(static_cast<SOCKET>(m_socket), buffer, sizeof buffer, 0);
  if (n < 0) return WSAGetLastError() == WSAETIMEDOUT;  // nothing yet: the next wait
  if (n == 0) {
    *closed = true;
    return true;
  }
  m_bytes.append(buffer, static_cast<size_t>(n));
  // Converted as a whole: a character split between two pieces stays whole.
  std::u16string text;
  AnsiToWide(m_bytes.data(), static_cast<int>(m_bytes.size()), &text);
  m_job.SetReceived(std::move(text));
  return true;
}

void CNetConnect::Disconnect() {
  if (m_socket != ~UINT_PTR{0}) {
    closesocket(static_cast<SOCKET>(m_socket));
    m_socket = ~UINT_PTR{0};
  }
  if (m_started) {
    WSACleanup();
    m_started = false;
  }
}

bool CNetConnect::Query(const std::u16string& host, const std::u16string& commands) {
  if (!Startup()) return false;
  bool ok = false;
  m_bytes.clear();
  m_job.SetReceived({});
  if (Connect(host)) {
    m_job.SetCommands(commands);
    m_job.Frame();
    if (Send()) {
      for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool closed = false;
        if (!ReceivePiece(&closed)) break;
        const std::u16string& got = m_job.Received();
        if (m_job.IsEchoReply()) {
          // The reply's pieces are gathered up to its form feed.
          if (got.find(kPjlFormFeed) != std::u16string::npos || closed || commands.rfind(u"@PJL ECHO", 0) == 0) {
            ok = true;
            break;
          }
        } else if (got.size() >= commands.size()) {
          // It can no longer become the reply: the next piece is judged alone.
          m_bytes.clear();
        }
        if (closed) break;
      }
      // Its start came, its form feed not within the waits: what came stands.
      if (!ok && m_job.IsEchoReply() && !m_job.Received().empty()) ok = true;
      if (ok) m_job.GetReplyBody();
    }
  }
  Disconnect();
  return ok;
}

bool CNetConnect::SendJob(const std::u16string& host, const std::u16string& commands) {
  if (!Startup()) return false;
  bool ok = false;
  if (Connect(host)) {
    m_job.SetCommands(commands);
    m_job.Frame();
    ok = Send();
  }
  Disconnect();
  return ok;
}

bool CNetConnect::QueryMap(const std::u16string& host, const std::u16string& commands, PjlReplyMap& map) {
  if (!Startup()) return false;
  bool ok = false;
  m_bytes.clear();
  m_job.SetReceived({});
  if (Connect(host)) {
    m_job.SetCommands(commands);
    m_job.Frame();
    if (Send()) {
      for (int attempt = 0; attempt < kAttempts && !ok; ++attempt) {
        bool closed = false;
        if (!ReceivePiece(&closed)) break;
        if (!m_bytes.empty() && m_job.ParseReplyMap(map)) ok = true;
        else if (closed) {
          ok = !m_bytes.empty();  // the printer said all it had; the caller reads the map
          break;
        }
      }
    }
  }
  Disconnect();
  return ok;
}

int CNetConnect::TestConnection(const std::u16string& host) {
  if (!Startup()) return 1;
  const bool connected = Connect(host);
  Disconnect();
  return connected ? 0 : 2;
}

}  // namespace qvactool
