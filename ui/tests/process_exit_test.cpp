// The exit clean-up of a driver plug-in module's process-wide state, watched
// from a child program that links the framework's and the UI's process-wide
// objects (in the sanitizer build the child's exit also fails on any leak or
// use of a destroyed object).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "fresh_machine.h"

namespace {

// Runs the child program with `scenario`; its output (standard error too)
// and its exit status.
struct ChildRun {
  std::string output;
  int status = -1;
};

class ProcessStateExit : public qvtest::FreshMachine {
 protected:
  ChildRun Run(const char* scenario) {
    ChildRun run;
    const char* bin = std::getenv("QV_TEST_BIN_DIR");
    if (bin == nullptr) {
      ADD_FAILURE() << "QV_TEST_BIN_DIR not set";
      return run;
    }
    const std::filesystem::path child = std::filesystem::path(bin) / "kzui_process_child";
    if (!std::filesystem::exists(child)) {
      ADD_FAILURE() << "missing " << child;
      return run;
    }
    const std::string command = "'" + child.string() + "' " + scenario + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      ADD_FAILURE() << "cannot start " << command;
      return run;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
};

TEST_F(ProcessStateExit, FirstUseObjectsGoBeforeTheLoadTimeObjectsAndNothingIsLeft) {
  // Each child registers one exit handler before it makes the first-use
  // objects and one after: the clean-up must run the second (objects still
  // alive), then destroy the objects, then the first (load-time objects and
  // locks still there), and leave nothing behind.
  for (const char* scenario : {"all", "none"}) {
    SCOPED_TRACE(scenario);
    const ChildRun run = Run(scenario);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string expected = std::string(scenario) == "all"
                                     ? "made\nexit: first-use objects alive\nexit: load-time state intact\n"
                                     : "made\nexit: load-time state intact\n";
    EXPECT_EQ(run.output, expected);
  }
}

TEST_F(ProcessStateExit, ShareCustomFormStateStartsOnInEveryProcess) {
  for (int i = 0; i < 2; ++i) {
    const ChildRun run = Run("state");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "state On\n");
  }
}

TEST_F(ProcessStateExit, CustomizationFilePathIsRecordedOnceUnderARace) {
  const ChildRun run = Run("race");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "winners 1\n");
}

}  // namespace
