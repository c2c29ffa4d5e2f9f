/*
 * Sends requests to a PC's agent over TCP and keeps one logged-on socket for each server key, with
 * a separate one for null sessions. A call finds or makes its session in the shared map, then
 * holds that session's own lock while it connects, logs on if needed and exchanges frames. The
 * map's lock is held only for the lookup, so a slow server does not hold up calls to others. A
 * logon is a hello, then, for a named account, a response computed from the salt, rounds and
 * challenge the hello brought back.
 */
#include "net/agent_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "net/logon.h"
#include "net/remote.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/winnetwk.h"

namespace qvplat::net {
namespace {

constexpr DWORD kAnswerLimitMs = 120000;
constexpr int kConnectLimitMs = 3000;

// Shared by the map and the calls in progress; the socket is closed when the last of them lets go.
struct Session {
  std::mutex lock;
  int fd = -1;
  ~Session() {
    if (fd >= 0) ::close(fd);
  }
};

std::mutex g_sessionsLock;
std::map<std::u16string, std::shared_ptr<Session>>& Sessions() {
  // Allocated and never deleted, so threads still calling at process exit find the map intact.
  static auto* sessions = new std::map<std::u16string, std::shared_ptr<Session>>();
  return *sessions;
}

int Connect(const std::string& address) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(AgentPort());
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // The socket is non-blocking just for this step, so that poll can bound the wait.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (::poll(&p, 1, kConnectLimitMs) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error) {
      ::close(fd);
      return -1;
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// True means that an answer arrived, whatever its status says; false means that the stream can no
// longer be used.
bool Exchange(int fd, Op op, const Writer& fields, AgentAnswer* answer) {
  std::vector<uint8_t> body;
  if (!SendFrame(fd, RequestBody(op, fields)) || !ReceiveFrame(fd, &body, kAnswerLimitMs) || body.size() < 4)
    return false;
  answer->reached = true;
  // The status is the first four bytes, low byte first: 05 00 00 00 gives 5. The fields start at
  // byte 4.
  answer->status = static_cast<DWORD>(body[0] | body[1] << 8 | body[2] << 16 | static_cast<uint32_t>(body[3]) << 24);
  answer->fields = Reader(std::vector<uint8_t>(body.begin() + 4, body.end()));
  return true;
}

// A connected, logged-on socket; -1 with *error set.
int Open(std::u16string_view server, bool anonymous, DWORD* error) {
  const std::string address = ResolveServer(server);
  *error = ERROR_BAD_NETPATH;
  if (address.empty()) return -1;
  const int fd = Connect(address);
  if (fd < 0) return -1;
  Credentials logon;
  // With no stored credentials the account stays empty, and the hello alone then completes a null
  // session.
  if (anonymous || !CredentialsFor(server, &logon)) logon = Credentials();
  AgentAnswer hello;
  if (!Exchange(fd, Op::kHello, Writer().U32(kProtocolVersion).Text(logon.account), &hello) || hello.status) {
    *error = hello.reached ? hello.status : ERROR_UNEXP_NET_ERR;
    ::close(fd);
    return -1;
  }
  if (!logon.account.empty()) {
    const std::vector<uint8_t> salt = hello.fields.Bytes();
    const uint32_t rounds = hello.fields.U32();
    const std::vector<uint8_t> challenge = hello.fields.Bytes();
    // The rounds come from the other side, so they are bounded before the key derivation spends
    // time on them.
    if (!hello.fields.Ok() || rounds == 0 || rounds > 10000000 || challenge.size() != kChallengeBytes) {
      *error = ERROR_UNEXP_NET_ERR;
      ::close(fd);
      return -1;
    }
    std::vector<uint8_t> key = DeriveKey(logon.password.Get(), salt, rounds);
    const std::vector<uint8_t> response = ChallengeResponse(key, challenge);
    std::fill(key.begin(), key.end(), 0);
    AgentAnswer done;
    if (!Exchange(fd, Op::kLogon, Writer().Bytes(response), &done) || done.status) {
      *error = done.reached ? ERROR_LOGON_FAILURE : ERROR_UNEXP_NET_ERR;
      ::close(fd);
      return -1;
    }
  }
  *error = 0;
  return fd;
}

AgentAnswer Call(std::u16string_view server, Op op, const Writer& fields, bool anonymous) {
  std::u16string key = ServerKey(server);
  // The suffix keeps a null session from sharing a socket with a logged-on one to the same server.
  if (anonymous) key += u"|null";
  std::shared_ptr<Session> session;
  {
    std::lock_guard guard(g_sessionsLock);
    auto& slot = Sessions()[key];
    if (!slot) slot = std::make_shared<Session>();
    // The copy keeps the session alive if CloseAgentSessions drops it from the map during the
    // call.
    session = slot;
  }
  std::lock_guard guard(session->lock);
  AgentAnswer answer;
  // A session the agent closed (its PC restarted) is opened again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (session->fd < 0) {
      DWORD error = 0;
      session->fd = Open(server, anonymous, &error);
      if (session->fd < 0) {
        answer.status = error;
        return answer;
      }
    }
    if (Exchange(session->fd, op, fields, &answer)) return answer;
    ::close(session->fd);
    // A failed exchange may have left part of a frame in the stream, so the socket is dropped and
    // the next pass logs on anew.
    session->fd = -1;
    answer = AgentAnswer();
  }
  answer.status = ERROR_UNEXP_NET_ERR;
  return answer;
}

}  // namespace

uint16_t AgentPort() {
  const std::string text = MachineSetting("pcagentport", "4741");
  const unsigned long port = std::strtoul(text.c_str(), nullptr, 10);
  // Text that is no number parses as 0, so it falls back to 4741 just as 70000 does.
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 4741;
}

AgentAnswer CallAgent(std::u16string_view server, Op op, const Writer& fields) {
  return Call(server, op, fields, false);
}

AgentAnswer CallAgentAnonymously(std::u16string_view server, Op op, const Writer& fields) {
  return Call(server, op, fields, true);
}

void CloseAgentSessions(std::u16string_view server) {
  const std::u16string key = ServerKey(server);
  std::lock_guard guard(g_sessionsLock);
  // A call in progress finishes on its own reference; the next call finds no entry and opens a new
  // session.
  Sessions().erase(key);
  Sessions().erase(key + u"|null");
}

}  // namespace qvplat::net
