// A bitmap's way to the page on its own: the source window, trimming to a
// rectangle clip and reduction to the resolution limit; and the second,
// hatched pass of fills and strokes while a see-through stamp is drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "Colour.h"
#include "Drawing.h"
#include "GraphicsState.h"
#include "ImageOutput.h"
#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/engine.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

using namespace kzr;
namespace engine = qvplat::engine;

class BlitTest : public qvtest::FreshMachine {
 protected:
  BlitTest() : pdev_(&manager_), context_(&pdev_, 1) {}
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    context_.WriteToFile(u"C:\\stream.bin");
    ResetGraphicsStateCache(context_.get());
    context_->clip.kind = 3;
    manager_.values = {{0x0014, 600}, {0x0015, 600}};
    bitmap_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{100, 40}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
    source_ = EngLockSurface(bitmap_);
    std::memset(source_->pvScan0, 0x40, static_cast<size_t>(source_->lDelta) * 40);
  }
  void TearDown() override {
    EngUnlockSurface(source_);
    EngDeleteSurface(bitmap_);
    qvtest::FreshMachine::TearDown();
  }
  // The BeginImage of what was written.
  PxlOperator Image() {
    const PxlJob read = ReadPxlOperators(context_.Written());
    EXPECT_TRUE(read.ok) << read.error;
    for (const auto& op : read.operators)
      if (op.code == 0xB0) return op;
    ADD_FAILURE() << "no image";
    return PxlOperator{};
  }
  // The data of the last ReadImage written.
  std::vector<uint8_t> ImageData() {
    const PxlJob read = ReadPxlOperators(context_.Written());
    EXPECT_TRUE(read.ok) << read.error;
    const PxlOperator* block = nullptr;
    for (const auto& op : read.operators)
      if (op.code == 0xB1) block = &op;
    if (block == nullptr) ADD_FAILURE() << "no image data";
    return block != nullptr ? block->embedded : std::vector<uint8_t>{};
  }
  DdmManager manager_;
  FakePdev pdev_;
  TestContext context_;
  HSURF bitmap_ = nullptr;
  SURFOBJ* source_ = nullptr;
};

TEST_F(BlitTest, AWindowFromANegativeOriginStartsAtColumnZero) {
  const RECTL target{10, 10, 110, 50};
  ASSERT_TRUE(BlitBitmapToImage(context_.get(), nullptr, source_, SIZEL{100, 40}, POINTL{-10, 0}, target, nullptr,
                                nullptr, nullptr, 0xCC));
  EXPECT_EQ(Image().Attribute(0x6C)->Number(), 90);
}

// What would not show is not sent: an image of no area, one above and left
// of the page, one beside its clip.
TEST_F(BlitTest, ImagesThatWouldNotShowAreNotSent) {
  const RECTL box{0, 0, 50, 50};
  CLIPOBJ* clip = engine::CreateClip(&box, 1);
  const struct {
    RECTL target;
    CLIPOBJ* clip;
  } cases[] = {{{10, 10, 10, 50}, nullptr}, {{10, 10, 110, 10}, nullptr}, {{-300, -200, -200, -160}, nullptr},
               {{60, 60, 160, 100}, clip}};
  for (const auto& c : cases)
    EXPECT_TRUE(BlitBitmapToImage(context_.get(), c.clip, source_, SIZEL{100, 40}, POINTL{0, 0}, c.target, nullptr,
                                  nullptr, nullptr, 0xCC));
  EngDeleteClip(clip);
  const PxlJob read = ReadPxlOperators(context_.Written());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.Count(0xB0), 0u);
}

TEST_F(BlitTest, ImagesAreTrimmedToARectangleClipWhenTheJobAsks) {
  manager_.values[0x7245] = 1;
  const RECTL box{30, 0, 80, 30};
  CLIPOBJ* clip = engine::CreateClip(&box, 1);
  const RECTL target{10, 10, 110, 50};
  ASSERT_TRUE(BlitBitmapToImage(context_.get(), clip, source_, SIZEL{100, 40}, POINTL{0, 0}, target, nullptr, nullptr,
                                nullptr, 0xCC));
  EngDeleteClip(clip);
  const PxlOperator image = Image();
  EXPECT_EQ(image.Attribute(0x6C)->Number(), 50);  // columns 20 to 70 of the source
  EXPECT_EQ(image.Attribute(0x6B)->Number(), 20);  // rows 0 to 20
  EXPECT_EQ(image.Attribute(0x67)->Number(0), 50);
  EXPECT_EQ(image.Attribute(0x67)->Number(1), 20);
}

