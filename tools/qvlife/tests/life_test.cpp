// The suite's whole life, run as a developer runs it (qvlife on a folder of
// its own): every step in order ends done, or skipped with its reason where
// this machine cannot give it what it needs; a life killed in the middle of
// its steps and started again from its first step ends as one never
// killed, with every PC as before.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct LifeRun {
  int code = -1;
  std::string output;
  bool killed = false;
};

// Every process that names `folder` on its command line (the remote PC's
// smbd, which makes a process group of its own): a killed life's machines
// go down with it, as a PC's power does.
void EndWhatNames(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (line.find(folder) != std::string::npos) kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
  }
}

// A kill once the run's output holds `text`.
std::function<bool(const std::string&)> Says(const std::string& text) {
  return [text](const std::string& output) { return output.find(text) != std::string::npos; };
}

// qvlife with `args`; with `killWhen`, killed (the programs it started with
// it) once that holds, asked whenever the run says something and meanwhile
// every 50 ms.
LifeRun RunLife(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& killWhen = {}) {
  std::string lifeFolder;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--life") lifeFolder = args[i + 1];
  std::vector<std::string> a = {QVLIFE_PROGRAM};
  a.insert(a.end(), args.begin(), args.end());
  int out[2];
  LifeRun run;
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a kill takes the programs it started too.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, a[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  char buffer[4096];
  bool killed = false;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<size_t>(n));
    }
    if (!killed && killWhen && killWhen(run.output)) {
      kill(-pid, SIGKILL);
      EndWhatNames(lifeFolder);
      killed = true;
      run.killed = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class Life : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-life-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    life_ = pattern;
  }
  void TearDown() override {
    // The pictures for a person to look at.
    if (const char* shots = std::getenv("QV_SCREENSHOT_DIR")) {
      std::error_code ec;
      fs::copy(life_ / "shots", shots, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
    }
    std::error_code ec;
    if (!std::getenv("QV_KEEP_MACHINE")) fs::remove_all(life_, ec);
  }
  // Every step said done or skipped, none failed; the steps given done.
  static void ExpectLived(const LifeRun& run, const std::vector<std::string>& mustBeDone) {
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output.find(" FAILED"), std::string::npos) << run.output;
    for (int step = 1; step <= 9; ++step) {
      const std::string said = "   step " + std::to_string(step) + " ";
      EXPECT_NE(run.output.find(said), std::string::npos) << "step " << step << " did not end\n" << run.output;
    }
    for (const std::string& step : mustBeDone)
      EXPECT_NE(run.output.find("   step " + step + " done"), std::string::npos) << run.output;
  }
  // The steps this machine can give what they need (the printers' link of
  // network namespaces needs root, the remote PC samba besides); what it
  // cannot is said.
  static std::vector<std::string> Doable() {
    struct Need {
      const char* step;
      bool root, samba;
    };
    static constexpr Need kSteps[] = {
        {"1", false, false},
        {"2", false, false},  // its Ethernet road needs root, its USB road does not
        {"3", true, false},
        {"4", true, false},
        {"5", true, false},
        {"6", true, false},
        {"7", true, false},
        {"8", true, true},
        {"9", false, false},
    };
    const bool root = geteuid() == 0;
    const bool samba = access("/usr/sbin/smbd", X_OK) == 0 && access("/usr/bin/pdbedit", X_OK) == 0;
    std::vector<std::string> doable;
    for (const Need& n : kSteps) {
      if ((n.root && !root) || (n.samba && !samba)) {
        std::printf("step %s may skip here: it needs %s\n", n.step,
                    n.root && !root ? "root (network namespaces)" : "samba (/usr/sbin/smbd, /usr/bin/pdbedit)");
        continue;
      }
      doable.push_back(n.step);
    }
    return doable;
  }
  fs::path life_;
};

TEST_F(Life, EveryStepInOrderEndsWithThePcAsBefore) {
  const LifeRun run = RunLife({"--life", life_.string()});
  std::printf("%s", run.output.c_str());
  ExpectLived(run, Doable());
  // A step on its own, on the PC the life left.
  const LifeRun again = RunLife({"--life", life_.string(), "--step", "uninstall"});
  EXPECT_EQ(again.code, 0) << again.output;
}

// A life killed in the middle of its steps, again and again, each time
// started again from its first step on the machines the run before left:
// the driver install once it has made its queue, the update while the
// updater installs, the remote installation once it has made the remote PC
// (the second PC made and installed before it). The run let end ends as a
// life never killed: each step done, one queue of the printer on each PC,
// the maker's newer driver, and every PC as before once uninstalled. The
// steps whose runs take longest (the installer's roads, the status
// programs, the tool box) are left out of these lives.
TEST_F(Life, AKilledLifeStartedAgainFromItsFirstStepEndsAsOneNeverKilled) {
  if (geteuid() != 0) GTEST_SKIP() << "the lives' printers are on a link of network namespaces, which needs root";
  const std::vector<std::string> steps = {"--life", life_.string(), "--step", "cd",        "--step", "install",
                                          "--step", "update",       "--step", "setupdisk", "--step", "remote"};
  const fs::path remoteMade = life_ / "remote-before.snapshot";
  const struct {
    const char* where;
    std::function<bool(const std::string&)> when;
  } kills[] = {
      {"the driver install, its queue made", Says("CreatePrinter(0)")},
      {"the update, the updater installing", Says("picture 6-progress")},
      {"the remote installation, the remote PC made", [&](const std::string&) { return fs::exists(remoteMade); }},
  };
  for (const auto& k : kills) {
    const LifeRun run = RunLife(steps, k.when);
    if (!run.killed) {
      // This machine cannot give the step what it needs (samba for the
      // remote PC): its kill is not here.
      std::printf("no kill in %s here: the run ended\n%s", k.where, run.output.c_str());
      EXPECT_EQ(run.output.find(" FAILED"), std::string::npos) << run.output;
      continue;
    }
    std::printf("killed in %s\n", k.where);
  }
  std::vector<std::string> all = steps;
  all.insert(all.end(), {"--step", "uninstall"});
  const LifeRun run = RunLife(all);
  std::printf("%s", run.output.c_str());
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output.find(" FAILED"), std::string::npos) << run.output;
  for (const char* step : {"1", "3", "6", "7", "9"})
    EXPECT_NE(run.output.find(std::string("   step ") + step + " done"), std::string::npos) << run.output;
  // One queue on the first PC, kept from the run killed in its install; the
  // newer driver; one queue on each other PC.
  EXPECT_NE(run.output.find("has its queue Quorvel P7410 741002-IPv4 on NtwkPort00 already"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Quorvel P7410 (2)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("after: driver 6.7.2.2"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("741002-IPv4 (2)"), std::string::npos) << run.output;
}

}  // namespace
