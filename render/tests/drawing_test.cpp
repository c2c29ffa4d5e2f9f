// Drawing calls through the in-process plug-in on a page of a real job:
// what the blit dispatch, paths, transparent blits and alpha blending put
// on the page, read back with the PCL XL reader.
#include <cstring>

#include "Brush.h"
#include "DeviceParams.h"
#include "Drawing.h"
#include "ImageOutput.h"
#include "JobControl.h"
#include "Marks.h"
#include "Placement.h"
#include "qvplat/engine.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

namespace engine = qvplat::engine;

// Opens one job with one page on the in-process plug-in for a test to draw on. A test draws
// through context_ and Surface(), then calls Finish(), which closes the page and the job and
// returns the operators written, so drawing calls have to come before it.
class DrawingTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // A fatal assertion inside the base SetUp returns from that function alone; without this check
    // the set-up would carry on with a half-built environment.
    if (HasFatalFailure()) return;
    InProcessPlugin();
    ASSERT_TRUE(Device().Enabled());
    // The job comes first because StartDoc takes its id; the context is fetched once the page has
    // been started.
    job_ = StartJob(u"drawings");
    ASSERT_NE(job_, 0u);
    ASSERT_TRUE(Device().StartDoc(u"drawings", job_));
    ASSERT_TRUE(Device().StartPage());
    context_ = ContextOf(Device());
    ASSERT_NE(context_, nullptr);
  }
  // Ends the page and the job; the page's operators after the page start's own.
  std::vector<PxlOperator> Finish() {
    // Page, document and job are ended in this order before the stream is read. The checks are
    // EXPECT because gtest's ASSERT macros return without a value, which a function returning a
    // vector does not allow.
    EXPECT_TRUE(Device().SendPage());
    EXPECT_TRUE(Device().EndDoc(0));
    const PxlJob read = ReadPxlJob(EndJob());
    EXPECT_TRUE(read.ok) << read.error;
    std::vector<PxlOperator> page;
    bool in = false;
    for (const PxlOperator& op : read.operators) {
      // The order of the three tests leaves out both boundary operators: 0x44 clears the flag
      // before the push, and 0x43 sets it after the push.
      if (op.code == 0x44) in = false;
      if (in) page.push_back(op);
      if (op.code == 0x43) in = true;
    }
    return page;
  }
  // The comparison adds 1 for a match and 0 otherwise. A count of 0 is how the tests prove that a
  // call wrote nothing of that kind.
  static size_t Count(const std::vector<PxlOperator>& ops, uint8_t code) {
    size_t n = 0;
    for (const auto& op : ops) n += op.code == code;
    return n;
  }
  // Keeps the raster operations in stream order, so that a test can compare a whole sequence such
  // as 0xEE followed by 0x88.
  static std::vector<int> Rops(const std::vector<PxlOperator>& ops) {
    std::vector<int> rops;
    for (const auto& op : ops)
      if (op.code == 0x7B) rops.push_back(static_cast<int>(op.Attribute(0x2C)->Number()));
    return rops;
  }
  // A bitmap of the format filled by `pixel(x, y)` (raw bytes of one pixel).
  template <typename Fill>
  static HSURF Bitmap(ULONG format, LONG width, LONG height, Fill fill) {
    // The fill runs once per row, not per pixel: it gets the address of the row's first byte and
    // the row number. The caller owns the returned surface and has to unlock its own locks before
    // deleting it.
    HBITMAP bitmap = EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
    SURFOBJ* s = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
    // Rows are reached through lDelta because they are padded to four bytes: 66 pixels of 24 bits
    // take 198 bytes, but the next row starts 200 bytes on.
    for (LONG y = 0; y < height; ++y) fill(static_cast<uint8_t*>(s->pvScan0) + s->lDelta * y, y);
    EngUnlockSurface(s);
    return reinterpret_cast<HSURF>(bitmap);
  }
  SURFOBJ* Surface() { return Device().Surface(); }

  DWORD job_ = 0;
  kzr::RendererContext* context_ = nullptr;
};