TEST_F(BlitTest, LargeSourcesAreReducedToTheResolutionLimit) {
  manager_.values[0x0516] = 1;
  manager_.values[0x015E] = 150;
  const RECTL target{0, 0, 20, 8};  // 20 x 8 device pixels at 600 dpi: 5 x 2 at 150
  ASSERT_TRUE(BlitBitmapToImage(context_.get(), nullptr, source_, SIZEL{100, 40}, POINTL{0, 0}, target, nullptr,
                                nullptr, nullptr, 0xCC));
  const PxlOperator image = Image();
  EXPECT_EQ(image.Attribute(0x6C)->Number(), 8);  // 100 / 14 + 1: never more than 14 to 1
  EXPECT_EQ(image.Attribute(0x6B)->Number(), 3);
}

TEST_F(BlitTest, ABlackAndWhitePaletteGoesOutGrayUnlessTheBlitCopiesTheSource) {
  // A colour printer: only the palette decides.
  context_->colourKind = 2;
  manager_.values[270] = 2;
  HSURF bitmap = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{16, 4}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* bits = EngLockSurface(bitmap);
  std::memset(bits->pvScan0, 0x5A, static_cast<size_t>(bits->lDelta) * 4);
  const ULONG blackWhite[2] = {0x000000, 0xFFFFFF}, redWhite[2] = {0x0000FF, 0xFFFFFF};
  const struct {
    const ULONG* palette;
    uint8_t rop;
    double space;  // 1 gray, 2 RGB
    size_t paletteBytes;
  } cases[] = {{blackWhite, 0x88, 1, 2}, {blackWhite, 0xCC, 2, 6}, {redWhite, 0x88, 2, 6}};
  for (const auto& c : cases) {
    XLATEOBJ* xlate = engine::CreateXlate(c.palette, 2);
    const RECTL target{0, 0, 16, 4};
    EXPECT_TRUE(BlitBitmapToImage(context_.get(), nullptr, bits, SIZEL{16, 4}, POINTL{0, 0}, target, xlate, nullptr,
                                  nullptr, c.rop));
    engine::DeleteXlate(xlate);
  }
  EngUnlockSurface(bits);
  EngDeleteSurface(bitmap);
  const PxlJob read = ReadPxlOperators(context_.Written());
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<const PxlOperator*> spaces;
  for (const auto& op : read.operators)
    if (op.code == 0x6A) spaces.push_back(&op);
  ASSERT_EQ(spaces.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spaces[i]->Attribute(0x03)->Number(), cases[i].space);
    ASSERT_NE(spaces[i]->Attribute(0x06), nullptr);
    EXPECT_EQ(spaces[i]->Attribute(0x06)->data.size(), cases[i].paletteBytes);
  }
}

