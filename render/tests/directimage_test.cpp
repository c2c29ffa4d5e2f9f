// A JPEG sent by private escape passes through into the page unchanged, in
// parts; requests whose fields lie outside what was sent are refused.
#include <cstring>
#include <vector>

#include "Clip.h"
#include "DirectImage.h"
#include "Escape.h"
#include "fakes.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

using namespace kzr;
constexpr ULONG kFail = 0xFFFFFFFFu;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A JPEG of one or three components, `size` bytes long.
std::vector<uint8_t> Jpeg(uint8_t components, size_t size) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, components,
                            0x01, 0x11, 0x00};
  while (j.size() + 2 < size) j.push_back(static_cast<uint8_t>(j.size() % 200));
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

// A request for bytes [offset, offset + length) of `jpeg`.
std::vector<uint8_t> Request(const std::vector<uint8_t>& jpeg, uint32_t offset, uint32_t length, uint16_t id,
                             int16_t rotation = 0) {
  const uint32_t record = 40, info = 72, data = 96;
  std::vector<uint8_t> r(data + length, 0);
  Put32(r, 0, static_cast<uint32_t>(r.size()));
  Put32(r, 8, record);
  Put32(r, 12, static_cast<uint32_t>(jpeg.size()));
  Put32(r, 16, offset);
  Put32(r, 20, length);
  Put16(r, 24, id);
  Put16(r, 26, static_cast<uint16_t>(rotation));
  Put16(r, record + 4, 100);
  Put16(r, record + 6, 200);
  Put16(r, record + 8, 160);
  Put16(r, record + 10, 160);
  Put16(r, record + 16, 16);
  Put16(r, record + 18, 16);
  Put32(r, record + 20, data);
  Put32(r, record + 24, info);
  Put32(r, record + 28, 0x00CC0020);
  Put32(r, info + 4, 16);
  Put32(r, info + 8, 16);
  Put32(r, info + 16, 4);
  std::memcpy(r.data() + data, jpeg.data() + offset, length);
  return r;
}

class DirectImageTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    InProcessPlugin();
    ASSERT_TRUE(Device().Enabled());
    escape_ = reinterpret_cast<PFN_DrvEscape>(Plugin().Function(INDEX_DrvEscape));
  }
  ULONG Escape(ULONG code, std::vector<uint8_t> in) {
    return escape_(Device().Surface(), code, static_cast<ULONG>(in.size()), in.data(), 0, nullptr);
  }
  void OpenGate() { ASSERT_EQ(Escape(kPescPrivateGate, Bytes({8, 0, 0, 0, 1, 0, 0x02, 0x11})), 1u); }
  PFN_DrvEscape escape_ = nullptr;
};

TEST_F(DirectImageTest, JpegPassesThroughUnchangedInParts) {
  const DWORD job = StartJob(u"jpeg");
  ASSERT_TRUE(Device().StartDoc(u"jpeg", job));
  ASSERT_TRUE(Device().StartPage());
  const std::vector<uint8_t> jpeg = Jpeg(1, 250);
  EXPECT_EQ(Escape(kPescDirectBlt, Request(jpeg, 0, 100, 0)), 0u);  // the gate is closed
  OpenGate();
  const ULONG id = Escape(kPescDirectBlt, Request(jpeg, 0, 100, 0));
  ASSERT_GE(id, 1u);
  ASSERT_LE(id, 0x3FFFu);
  // A part that does not follow on is refused and leaves the sequence.
  EXPECT_EQ(Escape(kPescDirectBlt, Request(jpeg, 150, 50, static_cast<uint16_t>(id))), static_cast<ULONG>(-4));
  EXPECT_EQ(Escape(kPescDirectBlt, Request(jpeg, 100, 100, static_cast<uint16_t>(id))), id);
  EXPECT_EQ(Escape(kPescDirectBlt, Request(jpeg, 200, 50, static_cast<uint16_t>(id))), id);
  ASSERT_TRUE(Device().SendPage());
  ASSERT_TRUE(Device().EndDoc(0));
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<uint8_t> codes;
  const PxlOperator* readImage = nullptr;
  for (const PxlOperator& op : read.operators) {
    if (op.code >= 0xB0 && op.code <= 0xB2) codes.push_back(op.code);
    if (op.code == 0xB1) readImage = &op;
    if (op.code == 0x6A) {
      EXPECT_EQ(op.Attribute(0x03)->Number(), 1);  // one component: eGray
    }
  }
  EXPECT_EQ(codes, Bytes({0xB0, 0xB1, 0xB2}));
  ASSERT_NE(readImage, nullptr);
  EXPECT_EQ(readImage->embedded, jpeg);
  EXPECT_EQ(readImage->Attribute(0x65)->Number(), 2);  // eJPEGCompression
}