// 0xAA is the raster operation that leaves the destination unchanged, so both blits have to report
// success and still add no rectangle and no image.
TEST_F(DrawingTest, BlitRopsThatNeedNoOutputWriteNone) {
  BRUSHOBJ* brush = engine::CreateSolidBrush(0);
  RECTL target{10, 10, 50, 50};
  EXPECT_TRUE(kzr::BlitOperation(context_, {kzr::BlitMode::BitBlt, Surface(), nullptr, nullptr, nullptr, nullptr,
                                            &target, nullptr, nullptr, nullptr, brush, nullptr, nullptr, 0, 0xAAAA}));
  // The two bytes differ here. The high byte, 0xCC, applies where a mask is clear; with no mask
  // given the low byte, 0xAA, decides, and the blit is again a no-op.
  EXPECT_TRUE(kzr::BlitOperation(context_, {kzr::BlitMode::BitBlt, Surface(), nullptr, nullptr, nullptr, nullptr,
                                            &target, nullptr, nullptr, nullptr, brush, nullptr, nullptr, 0, 0xCCAA}));
  engine::DeleteBrush(brush);
  const auto page = Finish();
  EXPECT_EQ(Count(page, 0xA0), 0u);
  EXPECT_EQ(Count(page, 0xB0), 0u);
}

TEST_F(DrawingTest, AWhiteRectanglePartlyOutsideARectClipIsDrawnAsTheIntersection) {
  // The clip covers 0 to 30 and the target 10 to 50 on both axes, which leaves 10 to 30 in common.
  const RECTL box{0, 0, 30, 30};
  CLIPOBJ* clip = engine::CreateClip(&box, 1);
  RECTL target{10, 10, 50, 50};
  // 0xFFFF whitens the destination from neither source nor pattern, so the source and the brush
  // can both be null.
  EXPECT_TRUE(kzr::BlitOperation(context_, {kzr::BlitMode::BitBlt, Surface(), nullptr, nullptr, clip, nullptr, &target,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0xFFFF}));
  EngDeleteClip(clip);
  const auto page = Finish();
  EXPECT_EQ(Count(page, 0x68), 0u);  // no SetClipRectangle
  ASSERT_EQ(Count(page, 0xA0), 1u);
  for (const auto& op : page)
    if (op.code == 0xA0) {
      // The box starts with its left edge, the larger of 0 and 10; entry 2 is the right edge, the
      // smaller of 30 and 50.
      const PxlValue* box = op.Attribute(0x42);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->Number(0), 10);
      EXPECT_EQ(box->Number(2), 30);
    }
}

TEST_F(DrawingTest, CopiedBitmapsNeedATranslationUnlessTheyHave24Bits) {
  HSURF eight = Bitmap(BMF_8BPP, 16, 4, [](uint8_t* row, LONG) { std::memset(row, 7, 16); });
  HSURF rgb = Bitmap(BMF_24BPP, 100, 4, [](uint8_t* row, LONG) { std::memset(row, 0x40, 300); });
  SURFOBJ* e = EngLockSurface(eight);
  SURFOBJ* r = EngLockSurface(rgb);
  RECTL target{10, 10, 26, 14};
  POINTL origin{0, 0};
  // The 8-bit source comes without a colour translation, so the copy has to be refused, although
  // its 16 by 4 target matches the bitmap exactly.
  EXPECT_FALSE(kzr::BlitOperation(context_, {kzr::BlitMode::Copy, Surface(), e, nullptr, nullptr, nullptr, &target,
                                             nullptr, &origin, nullptr, nullptr, nullptr, nullptr, 0, 0xCCCC}));
  // A window from (-10, 0): 90 pixels from column 0.
  RECTL wide{10, 20, 110, 24};
  // The 100-pixel target asks for source columns -10 to 89. The ten left of the bitmap do not
  // exist, which leaves columns 0 to 89.
  POINTL left{-10, 0};
  EXPECT_TRUE(kzr::BlitOperation(context_, {kzr::BlitMode::Copy, Surface(), r, nullptr, nullptr, nullptr, &wide,
                                            nullptr, &left, nullptr, nullptr, nullptr, nullptr, 0, 0xCCCC}));
  EngUnlockSurface(e);
  EngUnlockSurface(r);
  EngDeleteSurface(eight);
  EngDeleteSurface(rgb);
  const auto page = Finish();
  // One image in total also proves that the refused 8-bit copy left nothing behind on the page.
  ASSERT_EQ(Count(page, 0xB0), 1u);
  for (const auto& op : page) {
    if (op.code == 0xB0) {
      EXPECT_EQ(op.Attribute(0x6C)->Number(), 90);
    }
  }
}