TEST_F(BlitTest, EightBitGrayPaletteImagesAreIndexedOrJpeg) {
  HSURF bitmap = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{100, 40}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* bits = EngLockSurface(bitmap);
  for (LONG y = 0; y < 40; ++y)
    for (LONG x = 0; x < 100; ++x) static_cast<uint8_t*>(bits->pvScan0)[y * bits->lDelta + x] = static_cast<uint8_t>(x + y);
  std::vector<ULONG> grays(256);
  for (ULONG i = 0; i < 256; ++i) grays[i] = i * 0x010101u;
  XLATEOBJ* xlate = engine::CreateXlate(grays.data(), 256);
  // Without compression, then with JPEG where it applies (parameter 330 at 0, then 2).
  for (int compression : {0, 2}) {
    ASSERT_EQ(CreateImageOutputState(context_.get(), compression), 0);
    const RECTL target{0, 0, 100, 40};
    EXPECT_TRUE(BlitBitmapToImage(context_.get(), nullptr, bits, SIZEL{100, 40}, POINTL{0, 0}, target, xlate, nullptr,
                                  nullptr, 0xCC));
  }
  engine::DeleteXlate(xlate);
  EngUnlockSurface(bits);
  EngDeleteSurface(bitmap);
  const PxlJob read = ReadPxlOperators(context_.Written());
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<const PxlOperator*> spaces, images, blocks;
  for (const auto& op : read.operators) {
    if (op.code == 0x6A) spaces.push_back(&op);
    if (op.code == 0xB0) images.push_back(&op);
    if (op.code == 0xB1) blocks.push_back(&op);
  }
  ASSERT_EQ(images.size(), 2u);
  ASSERT_EQ(blocks.size(), 2u);
  // An indexed gray image with its 256-byte palette ...
  ASSERT_GE(spaces.size(), 1u);
  EXPECT_EQ(spaces[0]->Attribute(0x03)->Number(), 1);
  ASSERT_NE(spaces[0]->Attribute(0x06), nullptr);
  EXPECT_EQ(spaces[0]->Attribute(0x06)->data.size(), 256u);
  EXPECT_EQ(images[0]->Attribute(0x64)->Number(), 1);
  EXPECT_EQ(blocks[0]->Attribute(0x65)->Number(), 0);
  // ... or its gray levels as a direct JPEG image.
  ASSERT_EQ(spaces.size(), 2u);
  EXPECT_EQ(spaces[1]->Attribute(0x03)->Number(), 1);
  EXPECT_EQ(spaces[1]->Attribute(0x06), nullptr);
  EXPECT_EQ(images[1]->Attribute(0x64)->Number(), 0);
  EXPECT_EQ(blocks[1]->Attribute(0x65)->Number(), 2);
  EXPECT_EQ(blocks[1]->Attribute(0x63)->Number(), 40);
}

// 16-bit pixels reach the page widened as GDI widens them, by the masks of
// their translation: 5-5-5 and 5-6-5 give the same colours.
TEST_F(BlitTest, OnAGrayPageEachPixelGoesOutAsTheGrayLevelOfItsColour) {
  context_->colourKind = 1;  // a monochrome printer
  manager_.values[270] = 1;
  // 13 pixels a row (a few past whole groups of eight), 3 rows, each pixel its
  // own colour; as they are, mirrored, upside down, and through a
  // translation that exchanges red and blue.
  constexpr LONG kWidth = 13, kHeight = 3;
  const ULONG swapped[3] = {0x0000FF, 0x00FF00, 0xFF0000};  // red, green, blue masks of a BGR source
  const struct {
    ULONG format;
    bool mirrored, upsideDown, swapRedBlue;
  } cases[] = {{BMF_32BPP, false, false, false}, {BMF_32BPP, true, true, false}, {BMF_24BPP, false, false, false},
               {BMF_24BPP, true, false, false},  {BMF_32BPP, false, false, true}, {BMF_24BPP, false, true, true}};
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << (c.mirrored ? " mirrored" : "") << (c.upsideDown ? " upside down" : "")
                                    << (c.swapRedBlue ? " swapped" : ""));
    context_.WriteToFile(u"C:\\gray" + std::u16string(1, static_cast<char16_t>(u'0' + run++)) + u".bin");
    ResetGraphicsStateCache(context_.get());
    ASSERT_EQ(CreateImageOutputState(context_.get(), 0), 0);
    HSURF bitmap = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth, kHeight}, 0, c.format, BMF_TOPDOWN, nullptr));
    SURFOBJ* bits = EngLockSurface(bitmap);
    const int step = c.format == BMF_32BPP ? 4 : 3;
    uint8_t colours[kHeight][kWidth][3];  // blue, green, red as the page sees them
    for (LONG y = 0; y < kHeight; ++y)
      for (LONG x = 0; x < kWidth; ++x) {
        uint8_t* p = static_cast<uint8_t*>(bits->pvScan0) + y * bits->lDelta + x * step;
        const uint8_t blue = static_cast<uint8_t>(x * 19 + y * 80), green = static_cast<uint8_t>(255 - x * 17),
                      red = static_cast<uint8_t>(x * y * 11 + 3);
        p[0] = blue, p[1] = green, p[2] = red;
        if (step == 4) p[3] = 0x5A;  // the unused byte counts for nothing
        colours[y][x][0] = c.swapRedBlue ? red : blue;
        colours[y][x][1] = green;
        colours[y][x][2] = c.swapRedBlue ? blue : red;
      }
    XLATEOBJ* xlate = c.swapRedBlue ? engine::CreateBitfieldsXlate(swapped[0], swapped[1], swapped[2])
                                    : engine::CreateXlate(nullptr, 0);
    const RECTL target{c.mirrored ? kWidth : 0, c.upsideDown ? kHeight : 0, c.mirrored ? 0 : kWidth,
                       c.upsideDown ? 0 : kHeight};
    EXPECT_TRUE(BlitBitmapToImage(context_.get(), nullptr, bits, SIZEL{kWidth, kHeight}, POINTL{0, 0}, target, xlate,
                                  nullptr, nullptr, 0xCC));
    engine::DeleteXlate(xlate);
    EngUnlockSurface(bits);
    EngDeleteSurface(bitmap);
    const std::vector<uint8_t> data = ImageData();
    constexpr size_t kRow = (kWidth + 3) / 4 * 4;  // rows padded to whole 32-bit words
    ASSERT_EQ(data.size(), kRow * kHeight);
    for (LONG y = 0; y < kHeight; ++y)
      for (LONG x = 0; x < kWidth; ++x) {
        const uint8_t* bgr = colours[c.upsideDown ? kHeight - 1 - y : y][c.mirrored ? kWidth - 1 - x : x];
        EXPECT_EQ(data[y * kRow + x], GrayLevel(bgr[0], bgr[1], bgr[2])) << x << ", " << y;
      }
  }
}

