// The graphics engine's objects as a printer driver reads them (clip
// rectangles, path records, strings of glyphs and their fonts) and the
// engine's own drawing into bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "qvplat/engine.h"
#include "win/winddi.h"

namespace {

namespace engine = qvplat::engine;

// Every rectangle the clip enumerates, in batches of at most two.
std::vector<RECTL> EnumerateClip(CLIPOBJ* clip) {
  // The loop takes the batch before it looks at the returned flag, because the call that answers
  // FALSE may still have filled in the last rectangles.
  std::vector<RECTL> out;
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
  // A count followed by the rectangles is the layout CLIPOBJ_bEnum fills. With room for two, a
  // clip of more rectangles has to be fetched in several calls.
  struct {
    ULONG c;
    RECTL arcl[2];
  } batch;
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
    for (ULONG i = 0; i < batch.c; ++i) out.push_back(batch.arcl[i]);
  }
  return out;
}

TEST(EngineClip, ComplexityBoundsAndRectanglesFollowTheRegion) {
  CLIPOBJ* trivial = engine::CreateClip(nullptr, 0);
  // A clip made from no rectangles restricts nothing, so it is expected to be trivial and not an
  // empty region.
  EXPECT_EQ(trivial->iDComplexity, DC_TRIVIAL);
  EngDeleteClip(trivial);

  const RECTL one[] = {{10, 10, 20, 30}};
  CLIPOBJ* rect = engine::CreateClip(one, 1);
  EXPECT_EQ(rect->iDComplexity, DC_RECT);
  EXPECT_EQ(rect->rclBounds.right, 20);
  EXPECT_EQ(rect->rclBounds.bottom, 30);
  EngDeleteClip(rect);

  // Two overlapping rectangles become bands that do not overlap; five come
  // in three batches of two.
  const RECTL two[] = {{0, 0, 10, 10}, {5, 5, 15, 15}};
  CLIPOBJ* complex = engine::CreateClip(two, 2);
  EXPECT_EQ(complex->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(complex->rclBounds.left, 0);
  // The bounds are the union of both inputs: left 0 comes from the first rectangle, bottom 15 from
  // the second.
  EXPECT_EQ(complex->rclBounds.bottom, 15);
  const std::vector<RECTL> bands = EnumerateClip(complex);
  long area = 0;
  for (const RECTL& r : bands) area += (r.right - r.left) * (r.bottom - r.top);
  // Each square covers 100 pixels and they share the 5 by 5 corner from (5,5) to (10,10). Bands
  // that overlapped would sum to 200 instead of 175.
  EXPECT_EQ(area, 100 + 100 - 25);
  EngDeleteClip(complex);

  const RECTL five[] = {{0, 0, 1, 1}, {0, 2, 1, 3}, {0, 4, 1, 5}, {0, 6, 1, 7}, {0, 8, 1, 9}};
  CLIPOBJ* many = engine::CreateClip(five, 5);
  // The rectangles lie on separate rows with a gap between them, so none can be merged and the
  // count must stay five.
  EXPECT_EQ(EnumerateClip(many).size(), 5u);
  EngDeleteClip(many);
}

// Builds two subpaths, one closed and one left open, then enumerates them and compares flags,
// point counts and bounds. The figure has to be complete before the enumeration starts, since the
// end flags depend on what follows a record.
TEST(EnginePath, RecordsComeBackAsTheyWereMadeWithTheirBounds) {
  PATHOBJ* path = EngCreatePath();
  ASSERT_TRUE(PATHOBJ_bMoveTo(path, POINTFIX{0, 0}));
  // Path coordinates are fixed point with 16 units to a pixel, so 160 is 10 pixels.
  POINTFIX line[] = {{160, 0}, {160, 160}};
  ASSERT_TRUE(PATHOBJ_bPolyLineTo(path, line, 2));
  POINTFIX bezier[] = {{200, 200}, {240, 160}, {320, 320}};
  ASSERT_TRUE(PATHOBJ_bPolyBezierTo(path, bezier, 3));
  ASSERT_TRUE(PATHOBJ_bCloseFigure(path));
  // A second move starts a new subpath; its x of -16 is what later sets the left bound.
  ASSERT_TRUE(PATHOBJ_bMoveTo(path, POINTFIX{-16, 400}));
  POINTFIX second[] = {{-16, 480}};
  ASSERT_TRUE(PATHOBJ_bPolyLineTo(path, second, 1));
  EXPECT_TRUE(path->fl & PO_BEZIERS);

  std::vector<PATHDATA> records;
  std::vector<std::vector<POINTFIX>> points;
  PATHOBJ_vEnumStart(path);
  BOOL more = TRUE;
  while (more) {
    // Zeroed on each round, so a call that delivers nothing leaves a count of 0 and ends the loop
    // below.
    PATHDATA data{};
    more = PATHOBJ_bEnum(path, &data);
    if (data.count == 0) break;
    records.push_back(data);
    // The points are copied out while the record is current, so the checks after the loop do not
    // depend on the engine's pointer.
    points.emplace_back(data.pptfx, data.pptfx + data.count);
  }
  ASSERT_EQ(records.size(), 3u);
  // The flags are compared whole: this record begins the subpath but does not end it, because the
  // curve continues the same figure.
  EXPECT_EQ(records[0].flags, static_cast<FLONG>(PD_BEGINSUBPATH));
  EXPECT_EQ(points[0].size(), 3u);  // the start and the line's two points
  // The curve's three points stand alone, without the point they start from, which belongs to the
  // record before. Closing the figure marks this last record of the subpath.
  EXPECT_EQ(records[1].flags, static_cast<FLONG>(PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE));
  EXPECT_EQ(points[1].size(), 3u);
  EXPECT_EQ(points[1][2].x, 320);
  // Nothing closed this subpath, so it ends without the close flag; one record both begins and
  // ends it.
  EXPECT_EQ(records[2].flags, static_cast<FLONG>(PD_BEGINSUBPATH | PD_ENDSUBPATH));
  RECTFX bounds{};
  PATHOBJ_vGetBounds(path, &bounds);
  // The bounds span both subpaths: left -16 and bottom 480 come from the open line, right 320 from
  // the end of the curve.
  EXPECT_EQ(bounds.xLeft, -16);
  EXPECT_EQ(bounds.yBottom, 480);
  EXPECT_EQ(bounds.xRight, 320);
  EngDeletePath(path);
}

TEST(EngineText, StringsCarryTheirGlyphsAndTheFontItsFace) {
  FONTOBJ* font = engine::CreateFont(u"Arial", 100, 400, false, 600);
  ASSERT_NE(font, nullptr);
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  ASSERT_NE(ifi, nullptr);
  EXPECT_GT(ifi->fwdUnitsPerEm, 0);
  // dpwszFamilyName is an offset in bytes from the start of the structure, so the pointer must be
  // cast to BYTE before the addition. Adding it to an IFIMETRICS pointer would step by whole
  // structures.
  const auto* family = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
  EXPECT_FALSE(std::u16string(family).empty());

  // One advance is expected for each character; the positions checked further down are built from
  // these numbers.
  const std::vector<LONG> advances = engine::TextAdvances(font, u"Ail");
  ASSERT_EQ(advances.size(), 3u);
  EXPECT_GT(advances[0], advances[2]);  // an A is wider than an l
  STROBJ* text = engine::CreateString(font, u"Ail", 100, 200);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->cGlyphs, 3u);
  STROBJ_vEnumStart(text);
  ULONG count = 0;
  GLYPHPOS* glyphs = nullptr;
  STROBJ_bEnum(text, &count, &glyphs);
  // Stops the test here when the count is wrong, because the lines below index three glyphs.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(glyphs[0].ptl.x, 100);
  // Each glyph starts where the one before it ends: the string's x of 100 plus the advance of the
  // A.
  EXPECT_EQ(glyphs[1].ptl.x, 100 + advances[0]);
  EXPECT_EQ(glyphs[2].ptl.y, 200);
  // The first glyph's bitmap: ink above the baseline.
  HGLYPH hg = glyphs[0].hg;
  GLYPHDATA* data = nullptr;
  // Asks for one glyph by its handle and gets back the number delivered; the pointer to its data
  // is written into data.
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&data)), 1u);
  ASSERT_NE(data, nullptr);
  const GLYPHBITS* bits = data->gdf.pgb;
  EXPECT_GT(bits->sizlBitmap.cx, 20);
  // Device y grows downwards, so a row above the baseline has a negative origin.
  EXPECT_LT(bits->ptlOrigin.y, -50);  // the top row is well above the baseline
  engine::DeleteString(text);
  // Given advances place the glyphs where they say.
  const LONG dx[] = {10, 10, 10};
  // The old glyphs pointer belonged to the deleted string, so the new string is enumerated again
  // before it is read.
  text = engine::CreateString(font, u"Ail", 0, 0, dx);
  STROBJ_vEnumStart(text);
  STROBJ_bEnum(text, &count, &glyphs);
  // The start of 0 plus the first two advances gives 20; the third advance only says where a
  // fourth glyph would go.
  EXPECT_EQ(glyphs[2].ptl.x, 20);
  engine::DeleteString(text);
  engine::DeleteFont(font);
}