// Builds a closed rectangle from pixel coordinates. Path points are in sixteenths of a pixel, so
// 10 becomes 160. Three lines are drawn, and closing the figure supplies the fourth side. The
// caller deletes the path.
PATHOBJ* RectanglePath(LONG l, LONG t, LONG r, LONG b) {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{l * 16, t * 16});
  POINTFIX rest[3] = {{r * 16, t * 16}, {r * 16, b * 16}, {l * 16, b * 16}};
  PATHOBJ_bPolyLineTo(path, rest, 3);
  PATHOBJ_bCloseFigure(path);
  return path;
}

TEST_F(DrawingTest, RectanglesAreOneOperatorUnlessDashed) {
  BRUSHOBJ* brush = engine::CreateSolidBrush(0x808080);
  PATHOBJ* path = RectanglePath(10, 10, 60, 40);
  POINTL origin{0, 0};
  // The value 2 asks for a fill. The path is recognised as a rectangle and goes out as a single
  // operator instead of a path.
  EXPECT_TRUE(kzr::PathOutput(context_, 2, Surface(), path, nullptr, nullptr, nullptr, brush, &origin, nullptr, 0x0D0D,
                              FP_ALTERNATEMODE));
  // The same fill with no fill mode in its options is refused. It must add no operator either, or
  // the count of 0xA0 below would be 2.
  EXPECT_FALSE(kzr::PathOutput(context_, 2, Surface(), path, nullptr, nullptr, nullptr, brush, &origin, nullptr, 0x0D0D,
                               0));
  FLOAT_LONG dashes[2];
  // The line is not marked geometric, so its width and dash lengths are read from the integer
  // members of the unions: 4 on, 2 off. The array has to outlive the PathOutput call, since the
  // attributes only point to it.
  dashes[0].l = 4, dashes[1].l = 2;
  LINEATTRS dashed{};
  dashed.elWidth.l = 1;
  dashed.cstyle = 2;
  dashed.pstyle = dashes;
  EXPECT_TRUE(kzr::PathOutput(context_, 1, Surface(), path, nullptr, nullptr, brush, nullptr, &origin, &dashed, 0x0D0D,
                              0));
  EngDeletePath(path);
  engine::DeleteBrush(brush);
  const auto page = Finish();
  EXPECT_EQ(Count(page, 0xA0), 1u);  // the fill
  EXPECT_EQ(Count(page, 0x70), 1u);  // the dashes
  EXPECT_EQ(Count(page, 0x86), 1u);  // the dashed outline as a path
}