TEST_F(BlitTest, SixteenBitPixelsAreWidenedByTheirMasks) {
  context_->colourKind = 2;  // a colour printer: the page gets the RGB values
  manager_.values[270] = 2;
  const struct {
    ULONG red, green, blue;
    uint16_t pixels[4];    // white, a mid grey, pure red, a dark blue
    uint8_t expected[12];  // red, green, blue of each
  } cases[] = {{0x7C00, 0x03E0, 0x001F, {0x7FFF, 0x4210, 0x7C00, 0x0003}, {255, 255, 255, 132, 132, 132, 255, 0, 0, 0, 0, 24}},
               {0xF800, 0x07E0, 0x001F, {0xFFFF, 0x8410, 0xF800, 0x0003}, {255, 255, 255, 132, 130, 132, 255, 0, 0, 0, 0, 24}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.green);
    context_.WriteToFile(c.green == 0x03E0 ? u"C:\\555.bin" : u"C:\\565.bin");
    ResetGraphicsStateCache(context_.get());
    ASSERT_EQ(CreateImageOutputState(context_.get(), 0), 0);
    HSURF bitmap = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{4, 1}, 0, BMF_16BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* bits = EngLockSurface(bitmap);
    std::memcpy(bits->pvScan0, c.pixels, sizeof(c.pixels));
    XLATEOBJ* xlate = engine::CreateBitfieldsXlate(c.red, c.green, c.blue);
    const RECTL target{0, 0, 4, 1};
    EXPECT_TRUE(BlitBitmapToImage(context_.get(), nullptr, bits, SIZEL{4, 1}, POINTL{0, 0}, target, xlate, nullptr,
                                  nullptr, 0xCC));
    engine::DeleteXlate(xlate);
    EngUnlockSurface(bits);
    EngDeleteSurface(bitmap);
    const std::vector<uint8_t> data = ImageData();
    ASSERT_GE(data.size(), sizeof(c.expected));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 12), std::vector<uint8_t>(c.expected, c.expected + 12));
  }
}

