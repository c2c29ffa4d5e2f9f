// Brush and pen sources byte for byte: hatches, pattern brushes, the
// pattern in force, the raster operation of pens and failures that must
// reach the caller.
#include <gtest/gtest.h>

#include <cstring>

#include "Brush.h"
#include "GraphicsState.h"
#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/engine.h"
#include "qvplat/msgbox.h"

namespace kzrtest {
namespace {

using namespace kzr;
namespace engine = qvplat::engine;

// Fixture for the tests that call RealizeBrushSource. A test builds a record, hangs it on a brush
// with Realised, makes the call and reads the written stream back through Operators. The context
// and the brush list are shared by the helpers, and TearDown deletes what the list holds.
class BrushTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    context_.WriteToFile(u"C:\\stream.bin");
    // Done after the stream is attached, so a test starts with no graphics state remembered from
    // earlier output.
    ResetGraphicsStateCache(context_.get());
  }
  void TearDown() override {
    for (BRUSHOBJ* b : brushes_) {
      // The pointer leads into a vector local to the test body, which is already destroyed when
      // TearDown runs. It is cleared so that the engine is not handed a dangling pointer.
      b->pvRbrush = nullptr;
      engine::DeleteBrush(b);
    }
    qvtest::FreshMachine::TearDown();
  }
  // A brush whose realisation is `record` (as DrvRealizeBrush leaves it).
  BRUSHOBJ* Realised(std::vector<uint8_t>& record) {
    BRUSHOBJ* b = engine::CreateHatchBrush(0, 0, 0xFFFFFF, nullptr);
    // The brush only borrows the record: the vector must outlive the calls that use the brush and
    // must not be resized meanwhile.
    b->pvRbrush = record.data();
    brushes_.push_back(b);
    return b;
  }
  // The operators written so far, read as a stream.
  std::vector<PxlOperator> Operators() {
    // The whole stream is parsed from its start on each call, so operators of earlier calls in the
    // same test come back too.
    const PxlJob read = ReadPxlOperators(context_.Written());
    EXPECT_TRUE(read.ok) << read.error;
    return read.operators;
  }
  TestContext context_;
  std::vector<BRUSHOBJ*> brushes_;
};

// Lays a realised brush out as one block: the RealizedBrush header, then the bits, then the
// palette at 4 bytes an entry. With 32 bytes of bits and two colours, paletteOffset is the header
// size plus 32 and the block ends 8 bytes after that.
std::vector<uint8_t> Record(uint32_t format, uint32_t width, uint32_t height, uint32_t kind,
                            const std::vector<uint8_t>& bits, const std::vector<ULONG>& palette) {
  std::vector<uint8_t> record(sizeof(RealizedBrush) + bits.size() + 4 * palette.size());
  auto* r = reinterpret_cast<RealizedBrush*>(record.data());
  r->width = width, r->height = height, r->format = format, r->kind = kind;
  r->paletteCount = static_cast<uint32_t>(palette.size());
  r->paletteOffset = static_cast<uint32_t>(sizeof(RealizedBrush) + bits.size());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes; hatch records come here without bits.
  if (!bits.empty()) std::memcpy(record.data() + sizeof(RealizedBrush), bits.data(), bits.size());
  if (!palette.empty()) std::memcpy(record.data() + r->paletteOffset, palette.data(), 4 * palette.size());
  return record;
}

TEST_F(BrushTest, TwentyFourBitPatternsAreReadWithTheirRowPadding) {
  // 3 x 2 pixels: rows of 9 bytes and 3 of padding.
  std::vector<uint8_t> bits = {10, 10, 10, 20, 20, 20, 30, 30, 30, 0xEE, 0xEE, 0xEE,
                               40, 40, 40, 50, 50, 50, 60, 60, 60, 0xEE, 0xEE, 0xEE};
  std::vector<uint8_t> record = Record(5, 3, 2, 100, bits, {});
  ASSERT_TRUE(RealizeBrushSource(context_.get(), kBrush, nullptr, Realised(record), nullptr));
  const auto ops = Operators();
  const PxlOperator* read = nullptr;
  for (const auto& op : ops)
    if (op.code == 0xB4) read = &op;
  ASSERT_NE(read, nullptr);
  std::vector<uint8_t> pixels;
  // Accepts the pattern as one byte a pixel (6 bytes) or three (18 bytes). The three channels of a
  // source pixel are equal, so the first byte of each pixel is enough, and a padding byte read as
  // a pixel would show up as 0xEE.
  const size_t step = read->embedded.size() == 6 ? 1 : 3;
  for (size_t i = 0; i < read->embedded.size(); i += step) pixels.push_back(read->embedded[i]);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
}

