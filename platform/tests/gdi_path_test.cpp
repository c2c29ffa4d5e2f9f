// Paths and world transforms of device contexts: the advanced graphics
// mode's transforms as LPtoDP applies them, figures recorded between
// BeginPath and EndPath (shapes, curves, text as glyph outlines), read back
// and painted.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fresh_machine.h"
#include "windows.h"

namespace {

// A 32-bit top-down DIB section, white, selected into a memory DC.
class PathCanvas {
 public:
  PathCanvas(int w, int h) : w_(w) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    std::fill(bits_, bits_ + w * h, 0xFFFFFFu);
  }
  ~PathCanvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  bool Inked(int x, int y) const { return (bits_[y * w_ + x] & 0xFFFFFF) != 0xFFFFFF; }

 private:
  int w_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

struct RecordedPath {
  std::vector<POINT> points;
  std::vector<BYTE> types;
};

RecordedPath ReadPath(HDC dc) {
  RecordedPath path;
  const int n = GetPath(dc, nullptr, nullptr, 0);
  if (n <= 0) return path;
  path.points.resize(static_cast<size_t>(n));
  path.types.resize(static_cast<size_t>(n));
  EXPECT_EQ(GetPath(dc, path.points.data(), path.types.data(), n), n);
  return path;
}

class GdiPathTest : public qvtest::FreshMachine {};

TEST_F(GdiPathTest, WorldTransformsCombineInOrderAndLPtoDPAppliesThem) {
  PathCanvas canvas(8, 8);
  const XFORM shift{1, 0, 0, 1, 10, 0};
  EXPECT_FALSE(SetWorldTransform(canvas.dc(), &shift)) << "only in the advanced mode";
  EXPECT_EQ(SetGraphicsMode(canvas.dc(), GM_ADVANCED), GM_COMPATIBLE);
  const XFORM scale{2, 0, 0, 2, 0, 0};
  XFORM both{};
  ASSERT_TRUE(CombineTransform(&both, &shift, &scale));  // shift first, then scale
  ASSERT_TRUE(SetWorldTransform(canvas.dc(), &both));
  POINT p{1, 1};
  ASSERT_TRUE(LPtoDP(canvas.dc(), &p, 1));
  EXPECT_EQ(p.x, 22);
  EXPECT_EQ(p.y, 2);
  ASSERT_TRUE(DPtoLP(canvas.dc(), &p, 1));
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 1);
  const XFORM flat{1, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SetWorldTransform(canvas.dc(), &flat)) << "no inverse";
  XFORM kept{};
  ASSERT_TRUE(GetWorldTransform(canvas.dc(), &kept));
  EXPECT_EQ(kept.eDx, 20.0f);
  ASSERT_TRUE(ModifyWorldTransform(canvas.dc(), nullptr, MWT_IDENTITY));
  p = {3, 4};
  LPtoDP(canvas.dc(), &p, 1);
  EXPECT_EQ(p.x, 3);
}

TEST_F(GdiPathTest, ShapesInABracketBecomeFiguresThatPaintOnlyWhenAsked) {
  PathCanvas canvas(40, 40);
  ASSERT_TRUE(BeginPath(canvas.dc()));
  Rectangle(canvas.dc(), 5, 5, 35, 35);
  // The inner square the other way round: a ring.
  MoveToEx(canvas.dc(), 15, 15, nullptr);
  LineTo(canvas.dc(), 25, 15);
  LineTo(canvas.dc(), 25, 25);
  LineTo(canvas.dc(), 15, 25);
  CloseFigure(canvas.dc());
  ASSERT_TRUE(EndPath(canvas.dc()));
  EXPECT_FALSE(canvas.Inked(5, 5)) << "nothing drawn while recording";
  const RecordedPath path = ReadPath(canvas.dc());
  ASSERT_EQ(path.types.size(), 8u);
  EXPECT_EQ(path.types, (std::vector<BYTE>{PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE, PT_MOVETO,
                                           PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE}));
  EXPECT_EQ(path.points[0].x, 5);

  SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
  SetPolyFillMode(canvas.dc(), WINDING);
  ASSERT_TRUE(FillPath(canvas.dc()));
  EXPECT_TRUE(canvas.Inked(8, 8));
  EXPECT_FALSE(canvas.Inked(20, 20)) << "the ring's hole";
  EXPECT_FALSE(canvas.Inked(37, 37));
  EXPECT_EQ(GetPath(canvas.dc(), nullptr, nullptr, 0), -1) << "painting empties the path";
  EXPECT_FALSE(FillPath(canvas.dc()));
}