// Gives the drawing tests a white 40 by 30 bitmap with 24 bits a pixel, kept locked as a surface
// for the length of the test. TearDown unlocks the surface before it deletes the bitmap behind it.
class EngineDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    bitmap_ = EngCreateBitmap(SIZEL{40, 30}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
    surface_ = EngLockSurface(reinterpret_cast<HSURF>(bitmap_));
    RECTL all{0, 0, 40, 30};
    EngEraseSurface(surface_, &all, 0xFFFFFF);
  }
  void TearDown() override {
    EngUnlockSurface(surface_);
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
  }
  // Reads the whole surface back and picks one pixel from rows of 40, so At(4, 10) is element 404.
  // The 40 must match the bitmap's width in SetUp, and x and y must lie inside the bitmap, as
  // nothing checks them. The top byte is masked off so that only the colour is compared.
  uint32_t At(int x, int y) {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(engine::ReadSurface(surface_, &pixels));
    return pixels[static_cast<size_t>(y) * 40 + x] & 0xFFFFFF;
  }
  HBITMAP bitmap_ = nullptr;
  SURFOBJ* surface_ = nullptr;
};

TEST_F(EngineDrawing, FillsStayInsideTheirClip) {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{0, 0});
  // The path outlines the whole bitmap, 40 by 30 pixels at 16 units each, so whatever stays white
  // does so because of the clip.
  POINTFIX corners[] = {{40 * 16, 0}, {40 * 16, 30 * 16}, {0, 30 * 16}};
  PATHOBJ_bPolyLineTo(path, corners, 3);
  PATHOBJ_bCloseFigure(path);
  const RECTL inside[] = {{5, 5, 15, 15}};
  CLIPOBJ* clip = engine::CreateClip(inside, 1);
  BRUSHOBJ* black = engine::CreateSolidBrush(0);
  POINTL origin{0, 0};
  ASSERT_TRUE(EngFillPath(surface_, path, clip, black, &origin, 0x0D0D, FP_ALTERNATEMODE));
  EXPECT_EQ(At(10, 10), 0x000000u);
  // One pixel left of the clip's edge at 5, yet well inside the path.
  EXPECT_EQ(At(4, 10), 0xFFFFFFu);
  EXPECT_EQ(At(15, 15), 0xFFFFFFu);  // the clip's right and bottom edges are outside
  engine::DeleteBrush(black);
  EngDeleteClip(clip);
  EngDeletePath(path);
}

