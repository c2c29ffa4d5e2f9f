// The watermark painter: its placement arithmetic (angles, positions and
// offsets, tiles, colours) and watermarks drawn through the back ends.
#include <gtest/gtest.h>

#include <string>

#include "DeviceModelMgr.h"
#include "WatermarkPainter.h"
#include "fresh_machine.h"
#include "test_window.h"

namespace {

using namespace Kzpf;

// Checks the painter at three levels over a memory DC: computed numbers, emitted bytes and drawn
// pixels. For print, a CPrintDC writes into a PageBufferHolder and the model's kind selects PCL XL
// or PostScript; for the screen, a CPaintDC draws into a bitmap selected into the same DC. A
// CGraphics wraps either one for the painter. The tests change the painter's data between calls,
// so a value stays in force until it is overwritten.
class PainterModel : public CDeviceModelMgr {
 public:
  explicit PainterModel(const char* kind) : kind_(kind) {}
  using CDeviceModelMgr::GetValue;
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    if (feature != "PDLKind") return E_FAIL;
    value = kind_;
    return S_OK;
  }

 private:
  std::string kind_;
};

class Painter : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    hdc_ = CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    DeleteDC(hdc_);
    qvtest::FreshMachine::TearDown();
  }
  static WatermarkData TextMark(const char16_t* text, int16_t angle) {
    WatermarkData d{};
    d.type = kWmText;
    std::u16string t = text;
    // The copy brings no terminator; the zeroed structure supplies it, so a text has to be shorter
    // than d.text.
    std::copy(t.begin(), t.end(), d.text);
    d.font.lfHeight = 48;
    d.font.lfWeight = 700;
    d.color = RGB(255, 0, 0);
    d.angle = angle;
    d.density = 100;
    d.position = 4;
    return d;
  }
  HDC hdc_ = nullptr;
};

TEST_F(Painter, PlacementArithmetic) {
  PainterModel model("PCL");
  CPrintDC dc(hdc_, &model, nullptr);
  PageBufferHolder out;
  dc.SetOutput(&out);
  CGraphics g(&dc);
  CWatermarkPainter painter(&g, hdc_, SIZE{300, 200}, RECT{0, 0, 300, 200}, RECT{10, 0, 30, 0});
  struct Angle {
    int16_t angle, same;
  } angles[] = {{135, 45}, {200, 20}, {-30, 30}, {-330, 30}, {720, 0}};
  // A turned box's extent depends on the magnitudes of sine and cosine alone: 135 matches 45, 200
  // (180 + 20) matches 20, and -330 is 30 after a full turn.
  for (const Angle& a : angles) {
    painter.data.angle = a.angle;
    const SIZE turned = painter.GetRotatedExtent({100, 20});
    painter.data.angle = a.same;
    const SIZE same = painter.GetRotatedExtent({100, 20});
    EXPECT_EQ(turned.cx, same.cx) << a.angle;
    EXPECT_EQ(turned.cy, same.cy) << a.angle;
  }
  painter.data.position = 4;
  EXPECT_EQ(painter.ComputePosition({50, 50}).x, -20) << "left margin 10, right margin 30";
  painter.data.vertical = 100;  // 10 mm up
  // The top and bottom margins are 0, which leaves the offset: 10 mm at 96 dpi is 37.8 pixels, 37
  // without the fraction.
  EXPECT_EQ(painter.ComputePosition({50, 50}).y, 37);

  const auto grid = painter.BuildTileGrid({100, 80});
  // Three columns by three rows: 300 / 100 is 3, and 200 / 80 is 2.5, rounded up. Tiles run down a
  // column first, so index 3 starts the second column.
  ASSERT_EQ(grid.size(), 9u);
  EXPECT_EQ(grid[1].y, 80);
  EXPECT_EQ(grid[3].x, 100);
  EXPECT_EQ(painter.BuildTileGrid({0, -5}).size(), CWatermarkPainter::kMaxTiles) << "an empty box still moves on";

  painter.data.color = RGB(0, 100, 200);
  struct Density {
    int16_t density;
    COLORREF colour;
  } densities[] = {{100, RGB(0, 100, 200)}, {150, RGB(0, 100, 200)}, {50, RGB(127, 177, 227)}, {0, RGB(255, 255, 255)},
                   {-20, RGB(255, 255, 255)}};
  // Density scales each channel's distance from 255: at 50, 100 becomes 255 - 155 / 2 = 177.5, cut
  // to 177. Values outside 0 to 100 act as the nearest end.
  for (const Density& d : densities) {
    painter.data.density = d.density;
    EXPECT_EQ(painter.GetDrawColour(), d.colour) << d.density;
  }
  // The loop ended on -20, which gives white, so full density has to return before the grey is
  // checked: 60 + 20 = 80, red being 0.
  painter.data.density = 100;
  painter.colour = false;
  EXPECT_EQ(GetRValue(painter.GetDrawColour()), static_cast<BYTE>(0.6 * 100 + 0.1 * 200));

  // Replacing the whole structure also clears the vertical offset of 100 set above, which the
  // check for no offsets needs.
  painter.data = TextMark(u"DRAFT", 45);
  RECT r{};
  EXPECT_FALSE(painter.GetBorderRect(&r)) << "no offsets";
  painter.data.horizontal = 50;
  EXPECT_TRUE(painter.GetBorderRect(&r));
  EXPECT_LT(r.left, r.right);
}

