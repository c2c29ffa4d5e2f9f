// The agent of a simulated PC: the listening socket on the PC's address,
// one thread per connection, the logon, the operations, and the PC's life
// around its smbd (started, restarted with the machine, stopped at the end)
// and its spooler's modules held open while the spooler runs.
#include "net/agent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "net/agent_pc.h"
#include "net/logon.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/remote_pc.h"
#include "qvplat/text.h"

extern char** environ;

namespace qvplat::net {

SessionHandles::~SessionHandles() {
  std::lock_guard guard(lock_);
  for (auto& [id, e] : entries_) e.closer(e.value);
}

uint64_t SessionHandles::Keep(uintptr_t value, std::function<void(uintptr_t)> closer) {
  std::lock_guard guard(lock_);
  const uint64_t id = ++next_;
  entries_[id] = Entry{value, std::move(closer)};
  return id;
}

bool SessionHandles::Find(uint64_t id, uintptr_t* value) const {
  std::lock_guard guard(lock_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  *value = it->second.value;
  return true;
}

bool SessionHandles::Release(uint64_t id) {
  Entry e;
  {
    std::lock_guard guard(lock_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    e = std::move(it->second);
    entries_.erase(it);
  }
  e.closer(e.value);
  return true;
}

namespace {

struct Registered {
  uint16_t first, last;
  AgentHandler handler;
};
std::mutex g_handlersLock;
std::vector<Registered>& Handlers() {
  static auto* list = new std::vector<Registered>();
  return *list;
}

std::atomic<bool> g_stop{false};
std::atomic<int> g_listener{-1};

void OnSignal(int) {
  g_stop = true;
  const int fd = g_listener.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// One client's connection: its logon, then its requests in turn.
class Connection {
 public:
  Connection(int fd, PcLife* life) : fd_(fd), life_(life) {}
  ~Connection() { ::close(fd_); }
  void Serve();

 private:
  DWORD Handle(Op op, Reader& in, Writer& out);
  int fd_;
  PcLife* life_;
  std::u16string account_;  // empty: null session
  bool loggedOn_ = false;
  std::vector<uint8_t> challenge_;
  Verifier verifier_;
  bool helloDone_ = false;
  SessionHandles handles_;
};

void Connection::Serve() {
  std::vector<uint8_t> body;
  while (!g_stop && ReceiveFrame(fd_, &body, 0)) {
    if (body.size() < 2) break;
    const Op op = static_cast<Op>(body[0] | body[1] << 8);
    Reader in(std::vector<uint8_t>(body.begin() + 2, body.end()));
    Writer out;
    DWORD status = 0;
    {
      // The PC's work for this client runs as its account.
      std::unique_ptr<RunAs> as;
      if (loggedOn_) as = std::make_unique<RunAs>(account_);
      status = Handle(op, in, out);
    }
    if (!SendFrame(fd_, AnswerBody(status, status ? Writer() : out))) break;
    life_->AfterAnswer();
  }
}

DWORD Connection::Handle(Op op, Reader& in, Writer& out) {
  if (op == Op::kHello) {
    const uint32_t version = in.U32();
    account_ = in.Text();
    if (!in.Ok() || version != kProtocolVersion || helloDone_) return ERROR_INVALID_PARAMETER;
    helloDone_ = true;
    if (account_.empty()) return ERROR_SUCCESS;  // a null session
    challenge_ = RandomBytes(kChallengeBytes);
    // An unknown account gets a salt all the same, and its logon fails.
    if (!ReadVerifier(MachineRoot(), account_, &verifier_)) verifier_ = Verifier{RandomBytes(kSaltBytes), kVerifierRounds, {}};
    out.Bytes(verifier_.salt).U32(verifier_.rounds).Bytes(challenge_);
    return ERROR_SUCCESS;
  }
  if (op == Op::kLogon) {
    const std::vector<uint8_t> response = in.Bytes();
    if (!helloDone_ || account_.empty() || loggedOn_ || challenge_.empty()) return ERROR_INVALID_PARAMETER;
    const bool right = !verifier_.key.empty() && SameBytes(ChallengeResponse(verifier_.key, challenge_), response);
    challenge_.clear();  // one answer per challenge
    if (!right) return ERROR_LOGON_FAILURE;
    loggedOn_ = true;
    return ERROR_SUCCESS;
  }
  if (!helloDone_) return ERROR_ACCESS_DENIED;
  if (op == Op::kWorkstationInfo) return ServeWorkstationInfo(out);
  if (!loggedOn_) return ERROR_ACCESS_DENIED;
  const uint16_t number = static_cast<uint16_t>(op);
  DWORD status = ERROR_NOT_SUPPORTED;
  bool handled = false;
  if (number >= static_cast<uint16_t>(Op::kShareEnum) && number <= static_cast<uint16_t>(Op::kFileSecuritySet)) {
    status = life_->ServeSystem(op, in, out);
    handled = true;
  } else if (number >= static_cast<uint16_t>(Op::kRegOpen) && number <= static_cast<uint16_t>(Op::kRegQueryInfo)) {
    status = ServeRegistry(op, in, out, handles_);
    handled = true;
  } else if (number >= static_cast<uint16_t>(Op::kScOpenManager) &&
             number <= static_cast<uint16_t>(Op::kScDependents)) {
    status = ServeServices(op, in, out, handles_);
    handled = true;
  } else {
    AgentHandler handler;
    {
      std::lock_guard guard(g_handlersLock);
      for (auto& r : Handlers())
        if (number >= r.first && number <= r.last) handler = r.handler;
    }
    if (handler) {
      status = handler(op, in, out, handles_);
      handled = true;
    }
  }
  // What the spooler holds open follows its state and its modules.
  if (handled && number >= static_cast<uint16_t>(Op::kScControl)) life_->Refresh();
  return status;
}

}  // namespace

void RegisterAgentHandler(Op first, Op last, AgentHandler handler) {
  std::lock_guard guard(g_handlersLock);
  Handlers().push_back({static_cast<uint16_t>(first), static_cast<uint16_t>(last), std::move(handler)});
}

}  // namespace qvplat::net

namespace qvplat {

bool SetNetworkLogon(const std::filesystem::path& root, std::u16string_view account, std::string_view password) {
  return net::WriteVerifier(root, account, password);
}

int RunPcAgent(const PcAgentOptions& options) {
  using namespace net;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(AgentPort());
  if (inet_pton(AF_INET, options.address.c_str(), &at.sin_addr) != 1) {
    std::fprintf(stderr, "qvpcagent: %s is no IPv4 address\n", options.address.c_str());
    return 2;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 16) != 0) {
    std::fprintf(stderr, "qvpcagent: cannot listen on %s:%u: %s\n", options.address.c_str(), AgentPort(),
                 std::strerror(errno));
    return 2;
  }
  PcLife life(options);
  if (!life.Start()) {
    ::close(listener);
    return 2;
  }
  g_listener = listener;
  std::printf("qvpcagent: ready on %s:%u\n", options.address.c_str(), AgentPort());
  std::fflush(stdout);
  std::vector<std::thread> threads;
  while (!g_stop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    life.Track(fd);
    threads.emplace_back([fd, &life] {
      Connection c(fd, &life);
      c.Serve();
      life.Untrack(fd);  // before the connection closes its socket, whose number may come again
    });
  }
  g_listener = -1;
  ::close(listener);
  life.DropConnections();
  for (auto& t : threads) t.join();
  life.Stop();
  return 0;
}

}  // namespace qvplat
