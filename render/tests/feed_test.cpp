// The page framing's small decisions: feed rotation from the feed codes and
// the tray's record, the order of poster tiles, the placement flip and the
// duplex permission of sources without device data.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "DeviceData.h"
#include "Feed.h"
#include "PageRecords.h"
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

// Each poster size spreads the application's page (as large as its tiles
// together) over the tiles' printable areas, nearly filling both ways; the
// one column of two rows lies across two upright sheets, turned a quarter.
TEST(FeedTest, APosterPageFillsItsTiles) {
  const auto paper = [](uint16_t width, uint16_t height) {
    PaperGeometryRecord r{};
    r.width = width, r.height = height, r.leftMargin = r.topMargin = 50;
    r.printWidth = static_cast<uint16_t>(width - 100), r.printHeight = static_cast<uint16_t>(height - 100);
    return r;
  };
  const PaperGeometryRecord a4 = paper(2100, 2970);
  const struct {
    const char* name;
    uint16_t across, down;
    PaperGeometryRecord page;
    bool turned;
  } cases[] = {
      {"2 x 2", 2, 2, paper(4200, 5940), false},
      {"1 x 2", 2, 1, paper(2970, 4200), true},
      {"1 x 3", 1, 3, paper(2100, 8910), false},
      {"1 x 4", 1, 4, paper(2100, 11880), false},
  };
  for (const auto& c : cases) {
    EvaluatedLayout layout{};
    layout.resolutionAcross = layout.resolutionDown = 600;
    layout.nup = 1, layout.gridAcross = layout.gridDown = 1;
    layout.zoomPercent = 100, layout.scaleAcross = layout.scaleDown = 10000;
    layout.tilesAcross = c.across, layout.tilesDown = c.down;
    PosterTileLayout tiles{};
    ASSERT_EQ(PosterLayout(layout, c.page, a4, &tiles), 0) << c.name;
    const float* m = tiles.transform;
    EXPECT_EQ(m[0] == 0 && m[3] == 0, c.turned) << c.name;
    // The page's printable corners on the sheet of all the tiles (both measured
    // from the printable area's corner, to within a third of a millimetre).
    const float w = c.page.printWidth * 600 / 254.0f, h = c.page.printHeight * 600 / 254.0f;
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}}) {
      const float sx = m[0] * x + m[2] * y + m[4], sy = m[1] * x + m[3] * y + m[5];
      x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
    const float across = tiles.tileWidth * c.across, down = tiles.tileHeight * c.down;
    EXPECT_GE(x0, -4) << c.name;
    EXPECT_LE(x1, across + 4) << c.name;
    EXPECT_GE(y0, -4) << c.name;
    EXPECT_LE(y1, down + 4) << c.name;
    EXPECT_GT((x1 - x0) / across, 0.95f) << c.name;
    EXPECT_GT((y1 - y0) / down, 0.95f) << c.name;
  }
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