TEST_F(DrawingTest, WideLinesInWorldUnitsPaintUnderThePensTransform) {
  BRUSHOBJ* brush = engine::CreateSolidBrush(0x000000);
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{10 * 16, 10 * 16});
  // With the starting point this makes an open path of two segments, from (10, 10) to (200, 10) to
  // (100, 150).
  POINTFIX rest[2] = {{200 * 16, 10 * 16}, {100 * 16, 150 * 16}};
  PATHOBJ_bPolyLineTo(path, rest, 2);
  LINEATTRS wide{};
  wide.fl = LA_GEOMETRIC;
  // A geometric line keeps its width in the float member, in world units. Under the scale of 2 by
  // 3 the width of 4 covers 8 pixels across and 12 down.
  wide.elWidth.e = 4;
  wide.iJoin = JOIN_MITER;
  wide.iEndCap = ENDCAP_SQUARE;
  XFORML scale{};
  scale.eM11 = 2, scale.eM22 = 3, scale.eDx = 40;  // a scale: the offset plays no part
  XFORMOBJ* xform = engine::CreateXform(scale);
  XFORML identity{};
  identity.eM11 = identity.eM22 = 1;
  XFORMOBJ* plain = engine::CreateXform(identity);
  POINTL origin{0, 0};
  EXPECT_TRUE(
      kzr::PathOutput(context_, 1, Surface(), path, nullptr, xform, brush, nullptr, &origin, &wide, 0x0D0D, 0));
  EXPECT_TRUE(
      kzr::PathOutput(context_, 1, Surface(), path, nullptr, plain, brush, nullptr, &origin, &wide, 0x0D0D, 0));
  engine::DeleteXform(xform);
  engine::DeleteXform(plain);
  EngDeletePath(path);
  engine::DeleteBrush(brush);
  const auto page = Finish();
  // The first PaintPath runs under the scale, set before it and undone after;
  // the second, with an identity transform, under the placement alone.
  std::vector<std::vector<double>> scales;
  std::vector<size_t> paints;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i].code == 0x77) {
      const PxlValue* v = page[i].Attribute(0x2B);
      ASSERT_NE(v, nullptr);
      // The operator's index is stored next to its two factors, so that its place in the stream
      // can be compared with the paints later.
      scales.push_back({v->Number(0), v->Number(1), static_cast<double>(i)});
    }
    if (page[i].code == 0x86) paints.push_back(i);
  }
  ASSERT_EQ(paints.size(), 2u);
  // Just the last two scales are judged, so others written earlier on the page, such as those of
  // the placement, do not disturb the test.
  ASSERT_GE(scales.size(), 2u);
  const auto& up = scales[scales.size() - 2];
  const auto& back = scales.back();
  EXPECT_EQ(up[0], 2);
  EXPECT_EQ(up[1], 3);
  EXPECT_LT(up[2], paints[0]);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 1);
  EXPECT_GT(back[2], paints[0]);
  EXPECT_LT(back[2], paints[1]);
  // The null brush of a stroke comes inside the pen's transform.
  EXPECT_EQ(page[paints[0] - 1].code, 0x63);
}

TEST_F(DrawingTest, PosterEdgeMarksAreTwelveDashedLinesInsetFromTheSheet) {
  // The marks are drawn by a direct call rather than through a blit or a path, so the test begins
  // the page's drawing itself.
  ASSERT_EQ(kzr::BeginDrawing(context_), 0);
  ASSERT_EQ(kzr::DrawEdgeMarksOn(context_, 4960, 7016, 600, 600), 0);
  const auto page = Finish();
  std::vector<std::pair<std::vector<double>, std::vector<double>>> lines;
  // A mark is recognised by a new path, a cursor and a line in direct succession, and the operator
  // after them has to paint it. The line starts at the cursor's point and ends at the line's end
  // point.
  for (size_t i = 0; i + 2 < page.size(); ++i)
    if (page[i].code == 0x85 && page[i + 1].code == 0x6B && page[i + 2].code == 0x9B) {
      const PxlValue* from = page[i + 1].Attribute(0x4C);
      const PxlValue* to = page[i + 2].Attribute(0x45);
      ASSERT_TRUE(from && to);
      lines.push_back({{from->Number(0), from->Number(1)}, {to->Number(0), to->Number(1)}});
      EXPECT_EQ(page[i + 3].code, 0x86);
    }
  ASSERT_EQ(lines.size(), 12u);
  // 10 mm marks (236 pixels) from corners inset by half a quarter point (2 pixels).
  EXPECT_EQ(lines[0].first, (std::vector<double>{2, 2}));
  EXPECT_EQ(lines[0].second, (std::vector<double>{238, 2}));
  // The corner opposite the first is measured from the far edges: 4960 - 2 = 4958 and 7016 - 2 =
  // 7014. The mark runs inwards from there, to 7014 - 236 = 6778.
  EXPECT_EQ(lines[7].first, (std::vector<double>{4958, 7014}));
  EXPECT_EQ(lines[7].second, (std::vector<double>{4958, 6778}));
  // Marks in the middle of an edge are centred on it: (4960 - 236) / 2 = 2362. Down the right edge
  // the start is (7016 - 236) / 2 = 3390, and the end is 3390 + 236 = 3626.
  EXPECT_EQ(lines[8].first, (std::vector<double>{2362, 2}));
  EXPECT_EQ(lines[11].second, (std::vector<double>{4958, 3626}));
  bool dashed = false, width = false;
  for (const auto& op : page) {
    if (op.code == 0x70) {
      const PxlValue* dash = op.Attribute(0x4A);
      ASSERT_NE(dash, nullptr);
      // Each match overwrites the flag, so the last dash operator on the page decides; the pen
      // width below works the same way.
      dashed = dash->Number(0) == 40 && dash->Number(1) == 10;
    }
    if (op.code == 0x7A) width = op.Attribute(0x4B)->Number() == 2;
  }
  EXPECT_TRUE(dashed);
  EXPECT_TRUE(width);
}