TEST_F(DirectImageTest, RequestsAreCheckedBeforeAnythingIsWritten) {
  const DWORD job = StartJob(u"refused");
  ASSERT_TRUE(Device().StartDoc(u"refused", job));
  ASSERT_TRUE(Device().StartPage());
  OpenGate();
  const std::vector<uint8_t> jpeg = Jpeg(3, 120);
  // Rotation 45, an image record beyond the bytes given, JPEG data beyond
  // them, a declared size of 2, a part longer than one escape may carry.
  EXPECT_EQ(Escape(kPescDirectBlt, Request(jpeg, 0, 120, 0, 45)), static_cast<ULONG>(-5));
  std::vector<uint8_t> far = Request(jpeg, 0, 120, 0);
  Put32(far, 8, 5000);
  Put32(far, 0, 0);
  EXPECT_EQ(Escape(kPescDirectBlt, far), static_cast<ULONG>(-5));
  std::vector<uint8_t> cut = Request(jpeg, 0, 120, 0);
  cut.resize(cut.size() - 10);
  EXPECT_EQ(Escape(kPescDirectBlt, cut), static_cast<ULONG>(-5));
  std::vector<uint8_t> tiny = Request(jpeg, 0, 120, 0);
  Put32(tiny, 0, 2);
  EXPECT_EQ(Escape(kPescDirectBlt, tiny), 0u);
  std::vector<uint8_t> huge = Request(Jpeg(3, 0x10000 + 200), 0, 0xFF01, 0);
  EXPECT_EQ(Escape(kPescDirectBlt, huge), static_cast<ULONG>(-5));
  EXPECT_EQ(Escape(kPescDirectBlt, Bytes({1, 2, 3})), kFail);
  // Nothing of them reached the page.
  ASSERT_TRUE(Device().SendPage());
  ASSERT_TRUE(Device().EndDoc(0));
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.Count(0xB0), 0u);
}

