// The graphics-state writers and their cache, the page transform, the clip
// and the coding of points, byte for byte.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Clip.h"
#include "GraphicsState.h"
#include "PclXl.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/engine.h"

namespace kzrtest {
namespace {

using namespace kzr;

// A context writing into a file, its page-start state in place; Take()
// gives the bytes written since the last call.
class GraphicsTest : public qvtest::FreshMachine {
 protected:
  // The cache is emptied so that a test's first setter call writes its bytes, and the clip kind is
  // set to unknown so that no clip is taken as already in force.
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    context_.WriteToFile(u"C:\\stream.bin");
    ResetGraphicsStateCache(c());
    c()->clip.kind = kClipUnknown;
  }
  RendererContext* c() { return context_.get(); }
  std::vector<uint8_t> Take() {
    std::vector<uint8_t> all = context_.Written();
    // Written() gives the whole stream each time, so the slice starts at the count already handed
    // out. This holds only while the file grows.
    std::vector<uint8_t> fresh(all.begin() + static_cast<ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  TestContext context_;
  size_t seen_ = 0;
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Each row is set twice in one context: the first call must write exactly its bytes, the second
// must return 0 and write nothing. Operands come before the operator, low byte first, so a pen
// width of 300 (0x012C) appears as 0x2C, 1. Order matters where rows share a setting, as the two
// miters do.
TEST_F(GraphicsTest, SettersWriteTheirOperatorOnceUntilTheValueChanges) {
  struct Case {
    const char* what;
    std::function<int(RendererContext*)> set;
    std::vector<uint8_t> bytes;
  };
  const uint16_t dashes[2] = {6, 3};
  const Case cases[] = {
      {"gray brush", [](RendererContext* x) { return SetGrayBrush(x, 128); }, Bytes({0xC0, 128, 0xF8, 0x09, 0x63})},
      {"rgb pen", [](RendererContext* x) { return SetRgbPen(x, 1, 2, 3); },
       Bytes({0xC8, 0xC0, 3, 1, 2, 3, 0xF8, 0x0B, 0x79})},
      {"null pen", [](RendererContext* x) { return SetNullPen(x); }, Bytes({0xC0, 0, 0xF8, 0x05, 0x79})},
      {"fill mode", [](RendererContext* x) { return SetFillMode(x, 1); }, Bytes({0xC0, 1, 0xF8, 0x46, 0x6E})},
      {"line cap", [](RendererContext* x) { return SetLineCap(x, 1); }, Bytes({0xC0, 1, 0xF8, 0x47, 0x71})},
      {"line join", [](RendererContext* x) { return SetLineJoin(x, 2); }, Bytes({0xC0, 2, 0xF8, 0x48, 0x72})},
      {"whole miter", [](RendererContext* x) { return SetMiterLimit(x, 10.0f); },
       Bytes({0xC1, 10, 0, 0xF8, 0x49, 0x73})},
      {"real miter", [](RendererContext* x) { return SetMiterLimit(x, 1.5f); },
       Bytes({0xC5, 0, 0, 0xC0, 0x3F, 0xF8, 0x49, 0x73})},
      {"solid line", [](RendererContext* x) { return SetSolidLine(x); }, Bytes({0xC0, 0, 0xF8, 0x4E, 0x70})},
      {"dash with offset", [&](RendererContext* x) { return SetLineDash(x, 2, dashes, 4); },
       Bytes({0xC9, 0xC0, 2, 6, 0, 3, 0, 0xF8, 0x4A, 0xC1, 4, 0, 0xF8, 0x43, 0x70})},
      {"pen width", [](RendererContext* x) { return SetPenWidth(x, 300); }, Bytes({0xC1, 0x2C, 1, 0xF8, 0x4B, 0x7A})},
      {"rop", [](RendererContext* x) { return SetRop(x, 0xCC); }, Bytes({0xC0, 0xCC, 0xF8, 0x2C, 0x7B})},
      {"paint tx", [](RendererContext* x) { return SetPaintTxMode(x, 1); }, Bytes({0xC0, 1, 0xF8, 0x2D, 0x78})},
      {"source tx", [](RendererContext* x) { return SetSourceTxMode(x, 0); }, Bytes({0xC0, 0, 0xF8, 0x2D, 0x7C})},
      {"clip mode", [](RendererContext* x) { return SetClipModeEvenOdd(x); }, Bytes({0xC0, 1, 0xF8, 0x54, 0x7F})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(k.set(c()), 0);
    EXPECT_EQ(Take(), k.bytes);
    ASSERT_EQ(k.set(c()), 0);
    EXPECT_TRUE(Take().empty()) << "written again";
  }
  // A page start forgets everything: the same ROP is written again.
  ResetGraphicsStateCache(c());
  ASSERT_EQ(SetRop(c(), 0xCC), 0);
  EXPECT_EQ(Take(), Bytes({0xC0, 0xCC, 0xF8, 0x2C, 0x7B}));
}

// The space is back at gray and the brush value is again 128, yet the brush must be written: the
// trip through RGB dropped the cached entry for good.
TEST_F(GraphicsTest, AColourSpaceChangeForgetsBrushAndPen) {
  ASSERT_EQ(SetColorSpace(c(), pxl::kGray), 0);
  ASSERT_EQ(SetGrayBrush(c(), 128), 0);
  EXPECT_EQ(Take(), Bytes({0xC0, 1, 0xF8, 0x03, 0x6A, 0xC0, 128, 0xF8, 0x09, 0x63}));
  ASSERT_EQ(SetColorSpace(c(), pxl::kRgb), 0);
  ASSERT_EQ(SetColorSpace(c(), pxl::kGray), 0);
  Take();
  ASSERT_EQ(SetGrayBrush(c(), 128), 0);
  EXPECT_EQ(Take(), Bytes({0xC0, 128, 0xF8, 0x09, 0x63}));
}

// Seven bytes go out as 48, the rest zero. The refused sizes are one byte past 256 entries: 256 *
// 3 + 1 for RGB and 256 + 1 for gray. A refusal leaves nothing in the stream.
TEST_F(GraphicsTest, PalettesArePaddedAndLongOnesRefused) {
  const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(SetColorSpacePalette(c(), pxl::kRgb, 2, 7, seven), 0);
  std::vector<uint8_t> palette(48, 0);
  std::memcpy(palette.data(), seven, 7);
  EXPECT_EQ(Take(), Cat({Bytes({0xC0, 2, 0xF8, 0x03, 0xC0, 2, 0xF8, 0x02, 0xC8, 0xC0, 48}), palette,
                         Bytes({0xF8, 0x06, 0x6A})}));
  ASSERT_EQ(SetColorSpacePalette(c(), pxl::kRgb, 2, 7, seven), 0);
  EXPECT_TRUE(Take().empty());
  const std::vector<uint8_t> big(769, 0);
  EXPECT_EQ(SetColorSpacePalette(c(), pxl::kRgb, 2, 769, big.data()), -1);
  EXPECT_EQ(SetColorSpacePalette(c(), pxl::kGray, 2, 257, big.data()), -1);
  EXPECT_TRUE(Take().empty());
}

// Repeating these 21 dashes must cost the full bytes again, where the two-entry array above is
// answered from the cache.
TEST_F(GraphicsTest, LongDashArraysAreWrittenEveryTime) {
  std::vector<uint16_t> dashes(21, 2);
  ASSERT_EQ(SetLineDash(c(), 21, dashes.data(), 0), 0);
  const size_t once = Take().size();
  ASSERT_EQ(SetLineDash(c(), 21, dashes.data(), 0), 0);
  EXPECT_EQ(Take().size(), once);
}

// Whole turns are taken off until the angle lies from -360 to 360, both ends included: 720 becomes
// 360, and 360 isn't folded to 0.
TEST_F(GraphicsTest, PageRotationIsBroughtIntoOneTurn) {
  const std::pair<int, int16_t> cases[] = {{-450, -90}, {450, 90}, {-360, -360}, {360, 360}, {-361, -1}, {720, 360}};
  for (auto [in, out] : cases) {
    ASSERT_EQ(SetPageRotation(c(), in), 0);
    EXPECT_EQ(Take(), Bytes({0xC3, out & 0xFF, (out >> 8) & 0xFF, 0xF8, 0x29, 0x76})) << in;
  }
}

// The linear part that a written sequence of SetPageRotation and
// SetPageScale makes, each operator applying to user space before the
// ones already in force (row vectors, as a GDI XFORM).
struct Linear {
  double a = 1, b = 0, c = 0, d = 1;
};
// Operators follow their operands, so the scan finds an operator byte and reads backwards from it
// at fixed distances. Origins are passed over, as the translation isn't part of the result.
Linear Replay(const std::vector<uint8_t>& s) {
  Linear m;
  // Multiplies the new operator on the left of m. Swapping the factors would give a different
  // matrix as soon as a rotation meets an unequal scale.
  auto pre = [&m](double a, double b, double c, double d) {
    m = Linear{a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d};
  };
  auto real = [&s](size_t at) {
    float f;
    std::memcpy(&f, &s[at], 4);
    return static_cast<double>(f);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    // The 0xF8, 0x29 pair must come just before, which keeps a data byte that happens to be 0x76
    // from counting as a rotation.
    if (s[i] == 0x76 && i >= 5 && s[i - 2] == 0xF8 && s[i - 1] == 0x29) {
      double angle = 0;
      // The operand's tag gives its form and distance: 0xC3 has a two-byte integer and stands five
      // before the operator, 0xC5 has a four-byte float and stands seven before.
      if (s[i - 5] == 0xC3) angle = static_cast<int16_t>(s[i - 4] | (s[i - 3] << 8));
      else if (i >= 7 && s[i - 7] == 0xC5) angle = real(i - 6);
      const double r = angle * M_PI / 180;
      pre(std::cos(r), -std::sin(r), std::sin(r), std::cos(r));
    } else if (s[i] == 0x77 && i >= 11 && s[i - 11] == 0xD5) {
      pre(real(i - 10), 0, 0, real(i - 6));
    } else if (s[i] == 0x74) {
      // 0x74 returns to the default matrix, so the base rotation written just before it drops out
      // of the replay.
      m = Linear{};
    }
  }
  return m;
}

// Only the effect is compared, so the split into operators may vary. For {0, -2, 1, 0}, a rotation
// of 90 and then a scale of 2 by 1 replays correctly. A shear such as {1, 0.5, 0, 1} needs a scale
// between two rotations.
TEST_F(GraphicsTest, EveryPlacementMatrixIsWrittenAsDrawn) {
  const float cases[][6] = {
      {2, 0, 0, 3, 0, 0},      {-1, 0, 0, -1, 0, 0},   {-1, 0, 0, 1, 0, 0},     {1, 0, 0, -1, 0, 0},
      {0, -2, 1, 0, 0, 0},     {0, 1, -1, 0, 0, 0},    {0, 1, 1, 0, 0, 0},      {0.70710678f, -0.70710678f, 0.70710678f, 0.70710678f, 0, 0},
      {1, 0.5f, 0, 1, 0, 0},   {2, 1, -0.5f, 3, 0, 0}, {-1, 0.25f, 0.5f, 2, 0, 0},
  };
  for (const auto& m : cases) {
    SCOPED_TRACE(testing::Message() << m[0] << " " << m[1] << " " << m[2] << " " << m[3]);
    ASSERT_EQ(SetPageTransform(c(), m), 0);
    const Linear got = Replay(Take());
    EXPECT_NEAR(got.a, m[0], 1e-4);
    EXPECT_NEAR(got.b, m[1], 1e-4);
    EXPECT_NEAR(got.c, m[2], 1e-4);
    EXPECT_NEAR(got.d, m[3], 1e-4);
  }
}

// The last matrix is finite, but -3.0e9 lies below the smallest 32-bit integer, -2147483648.
// Nothing may reach the stream, as part of a transform would shift whatever is drawn next.
TEST_F(GraphicsTest, AMatrixThatIsNoNumberOrReachesBeyondAnySheetIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float cases[][6] = {{nan, 0, 0, 1, 0, 0}, {1, 0, 0, 1, inf, 0}, {1, 0, 0, 1, 0, -3.0e9f}};
  for (const auto& m : cases) {
    EXPECT_EQ(SetPageTransform(c(), m), -1);
    EXPECT_TRUE(Take().empty());
  }
}

TEST_F(GraphicsTest, PageTransformSequence) {
  // The base rotation and default CTM, the origin in 16-bit steps, the
  // angle and the scale; a mirror says so in a comment.
  const float far[6] = {1, 0, 0, 1, 100000, 0};
  // An origin step holds at most 32767, so 100000 goes out as three full steps (98301) and a rest
  // of 1699, which is 0x06A3.
  ASSERT_EQ(SetPageTransform(c(), far), 0);
  EXPECT_EQ(Take(), Cat({Bytes({0xC3, 0, 0, 0xF8, 0x29, 0x76, 0x74}),
                         Bytes({0xD3, 0xFF, 0x7F, 0, 0, 0xF8, 0x2A, 0x75}), Bytes({0xD3, 0xFF, 0x7F, 0, 0, 0xF8, 0x2A, 0x75}),
                         Bytes({0xD3, 0xFF, 0x7F, 0, 0, 0xF8, 0x2A, 0x75}), Bytes({0xD3, 0xA3, 0x06, 0, 0, 0xF8, 0x2A, 0x75}),
                         Bytes({0xC3, 0, 0, 0xF8, 0x29, 0x76}),
                         Bytes({0xD5, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0xF8, 0x2B, 0x77})}));
  // Code 3 turns the base rotation to 90. The origin operator is expected once even for a zero
  // offset.
  c()->rotationCode = 3;
  const float none[6] = {1, 0, 0, 1, 0, 0};
  ASSERT_EQ(SetPageTransform(c(), none), 0);
  EXPECT_EQ(Take(), Cat({Bytes({0xC3, 90, 0, 0xF8, 0x29, 0x76, 0x74}), Bytes({0xD3, 0, 0, 0, 0, 0xF8, 0x2A, 0x75}),
                         Bytes({0xC3, 0, 0, 0xF8, 0x29, 0x76}),
                         Bytes({0xD5, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0xF8, 0x2B, 0x77})}));
  const float mirror[6] = {-1, 0, 0, 1, 0, 0};
  ASSERT_EQ(SetPageTransform(c(), mirror), 0);
  const auto text = Take();
  EXPECT_NE(std::search(text.begin(), text.end(), std::begin("MIRROR!!!"), std::end("MIRROR!!!") - 1), text.end());
}

// A cached rectangle only means something in the coordinates it was sent in. Even a scale of 1 by
// 1, which moves nothing, must make the same rectangle be written again.
TEST_F(GraphicsTest, ATransformMakesTheCachedClipRectangleStale) {
  ASSERT_EQ(SetClipRect(c(), 10, 10, 100, 100), 0);
  EXPECT_EQ(Take(), Bytes({0xC0, 0, 0xF8, 0x53, 0xE0, 10, 10, 100, 100, 0xF8, 0x42, 0x68}));
  ASSERT_EQ(SetClipRect(c(), 10, 10, 100, 100), 0);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(SetPageScale(c(), 1, 1), 0);
  Take();
  ASSERT_EQ(SetClipRect(c(), 10, 10, 100, 100), 0);
  EXPECT_FALSE(Take().empty());
}

// Points are rewritten in place as (point - origin) / scale. The middle of 40000 and 140000 is
// 90000, leaving offsets of 50000; these exceed 16 bits, so a scale of 2 brings them to -25000 and
// 25000.
TEST_F(GraphicsTest, CoordinateFramesCentreAndScaleFarPoints) {
  POINTL points[2] = {{40000, 0}, {140000, 0}};
  CoordinateFrame frame{};
  MakeCoordinateFrame(c(), 2, points, &frame);
  EXPECT_EQ(frame.originX, 90000);
  EXPECT_EQ(frame.originY, 0);
  EXPECT_EQ(frame.scaleX, 2.0f);
  EXPECT_EQ(points[0].x, -25000);
  EXPECT_EQ(points[1].x, 25000);
  POINTL near[2] = {{-32768, 0}, {32767, 5}};
  MakeCoordinateFrame(c(), 2, near, &frame);
  EXPECT_EQ(frame.originX, 0);
  EXPECT_EQ(frame.scaleX, 1.0f);
  EXPECT_EQ(near[0].x, -32768);
}

// One bit for each coding that can hold the value: 1 unsigned byte, 2 signed byte, 4 unsigned
// 16-bit, 8 signed 16-bit. So 128 gives 8 + 4 + 1 = 13, and a value outside all four gives 0.
TEST_F(GraphicsTest, PointTypeMasks) {
  const std::pair<int64_t, uint32_t> cases[] = {{-32769, 0}, {-32768, 8}, {-129, 8},  {-128, 10}, {-1, 10},
                                                {0, 15},     {127, 15},   {128, 13},  {255, 13},  {256, 12},
                                                {32767, 12}, {32768, 4},  {65535, 4}, {65536, 0}};
  for (auto [v, mask] : cases) EXPECT_EQ(PointTypeMask(v), mask) << v;
}

// The second row has a step of -180, which no byte holds, so it goes out as absolute points. The
// third fits unsigned bytes both ways, and relative wins. In the first row the data byte 0xFB is
// the step -5, while 0xFB before the 4 is the tag of the data length.
TEST_F(GraphicsTest, LineRunsChooseTheSmallestCoding) {
  struct Case {
    std::vector<POINTL> points;
    uint8_t op, type;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {{{10, 10}, {20, 5}}, pxl::kLineRelPath, pxl::kPointSByte, Bytes({10, 10, 10, 0xFB})},
      {{{200, 10}, {20, 20}}, pxl::kLinePath, pxl::kPointUByte, Bytes({200, 10, 20, 20})},
      {{{200, 10}, {250, 20}}, pxl::kLineRelPath, pxl::kPointUByte, Bytes({200, 10, 50, 10})},
      {{{1, 2}, {3, 4}}, pxl::kLineRelPath, pxl::kPointSByte, Bytes({1, 2, 2, 2})},
  };
  for (const Case& k : cases) {
    POINTL current{0, 0};
    ASSERT_EQ(WriteLineRun(c(), static_cast<uint32_t>(k.points.size()), k.points.data(), &current), 0);
    EXPECT_EQ(Take(), Cat({Bytes({0xC1, 2, 0, 0xF8, 0x4D, 0xC0, k.type, 0xF8, 0x50, k.op, 0xFB, 4}), k.data}));
    EXPECT_EQ(current.x, k.points.back().x);
  }
}

TEST_F(GraphicsTest, AFarPointStartsARunInAMovedFrame) {
  const POINTL points[2] = {{10, 10}, {70000, 20}};
  POINTL current{0, 0};
  ASSERT_EQ(WriteLineRun(c(), 2, points, &current), 0);
  const auto bytes = Take();
  // First run: the near point alone; then SetPageOrigin to the far point in
  // two steps (32767, 32767, 4466), the point at (0, 0), and back.
  const std::vector<uint8_t> first = Bytes({0xC1, 1, 0, 0xF8, 0x4D, 0xC0, 1, 0xF8, 0x50, 0x9D, 0xFB, 2, 10, 10});
  ASSERT_GE(bytes.size(), first.size());
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 14), first);
  const std::vector<uint8_t> origin = Bytes({0xD3, 0xFF, 0x7F, 20, 0, 0xF8, 0x2A, 0x75});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 14, bytes.begin() + 22), origin);
  size_t origins = 0;
  for (size_t i = 0; i + 2 < bytes.size(); ++i)
    if (bytes[i] == 0xF8 && bytes[i + 1] == 0x2A && bytes[i + 2] == 0x75) ++origins;
  EXPECT_EQ(origins, 6u);  // three steps there, three back
}

TEST_F(GraphicsTest, SetCursorTakesBytesWhenItCan) {
  ASSERT_EQ(WriteSetCursor(c(), POINTL{30, 20}), 0);
  EXPECT_EQ(Take(), Bytes({0xD0, 30, 20, 0xF8, 0x4C, 0x6B}));
  ASSERT_EQ(WriteSetCursor(c(), POINTL{300, 20}), 0);
  EXPECT_EQ(Take(), Bytes({0xD3, 0x2C, 1, 20, 0, 0xF8, 0x4C, 0x6B}));
}

// Path points are in sixteenths of a pixel. Three lines are enough, as closing the figure adds the
// fourth side. The caller owns the path and must free it with EngDeletePath.
PATHOBJ* Square(LONG x, LONG y, LONG size) {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{x * 16, y * 16});
  POINTFIX rest[3] = {{(x + size) * 16, y * 16}, {(x + size) * 16, (y + size) * 16}, {x * 16, (y + size) * 16}};
  PATHOBJ_bPolyLineTo(path, rest, 3);
  PATHOBJ_bCloseFigure(path);
  return path;
}