TEST_F(EngineDrawing, BlitsApplyTheirRasterOperationAndColourTranslation) {
  // A 1-bit source whose palette says black and white; the translation
  // turns index 1 into a red.
  HBITMAP mono = EngCreateBitmap(SIZEL{8, 1}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* source = EngLockSurface(reinterpret_cast<HSURF>(mono));
  // In a 1-bit bitmap the highest bit is the leftmost pixel, so 0xF0 sets pixels 0 to 3 and leaves
  // 4 to 7 clear.
  static_cast<BYTE*>(source->pvScan0)[0] = 0xF0;  // four pixels of index 1, four of 0
  // Indexed by the source pixel: 0 becomes white, 1 becomes red in COLORREF order, where red is
  // the low byte.
  const ULONG table[] = {0xFFFFFF, 0x0000FF};
  XLATEOBJ* xlate = engine::CreateXlate(table, 2);
  EXPECT_EQ(XLATEOBJ_iXlate(xlate, 1), 0x0000FFu);
  RECTL target{0, 0, 8, 1};
  POINTL from{0, 0};
  ASSERT_TRUE(EngCopyBits(surface_, source, nullptr, xlate, &target, &from));
  EXPECT_EQ(At(0, 0), 0xFF0000u);  // COLORREF red as 0xRRGGBB
  EXPECT_EQ(At(7, 0), 0xFFFFFFu);
  // DSTINVERT turns white into black and leaves no trace of the source.
  RECTL second{0, 5, 4, 6};
  // The operation uses the destination alone, so source, mask, clip, translation and brush may all
  // be null.
  ASSERT_TRUE(EngBitBlt(surface_, nullptr, nullptr, nullptr, nullptr, &second, nullptr, nullptr, nullptr, nullptr,
                        0x5555));
  EXPECT_EQ(At(0, 5), 0x000000u);
  // The target covers x from 0 up to but not including 4, so this neighbour keeps its white.
  EXPECT_EQ(At(4, 5), 0xFFFFFFu);
  engine::DeleteXlate(xlate);
  EngUnlockSurface(source);
  EngDeleteSurface(reinterpret_cast<HSURF>(mono));
}

}  // namespace