TEST(JpegScanTest, ComponentsAndMarkers) {
  int count = 0;
  std::vector<uint8_t> one = Jpeg(1, 40), three = Jpeg(3, 40);
  EXPECT_EQ(JpegComponentCount(one.data(), static_cast<uint32_t>(one.size()), &count), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(JpegComponentCount(three.data(), static_cast<uint32_t>(three.size()), &count), 1);
  EXPECT_EQ(count, 3);
  const std::vector<uint8_t> ended = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(JpegComponentCount(ended.data(), 4, &count), 3);
  const std::vector<uint8_t> cut = {0xFF, 0xD8, 0xFF, 0xC0, 0x00};
  EXPECT_EQ(JpegComponentCount(cut.data(), 5, &count), -1);
  const std::vector<uint8_t> late = {0x00, 0xFF, 0xD8};
  EXPECT_EQ(JpegComponentCount(late.data(), 3, &count), -1);
}

// Which requests mark a page as colour: the first part of a JPEG of more
// than one component, in a request that would be written.
TEST(JpegColourTest, OnlyAWrittenFirstPartOfAColourJpegCounts) {
  const std::vector<uint8_t> colour = Jpeg(3, 120), gray = Jpeg(1, 120);
  std::vector<uint8_t> otherKind = Request(colour, 0, 120, 0);
  Put32(otherKind, 72 + 16, 3);
  std::vector<uint8_t> cut = Request(colour, 0, 120, 0);
  cut.resize(90);
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    int colour;
  } cases[] = {
      {"colour", Request(colour, 0, 120, 0), 1},
      {"colour turned 270", Request(colour, 0, 120, 0, 270), 1},
      {"gray", Request(gray, 0, 120, 0), 0},
      {"later part", Request(colour, 20, 100, 5), 0},
      {"turned 45", Request(colour, 0, 120, 0, 45), 0},
      {"information kind 3", otherKind, 0},
      {"cut short", cut, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JpegRequestIsColor(c.request.data(), static_cast<uint32_t>(c.request.size())), c.colour) << c.what;
}

class JpegPageMarkTest : public qvtest::FreshMachine {
 protected:
  TestContext context_;
};

// A colour JPEG marks a page whose colour is not yet known; a page already
// marked keeps its mark.
TEST_F(JpegPageMarkTest, AColourJpegMarksAnUnmarkedPage) {
  context_.WriteToFile(u"C:\\jpeg.bin");
  const std::vector<uint8_t> colour = Request(Jpeg(3, 120), 0, 120, 0), gray = Request(Jpeg(1, 120), 0, 120, 0);
  struct Case {
    const std::vector<uint8_t>* request;
    int32_t before, after;
  } cases[] = {{&colour, 0, 2}, {&gray, 0, 0}, {&colour, 1, 1}};
  for (const Case& c : cases) {
    DirectImageRequest request{};
    ASSERT_EQ(ReadDirectImageRequest(c.request->data(), static_cast<uint32_t>(c.request->size()), &request), 0);
    context_->pageColourCode = c.before;
    EXPECT_EQ(DrawJpegPassThrough(context_.get(), request, true), 0);
    EXPECT_EQ(context_->pageColourCode, c.after);
  }
}

// After a direct image the clip the renderer records is the one the
// printer holds: the request's rectangle, or without one the printable area
// of the page, whatever clip an earlier drawing left in force.
TEST_F(JpegPageMarkTest, TheRecordedClipIsTheOneTheImageLeaves) {
  context_.WriteToFile(u"C:\\clip.bin");
  context_->layout.logical.printWidth = 4000;
  context_->layout.logical.printHeight = 6000;
  std::vector<uint8_t> clipped = Request(Jpeg(1, 120), 0, 120, 0);
  const uint32_t clipAt = static_cast<uint32_t>(clipped.size());
  clipped.resize(clipAt + 8);
  Put32(clipped, 0, static_cast<uint32_t>(clipped.size()));
  Put32(clipped, 36, clipAt);
  const uint16_t rect[4] = {10, 20, 300, 400};
  for (int k = 0; k < 4; ++k) Put16(clipped, clipAt + 2 * k, rect[k]);
  struct Case {
    const char* what;
    std::vector<uint8_t> request;
    RECTL expected;
  } cases[] = {
      {"the request's clip", clipped, {10, 20, 300, 400}},
      {"no clip: the printable area", Request(Jpeg(1, 120), 0, 120, 0), {0, 0, 4001, 6001}},
  };
  for (const Case& c : cases) {
    // An earlier drawing clipped to a rectangle of its own.
    CLIPOBJ earlier{};
    earlier.iDComplexity = DC_RECT;
    earlier.rclBounds = RECTL{500, 500, 900, 900};
    context_->clip.kind = kClipUnknown;
    ASSERT_EQ(ApplyClip(context_.get(), &earlier, nullptr, nullptr), 1) << c.what;
    DirectImageRequest request{};
    ASSERT_EQ(ReadDirectImageRequest(c.request.data(), static_cast<uint32_t>(c.request.size()), &request), 0);
    EXPECT_EQ(DrawJpegPassThrough(context_.get(), request, true), 0) << c.what;
    const RECTL& kept = context_->clip.rect;
    EXPECT_EQ(context_->clip.kind, kClipRectangle) << c.what;
    EXPECT_TRUE(kept.left == c.expected.left && kept.top == c.expected.top && kept.right == c.expected.right &&
                kept.bottom == c.expected.bottom)
        << c.what << ": " << kept.left << "," << kept.top << "," << kept.right << "," << kept.bottom;
    const int32_t* held = context_->graphicsStateCache.clipRect;
    EXPECT_EQ(context_->graphicsStateCache.clipState, 1) << c.what;
    EXPECT_TRUE(held[0] == c.expected.left && held[1] == c.expected.top && held[2] == c.expected.right &&
                held[3] == c.expected.bottom)
        << c.what;
    // The earlier drawing's clip is written again when it comes back.
    EXPECT_EQ(ApplyClip(context_.get(), &earlier, nullptr, nullptr), 1);
    EXPECT_EQ(context_->graphicsStateCache.clipRect[0], 500) << c.what;
  }
}

}  // namespace
}  // namespace kzrtest
