// The drawing manager's operations on pixels that the test reads back.
#include <gtest/gtest.h>

#include "UXDrawManager.h"
#include "fresh_machine.h"
#include "qvplat/windows.h"

namespace {

using UXStyle::CUXDrawManager;

// A memory DC over a 32-bit top-down picture whose pixels the test reads.
class Canvas {
 public:
  Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) : w_(w) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits_ = static_cast<DWORD*>(p);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    HBRUSH b = CreateSolidBrush(fill);
    FillRect(dc_, &all, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  // As a COLORREF (red in the low byte).
  COLORREF At(int x, int y) const {
    GdiFlush();
    const DWORD p = bits_[y * w_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

 private:
  int w_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  DWORD* bits_ = nullptr;
};

class DrawManagerTest : public qvtest::FreshMachine {
 protected:
  CUXDrawManager draw_;
};

TEST_F(DrawManagerTest, GradientsPaintSixtyFourBandsAndSkipEmptyOnes) {
  Canvas c(32, 4);
  draw_.FillGradient(RGB(0, 0, 0), RGB(128, 64, 255), RECT{0, 0, 32, 4}, c.dc(), true);
  // 32 pixels for 64 bands: each pixel is the colour of an odd band index.
  for (int x = 0; x < 32; ++x) {
    const int i = 2 * x + 1;
    SCOPED_TRACE(x);
    EXPECT_EQ(c.At(x, 2), RGB(128 * i / 64, 64 * i / 64, 255 * i / 64));
  }
  Canvas v(2, 64);
  draw_.FillGradient(RGB(200, 0, 0), RGB(0, 0, 200), RECT{0, 0, 2, 64}, v.dc(), false);
  EXPECT_EQ(v.At(0, 0), RGB(200, 0, 0));
  EXPECT_EQ(v.At(1, 63), RGB(200 * 1 / 64, 0, 200 * 63 / 64)) << "the end colour itself is never reached";
}

TEST_F(DrawManagerTest, BackgroundEffectsSplitTheAreaAsTheirTableSays) {
  const COLORREF a = RGB(0, 0, 0), m = RGB(100, 100, 100), e = RGB(252, 252, 252);
  struct Case {
    int effect;
    int x, y;
    COLORREF expected;
  } cases[] = {
      {0, 10, 10, a},                       // solid
      {7, 50, 30, a},                       // an unknown effect is solid too
      {1, 0, 5, a},                         // horizontal: the start is the begin colour
      {3, 63, 5, RGB(248, 248, 248)},       // to the middle (last band of the left half) ...
      {3, 127, 5, RGB(3, 3, 3)},            // ... and back
      {5, 64, 5, m},                        // the right half starts at the middle colour
      {6, 5, 31, RGB(98, 98, 98)},          // vertical: the top half ends near the middle
      {2, 5, 0, a},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.effect);
    Canvas c(128, 64);
    draw_.FillBackground(c.dc(), RECT{0, 0, 128, 64}, k.effect, a, m, e);
    EXPECT_EQ(c.At(k.x, k.y), k.expected);
  }
}

TEST_F(DrawManagerTest, TilesBlendsAndLines) {
  Canvas src(4, 4, RGB(10, 20, 30));
  SetPixel(src.dc(), 1, 0, RGB(200, 0, 0));
  Canvas dst(20, 6, RGB(255, 255, 255));
  draw_.TileCopy(dst.dc(), 0, 2, 20, 3, src.dc(), 1, 0, 1, 20);  // one column stretched across
  EXPECT_EQ(dst.At(0, 2), RGB(200, 0, 0));
  EXPECT_EQ(dst.At(19, 2), RGB(200, 0, 0));
  EXPECT_EQ(dst.At(19, 3), RGB(10, 20, 30));
  EXPECT_EQ(dst.At(5, 5), RGB(255, 255, 255)) << "nothing outside the area";

  struct Blend {
    int opacity;
    COLORREF expected;
  } blends[] = {{100, RGB(10, 20, 30)}, {0, RGB(255, 255, 255)}, {50, RGB(132, 137, 142)}, {150, RGB(10, 20, 30)}};
  for (const auto& b : blends) {
    SCOPED_TRACE(b.opacity);
    Canvas target(8, 8, RGB(255, 255, 255));
    draw_.BlendCopy(src.dc(), target.dc(), 2, 2, 4, 4, b.opacity);
    EXPECT_EQ(target.At(3, 4), b.expected);
    EXPECT_EQ(target.At(7, 7), RGB(255, 255, 255));
  }
  EXPECT_EQ(CUXDrawManager::MixPixel(0xFF000000u | 0x00FFFFFFu, 0, 0.5, 0.5) >> 24, 0u) << "the top byte is 0";

  Canvas line(12, 12);
  draw_.DrawStyledLine(line.dc(), 0, 0, 5, 10, 5, RGB(0, 0, 0), 1);
  EXPECT_EQ(line.At(5, 5), RGB(255, 255, 255)) << "no thickness, no line";
  draw_.DrawStyledLine(line.dc(), 1, 0, 5, 10, 5, RGB(0, 0, 0), 6);
  EXPECT_EQ(line.At(5, 5), RGB(0, 0, 0));
  EXPECT_EQ(line.At(5, 6), RGB(255, 255, 255));
  EXPECT_EQ(line.At(5, 7), RGB(0, 0, 0)) << "the double line's second stroke";
  draw_.DrawStyledLine(line.dc(), 1, 1, 0, 1, 4, RGB(0, 0, 255), 6);
  EXPECT_EQ(line.At(3, 2), RGB(0, 0, 255)) << "a vertical double line's second stroke is to its right";

  SIZE size{-1, -1};
  draw_.GetBitmapSize(nullptr, size);
  EXPECT_EQ(size.cx, -1);
  draw_.GetBitmapSize(src.bitmap(), size);
  EXPECT_EQ(size.cx, 4);
  EXPECT_EQ(size.cy, 4);
}

}  // namespace
