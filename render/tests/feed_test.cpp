// The page framing's small decisions: feed rotation from the feed codes and
// the tray's record, the order of poster tiles, the placement flip and the
// duplex permission of sources without device data.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "DeviceData.h"
#include "Feed.h"
#include "fakes.h"

namespace kzrtest {
namespace {

using namespace kzr;

TEST(FeedTest, RotationFollowsTheFeedCodes) {
  TestContext context;
  FeedRequest r{};
  r.paperSize = 9;
  r.feedCodes[0] = 0x0606;  // the size decides: A4 goes direction 2
  r.feedCodes[1] = 0x0101;
  EXPECT_EQ(FeedRotation(context.get(), r), 90);
  r.orientation = 1;  // already direction 2
  EXPECT_EQ(FeedRotation(context.get(), r), 0);
  r.feedCodes[0] = 0x0101;
  r.mode = 2;
  EXPECT_EQ(FeedRotation(context.get(), r), 270);
  r.mode = 1;
  r.feedDirection = 1;
  EXPECT_EQ(FeedRotation(context.get(), r), 0);
  // Neither code decides and there is no device data: no rotation.
  r.feedCodes[0] = r.feedCodes[1] = 0;
  EXPECT_EQ(FeedRotation(context.get(), r), 0);
}

TEST(FeedTest, TrayRecordGivesNothingForAnUnlistedSize) {
  DeviceDataRecord record;
  record.kind = 5;
  record.lists = {{9, 1, 13}, {2, 1}};
  EXPECT_EQ(FeedDirectionOfRecord(&record, 9), 2);
  EXPECT_EQ(FeedDirectionOfRecord(&record, 1), 1);
  EXPECT_EQ(FeedDirectionOfRecord(&record, 13), 0);  // the second list is short
  EXPECT_EQ(FeedDirectionOfRecord(&record, 70), 0);
  record.kind = 10;
  EXPECT_EQ(FeedDirectionOfRecord(&record, 9), 0);
}

TEST(FeedTest, PosterTilesInTheTransformsOrder) {
  std::vector<std::pair<int, int>> tiles;
  PosterOrder order{};
  const float upright[6] = {2, 0, 0, 2, 0, 0};
  ASSERT_EQ(PosterTileOrder(upright, 2, 2, &order), 0);
  for (uint32_t n = 0; n < 4; ++n) {
    int c = 0, r = 0;
    PosterTilePosition(order, n, &c, &r);
    tiles.emplace_back(c, r);
  }
  EXPECT_EQ(tiles, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  tiles.clear();
  const float turned[6] = {0, 2, -2, 0, 0, 0};
  ASSERT_EQ(PosterTileOrder(turned, 2, 3, &order), 0);
  for (uint32_t n = 0; n < 6; ++n) {
    int c = 0, r = 0;
    PosterTilePosition(order, n, &c, &r);
    tiles.emplace_back(c, r);
  }
  EXPECT_EQ(tiles, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}, {0, 0}, {1, 2}, {1, 1}, {1, 0}}));
  const float sheared[6] = {2, 1, 0, 2, 0, 0};
  EXPECT_EQ(PosterTileOrder(sheared, 2, 2, &order), -1);
}

TEST(FeedTest, PlacementFlipAndDuplexWithoutDeviceData) {
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  float out[6];
  ASSERT_EQ(ComposePlacementMatrix(identity, out, 0, 0, 0, 0), 0);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], identity[i]) << i;
  // Flipped in a height of 100 both ways: the point (3, 10) stays.
  ASSERT_EQ(ComposePlacementMatrix(identity, out, 100, 0, 0, 100), 0);
  EXPECT_FLOAT_EQ(3 * out[0] + 10 * out[2] + out[4], 3);
  EXPECT_FLOAT_EQ(3 * out[1] + 10 * out[3] + out[5], 10);
  TestContext context;
  EXPECT_EQ(RecordAllowsDuplex(context.get(), 1, 0x8002), 1);
}

}  // namespace
}  // namespace kzrtest
