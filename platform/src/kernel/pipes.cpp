// Named and anonymous pipes over Unix stream sockets (win/pipes.h).
//
// The server's process listens on one abstract socket per pipe name and
// machine. A thread of it takes each connection, reads the client's request
// (what it wants, who it is), checks it against the pipe's access list and
// hands the connection to a free instance, or answers why not. After that
// the two ends talk directly; message pipes frame each write with its
// length.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/files_io.h"
#include "registry/key_security.h"
#include "internal/kobject.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/securitybase.h"
#include "win/pipes.h"
#include "win/sync.h"

namespace qvplat {
namespace {

using Clock = std::chrono::steady_clock;

// Names are matched against this prefix without regard to case, and OpenClient is registered under
// it. The literal escapes to nine characters, which kPrefixLength must go on matching because
// PipeName cuts the name at that offset.
constexpr char16_t kPrefix[] = u"\\\\.\\pipe\\";
constexpr size_t kPrefixLength = 9;
constexpr size_t kMaxPipeName = 256;
constexpr uint32_t kHelloMagic = 0x50505651;  // "QVPP"
// WriteNow refuses a larger message, and ReadNow takes a larger length from the socket as invalid
// data, so the two must keep using the same limit.
constexpr uint32_t kMaxMessage = 64u * 1024 * 1024;

// The client's request and the server's answer at connection time.
struct Hello {
  // Ask fills this in and PipeServer::Serve compares it with kHelloMagic; a connection that sends
  // anything else is closed without an answer.
  uint32_t magic;
  uint32_t probe;  // 1: only asks whether an instance is free
  uint32_t access;
  // Number of UTF-16 units used in account, which is not null-terminated when all 128 are filled.
  // Ask cuts longer account names to 128.
  uint32_t accountUnits;
  char16_t account[128];
};
// The struct crosses the socket as raw bytes, so client and server processes must agree on its
// layout: four 32-bit fields (16 bytes) plus 128 two-byte units (256 bytes) make 272.
static_assert(sizeof(Hello) == 272);

// The server's reply, also sent as raw bytes. pipeMode tells the client whether to frame its data
// as messages, and defaultTimeout serves WaitNamedPipeW when its caller asks for the pipe's own
// default.
struct Answer {
  uint32_t error;  // 0: connected
  uint32_t pipeMode;
  uint32_t defaultTimeout;
  uint32_t reserved;
};

// Separate processes must derive the same socket address from the same text, so the hash has to
// stay fixed; the multiplication wraps modulo 2^64.
uint64_t Fnv(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The pipe's name after the prefix, or empty with ERROR_INVALID_NAME.
std::u16string PipeName(const char16_t* full) {
  std::u16string_view name = full ? full : u"";
  // The first test also refuses a bare prefix with no name after it, so a valid result is 1 to 256
  // units long. A null pointer was turned into an empty text above and fails here as well.
  if (name.size() <= kPrefixLength || !StartsWithNoCase(name, kPrefix) || name.size() - kPrefixLength > kMaxPipeName) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  // For example, "\\.\pipe\log" has 12 units and yields "log".
  return std::u16string(name.substr(kPrefixLength));
}

// Builds the address that server and client both compute on their own. Hashing the machine root
// keeps equal pipe names of different machines apart, and the upper-casing makes the name
// case-insensitive.
sockaddr_un AddressOf(const std::u16string& name, socklen_t* length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  char text[96];
  // The text is always 45 characters: 12 of prefix, 16 hex digits, a dash and 16 more digits. That
  // fits both this buffer and sun_path.
  int n = std::snprintf(text, sizeof text, "qvplat-pipe-%016llx-%016llx",
                        static_cast<unsigned long long>(Fnv(MachineRoot().string())),
                        static_cast<unsigned long long>(Fnv(ToUtf8(ToUpper(name)))));
  // Writing from sun_path + 1 leaves the first byte zero, which marks an abstract address on
  // Linux. Every byte within the length counts as part of such a name, so the length is computed
  // exactly and leaves out the terminating null.
  std::memcpy(addr.sun_path + 1, text, static_cast<size_t>(n));  // abstract: gone with its last socket
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
  return addr;
}

// The kernel supplies this pid, not the other end's messages. A result of 0 means that it could
// not be read, and the process id functions report that as not connected.
uint32_t PeerPid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? static_cast<uint32_t>(cred.pid) : 0;
}

// Waits until fd is readable (or writable); false when `cancel` fired or the time ran out.
bool AwaitFd(int fd, short events, int cancel, int timeoutMs = -1) {
  // A negative `cancel` means that there is nothing to cancel with, and poll is then given the
  // first entry only.
  pollfd p[2] = {{fd, events, 0}, {cancel, POLLIN, 0}};
  for (;;) {
    int rc = poll(p, cancel >= 0 ? 2 : 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // Cancellation wins when both descriptors are ready. A hang-up or error on fd still returns
    // true, so that the recv that follows finds out what happened.
    if (cancel >= 0 && (p[1].revents & POLLIN)) return false;
    return true;
  }
}

bool SendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the whole process. A stream socket may also take only part of the data, hence the
    // loop.
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

enum class Got { Ok, Closed, Cancelled, Failed };

// Collects exactly `size` bytes, however the stream splits them. A timeout comes back as Cancelled
// too, since AwaitFd does not tell the two apart, and a size of 0 succeeds without touching the
// socket.
Got RecvExact(int fd, void* data, size_t size, int cancel, int timeoutMs = -1) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (!AwaitFd(fd, POLLIN, cancel, timeoutMs)) return Got::Cancelled;
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Got::Closed;
    if (n < 0) return errno == ECONNRESET ? Got::Closed : Got::Failed;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return Got::Ok;
}

// ---- Ends ----------------------------------------------------------------------------

struct PipeServer;

// One end of a connection: a server's instance or a client. Reads and writes
// block on the socket and on `cancel_`, which CancelIo and CloseHandle fire.
class PipeEnd : public IoObject, public std::enable_shared_from_this<PipeEnd> {
 public:
  PipeEnd(bool messagePipe, bool overlapped, bool canRead, bool canWrite)
      : message_(messagePipe), overlapped_(overlapped), canRead_(canRead), canWrite_(canWrite) {
    // Non-blocking, so the read in Cancel that empties the counter cannot hang when there is
    // nothing to empty.
    cancel_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~PipeEnd() override {
    if (fd_ >= 0) close(fd_);
    if (cancel_ >= 0) close(cancel_);
  }

  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    if (!canRead_) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The operation may run on a detached thread that outlives the handle, so the lambda holds a
    // reference to this object. The caller's buffer is not copied and must stay valid until the
    // request completes.
    auto self = shared_from_this();
    return Run(ov, done, [self, buffer, size](DWORD* n) { return self->ReadNow(buffer, size, n); });
  }

  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override {
    if (!canWrite_) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto self = shared_from_this();
    return Run(ov, done, [self, buffer, size](DWORD* n) { return self->WriteNow(buffer, size, n); });
  }

