/*
 * Limits how long a blocking SMB call may last and lets another thread cancel it, by shutting down
 * the sockets under it. A PendingCall enters its thread, address and deadline in a shared map, and
 * one watcher thread sleeps until the nearest deadline. Timeout and cancel both go through
 * EndWatch, whose reason the caller reads with Ended. g_watchLock guards the map and the watcher's
 * state.
 */
#include "net/call_bound.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "win/registry.h"

namespace qvplat::net {
namespace {

constexpr DWORD kDefaultSeconds = 30;
constexpr DWORD kMostSeconds = 3600;

struct Watch {
  DWORD tid = 0;
  std::string address;
  Clock::time_point deadline;
  DWORD ended = 0;  // set once the call has been ended
};

// Never destroyed: the watcher thread waits on them until the process ends.
std::mutex& g_watchLock = *new std::mutex();
std::condition_variable& g_watchChanged = *new std::condition_variable();
std::map<uint64_t, Watch>& Watches() {
  static auto* watches = new std::map<uint64_t, Watch>();  // outlives static destructors
  return *watches;
}
uint64_t g_nextWatch = 0;
bool g_watcherRunning = false;
// The id of this thread's outermost call. Ids start at 1, so 0 means that no call is pending.
thread_local uint64_t t_call = 0;

// Shuts down every TCP connection of this process to the address's SMB
// port: a read or write libsmbclient waits in returns at once.
void CutConnections(const std::string& address) {
  in_addr wanted{};
  if (inet_pton(AF_INET, address.c_str(), &wanted) != 1) return;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Passes over "." and "..", which aren't numbers, and the descriptor this listing itself uses.
    if (!end || *end || fd < 0 || fd == dirfd(dir)) continue;
    struct stat st{};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET || peer.sin_addr.s_addr != wanted.s_addr || ntohs(peer.sin_port) != 445)
      continue;
    // Only shut down, not closed: the descriptor still belongs to libsmbclient, and its number
    // can't be reused under it.
    shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(dir);
}

// Under g_watchLock: ends the call, once.
void EndWatch(Watch& w, DWORD how) {
  // The first reason stays: a cancelled call keeps ERROR_OPERATION_ABORTED even when its deadline
  // passes later.
  if (w.ended) return;
  w.ended = how;
  CutConnections(w.address);
}

void WatchLoop() {
  std::unique_lock guard(g_watchLock);
  for (;;) {
    // If no watch lowers this, the loop waits for a notification with no time limit.
    Clock::time_point next = Clock::time_point::max();
    const auto now = Clock::now();
    for (auto& [id, w] : Watches()) {
      if (w.ended) {
        // A connection libsmbclient makes again inside the ended call is
        // cut too, until the call returns.
        CutConnections(w.address);
        next = std::min(next, now + std::chrono::milliseconds(50));
      } else if (w.deadline <= now) {
        EndWatch(w, ERROR_SEM_TIMEOUT);
        next = std::min(next, now + std::chrono::milliseconds(50));
      } else {
        next = std::min(next, w.deadline);
      }
    }
    if (next == Clock::time_point::max()) g_watchChanged.wait(guard);
    else g_watchChanged.wait_until(guard, next);
  }
}

}  // namespace

// SessTimeout in seconds: 45 gives 45 s, 7200 is cut to 3600, and 0, a missing value or one of
// another type gives 30.
std::chrono::milliseconds CallBound() {
  DWORD seconds = 0, size = sizeof seconds, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\LanmanWorkstation\\Parameters", 0,
                    KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    if (RegQueryValueExW(key, u"SessTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&seconds), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
      seconds = 0;
    RegCloseKey(key);
  }
  if (seconds == 0) seconds = kDefaultSeconds;
  if (seconds > kMostSeconds) seconds = kMostSeconds;
  return std::chrono::seconds(seconds);
}

PendingCall::PendingCall(const std::string& address, Clock::time_point deadline) {
  if (t_call) return;  // the outer call's bound and cancel hold
  outer_ = true;
  std::lock_guard guard(g_watchLock);
  id_ = ++g_nextWatch;
  Watches()[id_] = Watch{static_cast<DWORD>(gettid()), address, deadline, 0};
  t_call = id_;
  if (!g_watcherRunning) {
    g_watcherRunning = true;
    std::thread(WatchLoop).detach();
  }
  // The new deadline may be earlier than the one the watcher sleeps towards, so it has to look
  // again.
  g_watchChanged.notify_all();
}

PendingCall::~PendingCall() {
  if (!outer_) return;
  std::lock_guard guard(g_watchLock);
  Watches().erase(id_);
  t_call = 0;
}

DWORD PendingCall::Ended() const {
  std::lock_guard guard(g_watchLock);
  // Looks up t_call rather than id_, so a nested PendingCall, which has no entry of its own,
  // reports the outer call's end.
  auto it = Watches().find(t_call);
  return it == Watches().end() ? 0 : it->second.ended;
}

Clock::time_point CurrentDeadline() {
  {
    std::lock_guard guard(g_watchLock);
    auto it = Watches().find(t_call);
    if (it != Watches().end()) return it->second.deadline;
  }
  return Clock::now() + CallBound();
}

// tid is the kernel's thread id, as gettid gives it. False means that the thread has no pending
// call or that its call was already ended.
bool CancelThreadCall(DWORD tid) {
  std::lock_guard guard(g_watchLock);
  for (auto& [id, w] : Watches())
    if (w.tid == tid && !w.ended) {
      EndWatch(w, ERROR_OPERATION_ABORTED);
      g_watchChanged.notify_all();
      return true;
    }
  return false;
}

}  // namespace qvplat::net
