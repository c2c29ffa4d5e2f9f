// The suite's whole life, run as a developer runs it (qvlife on a folder of
// its own): every step in order ends done, or skipped with its reason where
// this machine cannot give it what it needs; a driver install killed in the
// middle and run again still ends, once uninstalled, with the PC as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct LifeRun {
  int code = -1;
  std::string output;
};

// qvlife with `args`; with `killAt`, killed once its output holds that text.
LifeRun RunLife(const std::vector<std::string>& args, const std::string& killAt = {}) {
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
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<size_t>(n));
    if (!killed && !killAt.empty() && run.output.find(killAt) != std::string::npos) {
      kill(-pid, SIGKILL);
      killed = true;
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
  // network namespaces needs root).
  static std::vector<std::string> Doable() {
    struct Need {
      const char* step;
      bool root;
    };
    static constexpr Need kSteps[] = {
        {"1", false},
        {"2", false},  // its Ethernet road needs root, its USB road does not
        {"3", true},
        {"4", true},
        {"5", true},
        {"6", true},
        {"7", true},
        {"8", true},
        {"9", false},
    };
    std::vector<std::string> doable;
    for (const Need& n : kSteps)
      if (!n.root || geteuid() == 0) doable.push_back(n.step);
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

// The driver install killed half way (its queue made, the test page not yet
// printed), then run again and the suite uninstalled: the second install
// takes the PC as the first left it (a second queue beside the first, the
// driver already there) and the uninstaller still leaves the PC as it was.
TEST_F(Life, ADriverInstallKilledInTheMiddleAndRunAgainEndsWithThePcAsBefore) {
  const LifeRun killed = RunLife({"--life", life_.string(), "--step", "cd", "--step", "install"}, "CreatePrinter(0)");
  if (killed.output.find("CreatePrinter(0)") == std::string::npos)
    GTEST_SKIP() << "the life never reached the driver install here:\n" << killed.output;
  const LifeRun run = RunLife({"--life", life_.string(), "--step", "install", "--step", "uninstall"});
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output.find(" FAILED"), std::string::npos) << run.output;
  for (const char* step : {"3", "9"})
    EXPECT_NE(run.output.find(std::string("   step ") + step + " done"), std::string::npos) << run.output;
  // Both queues were there to uninstall: the killed run's and the new one.
  EXPECT_NE(run.output.find("This Printer Name already exists"), std::string::npos) << run.output;
}

}  // namespace
