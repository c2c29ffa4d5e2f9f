// The machine-wide file locks the layer takes before it touches what its
// shared files guard (a record appended, the spooler's port list, a shared
// table laid out): while another holder has the lock, a caller waits, and a
// signal that breaks its wait off does not let it in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "fresh_machine.h"
#include "internal/file_lock.h"
#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "win/atoms.h"
#include "win/shellapi.h"
#include "win/sync.h"
#include "win/winspool.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_signals{0};
void CountSignal(int) { g_signals.fetch_add(1); }

// SIGUSR1 counted, without SA_RESTART: a wait it breaks off fails with EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction sa {};
    sa.sa_handler = CountSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &before_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &before_, nullptr); }

 private:
  struct sigaction before_ {};
};

// Whether thread `tid` of this process sleeps in flock on `file`.
bool WaitsInFlock(pid_t tid, const fs::path& file) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string fd;
  if (!(in >> number >> fd) || number != SYS_flock) return false;
  std::error_code ec;
  const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(std::stol(fd, nullptr, 16)), ec);
  return !ec && fs::equivalent(target, file, ec);
}

// Polls `what` until it holds or ten seconds pass.
bool Eventually(const std::function<bool()>& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return what();
}

class FileLocks : public qvtest::FreshMachine {};

TEST_F(FileLocks, ACallerWaitsForTheHolderEvenWhenASignalBreaksItsWaitOff) {
  const struct Site {
    const char* what;
    fs::path file;  // relative to the machine's folder
    std::function<void()> call;
  } sites[] = {
      {"a recorded call", "c/Windows/Logs/qvrecorded.log",
       [] { qvplat::RecordCall("CM_Reenumerate_DevNode", "ROOT"); }},
      {"a shell call", "shell-calls.log",
       [] { ShellExecuteW(nullptr, u"open", u"http://printer.example/", nullptr, nullptr, SW_SHOW); }},
      {"the spooler's ports", "spooler-ports.lock",
       [] {
         DWORD needed = 0, count = 0;
         EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
       }},
      {"the atom table", "atoms.v1", [] { GlobalAddAtomW(u"QvLockedAtom"); }},
      {"the named objects", "named-objects.v3",
       [] {
         if (HANDLE h = CreateEventW(nullptr, TRUE, FALSE, u"QvLockedEvent")) CloseHandle(h);
       }},
  };
  InterruptingSignal signal;
  for (const Site& site : sites) {
    SCOPED_TRACE(site.what);
    const fs::path file = root() / site.file;
    fs::create_directories(file.parent_path());
    const int holder = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread caller([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      site.call();
      done = true;
    });
    EXPECT_TRUE(Eventually([&] { return done || (tid && WaitsInFlock(tid, file)); }));
    EXPECT_FALSE(done) << "went on without waiting";
    const int before = g_signals.load();
    pthread_kill(caller.native_handle(), SIGUSR1);
    EXPECT_TRUE(Eventually([&] { return g_signals.load() > before; }));
    EXPECT_TRUE(Eventually([&] { return done || WaitsInFlock(tid, file); }));
    EXPECT_FALSE(done) << "went on unlocked after a signal";
    flock(holder, LOCK_UN);
    caller.join();
    close(holder);
    EXPECT_TRUE(done);
  }
}

// A lock that cannot be had says so, with the reason, instead of letting
// its holder go on as if it held it.
TEST_F(FileLocks, ALockThatCannotBeHadSaysWhy) {
  const qvplat::FileLock missing((root() / "no-folder" / "x.lock").string(), O_RDWR, 0);
  EXPECT_FALSE(missing.held());
  EXPECT_EQ(missing.error(), ENOENT);
  const qvplat::FileLock closed(-1);
  EXPECT_FALSE(closed.held());
  EXPECT_EQ(closed.error(), EBADF);
  const qvplat::FileLock made((root() / "made.lock").string(), O_RDWR | O_CREAT, 0644);
  EXPECT_TRUE(made.held());
  EXPECT_EQ(made.error(), 0);
}

}  // namespace