TEST_F(BlitTest, AJpegStripThatCannotBeReadBackGoesOutUncompressed) {
  // A gradient, so that JPEG gains.
  for (LONG y = 0; y < 40; ++y)
    for (LONG x = 0; x < 300; ++x)
      static_cast<uint8_t*>(source_->pvScan0)[y * source_->lDelta + x] = static_cast<uint8_t>(x / 3 + y);
  ASSERT_EQ(CreateImageOutputState(context_.get(), 2), 0);  // JPEG where it applies
  TempSpoolFile& scratch = context_->imageOutput->jpegScratch;
  const RECTL target{0, 0, 100, 40};
  // First with the scratch file the encoder makes for itself; then with one
  // into which the strip is written but from which reading it back fails.
  ASSERT_TRUE(BlitBitmapToImage(context_.get(), nullptr, source_, SIZEL{100, 40}, POINTL{0, 0}, target, nullptr,
                                nullptr, nullptr, 0xCC));
  TempSpoolFileDelete(&scratch);
  const HANDLE writeOnly = CreateFileW(u"C:\\write-only.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
  scratch.file = writeOnly, scratch.size = scratch.position = 0, scratch.usable = 1;
  const bool drawn = BlitBitmapToImage(context_.get(), nullptr, source_, SIZEL{100, 40}, POINTL{0, 0}, target,
                                       nullptr, nullptr, nullptr, 0xCC);
  CloseHandle(writeOnly);
  scratch.file = INVALID_HANDLE_VALUE, scratch.usable = 0;
  ASSERT_TRUE(drawn);
  // Both images are drawn whole, every row: the first as JPEG, the second uncompressed.
  const PxlJob read = ReadPxlOperators(context_.Written());
  ASSERT_TRUE(read.ok) << read.error;
  struct Image {
    std::vector<double> compressions;
    double rows = 0;
  };
  std::vector<Image> images;
  for (const auto& op : read.operators) {
    if (op.code == 0xB0) images.emplace_back();
    if (op.code == 0xB1 && !images.empty()) {
      images.back().compressions.push_back(op.Attribute(0x65)->Number());
      images.back().rows += op.Attribute(0x63)->Number();
    }
  }
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].compressions, std::vector<double>{2});
  EXPECT_EQ(images[1].compressions, std::vector<double>{0});
  EXPECT_EQ(images[0].rows, 40);
  EXPECT_EQ(images[1].rows, 40);
  EXPECT_EQ(read.Count(0xB2), 2u);
}

// Stamps of the page decoration on pages of a real job.
class StampTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    InProcessPlugin();
    ASSERT_TRUE(Device().Enabled());
    job_ = StartJob(u"stamps");
    ASSERT_NE(job_, 0u);
    ASSERT_TRUE(Device().StartDoc(u"stamps", job_));
    context_ = ContextOf(Device());
    ASSERT_NE(context_, nullptr);
  }
  // Each page's operators between BeginPage and EndPage.
  std::vector<std::vector<PxlOperator>> Finish() {
    EXPECT_TRUE(Device().EndDoc(0));
    const PxlJob read = ReadPxlJob(EndJob());
    EXPECT_TRUE(read.ok) << read.error;
    std::vector<std::vector<PxlOperator>> pages;
    bool in = false;
    for (const PxlOperator& op : read.operators) {
      if (op.code == 0x44) in = false;
      if (in) pages.back().push_back(op);
      if (op.code == 0x43) in = true, pages.emplace_back();
    }
    return pages;
  }
  static size_t Count(const std::vector<PxlOperator>& ops, uint8_t code) {
    size_t n = 0;
    for (const auto& op : ops) n += op.code == code;
    return n;
  }
  SURFOBJ* Surface() { return Device().Surface(); }

  DWORD job_ = 0;
  RendererContext* context_ = nullptr;
};

PATHOBJ* Triangle() {
  PATHOBJ* path = EngCreatePath();
  PATHOBJ_bMoveTo(path, POINTFIX{100 * 16, 100 * 16});
  POINTFIX rest[2] = {{300 * 16, 100 * 16}, {200 * 16, 260 * 16}};
  PATHOBJ_bPolyLineTo(path, rest, 2);
  PATHOBJ_bCloseFigure(path);
  return path;
}