TEST_F(BrushTest, TheSameHatchIsDefinedOnce) {
  std::vector<uint8_t> record = Record(1, 0, 0, 2, {}, {0xFFFFFF, 0x000000});
  BRUSHOBJ* hatch = Realised(record);
  ASSERT_TRUE(RealizeBrushSource(context_.get(), kBrush, nullptr, hatch, nullptr));
  ASSERT_TRUE(RealizeBrushSource(context_.get(), kBrush, nullptr, hatch, nullptr));
  const auto ops = Operators();
  size_t patterns = 0;
  for (const auto& op : ops) patterns += op.code == 0xB3;
  EXPECT_EQ(patterns, 1u);
}

TEST_F(BrushTest, AWhiteHatchOverATransparentBackgroundIsNotWhite) {
  std::vector<uint8_t> record = Record(1, 0, 0, 4, {}, {0x000000, 0xFFFFFF});
  const uint16_t transparent = 0xAAF0;  // R2_NOP behind
  ASSERT_TRUE(RealizeBrushSource(context_.get(), kBrush, nullptr, Realised(record), &transparent));
  const auto ops = Operators();
  const PxlValue* palette = nullptr;
  // Operators with this code but without the attribute are passed over; the last palette found is
  // the one checked.
  for (const auto& op : ops)
    if (op.code == 0x6A && op.Attribute(0x06) != nullptr) palette = op.Attribute(0x06);
  ASSERT_NE(palette, nullptr);
  // The two entries must stay distinct, 254 against 255, or the hatch could not be told from its
  // background.
  EXPECT_EQ(palette->data[0], 254);
  EXPECT_EQ(palette->data[1], 255);
  size_t transparentModes = 0;
  for (const auto& op : ops)
    if ((op.code == 0x78 || op.code == 0x7C) && op.Attribute(0x2D)->Number() == 1) ++transparentModes;
  EXPECT_EQ(transparentModes, 2u);
}

TEST_F(BrushTest, UniformPatternBrushesAreNoPattern) {
  // 8 x 8 1-bit brushes, rows of 4 bytes; palette black (bit 0), white (bit 1).
  const struct {
    uint8_t row;
    uint16_t pair;
    double grey;  // of the SetBrushSource, -1 for a null brush
  } cases[] = {
      {0xFF, 0xAAF0, -1},   // all background, transparent: nothing is painted
      {0xFF, 0xF0F0, 255},  // all background, opaque: the background colour
      {0x00, 0xAAF0, 0},    // all foreground: the foreground colour
  };
  // Keeps the records alive for the whole loop. When the outer vector grows, the inner ones are
  // moved with their buffers, so pointers held by earlier brushes stay valid.
  std::vector<std::vector<uint8_t>> records;
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << int(c.row) << " pair " << c.pair);
    ResetGraphicsStateCache(context_.get());
    std::vector<uint8_t> bits(32, 0);
    // Eight 1-bit pixels fill only the first byte of a row. The other three stay zero, so in the
    // 0xFF cases a check for uniformity that included the padding would see mixed bits.
    for (int r = 0; r < 8; ++r) bits[4 * r] = c.row;
    records.push_back(Record(1, 8, 8, 100, bits, {0x000000, 0xFFFFFF}));
    ASSERT_TRUE(RealizeBrushSource(context_.get(), kBrush, nullptr, Realised(records.back()), &c.pair));
    // This case's operators.
    const auto ops = Operators();
    const PxlOperator* source = nullptr;
    // Starts after the operators of the earlier cases, which are still in the stream.
    for (size_t i = seen; i < ops.size(); ++i) {
      EXPECT_NE(ops[i].code, 0xB3);  // no pattern defined
      if (ops[i].code == 0x63) source = &ops[i];
    }
    seen = ops.size();
    ASSERT_NE(source, nullptr);
    if (c.grey < 0) {
      EXPECT_NE(source->Attribute(0x04), nullptr);
    } else {
      ASSERT_NE(source->Attribute(0x09), nullptr);
      EXPECT_EQ(source->Attribute(0x09)->Number(), c.grey);
    }
  }
}

