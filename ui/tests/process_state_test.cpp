// The UI's load-time state: the preview picture table and the favorites'
// cache, filled once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "UiProcessState.h"

namespace {

using namespace Kzpf;

TEST(UiStatePictureTable, AnswersItsCodesAsTheControlMapsThem) {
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

TEST(UiStateFavorites, ConcurrentFirstCallsFillTheCacheOnce) {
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

}  // namespace