TEST_F(StampTest, SeeThroughStampsFillAndStrokeTwiceInTheHatch) {
  BRUSHOBJ* gray = engine::CreateSolidBrush(0x808080);
  const RECTL box{0, 0, 150, 150};
  CLIPOBJ* clip = engine::CreateClip(&box, 1);  // cuts the triangle
  bool stamping = false;
  auto draw = [&] {
    // A black square first: a stamp is drawn on a page begun already.
    RECTL square{400, 400, 410, 410};
    EXPECT_TRUE(BlitOperation(context_, {BlitMode::BitBlt, Surface(), nullptr, nullptr, nullptr, nullptr, &square,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0x0000}));
    if (stamping) {
      context_->jobSettings.headerStamping = 1;
      context_->jobSettings.stampValue = 1;
      context_->stampMode = 1;
    }
    RECTL target{10, 10, 50, 50};
    EXPECT_TRUE(BlitOperation(context_, {BlitMode::BitBlt, Surface(), nullptr, nullptr, nullptr, nullptr, &target,
                                         nullptr, nullptr, nullptr, gray, nullptr, nullptr, 0, 0xF0F0}));
    PATHOBJ* triangle = Triangle();
    POINTL origin{0, 0};
    LINEATTRS line{};
    line.elWidth.l = 1;
    EXPECT_TRUE(PathOutput(context_, 2, Surface(), triangle, clip, nullptr, nullptr, gray, &origin, nullptr, 0x0D0D,
                           FP_ALTERNATEMODE));
    EXPECT_TRUE(PathOutput(context_, 1, Surface(), triangle, nullptr, nullptr, gray, nullptr, &origin, &line, 0x0D0D,
                           0));
    EngDeletePath(triangle);
  };
  ASSERT_TRUE(Device().StartPage());
  draw();
  ASSERT_TRUE(Device().SendPage());
  // The second page carries a header stamp drawn see-through.
  ASSERT_TRUE(Device().StartPage());
  stamping = true;
  draw();
  context_->stampMode = 0;
  ASSERT_TRUE(Device().SendPage());
  EngDeleteClip(clip);
  engine::DeleteBrush(gray);
  const auto pages = Finish();
  ASSERT_EQ(pages.size(), 2u);
  const std::vector<PxlOperator>& plain = pages[0];
  const std::vector<PxlOperator>& stamped = pages[1];
  EXPECT_EQ(Count(plain, 0xA0), 2u);  // the square and the brush rectangle
  EXPECT_EQ(Count(plain, 0x86), 2u);  // the fill and the outline
  EXPECT_EQ(Count(plain, 0xB3), 0u);  // a solid gray, no pattern
  EXPECT_EQ(Count(plain, 0x68), 1u);  // the triangle's clip
  EXPECT_EQ(Count(stamped, 0xA0), 3u);
  EXPECT_EQ(Count(stamped, 0x86), 4u);
  EXPECT_EQ(Count(stamped, 0x68), 0u);  // stamps are drawn without the call's clip
  // Each pass selects the 25 % hatch: first black through DPa, then the
  // stamp's gray through DPo; the outline's passes go to the pen.
  std::vector<int> rops;
  size_t pens = 0, brushes = 0;
  for (const PxlOperator& op : stamped) {
    if (op.code == 0x7B) rops.push_back(static_cast<int>(op.Attribute(0x2C)->Number()));
    if (op.code == 0xB4) {
      ASSERT_EQ(op.embedded.size(), 32u);
      EXPECT_EQ(op.embedded[0], 0xBB);
      EXPECT_EQ(op.embedded[8], 0xEE);
    }
    pens += op.code == 0x79;
    brushes += op.code == 0x63;
  }
  EXPECT_GE(brushes, 4u);
  EXPECT_GE(pens, 2u);
  std::vector<int> hatchRops;
  for (int rop : rops)
    if (rop == 0xA0 || rop == 0xFA) hatchRops.push_back(rop);
  EXPECT_EQ(hatchRops, (std::vector<int>{0xA0, 0xFA, 0xA0, 0xFA, 0xA0, 0xFA}));
}

}  // namespace
}  // namespace kzrtest
