// A set-up disk's writing killed (kill -9, with the expand tool it runs) at
// random moments: the destination then holds no disk or a whole one, and a
// later run, on top of what a killed one left, finishes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "disk_writing.h"
#include "qvplat/machine.h"

extern char** environ;

using qvezui_test::DiskWriting;
using qvezui_test::DriveFolder;
using qvezui_test::FilesOf;

namespace {

namespace fs = std::filesystem;

// The disk writer in a process group of its own, the source being C:\Media.
class DiskChild {
 public:
  explicit DiskChild(const std::string& dest) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::string program = QVEZUI_DISK_CHILD, media = qvez_test::kMedia, to = dest;
    char* argv[] = {program.data(), media.data(), to.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    out_ = out[0];
  }
  ~DiskChild() {
    if (pid_ > 0) Kill();
    if (out_ >= 0) close(out_);
  }
  // Until the writing starts (its line), or the child ends before it.
  bool Started() {
    char line[16] = {};
    return pid_ > 0 && read(out_, line, sizeof line) > 0;
  }
  // The child and what it started, at once.
  void Kill() {
    kill(-pid_, SIGKILL);
    Wait();
  }
  // Its exit code; -1 when killed.
  int Wait() {
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// What differs between two disks, by file name; empty when they are alike.
std::string Differences(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::string out;
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) out += " missing " + name;
    else if (it->second != bytes) out += " " + name + " of " + std::to_string(it->second.size()) + " bytes, not " +
                                         std::to_string(bytes.size());
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) out += " more " + name;
  return out;
}

// The destination emptied (a drive's root stays).
void Empty(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

}  // namespace

TEST_F(DiskWriting, AWritingKilledAtAnyMomentLeavesNoDiskOrAWholeOne) {
  qvezui_test::UseFloppyDrive();
  fs::create_directories(DriveFolder('a'));
  PutMedia(30 * 1024);  // the floppy's all on one disk
  struct Destination {
    const char* dest;
    fs::path host;
    std::map<std::string, std::string> disk;  // what an uninterrupted run makes
    std::chrono::microseconds took{0};         // and how long its writing takes
  };
  Destination destinations[] = {{"C:\\Disk", {}, {}, {}}, {"A:\\", {}, {}, {}}};
  for (Destination& d : destinations) {
    SCOPED_TRACE(d.dest);
    d.host = qvplat::ToHostPath(qvplat::FromAnsi(d.dest));
    Empty(d.host);
    DiskChild whole(d.dest);
    ASSERT_TRUE(whole.Started());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(whole.Wait(), 0);
    d.took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    d.disk = FilesOf(d.host);
    ASSERT_EQ(d.disk.count("QVSETUP.INI"), 1u);
    Empty(d.host);
  }
  // Twenty runs killed, taking the destinations in turn; each run starts on
  // what the one before it left there.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 20; ++round) {
    Destination& d = destinations[round % 2];
    SCOPED_TRACE(std::string(d.dest) + ", round " + std::to_string(round));
    DiskChild run(d.dest);
    ASSERT_TRUE(run.Started());
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long long>(0, d.took.count())(random)));
    run.Kill();
    if (!fs::exists(d.host / "QVSETUP.INI")) continue;  // no disk
    EXPECT_EQ(Differences(FilesOf(d.host), d.disk), "");
    Empty(d.host);
  }
  for (Destination& d : destinations) {
    SCOPED_TRACE(d.dest);
    DiskChild last(d.dest);
    ASSERT_TRUE(last.Started());
    ASSERT_EQ(last.Wait(), 0);
    EXPECT_EQ(Differences(FilesOf(d.host), d.disk), "");
  }
}