TEST_F(DrawingTest, LargeImagesOnATurnedPageGoOutTurnedAQuarter) {
  // The page is begun first, so that its start is already written when pageTurn is changed by
  // hand.
  ASSERT_EQ(kzr::EnsurePageBegun(context_), 0);
  context_->pageTurn = 1;  // as a page whose paper enters the other way round
  HSURF big = Bitmap(BMF_24BPP, 66, 70, [](uint8_t* row, LONG y) {
    // The bytes vary along both axes and wrap at 256: index 40 in row 0 gives 280, stored as 24.
    for (int x = 0; x < 66 * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13);
  });
  HSURF narrow = Bitmap(BMF_24BPP, 64, 200, [](uint8_t* row, LONG) { std::memset(row, 0x40, 64 * 3); });
  SURFOBJ* b = EngLockSurface(big);
  SURFOBJ* n = EngLockSurface(narrow);
  // Both targets have the size of their bitmaps, 66 by 70 and 64 by 200, so no scaling takes part
  // in the result.
  RECTL first{10, 20, 76, 90}, second{300, 20, 364, 220};
  POINTL origin{0, 0};
  EXPECT_TRUE(kzr::BlitOperation(context_, {kzr::BlitMode::Copy, Surface(), b, nullptr, nullptr, nullptr, &first,
                                            nullptr, &origin, nullptr, nullptr, nullptr, nullptr, 0, 0xCCCC}));
  EXPECT_TRUE(kzr::BlitOperation(context_, {kzr::BlitMode::Copy, Surface(), n, nullptr, nullptr, nullptr, &second,
                                            nullptr, &origin, nullptr, nullptr, nullptr, nullptr, 0, 0xCCCC}));
  EngUnlockSurface(b);
  EngUnlockSurface(n);
  EngDeleteSurface(big);
  EngDeleteSurface(narrow);
  const auto page = Finish();
  std::vector<size_t> images, turns;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i].code == 0xB0) images.push_back(i);
    // Rotations by 0 are left out; what remains are the turns put around an image.
    if (page[i].code == 0x76 && page[i].Attribute(0x29)->Number() != 0) turns.push_back(i);
  }
  ASSERT_EQ(images.size(), 2u);
  // One pair of turns for two images: 90 before the first and 270 after it, which add up to a full
  // circle and restore the page for the second.
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(page[turns[0]].Attribute(0x29)->Number(), 90);
  EXPECT_EQ(page[turns[1]].Attribute(0x29)->Number(), 270);
  EXPECT_LT(turns[0], images[0]);
  EXPECT_GT(turns[1], images[0]);
  EXPECT_LT(turns[1], images[1]);  // the 64-pixel-wide image stays as it is
  const PxlOperator& turned = page[images[0]];
  // Width and height change places, in the source size as in the destination size: the 66 by 70
  // bitmap goes out as 70 by 66.
  EXPECT_EQ(turned.Attribute(0x6C)->Number(), 70);
  EXPECT_EQ(turned.Attribute(0x6B)->Number(), 66);
  EXPECT_EQ(turned.Attribute(0x67)->Number(0), 70);
  EXPECT_EQ(turned.Attribute(0x67)->Number(1), 66);
  // One other operator may stand between the cursor and the image, so both places are tried.
  const PxlOperator& cursor = page[images[0] - 2].code == 0x6B ? page[images[0] - 2] : page[images[0] - 1];
  ASSERT_EQ(cursor.code, 0x6B);
  // In the turned system the corner is the target's negated bottom edge and its left edge: (10,
  // 20, 76, 90) gives (-90, 10).
  EXPECT_EQ(cursor.Attribute(0x4C)->Number(0), -90);
  EXPECT_EQ(cursor.Attribute(0x4C)->Number(1), 10);
  EXPECT_EQ(page[images[1]].Attribute(0x6C)->Number(), 64);
}

