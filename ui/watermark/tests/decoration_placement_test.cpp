// Where a decoration goes on the printed page: the nine places with the
// user's offset, turned boxes, tiles, and the limits that keep tiling
// finite.
#include <gtest/gtest.h>

#include "DecorationPlacement.h"

namespace {

using namespace Kzpf;

TEST(DecorationPlacement, PlacesTurnsAndTiles) {
  PageInfo info;
  info.frame[2] = 4000.5f;
  info.frame[3] = 6000.0f;
  info.page[0] = 100;
  info.page[2] = 5100;
  info.page[3] = 7000;
  const DecorationSize frame = GetPageExtent(info, true);
  EXPECT_EQ(frame.width, 4000.5f) << "the renderer's float rectangles";
  EXPECT_EQ(GetPageExtent(info, false).width, 5000.0f) << "only the extent counts";

  DecorationLayout layout;
  const DecorationSize page{1000, 2000};
  ASSERT_EQ(ComputeDecorationLayout(page, {100, 20}, 0, 0, 0x0202, POINT{0, 0}, &layout), 1u);
  float x = 0, y = 0;
  ASSERT_TRUE(TransformDecorationPoint(layout, 50, 10, 0, &x, &y));
  EXPECT_FLOAT_EQ(x, 500);
  EXPECT_FLOAT_EQ(y, 1000) << "the centre of the box on the centre of the page";
  ComputeDecorationLayout(page, {100, 20}, 0, 0, 0x0303, POINT{-10, 30}, &layout);
  TransformDecorationPoint(layout, 0, 0, 0, &x, &y);
  EXPECT_FLOAT_EQ(x, 890);
  EXPECT_FLOAT_EQ(y, 1950) << "bottom right, moved left and up";

  // A negative angle is the same turn as its positive counterpart.
  DecorationLayout negative;
  DecorationLayout positive;
  ComputeDecorationLayout(page, {100, 20}, -45, 0, 0x0101, POINT{}, &negative);
  ComputeDecorationLayout(page, {100, 20}, 315, 0, 0x0101, POINT{}, &positive);
  EXPECT_FLOAT_EQ(negative.originX, positive.originX);
  EXPECT_FLOAT_EQ(negative.m1, positive.m1);

  // Tiles cover the page; past the last one there is no point.
  EXPECT_EQ(ComputeDecorationLayout(page, {300, 700}, 0, 0, 0, POINT{}, &layout), 4u * 3u);
  ASSERT_TRUE(TransformDecorationPoint(layout, 0, 0, 5, &x, &y));  // second column, second row
  EXPECT_FLOAT_EQ(x, 300);
  EXPECT_FLOAT_EQ(y, 700);
  EXPECT_FALSE(TransformDecorationPoint(layout, 0, 0, 12, &x, &y));
  // An empty object tiles once a pixel at most, and never more than the cap.
  // 1,000 columns of one pixel: 4 rows of them stay below the cap.
  EXPECT_EQ(ComputeDecorationLayout(page, {0, 0}, -30, 0, 0, POINT{}, &layout), 4000u);
  EXPECT_GE(layout.stepX, 1.0f);
}

}  // namespace