TEST_F(GraphicsTest, ClipPathsAreWrittenAndRecognised) {
  PATHOBJ* path = Square(10, 10, 20);
  ASSERT_EQ(WriteClipPath(c(), path, nullptr, 0), 1);
  EXPECT_EQ(Take(), Cat({Bytes({0x85}), Bytes({0xD0, 10, 10, 0xF8, 0x4C, 0x6B}),
                         Bytes({0xC1, 3, 0, 0xF8, 0x4D, 0xC0, 1, 0xF8, 0x50, 0x9D, 0xFB, 6, 20, 0, 0, 20, 0xEC, 0}),
                         Bytes({0x84})}));
  // This path was just written, but the clip kind is still unknown, so the answer is 2, no match.
  // Once the kind says a path is in force, the same call gives 1.
  EXPECT_EQ(ClipPathCacheCompare(c(), path, nullptr, 0, 0), 2);
  c()->clip.kind = kClipPath;
  EXPECT_EQ(ClipPathCacheCompare(c(), path, nullptr, 0, 0), 1);
  PATHOBJ* other = Square(10, 10, 21);
  // A mismatch also stores the new outline: this path isn't passed to WriteClipPath, yet its flat
  // copy below compares as equal.
  EXPECT_EQ(ClipPathCacheCompare(c(), other, nullptr, 0, 0), 2);
  // A flat copy compares as the path it was made from.
  uint32_t segments = 0;
  const uint32_t size = MeasurePath(other, &segments);
  // The one segment's header takes two 8-byte units and the four points take 8 bytes each, 48 in
  // all. The closing side adds no point.
  EXPECT_EQ(size, (2 * 1 + 4) * 8u);
  std::vector<BYTE> flat(size);
  ASSERT_EQ(FlattenPath(flat.data(), other, size, segments), 1);
  EXPECT_EQ(ClipPathCacheCompare(c(), nullptr, flat.data(), size, segments), 1);
  EngDeletePath(path);
  EngDeletePath(other);
}