TEST_F(DrawingTest, NupFramesOutlineEachCellInsideIt) {
  // Two pages side by side on a 1000 x 2000 sheet turned for 2-up.
  kzr::PlacementParams p{};
  p.extentX = 1000, p.extentY = 2000;
  // The usable area is 900 wide and 1800 high; two rows split it at 1000, into cells from 100 to
  // 1000 and from 1000 to 1900.
  p.printLeft = 50, p.printRight = 950, p.printTop = 100, p.printBottom = 1900;
  p.sheetX = 1000, p.sheetY = 2000;
  p.usableLeft = 50, p.usableRight = 950, p.usableY0 = 100, p.usableY1 = 1900;
  p.nup = 2, p.columns = 1, p.rows = 2, p.sheetRotated = 1, p.nupRotates = 1;
  ASSERT_EQ(kzr::BeginDrawing(context_), 0);
  ASSERT_EQ(kzr::DrawNupFramesFor(context_, p, 2, 0, 600, 600), 0);
  const auto page = Finish();
  std::vector<std::vector<double>> lines;
  for (size_t i = 0; i + 3 < page.size(); ++i)
    if (page[i].code == 0x85) {
      ASSERT_EQ(page[i + 1].code, 0x6B);
      ASSERT_EQ(page[i + 2].code, 0x9B);
      ASSERT_EQ(page[i + 3].code, 0x86);
      const PxlValue* from = page[i + 1].Attribute(0x4C);
      const PxlValue* to = page[i + 2].Attribute(0x45);
      lines.push_back({from->Number(0), from->Number(1), to->Number(0), to->Number(1)});
    }
  // Two cells with four separately painted edges each.
  ASSERT_EQ(lines.size(), 8u);
  // The first page is in the lower half of the sheet (the left one as the
  // turned sheet is read), inset by 2 pixels; the second above it.
  EXPECT_EQ(lines[0], (std::vector<double>{52, 1002, 52, 1898}));
  // An edge starts where the one before it ended, and the fourth returns to the frame's first
  // point, (52, 1002). The inset of 2 turns 950 into 948 and 1900 into 1898.
  EXPECT_EQ(lines[1], (std::vector<double>{52, 1898, 948, 1898}));
  EXPECT_EQ(lines[3], (std::vector<double>{948, 1002, 52, 1002}));
  EXPECT_EQ(lines[4], (std::vector<double>{52, 102, 52, 998}));
}