// Runs the two predicates over a table of settings. The second and third rows differ only in the
// booklet switch, which turns the expected answer from true to false.
TEST(StampClipTest, StampsAreDrawnWithoutTheCallsClip) {
  DdmManager manager;
  FakePdev pdev(&manager);
  TestContext context(&pdev);
  const struct {
    int32_t stampMode, headerMode;
    uint8_t headerStamping, footerStamping;
    bool bookletSwitch;
    bool withoutClip;
  } cases[] = {
      {0, 0, 0, 0, false, false},  // no stamp
      {0, 1, 0, 0, false, true},   // header mode
      {0, 1, 0, 0, true, false},   // ... unless booklet headers and footers change places
      {1, 0, 1, 0, false, true},   // header stamping
      {1, 0, 0, 1, false, false},  // footer stamping alone keeps the clip (without the bounds)
      {1, 1, 0, 1, false, true},   // footer stamping under header mode
      {1, 1, 0, 1, true, false},
      {1, 0, 0, 0, false, false},  // stamp mode without stamping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stamp " << c.stampMode << " header " << c.headerMode << " stamping "
                                    << int(c.headerStamping) << int(c.footerStamping) << " switch " << c.bookletSwitch);
    context->stampMode = c.stampMode;
    context->headerMode = c.headerMode;
    context->jobSettings.headerStamping = c.headerStamping;
    context->jobSettings.footerStamping = c.footerStamping;
    // The switch: items requested on a one-page-a-side booklet of a model that switches them.
    context->jobSettings.stampItems = 1;
    manager.values = {{0x0141, 2}, {0x0127, 1}};
    // Cleared for each case, or the entry set by a row with the switch would carry over into the
    // next row without it.
    manager.globals.clear();
    if (c.bookletSwitch) manager.globals["*CapSupport_SWITCH_BOOKLET_HEADERFOOTER:"] = "True";
    EXPECT_EQ(BookletHeaderFooterSwitch(context.get()), c.bookletSwitch);
    EXPECT_EQ(StampIgnoresClip(context.get()), c.withoutClip);
  }
}

TEST_F(BrushTest, PensTakeOnlyTheRopsAPenCanApply) {
  BRUSHOBJ* solid = engine::CreateSolidBrush(0);
  // Not made through Realised, so it is added by hand for TearDown to delete.
  brushes_.push_back(solid);
  const uint16_t xorPen = 0x5A5A;
  ASSERT_TRUE(RealizeBrushSource(context_.get(), kPen, nullptr, solid, &xorPen));
  const auto ops = Operators();
  ASSERT_FALSE(ops.empty());
  // The pen's operation must come first in the stream, as 0xF0 in place of the requested 0x5A.
  EXPECT_EQ(ops[0].code, 0x7B);
  EXPECT_EQ(ops[0].Attribute(0x2C)->Number(), 0xF0);
}

TEST_F(BrushTest, AFailedPatternWriteFailsTheBrush) {
  std::vector<uint8_t> record = Record(1, 0, 0, 1, {}, {0xFFFFFF, 0x000000});
  // The stream can no longer be written.
  CloseHandle(context_->channel->file);
  // Reopened for reading only: the handle is valid, but writes through it fail.
  context_->channel->file = CreateFileW(u"C:\\stream.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                        nullptr);
  qvplat::ScriptedMessageBoxes boxes;
  // Answers any message box with Cancel, so the failure cannot leave the test waiting for a user.
  boxes.SetAnswerer([](const qvplat::MessageBoxShown&) { return qvplat::MessageBoxPress{IDCANCEL}; });
  std::vector<uint8_t> big(3000, 0x11);
  // Drives the channel into the failed write before the brush is tried. The result is not looked
  // at here, because the test is about RealizeBrushSource passing the failure on.
  PxlWriteBlock(context_->channel, static_cast<uint32_t>(big.size()), big.data());
  EXPECT_FALSE(RealizeBrushSource(context_.get(), kBrush, nullptr, Realised(record), nullptr));
}

}  // namespace
}  // namespace kzrtest