TEST_F(Painter, ATextWatermarkAt45DegreesBecomesAPclXlPathAndATransparentOneAPostScriptPattern) {
  for (const char* kind : {"PCL", "PS"}) {
    PainterModel model(kind);
    CPrintDC dc(hdc_, &model, nullptr);
    PageBufferHolder out;
    dc.SetOutput(&out);
    CGraphics g(&dc);
    CWatermarkPainter painter(&g, hdc_, SIZE{800, 1100}, RECT{0, 0, 800, 1100}, RECT{});
    painter.data = TextMark(u"DRAFT", 45);
    painter.data.border = 2;
    painter.transparent = std::string(kind) == "PS";
    ASSERT_TRUE(painter.DrawText());
    const std::string bytes(out.data.begin(), out.data.end());
    if (painter.transparent) {
      EXPECT_NE(bytes.find("{< AA 55 AA 55 AA 55 AA 55 >}"), std::string::npos);
      EXPECT_NE(bytes.find("curveto"), std::string::npos) << "the letters' curves";
      // A minus sign written before an already negative number would not make a PostScript number.
      EXPECT_EQ(bytes.find("--"), std::string::npos);
    } else {
      EXPECT_EQ(bytes.substr(0, 5), std::string("\xC0\x02\xF8\x03\x6A", 5));
      EXPECT_NE(bytes.find(static_cast<char>(0x93)), std::string::npos) << "BezierPath";
      EXPECT_EQ(bytes.back(), static_cast<char>(0x86)) << "PaintPath";
    }
  }
  // Repeated over the page: many tiles, and an empty text none.
  PainterModel model("PCL");
  CPrintDC dc(hdc_, &model, nullptr);
  PageBufferHolder out;
  dc.SetOutput(&out);
  CGraphics g(&dc);
  CWatermarkPainter painter(&g, hdc_, SIZE{800, 1100}, RECT{0, 0, 800, 1100}, RECT{});
  painter.data = TextMark(u"", 45);
  EXPECT_TRUE(painter.DrawText());
  EXPECT_TRUE(out.data.empty());
  painter.data = TextMark(u"x", -30);
  painter.data.repeatOnWholePage = true;
  ASSERT_TRUE(painter.DrawText());
  const std::string bytes(out.data.begin(), out.data.end());
  EXPECT_GT(std::count(bytes.begin(), bytes.end(), static_cast<char>(0x86)), 10) << "one path a tile";
}

TEST_F(Painter, OnTheScreenATextWatermarkIsCentredOnItsAxis) {
  BITMAPINFO bmi{};
  // The negative height makes the rows run from the top down, so pixel (x, y) is bits[y * 400 +
  // x].
  bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 400, -300, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(hdc_, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = SelectObject(hdc_, bitmap);
  std::fill(bits, bits + 400 * 300, 0xFFFFFFu);
  {
    CPaintDC dc(hdc_, nullptr);
    CGraphics g(&dc);
    CWatermarkPainter painter(&g, hdc_, SIZE{400, 300}, RECT{0, 0, 400, 300}, RECT{});
    // 45 comes last so that its picture is the one left in the bitmap for the screenshot.
    for (int16_t angle : {0, 45}) {
      std::fill(bits, bits + 400 * 300, 0xFFFFFFu);
      painter.data = TextMark(u"HHHH", angle);
      painter.data.font.lfHeight = 36;
      ASSERT_TRUE(painter.DrawText());
      // The box starts inside out: without ink, right stays at -1 and the assertion after the scan
      // fails.
      int left = 400, right = -1, top = 300, bottom = -1;
      for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
          if ((bits[y * 400 + x] & 0xFFFFFF) == 0xFFFFFF) continue;
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
      ASSERT_GE(right, left) << "ink on the page at " << angle;
      EXPECT_NEAR((left + right) / 2.0, 200, 12) << angle;
      EXPECT_NEAR((top + bottom) / 2.0, 150, 12) << angle;
      if (angle == 45) {
        // A box of w by h turned by 45 degrees measures (w + h) * 0.707 both ways.
        EXPECT_NEAR(right - left, bottom - top, 12) << "a square box at 45 degrees";
      } else {
        EXPECT_GT(right - left, 2 * (bottom - top)) << "level text is wide";
      }
    }
  }
  // The 45-degree picture, to be looked at.
  const HWND window = qvtest::MakeWindow(u"PainterPicture", u"watermark at 45 degrees");
  SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_SHOWWINDOW);
  RECT client{};
  GetClientRect(window, &client);
  const HDC shown = GetDC(window);
  BitBlt(shown, 0, 0, client.right, client.bottom, hdc_, (400 - client.right) / 2, (300 - client.bottom) / 2, SRCCOPY);
  ReleaseDC(window, shown);
  qvtest::Screenshot(window, "watermark-screen-45.png");
  DestroyWindow(window);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(hdc_, old);
  DeleteObject(bitmap);
}

}  // namespace