TEST_F(DrawingTest, TransparentBlitsAreAMaskAndAWhitenedCopy) {
  context_->jobSettings.transparencyMethod = 2;
  // Green is the key colour: a 24-bit source, green on its left half.
  HSURF bitmap = Bitmap(BMF_24BPP, 40, 8, [](uint8_t* row, LONG) {
    for (int x = 0; x < 40; ++x) row[3 * x] = 0x20, row[3 * x + 1] = x < 20 ? 0xFF : 0x20, row[3 * x + 2] = x < 20 ? 0 : 0x20;
  });
  SURFOBJ* source = EngLockSurface(bitmap);
  XLATEOBJ* xlate = engine::CreateXlate(nullptr, 0);
  // The 40 by 8 source is drawn at twice its size, 80 by 16.
  RECTL target{100, 100, 180, 116}, whole{0, 0, 40, 8};
  EXPECT_TRUE(kzr::TransparentBltOutput(context_, Surface(), source, nullptr, xlate, &target, &whole, 0x00FF00));
  // Without the job's transparency method nothing is drawn.
  context_->jobSettings.transparencyMethod = 1;
  EXPECT_FALSE(kzr::TransparentBltOutput(context_, Surface(), source, nullptr, xlate, &target, &whole, 0x00FF00));
  engine::DeleteXlate(xlate);
  EngUnlockSurface(source);
  EngDeleteSurface(bitmap);
  const auto page = Finish();
  // Both images come from the first call, so the refused one added none.
  EXPECT_EQ(Count(page, 0xB0), 2u);
  // 0xEE ORs the mask onto the page: its white pixels whiten, its black ones keep what is there.
  // 0x88 then ANDs the copy, whose white pixels leave the page as it is. The result depends on
  // this order.
  EXPECT_EQ(Rops(page), (std::vector<int>{0xEE, 0x88}));
}

TEST_F(DrawingTest, AlphaBlendsByAlphaChannelAndByConstantAlpha) {
  // The job's settings are evaluated again at its first drawing; the method
  // is set on the page begun.
  ASSERT_EQ(kzr::EnsurePageBegun(context_), 0);
  context_->jobSettings.transparencyMethod = 1;
  HSURF bitmap = Bitmap(BMF_32BPP, 16, 16, [](uint8_t* row, LONG y) {
    // The alpha is 127 in the upper eight rows and 128 in the lower eight, one value on either
    // side of the halfway point.
    for (int x = 0; x < 16; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0x30, row[4 * x + 3] = y < 8 ? 0x7F : 0x80;
  });
  SURFOBJ* source = EngLockSurface(bitmap);
  XLATEOBJ* xlate = engine::CreateXlate(nullptr, 0);
  RECTL target{100, 100, 132, 132}, whole{0, 0, 16, 16};
  // A constant alpha of 255 adds nothing, so the pixels' own alpha decides. The second blend drops
  // AC_SRC_ALPHA, and its constant of 128 is what counts.
  BLENDOBJ perPixel{{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  EXPECT_TRUE(kzr::AlphaBlendOutput(context_, Surface(), source, nullptr, xlate, &target, &whole, &perPixel));
  BLENDOBJ half{{AC_SRC_OVER, 0, 128, 0}};
  EXPECT_TRUE(kzr::AlphaBlendOutput(context_, Surface(), source, nullptr, xlate, &target, &whole, &half));
  engine::DeleteXlate(xlate);
  EngUnlockSurface(source);
  EngDeleteSurface(bitmap);
  const uint16_t patternResolution = kzr::GetParamUShort(context_, 0x015C);
  const auto page = Finish();
  // Two passes for the alpha channel, one image under the dither for the constant.
  EXPECT_EQ(Count(page, 0xB0), 3u);
  EXPECT_EQ(Count(page, 0xB3), 1u);
  for (const auto& op : page) {
    if (op.code == 0xB4) {
      // 0x55 sets alternate bits, half the pixels, which matches a constant alpha of 128 out of
      // 255.
      EXPECT_EQ(op.embedded[0], 0x55);
    }
  }
  const std::vector<int> rops = Rops(page);
  ASSERT_GE(rops.size(), 4u);
  EXPECT_EQ(rops[0], 0xEE);
  EXPECT_EQ(rops[1], 0x88);
  // 0xCA takes the source where the pattern is set and keeps the page where it is clear, so the
  // dither mixes the two half and half.
  EXPECT_EQ(rops.back(), 0xCA);
  EXPECT_EQ(kzr::GetParamUShort(context_, 0x015C), patternResolution);
}

}  // namespace
}  // namespace kzrtest
