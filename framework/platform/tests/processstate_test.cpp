// The process-wide state: the load-time objects, the values filled once, and
// the exit clean-up watched from a child process (in the sanitizer build the
// child's exit also fails on any leak or use of a destroyed object).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "ProcessState.h"
#include "fresh_machine.h"

namespace {

using namespace Kzpf;

TEST(ProcessStatePictureTable, AnswersItsCodesAsTheControlMapsThem) {
  // The mixed-size preview copies the rows into a map from code to the four
  // numbers; every code must survive that, every row has kind 3.
  std::map<std::string, MixedSizePreviewPicture> byCode;
  for (const MixedSizePreviewPicture& row : MixedSizePreviewPictureTable()) {
    EXPECT_EQ(row.kind, 3) << row.code;
    EXPECT_TRUE(byCode.emplace(row.code, row).second) << "duplicate code " << row.code;
  }
  EXPECT_EQ(byCode.size(), 105u);

  struct Case {
    const char* code;
    int pictureId, x, y;
  } cases[] = {
      {"rl", 26180, 104, 41},    {"lbp", 26113, 23, 44},   {"lL11ll", 26121, 96, -1},
      {"rLTll", 26177, 31, 85},  {"lpu", 24036, 80, 27},   {"rll", 24036, 75, 31},
      {"llu", 24037, 35, 62},    {"lpl", 24037, 40, 51},   {"lB5p", 24142, 92, 53},
      {"lLTpr", 24145, 93, 53},  {"l16Kl", 24147, 52, 80}, {"rL11lr", 24153, 70, 41},
      {"lA3p", 24149, 41, 51},   {"lL11pr", 24152, 41, 51},
  };
  for (const Case& c : cases) {
    auto it = byCode.find(c.code);
    ASSERT_NE(it, byCode.end()) << c.code;
    EXPECT_EQ(it->second.pictureId, c.pictureId) << c.code;
    EXPECT_EQ(it->second.x, c.x) << c.code;
    EXPECT_EQ(it->second.y, c.y) << c.code;
  }
  // A code built with a paper code outside the list has no entry.
  for (const char* missing : {"lA5p", "rA5l", "l", ""}) EXPECT_EQ(byCode.count(missing), 0u) << missing;
  EXPECT_STREQ(MixedSizePreviewPictureTable().front().code, "lbp");
  EXPECT_STREQ(MixedSizePreviewPictureTable().back().code, "rl");
}

TEST(ProcessStateFavorites, ConcurrentFirstCallsFillTheCacheOnce) {
  std::atomic<int> fills{0};
  auto fill = [&] {
    ++fills;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::vector<std::string>{"PaperSize", "Orientation", "Duplex"};
  };
  std::vector<const std::vector<std::string>*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = &GetFavoriteSavedFeatureCache(fill); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(fills.load(), 1);
  for (const auto* list : seen) {
    ASSERT_EQ(list, seen[0]);
  }
  EXPECT_EQ(*seen[0], (std::vector<std::string>{"PaperSize", "Orientation", "Duplex"}));
  // Filled: a later filler is never called.
  const auto& again = GetFavoriteSavedFeatureCache([] {
    ADD_FAILURE() << "filled twice";
    return std::vector<std::string>{};
  });
  EXPECT_EQ(&again, seen[0]);
}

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
    const std::filesystem::path child = std::filesystem::path(bin) / "kzfw_processstate_child";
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