  DWORD FileType() const override { return FILE_TYPE_PIPE; }

  // The order matters: Cancel waits until the counted requests have left, and only then does Drop
  // close the socket they were using. Drop is virtual, so a server instance also leaves its
  // server's list here.
  void OnHandleClosed() override {
    Cancel();
    Drop();
  }

  // Ends the pending requests (they fail with ERROR_OPERATION_ABORTED).
  void Cancel() {
    // The eventfd stays readable until it is drained, so every request polling it wakes, not just
    // the first. Draining comes after pending_ reaches 0; earlier, a slow request could miss the
    // signal, and with no draining at all later requests would be aborted at once.
    std::unique_lock lock(m_);
    ++generation_;
    uint64_t one = 1;
    if (write(cancel_, &one, sizeof one) < 0) {
    }
    cv_.notify_all();
    cv_.wait(lock, [&] { return pending_ == 0; });
    uint64_t drained;
    if (read(cancel_, &drained, sizeof drained) < 0) {
    }
  }

  // Runs `op` now, or, for an overlapped handle given an OVERLAPPED, in the
  // background; its result is a Win32 error (0: done).
  template <class Op>
  BOOL Run(OVERLAPPED* ov, DWORD* done, Op op) {
    if (!overlapped_ || !ov) {
      // The synchronous path. The operation writes its byte count through `done` without a null
      // check, so callers must pass a valid pointer.
      DWORD error = Track([&] { return op(done); });
      if (ov) Complete(ov, error, *done);
      if (error) {
        SetLastError(error);
        return FALSE;
      }
      return TRUE;
    }
    // The pending status is set and the event reset before the thread starts; done later, they
    // could overwrite the result of a request that finished quickly.
    ov->Internal = STATUS_PENDING;
    ov->InternalHigh = 0;
    if (ov->hEvent) ResetEvent(ov->hEvent);
    {
      std::lock_guard lock(m_);
      // Counted here and not in the thread, so that a Cancel right after this call already waits
      // for the request.
      ++pending_;
    }
    auto self = shared_from_this();
    std::thread([self, ov, op]() mutable {
      DWORD n = 0;
      DWORD error = op(&n);
      // The result is stored before pending_ goes down, so once Cancel returns, every cancelled
      // request has its final status in its OVERLAPPED.
      self->Complete(ov, error, n);
      std::lock_guard lock(self->m_);
      --self->pending_;
      self->cv_.notify_all();
    }).detach();
    // A request in the background reports ERROR_IO_PENDING even if its data was already there; the
    // outcome is read through GetOverlappedResult.
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }

  // Counts a synchronous operation in pending_ so that Cancel waits for it as well. `f` runs
  // without the lock, because the operations take m_ themselves in Socket and Cancel needs it to
  // signal them.
  template <class F>
  DWORD Track(F&& f) {
    {
      std::lock_guard lock(m_);
      ++pending_;
    }
    DWORD error = f();
    std::lock_guard lock(m_);
    --pending_;
    cv_.notify_all();
    return error;
  }

  static void Complete(OVERLAPPED* ov, DWORD error, DWORD n) {
    // The byte count goes in first and the status is released after it, so a thread that sees a
    // final status also sees the right count. GetOverlappedResult makes the matching acquire load;
    // the event is set last.
    ov->InternalHigh = n;
    __atomic_store_n(&ov->Internal, static_cast<ULONG_PTR>(error), __ATOMIC_RELEASE);
    if (ov->hEvent) SetEvent(ov->hEvent);
  }

  void SetReadMessages(bool on) { readMessages_ = on; }
  bool messagePipe() const { return message_; }
  bool readMessages() const { return readMessages_; }

  // The connected socket, or the error that says why there is none.
  virtual DWORD Socket(int* fd) {
    std::lock_guard lock(m_);
    *fd = fd_;
    return fd_ >= 0 ? 0 : static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED);
  }
  // Setting fd_ to -1 keeps the destructor from closing the same number twice and makes Socket
  // report ERROR_PIPE_NOT_CONNECTED from then on.
  virtual void Drop() {
    std::lock_guard lock(m_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  virtual uint32_t PeerProcess() { return peer_; }
  virtual bool IsServer() const { return false; }

  // Takes ownership of fd. left_ is reset so that the first read of a new connection expects a
  // length and not the rest of a message from the previous client.
  void Attach(int fd, uint32_t peer) {
    std::lock_guard lock(m_);
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    peer_ = peer;
    left_ = 0;
  }

  DWORD ReadNow(void* buffer, DWORD size, DWORD* n) {
    *n = 0;
    int fd = -1;
    if (DWORD e = Socket(&fd)) return e;
    auto* out = static_cast<char*>(buffer);
    if (!message_) {
      // Even a read of zero bytes waits here until data arrives or the other end closes.
      if (!AwaitFd(fd, POLLIN, cancel_)) return ERROR_OPERATION_ABORTED;
      if (size == 0) return 0;
      ssize_t got = recv(fd, out, size, 0);
      if (got <= 0) return ERROR_BROKEN_PIPE;
      *n = static_cast<DWORD>(got);
      return 0;
    }
    // With left_ at 0 the next bytes on the socket are a length; otherwise they continue the
    // current message. For a 10-byte message read with a 4-byte buffer, left_ goes 10, 6, 2, 0,
    // and the length is read only before the first piece.
    if (left_ == 0) {
      uint32_t length = 0;
      Got g = RecvExact(fd, &length, sizeof length, cancel_);
      if (g == Got::Cancelled) return ERROR_OPERATION_ABORTED;
      if (g != Got::Ok) return ERROR_BROKEN_PIPE;
      if (length > kMaxMessage) return ERROR_INVALID_DATA;
      if (length == 0) return 0;  // an empty message
      left_ = length;
    }
    // A read never runs past the current message, so one call returns bytes of at most one
    // message, in byte read mode too.
    DWORD take = std::min<DWORD>(size, left_);
    Got g = RecvExact(fd, out, take, cancel_);
    if (g == Got::Cancelled) return ERROR_OPERATION_ABORTED;
    if (g != Got::Ok) return ERROR_BROKEN_PIPE;
    left_ -= take;
    *n = take;
    // A reader in message mode is told the message goes on.
    return left_ > 0 && readMessages_ ? static_cast<DWORD>(ERROR_MORE_DATA) : 0;
  }

  DWORD WriteNow(const void* buffer, DWORD size, DWORD* n) {
    *n = 0;
    int fd = -1;
    if (DWORD e = Socket(&fd)) return e;
    if (message_) {
      if (size > kMaxMessage) return ERROR_INVALID_PARAMETER;
      uint32_t length = size;
      // Length and payload go out as one buffer: a 5-byte write sends 9 bytes, while the caller is
      // told 5. An empty write still sends its 4-byte length and arrives as an empty message; on a
      // byte pipe it sends nothing.
      std::vector<char> frame(sizeof length + size);
      std::memcpy(frame.data(), &length, sizeof length);
      if (size) std::memcpy(frame.data() + sizeof length, buffer, size);
      if (!SendAll(fd, frame.data(), frame.size())) return ERROR_NO_DATA;
    } else if (size && !SendAll(fd, buffer, size)) {
      return ERROR_NO_DATA;
    }
    *n = size;
    return 0;
  }

  DWORD Available(DWORD* total, DWORD* leftThisMessage) {
    int fd = -1;
    if (DWORD e = Socket(&fd)) return e;
    int bytes = 0;
    if (ioctl(fd, FIONREAD, &bytes) != 0) bytes = 0;
    // The waiting length is not data the caller can read. One unread 5-byte message shows as 9
    // bytes on the socket and is reported as 5.
    if (message_ && left_ == 0 && bytes >= 4) bytes -= 4;
    if (total) *total = static_cast<DWORD>(bytes);
    if (leftThisMessage) *leftThisMessage = message_ ? left_ : 0;
    if (bytes == 0) {
      // Nothing waits: tell a live connection from one the other end closed.
      pollfd p{fd, POLLIN, 0};
      char c;
      // End of stream shows as a readable socket whose recv returns 0. Peeking keeps the byte in
      // place if there is one, as with an empty message whose 4 length bytes were subtracted
      // above.
      if (poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return ERROR_BROKEN_PIPE;
    }
    return 0;
  }

  int cancelFd() const { return cancel_; }
  bool overlapped() const { return overlapped_; }

 protected:
  std::mutex m_;
  std::condition_variable cv_;
  int fd_ = -1;
  uint32_t peer_ = 0;

 private:
  // Fixed for the connection and equal at both ends, as it decides whether lengths are on the
  // wire. readMessages_ may change at any time, since it affects only whether ReadNow reports
  // ERROR_MORE_DATA.
  const bool message_;
  const bool overlapped_;
  const bool canRead_;
  const bool canWrite_;
  bool readMessages_ = false;
  uint32_t left_ = 0;  // bytes of the current message not read yet
  int cancel_ = -1;
  // Requests now running, guarded by m_; cv_ is notified each time it goes down.
  int pending_ = 0;
  uint64_t generation_ = 0;
};

// ---- Servers ---------------------------------------------------------------------------

class ServerInstance;

// The state shared by all instances of one pipe name in this process. The instances own it through
// shared_ptr, and the one that leaves the list last shuts it down. Where locks nest, g_serversLock
// comes before m, and m before an end's own m_.
struct PipeServer {
  std::u16string name;
  // Without a value, Admit makes no access check.
  std::optional<std::u16string> sddl;
  DWORD openMode = 0;
  DWORD pipeMode = 0;
  DWORD maxInstances = 1;
  DWORD defaultTimeout = 50;
  int listenFd = -1;
  std::mutex m;
  std::condition_variable cv;
  // Plain pointers, valid because an instance takes itself off the list in Drop when its handle is
  // closed.
  std::vector<ServerInstance*> instances;  // guarded by m
  std::thread acceptor;
  std::atomic<bool> stopping{false};

  void Serve();
  DWORD Admit(const Hello& hello, int fd);
};

class ServerInstance : public PipeEnd {
 public:
  enum class State { Listening, Connected, Disconnected };

  // Directions are named from the client's side: inbound data is what the server reads, outbound
  // what it writes.
  ServerInstance(std::shared_ptr<PipeServer> server, bool messagePipe, bool overlapped)
      : PipeEnd(messagePipe, overlapped, (server->openMode & PIPE_ACCESS_INBOUND) != 0,
                (server->openMode & PIPE_ACCESS_OUTBOUND) != 0),
        server_(std::move(server)) {}

  bool IsServer() const override { return true; }

  DWORD Socket(int* fd) override {
    std::lock_guard lock(server_->m);
    if (state_ == State::Listening) return ERROR_PIPE_LISTENING;
    if (state_ == State::Disconnected) return ERROR_PIPE_NOT_CONNECTED;
    return PipeEnd::Socket(fd);
  }

  // Under the server's lock.
  State state() const { return state_; }
  // Called from Admit with the server's lock held, so no other request can see the socket attached
  // while the state still says Listening.
  void Connect(int fd, uint32_t pid) {
    Attach(fd, pid);
    state_ = State::Connected;
  }

  DWORD Disconnect() {
    std::lock_guard lock(server_->m);
    if (state_ == State::Listening) return ERROR_PIPE_LISTENING;
    // The base version is named on purpose. The override would lock server_->m a second time and
    // take the instance off the list, whereas a disconnected instance must stay there to wait for
    // its next client.
    PipeEnd::Drop();
    state_ = State::Disconnected;
    return 0;
  }

  DWORD AwaitClient() {
    std::unique_lock lock(server_->m);
    // An instance listens from its creation, so a client may have come before this call. If that
    // client has already closed its end, the peek reads end of stream and the answer is
    // ERROR_NO_DATA instead.
    if (state_ == State::Connected) {
      int fd = fd_;
      char c;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return ERROR_NO_DATA;
      return ERROR_PIPE_CONNECTED;
    }
    state_ = State::Listening;
    const int cancel = cancelFd();
    for (;;) {
      if (state_ == State::Connected) return 0;
      pollfd p{cancel, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) return ERROR_OPERATION_ABORTED;
      // Admit's notification wakes this at once; the 20 ms limit is there for cancellation, which
      // signals the eventfd and not this condition variable. Waiting releases the server's lock,
      // without which Admit could not connect anyone.
      server_->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
  }

  void Drop() override {
    bool last = false;
    {
      std::lock_guard lock(server_->m);
      PipeEnd::Drop();
      state_ = State::Disconnected;
      auto& list = server_->instances;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
      last = list.empty();
    }
    // Must run after the lock is released: Close joins the acceptor thread, which may itself be
    // waiting for that lock in Admit.
    if (last) Close(server_);
  }

  uint32_t PeerProcess() override {
    std::lock_guard lock(server_->m);
    return state_ == State::Connected ? peer_ : 0;
  }

  static void Close(const std::shared_ptr<PipeServer>& server);

 private:
  std::shared_ptr<PipeServer> server_;
  State state_ = State::Listening;
};

std::mutex g_serversLock;
// Holds weak references, so the map does not keep a server alive; an entry that has expired counts
// as no server.
std::map<std::u16string, std::weak_ptr<PipeServer>>& Servers() {
  static auto* servers = new std::map<std::u16string, std::weak_ptr<PipeServer>>;  // outlives static destructors
  return *servers;
}

std::u16string ServerKey(const std::u16string& name) { return MachineRoot().u16string() + u"|" + ToUpper(name); }

void ServerInstance::Close(const std::shared_ptr<PipeServer>& server) {
  {
    std::lock_guard guard(g_serversLock);
    Servers().erase(ServerKey(server->name));
  }
  // Set before the shutdown, so that when accept4 fails the acceptor finds the flag and returns.
  // The descriptor is closed only after the join, as its number could otherwise be reused while
  // the thread still calls accept4 on it.
  server->stopping = true;
  shutdown(server->listenFd, SHUT_RDWR);  // wakes the acceptor
  if (server->acceptor.joinable()) server->acceptor.join();
  close(server->listenFd);
  server->listenFd = -1;
}

DWORD PipeServer::Admit(const Hello& hello, int fd) {
  std::lock_guard lock(m);
  bool free = false;
  for (ServerInstance* i : instances)
    if (i->state() == ServerInstance::State::Listening) free = true;
  // A probe is answered before any access check and takes no instance, so a free answer reserves
  // nothing.
  if (hello.probe) return free ? 0 : static_cast<DWORD>(ERROR_PIPE_BUSY);
  // The count comes from the other process, so it is limited to the size of the array before use.
  std::u16string account(hello.account, std::min<uint32_t>(hello.accountUnits, 128));
  if (sddl && !reg::AccessGrantedTo(*sddl, hello.access, reg::kFileMapping, account)) return ERROR_ACCESS_DENIED;
  // A client may not ask for the direction the server does not offer.
  const bool wantsRead = hello.access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  const bool wantsWrite = hello.access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA);
  // With PIPE_ACCESS_INBOUND alone the server only reads, so a client asking for GENERIC_READ is
  // refused and one asking for GENERIC_WRITE may pass.
  if ((wantsRead && !(openMode & PIPE_ACCESS_OUTBOUND)) || (wantsWrite && !(openMode & PIPE_ACCESS_INBOUND)))
    return ERROR_ACCESS_DENIED;
  for (ServerInstance* i : instances) {
    if (i->state() != ServerInstance::State::Listening) continue;
    i->Connect(fd, PeerPid(fd));
    // All instances of the pipe wait on the same condition variable, so every waiter is woken and
    // checks its own state.
    cv.notify_all();
    return 0;
  }
  return ERROR_PIPE_BUSY;
}

void PipeServer::Serve() {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Hello hello{};
    // A client that says nothing within the time is dropped, so it cannot hold the pipe up.
    if (RecvExact(fd, &hello, sizeof hello, -1, 2000) != Got::Ok || hello.magic != kHelloMagic) {
      close(fd);
      continue;
    }
    DWORD error = Admit(hello, fd);
    Answer answer{error, pipeMode, defaultTimeout, 0};
    bool sent = SendAll(fd, &answer, sizeof answer);
    if (error || hello.probe || !sent) close(fd);  // an admitted socket belongs to its instance now
  }
}

// ---- Clients ------------------------------------------------------------------------------

// Connects and asks; the socket (or -1) and the server's answer.
int Ask(const std::u16string& name, bool probe, DWORD access, Answer* answer) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    answer->error = ERROR_NOT_ENOUGH_MEMORY;
    return -1;
  }
  socklen_t length = 0;
  sockaddr_un addr = AddressOf(name, &length);
  // A failed connect is reported as a pipe that does not exist, which makes WaitNamedPipeW give up
  // at once. Failures after this point become ERROR_PIPE_BUSY, which it tries again.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    close(fd);
    answer->error = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  Hello hello{};
  hello.magic = kHelloMagic;
  hello.probe = probe ? 1 : 0;
  hello.access = access;
  std::u16string account = CurrentAccount();
  hello.accountUnits = static_cast<uint32_t>(std::min<size_t>(account.size(), 128));
  std::memcpy(hello.account, account.data(), hello.accountUnits * 2);
  if (!SendAll(fd, &hello, sizeof hello) || RecvExact(fd, answer, sizeof *answer, -1, 5000) != Got::Ok) {
    close(fd);
    answer->error = ERROR_PIPE_BUSY;
    return -1;
  }
  if (answer->error) {
    close(fd);
    return -1;
  }
  return fd;
}

HANDLE OpenClient(std::u16string_view fullName, DWORD access, DWORD, DWORD, DWORD flags) {
  std::u16string full(fullName);
  std::u16string name = PipeName(full.c_str());
  if (name.empty()) return INVALID_HANDLE_VALUE;
  Answer answer{};
  int fd = Ask(name, false, access, &answer);
  if (fd < 0) {
    SetLastError(answer.error);
    return INVALID_HANDLE_VALUE;
  }
  const bool all = access & (GENERIC_ALL | MAXIMUM_ALLOWED);
  // Framing follows the server's pipe type, not the caller's wishes. The new end starts in byte
  // read mode, even on a message pipe, until SetNamedPipeHandleState changes it.
  auto end = std::make_shared<PipeEnd>((answer.pipeMode & PIPE_TYPE_MESSAGE) != 0, (flags & FILE_FLAG_OVERLAPPED) != 0,
                                       all || (access & (GENERIC_READ | FILE_READ_DATA)),
                                       all || (access & (GENERIC_WRITE | FILE_WRITE_DATA)));
  end->Attach(fd, PeerPid(fd));
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(end);
}

// Runs during static initialization. CallNamedPipeW depends on it, since it opens the pipe by name
// through CreateFileW.
[[maybe_unused]] const bool g_registered = [] {
  RegisterDeviceOpener(kPrefix, OpenClient);
  return true;
}();

std::shared_ptr<PipeEnd> ResolvePipe(HANDLE h) { return ResolveHandleAs<PipeEnd>(h); }

}  // namespace
}  // namespace qvplat