// One point starts the subpath and each curve takes three more, so such a record needs 1 + 3n
// points. Five leave four for the curves, which doesn't divide.
TEST_F(GraphicsTest, ABezierRecordOfTheWrongSizeIsRefused) {
  POINTFIX points[5] = {{0, 0}, {160, 0}, {160, 160}, {0, 160}, {0, 0}};
  const PATHDATA record{PD_BEGINSUBPATH | PD_BEZIERS, 5, points};
  SetLastError(0);
  EXPECT_EQ(WriteClipPath(c(), nullptr, &record, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// One CLIPOBJ is used throughout and its bounds are edited in place, so the rectangle's values
// must be compared and not the object's address.
TEST_F(GraphicsTest, RectangleClipsAreWrittenOnlyWhenTheyChange) {
  const RECTL first{10, 10, 200, 200};
  CLIPOBJ* clip = qvplat::engine::CreateClip(&first, 1);
  ASSERT_EQ(clip->iDComplexity, DC_RECT);
  RECTL inside{20, 20, 50, 50};
  // A drawing wholly inside needs no clip.
  ASSERT_EQ(ApplyClip(c(), clip, &inside, nullptr), 1);
  // The clip kind is unknown at the start, so the clip is put back to the page with 0x69 even for
  // this drawing.
  EXPECT_EQ(Take(), Bytes({0x69}));
  RECTL across{0, 0, 300, 300};
  ASSERT_EQ(ApplyClip(c(), clip, &across, nullptr), 1);
  EXPECT_EQ(Take(), Bytes({0xC0, 0, 0xF8, 0x53, 0xE0, 10, 10, 200, 200, 0xF8, 0x42, 0x68}));
  ASSERT_EQ(ApplyClip(c(), clip, &across, nullptr), 1);
  EXPECT_TRUE(Take().empty());
  // A smaller one inside intersects; a larger one resets first.
  clip->rclBounds = RECTL{20, 20, 100, 100};
  ASSERT_EQ(ApplyClip(c(), clip, &across, nullptr), 1);
  EXPECT_EQ(Take(), Bytes({0xC0, 0, 0xF8, 0x53, 0xE0, 20, 20, 100, 100, 0xF8, 0x42, 0x68}));
  // This isn't inside {20, 20, 100, 100}, and intersecting the two would leave the smaller one in
  // force, so 0x69 has to come first.
  clip->rclBounds = RECTL{0, 0, 150, 150};
  ASSERT_EQ(ApplyClip(c(), clip, &across, nullptr), 1);
  EXPECT_EQ(Take(), Bytes({0x69, 0xC0, 0, 0xF8, 0x53, 0xE0, 0, 0, 150, 150, 0xF8, 0x42, 0x68}));
  EngDeleteClip(clip);
}

}  // namespace
}  // namespace kzrtest