TEST_F(GdiPathTest, CurvesEllipsesAndTextBecomeOutlinesUnderTheTransform) {
  PathCanvas canvas(200, 80);
  SetGraphicsMode(canvas.dc(), GM_ADVANCED);
  const XFORM shift{1, 0, 0, 1, 100, 0};
  SetWorldTransform(canvas.dc(), &shift);
  BeginPath(canvas.dc());
  Ellipse(canvas.dc(), 0, 0, 40, 20);
  EndPath(canvas.dc());
  RecordedPath ellipse = ReadPath(canvas.dc());
  ASSERT_EQ(ellipse.types.size(), 13u) << "a move-to and four curves";
  EXPECT_EQ(ellipse.types.back(), PT_BEZIERTO | PT_CLOSEFIGURE);
  EXPECT_EQ(ellipse.points[0].x, 40) << "read back in logical units";
  ModifyWorldTransform(canvas.dc(), nullptr, MWT_IDENTITY);

  LOGFONTW lf{};
  lf.lfHeight = -48;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(canvas.dc(), font);
  BeginPath(canvas.dc());
  TextOutW(canvas.dc(), 4, 4, u"Ob", 2);
  EndPath(canvas.dc());
  const RecordedPath text = ReadPath(canvas.dc());
  ASSERT_GT(text.types.size(), 8u);
  EXPECT_EQ(text.types.front(), PT_MOVETO);
  EXPECT_GE(std::count(text.types.begin(), text.types.end(), PT_MOVETO), 3) << "O has two figures, b two";
  EXPECT_NE(text.types.back() & PT_CLOSEFIGURE, 0);
  const auto [low, high] = std::minmax_element(text.points.begin(), text.points.end(),
                                               [](const POINT& a, const POINT& b) { return a.y < b.y; });
  EXPECT_GE(low->y, 4);
  EXPECT_LE(high->y, 4 + 60);
  SelectObject(canvas.dc(), GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(FillPath(canvas.dc()));
  bool inked = false;
  for (int x = 4; x < 60 && !inked; ++x) inked = canvas.Inked(x, 30);
  EXPECT_TRUE(inked) << "the letters filled";

  BeginPath(canvas.dc());
  TextOutW(canvas.dc(), 4, 4, u"", 0);
  EndPath(canvas.dc());
  EXPECT_EQ(GetPath(canvas.dc(), nullptr, nullptr, 0), 0) << "an empty text adds nothing";

  // A font at an escapement turns the outline about the point given: at 90
  // degrees the text climbs from (100, 150), the glyphs' tops towards x 100.
  lf.lfEscapement = 900;
  HFONT up = CreateFontIndirectW(&lf);
  SelectObject(canvas.dc(), up);
  BeginPath(canvas.dc());
  TextOutW(canvas.dc(), 100, 150, u"Obbb", 4);
  EndPath(canvas.dc());
  const RecordedPath turned = ReadPath(canvas.dc());
  ASSERT_GT(turned.types.size(), 8u);
  const auto [left, right] = std::minmax_element(turned.points.begin(), turned.points.end(),
                                                 [](const POINT& a, const POINT& b) { return a.x < b.x; });
  const auto [top, bottom] = std::minmax_element(turned.points.begin(), turned.points.end(),
                                                 [](const POINT& a, const POINT& b) { return a.y < b.y; });
  EXPECT_GE(left->x, 100);
  EXPECT_LE(right->x, 100 + 60);
  EXPECT_LE(bottom->y, 150 + 2);
  EXPECT_GT(bottom->y - top->y, 2 * (right->x - left->x)) << "the run stands upright";
  SelectObject(canvas.dc(), old);
  DeleteObject(font);
  DeleteObject(up);
}

}  // namespace
