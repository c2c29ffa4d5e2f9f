// Where a decoration goes on the printed page: the nine places with the
// user's offset, turned boxes, tiles, and the limits that keep tiling
// finite.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "DecorationPlacement.h"
#include "fresh_machine.h"

namespace {

using namespace Kzpf;

// The layout arithmetic is tested without a device, the drawing calls on a bitmap in memory.
// ComputeDecorationLayout fills a layout and returns its number of tiles; TransformDecorationPoint
// then maps a point of the object's box, for one tile index, onto the page, so the layout has to
// be computed first. The drawing tests share a white canvas of 1000 x 700 pixels and a callback
// that notes the paper offsets sent for tiles. They judge a call by its result, by those offsets
// and by the canvas pixels.
TEST(DecorationPlacement, PlacesTurnsAndTiles) {
  PageInfo info;
  info.frame[2] = 4000.5f;
  info.frame[3] = 6000.0f;
  // The left edge is not zero, so the expected width has to come from 5100 - 100; page[2] alone
  // would give 5100.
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
  // The box's corner starts at (900, 1980), the page less the box. The offset's x is added and its
  // y subtracted: a positive y moves up, while page coordinates grow downwards.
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
  // Indexes run along a row first: with 4 columns, tile 5 is column 1 and row 1, counted from 0.
  ASSERT_TRUE(TransformDecorationPoint(layout, 0, 0, 5, &x, &y));  // second column, second row
  EXPECT_FLOAT_EQ(x, 300);
  EXPECT_FLOAT_EQ(y, 700);
  EXPECT_FALSE(TransformDecorationPoint(layout, 0, 0, 12, &x, &y));
  // An empty object tiles once a pixel at most, and never more than the cap.
  // 1,000 columns of one pixel: 4 rows of them stay below the cap.
  EXPECT_EQ(ComputeDecorationLayout(page, {0, 0}, -30, 0, 0, POINT{}, &layout), 4000u);
  // A step of zero would never reach the page's edge, so the step has a floor of one pixel.
  EXPECT_GE(layout.stepX, 1.0f);
}

using Offsets = std::vector<std::pair<int, int>>;
// The user pointer carries the list to fill. A result other than 0 lets the drawing go on.
int RecordOffset(HDC, int x, int y, void* user) {
  static_cast<Offsets*>(user)->emplace_back(x, y);
  return 1;
}
// A result of 0 reports that the offset was not taken, which has to make the whole drawing call
// fail.
int RefuseOffset(HDC, int, int, void*) { return 0; }

class DecorationDrawing : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    hdc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO bmi{};
    // The negative height puts row 0 at the top, and 32-bit rows need no padding, so pixel (x, y)
    // is simply bits_[y * 1000 + x].
    bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 1000, -700, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(hdc_, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(hdc_, bitmap_);
    std::fill(bits_, bits_ + 1000 * 700, 0xFFFFFFu);
  }
  // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back in
  // first.
  void TearDown() override {
    SelectObject(hdc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(hdc_);
    qvtest::FreshMachine::TearDown();
  }
  HDC hdc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  // Owned by the bitmap: the pointer is dead once bitmap_ is deleted.
  uint32_t* bits_ = nullptr;
};

TEST_F(DecorationDrawing, TextsArePlacedOrTiledWithTheirPaperOffsets) {
  LOGFONTW font{};
  font.lfHeight = -60;
  Offsets offsets;
  DecorationTarget target{hdc_, RecordOffset, &offsets};
  ASSERT_TRUE(DrawDecorationText(target, {1000, 700}, 0x0202, font, u"HHHH", RGB(0, 0, 0), 1, true, POINT{}));
  EXPECT_TRUE(offsets.empty()) << "a placed object at absolute coordinates sends nothing";
  // The extremes start crossed over, so the first inked pixel sets all four. With no ink, right
  // stays below left and the assertion after the loop stops the test.
  int left = 1000, right = -1, top = 700, bottom = -1;
  for (int y = 0; y < 700; ++y) {
    for (int x = 0; x < 1000; ++x) {
      // The top byte is no part of the colour, so it is masked off before the comparison with
      // white.
      if ((bits_[y * 1000 + x] & 0xFFFFFF) == 0xFFFFFF) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, left);
  EXPECT_NEAR((left + right) / 2.0, 500, 6) << "the boxed text on the centre of the page";
  EXPECT_NEAR((top + bottom) / 2.0, 350, 6);

  ASSERT_TRUE(DrawDecorationText(target, {1000, 700}, 0, font, u"X", RGB(0, 0, 0), 0, false, POINT{}));
  ASSERT_GT(offsets.size(), 4u);
  EXPECT_EQ(offsets.front(), std::make_pair(0, 0)) << "the first tile at the corner";
  EXPECT_GT(offsets[1].first, 0) << "along the first row";
  EXPECT_EQ(offsets[1].second, 0);
  offsets.clear();
  ASSERT_TRUE(DrawDecorationText(target, {1000, 700}, 0, font, u"", RGB(0, 0, 0), 0, false, POINT{}));
  EXPECT_LE(offsets.size(), kMaxDecorationTiles) << "an empty text tiles finitely";
}

TEST_F(DecorationDrawing, PicturesArePlacedAtTheirPrintedSizeAndTiled) {
  // A row is 96 * 3 = 288 bytes, already a multiple of 4, so no padding is added. The zeros make
  // the picture black.
  std::vector<BYTE> picture(40 + 96 * 3 * 96, 0);
  BITMAPINFOHEADER header{40, 96, 96, 1, 24, BI_RGB, 96 * 96 * 3, 3780, 3780, 0, 0};
  std::memcpy(picture.data(), &header, 40);
  Offsets offsets;
  DecorationTarget target{hdc_, RecordOffset, &offsets};
  // 96 pixels at 3,780 pels a metre, 100 %, 600 dpi: 599 device pixels.
  ASSERT_TRUE(DrawDecorationBitmap(target, {1000, 700}, 0, picture, 600, 100, false, POINT{}));
  // Two columns and two rows of 599 cover 1000 x 700. Pictures go down a column before the next
  // one, unlike the texts above, which go along a row.
  EXPECT_EQ(offsets, (Offsets{{0, 0}, {0, 599}, {599, 0}, {599, 599}}));
  ASSERT_TRUE(DrawDecorationBitmap(target, {1000, 700}, 0x0202, picture, 96, 100, false, POINT{}));
  EXPECT_EQ(bits_[350 * 1000 + 500] & 0xFFFFFF, 0u) << "the black picture in the middle";
  // This pixel is far from the centred picture, which is about 96 pixels wide at 96 dpi; only the
  // tiled call before it can have inked it.
  EXPECT_EQ(bits_[10 * 1000 + 10] & 0xFFFFFF, 0u) << "and the tiles before it";
  DecorationTarget refusing{hdc_, RefuseOffset, nullptr};
  EXPECT_FALSE(DrawDecorationBitmap(refusing, {1000, 700}, 0, picture, 600, 100, false, POINT{}));
  EXPECT_TRUE(DrawDecorationBitmap(target, {1000, 700}, 0, {}, 600, 100, false, POINT{})) << "no picture, no failure";
  EXPECT_FALSE(DrawDecorationBitmap(DecorationTarget{}, {1000, 700}, 0, picture, 600, 100, false, POINT{}));
}

}  // namespace