using namespace qvplat;

extern "C" {

HANDLE WINAPI CreateNamedPipeW(LPCWSTR lpName, DWORD dwOpenMode, DWORD dwPipeMode, DWORD nMaxInstances, DWORD, DWORD,
                               DWORD nDefaultTimeOut, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  std::u16string name = PipeName(lpName);
  if (name.empty()) return INVALID_HANDLE_VALUE;
  const DWORD direction = dwOpenMode & PIPE_ACCESS_DUPLEX;
  // Message read mode is refused for a byte pipe, which has no message boundaries to report.
  if (!direction || nMaxInstances == 0 || nMaxInstances > PIPE_UNLIMITED_INSTANCES ||
      (dwPipeMode & ~static_cast<DWORD>(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT |
                                        PIPE_REJECT_REMOTE_CLIENTS)) ||
      ((dwPipeMode & PIPE_READMODE_MESSAGE) && !(dwPipeMode & PIPE_TYPE_MESSAGE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto security = reg::TextOfAttributes(lpSecurityAttributes);
  if (!security.valid) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return INVALID_HANDLE_VALUE;
  }
  // Held to the end of the function, so two threads creating the same name cannot both find no
  // server and start one each.
  std::lock_guard guard(g_serversLock);
  std::shared_ptr<PipeServer> server = Servers()[ServerKey(name)].lock();
  if (server) {
    std::lock_guard lock(server->m);
    if (dwOpenMode & FILE_FLAG_FIRST_PIPE_INSTANCE) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // The limit, like the direction, pipe type, default timeout and access list, comes from the
    // call that created the server; later calls do not change them.
    if (server->instances.size() >= server->maxInstances) {
      SetLastError(ERROR_PIPE_BUSY);
      return INVALID_HANDLE_VALUE;
    }
  } else {
    server = std::make_shared<PipeServer>();
    server->name = name;
    server->sddl = security.sddl;
    server->openMode = dwOpenMode;
    server->pipeMode = dwPipeMode;
    server->maxInstances = nMaxInstances;
    server->defaultTimeout = nDefaultTimeOut ? nDefaultTimeOut : 50;
    server->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    sockaddr_un addr = AddressOf(name, &length);
    if (server->listenFd < 0 || bind(server->listenFd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        listen(server->listenFd, 64) != 0) {
      // The name is served by another process.
      DWORD error = errno == EADDRINUSE ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY;
      if (server->listenFd >= 0) close(server->listenFd);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    PipeServer* raw = server.get();
    // The thread gets a plain pointer, since a shared one would make it a co-owner of the server.
    // This holds because Close joins the thread before the last instance lets go of the server.
    server->acceptor = std::thread([raw] { raw->Serve(); });
    Servers()[ServerKey(name)] = server;
  }
  auto instance = std::make_shared<ServerInstance>(server, (server->pipeMode & PIPE_TYPE_MESSAGE) != 0,
                                                   (dwOpenMode & FILE_FLAG_OVERLAPPED) != 0);
  // The read mode and the overlapped flag belong to each instance, unlike the pipe type, which is
  // the server's.
  instance->SetReadMessages((dwPipeMode & PIPE_READMODE_MESSAGE) != 0);
  {
    std::lock_guard lock(server->m);
    // From here on a client can be admitted to this instance, even before ConnectNamedPipe is
    // called.
    server->instances.push_back(instance.get());
  }
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(instance);
}

BOOL WINAPI ConnectNamedPipe(HANDLE hNamedPipe, LPOVERLAPPED lpOverlapped) {
  auto end = ResolvePipe(hNamedPipe);
  if (!end) return FALSE;
  auto instance = std::dynamic_pointer_cast<ServerInstance>(end);
  if (!instance) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  DWORD done = 0;
  if (instance->overlapped() && lpOverlapped) {
    // A client that is there already is told at once, without the event.
    std::shared_ptr<ServerInstance> self = instance;
    return instance->Run(lpOverlapped, &done, [self](DWORD*) {
      DWORD e = self->AwaitClient();
      // In the background, a client that had already connected counts as plain success. The
      // synchronous path below returns FALSE with ERROR_PIPE_CONNECTED for the same case, and the
      // pipe is usable then too.
      return e == static_cast<DWORD>(ERROR_PIPE_CONNECTED) ? 0 : e;
    });
  }
  DWORD error = instance->Track([&] { return instance->AwaitClient(); });
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DisconnectNamedPipe(HANDLE hNamedPipe) {
  auto instance = std::dynamic_pointer_cast<ServerInstance>(ResolvePipe(hNamedPipe));
  if (!instance) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (DWORD e = instance->Disconnect()) {
    SetLastError(e);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut) {
  std::u16string name = PipeName(lpNamedPipeName);
  if (name.empty()) return FALSE;
  Clock::time_point start = Clock::now();
  std::optional<DWORD> limit;
  // The pipe's default timeout is known only from the server's answer, so for that choice the
  // limit stays unset until the first probe returns.
  if (nTimeOut != NMPWAIT_WAIT_FOREVER && nTimeOut != NMPWAIT_USE_DEFAULT_WAIT) limit = nTimeOut;
  for (;;) {
    Answer answer{};
    int fd = Ask(name, true, 0, &answer);
    if (fd >= 0) {
      close(fd);
      return TRUE;
    }
    if (answer.error == static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    if (!limit) limit = nTimeOut == NMPWAIT_WAIT_FOREVER ? INFINITE : answer.defaultTimeout;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Tested after a probe, so even the shortest timeout asks once. With a limit of 50 ms the loop
    // probes about every 5 ms and then fails with ERROR_SEM_TIMEOUT.
    if (*limit != INFINITE && waited >= static_cast<long long>(*limit)) {
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

BOOL WINAPI SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                                    LPDWORD lpCollectDataTimeout) {
  auto end = ResolvePipe(hNamedPipe);
  if (!end) return FALSE;
  if (lpMaxCollectionCount || lpCollectDataTimeout ||
      (lpMode && (*lpMode & ~static_cast<DWORD>(PIPE_READMODE_MESSAGE | PIPE_NOWAIT)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null lpMode leaves the read mode as it is; a mode without PIPE_READMODE_MESSAGE switches
  // back to byte reads.
  if (lpMode) {
    if ((*lpMode & PIPE_READMODE_MESSAGE) && !end->messagePipe()) {
      SetLastError(ERROR_INVALID_PARAMETER);  // a byte pipe has no messages to read
      return FALSE;
    }
    end->SetReadMessages((*lpMode & PIPE_READMODE_MESSAGE) != 0);
  }
  return TRUE;
}

BOOL WINAPI TransactNamedPipe(HANDLE hNamedPipe, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                              DWORD nOutBufferSize, LPDWORD lpBytesRead, LPOVERLAPPED) {
  if (lpBytesRead) *lpBytesRead = 0;
  auto end = ResolvePipe(hNamedPipe);
  if (!end) return FALSE;
  if (!end->readMessages()) {
    SetLastError(ERROR_BAD_PIPE);
    return FALSE;
  }
  DWORD n = 0;
  if (!WriteFile(hNamedPipe, lpInBuffer, nInBufferSize, &n, nullptr)) return FALSE;
  // A reply longer than the buffer returns FALSE with ERROR_MORE_DATA, and later reads on the
  // handle get the rest.
  return ReadFile(hNamedPipe, lpOutBuffer, nOutBufferSize, lpBytesRead, nullptr);
}

BOOL WINAPI CallNamedPipeW(LPCWSTR lpNamedPipeName, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                           DWORD nOutBufferSize, LPDWORD lpBytesRead, DWORD nTimeOut) {
  if (lpBytesRead) *lpBytesRead = 0;
  if (!WaitNamedPipeW(lpNamedPipeName, nTimeOut)) return FALSE;
  HANDLE h = CreateFileW(lpNamedPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  // A freshly opened client reads bytes, and TransactNamedPipe insists on message read mode. On a
  // byte pipe this step fails with ERROR_INVALID_PARAMETER and nothing is sent.
  DWORD mode = PIPE_READMODE_MESSAGE;
  BOOL ok = SetNamedPipeHandleState(h, &mode, nullptr, nullptr) &&
            TransactNamedPipe(h, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesRead, nullptr);
  // Saved first because CloseHandle may change the last error. A reply too long for the buffer
  // still fails with ERROR_MORE_DATA, and its remainder is lost with the handle.
  DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

BOOL WINAPI PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                          LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  auto end = ResolvePipe(hNamedPipe);
  if (!end) return FALSE;
  if (lpBytesRead) *lpBytesRead = 0;
  DWORD total = 0;
  if (DWORD e = end->Available(&total, lpBytesLeftThisMessage)) {
    SetLastError(e);
    return FALSE;
  }
  if (lpTotalBytesAvail) *lpTotalBytesAvail = total;
  // Bytes are copied for byte pipes only, since those waiting on a message pipe's socket can
  // include a length. The peek neither blocks nor consumes anything.
  if (lpBuffer && nBufferSize && total && !end->messagePipe()) {
    int fd = -1;
    if (end->Socket(&fd) == 0) {
      ssize_t n = recv(fd, lpBuffer, nBufferSize, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0 && lpBytesRead) *lpBytesRead = static_cast<DWORD>(n);
    }
  }
  return TRUE;
}

BOOL WINAPI GetNamedPipeClientProcessId(HANDLE Pipe, PULONG ClientProcessId) {
  auto end = ResolvePipe(Pipe);
  if (!end) return FALSE;
  if (!ClientProcessId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The calling process is the client unless the handle is a server's instance; an instance
  // without a client gives 0 and so ERROR_PIPE_NOT_CONNECTED.
  uint32_t pid = end->IsServer() ? end->PeerProcess() : static_cast<uint32_t>(getpid());
  if (!pid) {
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return FALSE;
  }
  *ClientProcessId = pid;
  return TRUE;
}

BOOL WINAPI GetNamedPipeServerProcessId(HANDLE Pipe, PULONG ServerProcessId) {
  auto end = ResolvePipe(Pipe);
  if (!end) return FALSE;
  if (!ServerProcessId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint32_t pid = end->IsServer() ? static_cast<uint32_t>(getpid()) : end->PeerProcess();
  if (!pid) {
    SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return FALSE;
  }
  *ServerProcessId = pid;
  return TRUE;
}

BOOL WINAPI CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES, DWORD) {
  if (!hReadPipe || !hWritePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // A socket pair carries data both ways, so each end gives up one direction to make a one-way
  // pipe from fds[1] to fds[0].
  shutdown(fds[0], SHUT_WR);
  shutdown(fds[1], SHUT_RD);
  auto reader = std::make_shared<PipeEnd>(false, false, true, false);
  auto writer = std::make_shared<PipeEnd>(false, false, false, true);
  // Each Attach hands its descriptor to the end, which closes it. Both ends start in this process,
  // so its own pid is recorded as the peer.
  reader->Attach(fds[0], static_cast<uint32_t>(getpid()));
  writer->Attach(fds[1], static_cast<uint32_t>(getpid()));
  *hReadPipe = RegisterHandle(reader);
  *hWritePipe = RegisterHandle(writer);
  return TRUE;
}

BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred,
                                BOOL bWait) {
  if (!lpOverlapped || !lpNumberOfBytesTransferred) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The handle is only checked for existence; the result itself comes from the OVERLAPPED.
  if (!ResolveHandle(hFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto status = [&] { return __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE); };
  while (status() == STATUS_PENDING) {
    if (!bWait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // The event is only a hint, and the status decides. Waiting in slices of 100 ms lets the loop
    // finish even if another waiter consumed an auto-reset event.
    if (lpOverlapped->hEvent) WaitForSingleObject(lpOverlapped->hEvent, 100);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *lpNumberOfBytesTransferred = static_cast<DWORD>(lpOverlapped->InternalHigh);
  // Internal holds a Win32 error here, as Complete stored it. The byte count is set before this
  // test, so a partial message gives both its count and ERROR_MORE_DATA.
  DWORD error = static_cast<DWORD>(status());
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CancelIo(HANDLE hFile) {
  auto end = ResolvePipe(hFile);
  if (!end) {
    // Other handles complete their requests at once: nothing is pending.
    return ResolveHandle(hFile) ? TRUE : FALSE;
  }
  // Returns only after the pending requests have ended, so their OVERLAPPED structures already
  // hold final results.
  end->Cancel();
  return TRUE;
}

}  // extern "C"
