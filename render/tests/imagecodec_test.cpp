// The image operators, PackBits, the JPEG choice and the JPEG encoder over
// libjpeg (its strips decoded again by libjpeg).
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "GraphicsState.h"
#include "ImageCodec.h"
#include "ImageOutput.h"
#include "PclXl.h"
#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/msgbox.h"

namespace kzrtest {
namespace {

using namespace kzr;

// The first call, with no output, only measures, and the second must return the same size. The
// buffer is exactly that long, so the packer may not write more than it measured.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& in) {
  const uint16_t size = PackBits(nullptr, in.data(), static_cast<uint32_t>(in.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(PackBits(out.data(), in.data(), static_cast<uint32_t>(in.size())), size);
  return out;
}

// PCL XL's reading of PackBits.
std::vector<uint8_t> Unpack(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size();) {
    const int8_t control = static_cast<int8_t>(in[i++]);
    if (control >= 0) {
      out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(i), in.begin() + static_cast<ptrdiff_t>(i + control + 1));
      i += control + 1;
    } else if (control != -128) {
      // A control of -2 (0xFE) gives 1 + 2 = 3 copies of the next byte. -128 does nothing and
      // takes no data byte, which is why it's excluded above.
      out.insert(out.end(), 1 - control, in[i++]);
    }
  }
  return out;
}

// Each input is checked against exact bytes and then unpacked again. 130 nines split into a run of
// 127 (0x82 is -126) and one of 3, so runs stop at 127 here. 200 distinct bytes split into
// literals of 127 and 73, whose control bytes are 126 and 72.
TEST(PackBitsTest, RunsAndLiterals) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  std::vector<uint8_t> distinct200(200);
  for (int i = 0; i < 200; ++i) distinct200[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> literals = {126};
  literals.insert(literals.end(), distinct200.begin(), distinct200.begin() + 127);
  literals.push_back(72);
  literals.insert(literals.end(), distinct200.begin() + 127, distinct200.end());
  const Case cases[] = {
      {{}, {}},
      {{7}, {0, 7}},
      {{0, 0, 0, 1}, {0xFE, 0, 0, 1}},
      {{1, 2, 3}, {2, 1, 2, 3}},
      {{1, 1}, {0xFF, 1}},
      {std::vector<uint8_t>(130, 9), {0x82, 9, 0xFE, 9}},
      {distinct200, literals},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Pack(k.in), k.out);
    EXPECT_EQ(Unpack(Pack(k.in)), k.in);
  }
  // A literal that reaches the end takes the last byte too (128 bytes).
  std::vector<uint8_t> last(distinct200.begin(), distinct200.begin() + 128);
  EXPECT_EQ(Pack(last).size(), 129u);
  EXPECT_EQ(Unpack(Pack(last)), last);
}

// Method 1 comes with a result of 1, the other methods with 0. Direct RGB gets method 4 at 1024
// bytes but 1 at 1023, and without a source it gets 1 even at 4096. For indexed RGB the depth
// decides between 8 and 7.
TEST(ChooseJpegTest, OnlyLargeDirectStripsFromASource) {
  struct Case {
    int source;
    uint8_t kind;
    uint32_t bits, bytes;
    uint32_t method;
  };
  const Case cases[] = {
      {1, kImageRgb, 24, 1024, 4}, {1, kImageRgb, 24, 1023, 1}, {0, kImageRgb, 24, 4096, 1},
      {1, kImageGray, 8, 2048, 4}, {1, kImageIndexedGray, 8, 2048, 4}, {1, kImageIndexedRgb, 8, 2048, 8},
      {1, kImageIndexedRgb, 1, 2048, 7},
  };
  // The requests name up to 4096 bytes but this is a single one, so the choice has to come from
  // the request and not from reading pixels.
  const uint8_t data = 0;
  for (const Case& k : cases) {
    uint32_t method = 0;
    const JpegRequest request{k.source, k.bits, 4, k.kind, k.bytes, 2, 0xCC};
    EXPECT_EQ(ChooseJpeg(request, &data, &method), k.method == 1 ? 1 : 0);
    EXPECT_EQ(method, k.method) << int(k.kind) << " " << k.bits << " " << k.bytes;
  }
}

class JpegTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    ASSERT_EQ(TempSpoolFileInit(&scratch_, 0, nullptr), 0);
  }
  void TearDown() override {
    // The scratch file is deleted before the base fixture is torn down, the reverse of the order
    // in SetUp.
    TempSpoolFileDelete(&scratch_);
    qvtest::FreshMachine::TearDown();
  }
  TempSpoolFile scratch_{};
};

// With up to three components the divisor exceeds x + y + c * 20, so values stay below 200 and
// don't wrap. At 200 x 60 the first pixel's second component is 20 * 200 / 300 = 13. Neighbours
// differ little, which suits JPEG.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height, int components) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        pixels[(y * width + x) * components + c] = static_cast<uint8_t>((x + y + c * 20) * 200 / (width + height + 40));
  return pixels;
}

struct Decoded {
  uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<uint8_t> pixels;
};

// If the header isn't accepted the sizes stay 0, and the caller's size check fails. On a fatal
// error libjpeg's standard handler ends the process.
Decoded Decode(const uint8_t* data, size_t size) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  Decoded d;
  if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
    // The buffer is sized after this call because it settles the output dimensions.
    jpeg_start_decompress(&info);
    d.width = info.output_width;
    d.height = info.output_height;
    d.components = info.output_components;
    d.pixels.resize(static_cast<size_t>(d.width) * d.height * d.components);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = d.pixels.data() + static_cast<size_t>(info.output_scanline) * d.width * d.components;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return d;
}

TEST_F(JpegTest, StripsDecodeToTheirPixels) {
  for (int components : {3, 1}) {
    const uint32_t width = 200, height = 60;  // more than one 4096-byte piece
    const std::vector<uint8_t> pixels = Gradient(width, height, components);
    std::vector<uint8_t> output(pixels.size());
    uint8_t kind = components == 3 ? kImageRgb : kImageGray;
    // bytes goes in as the room in the output and comes back as the length of the JPEG.
    uint32_t code = 0, bytes = static_cast<uint32_t>(pixels.size());
    ASSERT_EQ(CompressJpegStrip(&scratch_, &kind, width, height, &code, &bytes, output.data(), pixels.data()), kJpegOk);
    EXPECT_EQ(kind, kImageJpeg);
    EXPECT_EQ(code, 4u);
    EXPECT_LT(bytes, pixels.size());
    const Decoded d = Decode(output.data(), bytes);
    ASSERT_EQ(d.width, width);
    ASSERT_EQ(d.height, height);
    ASSERT_EQ(d.components, components);
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(int(d.pixels[i]) - int(pixels[i])));
    EXPECT_LT(worst, 40);
  }
}

// libjpeg's own preparation of rows given one at a time, with the
// encoder's settings: what the encoder's strips must be byte for byte.
std::vector<uint8_t> LibjpegScanlines(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                      int components) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the output with malloc and enlarges it as needed, so it's
  // released with free below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  // This must precede jpeg_set_defaults, which chooses its settings by the input colour space. The
  // transform and the quality come after it because it would overwrite them.
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  info.dct_method = JDCT_IFAST;
  jpeg_set_quality(&info, 83, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (uint32_t y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(y) * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer and size are final only after jpeg_finish_compress, so the copy can't be made
  // earlier.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&info);
  return out;
}

// 203 is 25 blocks of eight and 3 over, 61 is 7 blocks and 5 over, so both the last column and the
// last row need filling.
TEST_F(JpegTest, StripsAreTheBytesOfLibjpegsOwnRowByRowPreparation) {
  // Gray strips go to the transform in groups of eight rows, widened and
  // filled here: whole blocks, a last column or row short of one, one pixel.
  const struct {
    uint32_t width, height;
    int components;
  } cases[] = {{64, 48, 1}, {203, 61, 1}, {8, 13, 1}, {1, 1, 1}, {203, 61, 3}, {40, 8, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.components);
    std::vector<uint8_t> pixels = Gradient(c.width, c.height, c.components);
    uint32_t seed = c.width;
    // The top four bits add 0 to 15 to a value below 200, so nothing wraps. The seed is the width,
    // which makes each run the same.
    for (auto& p : pixels) p = static_cast<uint8_t>(p + ((seed = seed * 1103515245 + 12345) >> 28));  // grain
    const std::vector<uint8_t> expected = LibjpegScanlines(pixels, c.width, c.height, c.components);
    std::vector<uint8_t> output(pixels.size() + 1024);  // room for the headers of the smallest
    uint8_t kind = c.components == 3 ? kImageRgb : kImageGray;
    uint32_t code = 0, bytes = static_cast<uint32_t>(output.size());
    ASSERT_EQ(CompressJpegStrip(&scratch_, &kind, c.width, c.height, &code, &bytes, output.data(), pixels.data()),
              kJpegOk);
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + bytes), expected);
  }
}

// 8 x 8 RGB is 192 bytes, and that is all the room given. When there's no gain the kind stays RGB,
// so it still describes the raw strip.
TEST_F(JpegTest, NoGainAndBadArguments) {
  // So small that the JPEG headers alone are larger.
  std::vector<uint8_t> noise(8 * 8 * 3);
  uint32_t seed = 1;
  for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<uint8_t> output(noise.size());
  uint8_t kind = kImageRgb;
  uint32_t code = 0, bytes = static_cast<uint32_t>(noise.size());
  EXPECT_EQ(CompressJpegStrip(&scratch_, &kind, 8, 8, &code, &bytes, output.data(), noise.data()), kJpegNoGain);
  EXPECT_EQ(kind, kImageRgb);
  EXPECT_EQ(CompressJpegStrip(&scratch_, &kind, 8, 8, &code, &bytes, nullptr, noise.data()), kJpegBadArguments);
}

// The write fails while libjpeg is at work, and its standard error handler would end the process.
// The encoder has to come back with kJpegScratchFailed and leave the kind unchanged.
TEST_F(JpegTest, AWriteThatFailsInsideLibjpegIsAFailureNotAnExit) {
  const std::vector<uint8_t> pixels = Gradient(300, 100, 3);
  std::vector<uint8_t> output(pixels.size());
  ASSERT_EQ(TempSpoolFileCreate(&scratch_), 0);
  // The scratch file's handle can no longer be written.
  const HANDLE writable = scratch_.file;
  const HANDLE made = CreateFileW(u"C:\\read-only.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  scratch_.file = CreateFileW(u"C:\\read-only.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(scratch_.file, INVALID_HANDLE_VALUE);
  // Must exist before the encoder runs, as the prompt comes up during that call and is answered
  // from this script.
  qvplat::ScriptedMessageBoxes boxes;
  boxes.Press(IDCANCEL);  // the disk-full prompt: give up
  uint8_t kind = kImageRgb;
  uint32_t code = 0, bytes = static_cast<uint32_t>(pixels.size());
  EXPECT_EQ(CompressJpegStrip(&scratch_, &kind, 300, 100, &code, &bytes, output.data(), pixels.data()),
            kJpegScratchFailed);
  EXPECT_EQ(kind, kImageRgb);
  CloseHandle(scratch_.file);
  scratch_.file = writable;
}

class ImageOperatorTest : public qvtest::FreshMachine {};

// A row padding of 4 isn't written, being the default, while 3 appears under 0x6E. The data length
// takes the 0xFA tag and four bytes for 300, and the shorter 0xFB with one byte for 10.
TEST_F(ImageOperatorTest, BeginAndReadImage) {
  TestContext context;
  context.WriteToFile(u"C:\\stream.bin");
  ASSERT_EQ(WriteBeginImage(context.get(), 1, 2, 300, 20, 600, 40), 0);
  ASSERT_EQ(WriteReadImage(context.get(), 0, 20, pxl::kRleCompression, 4, 300), 0);
  ASSERT_EQ(WriteReadImage(context.get(), 20, 1, pxl::kJpegCompression, 3, 10), 0);
  EXPECT_EQ(context.Written(),
            Bytes({0xC0, 1, 0xF8, 0x64, 0xC0, 2, 0xF8, 0x62, 0xC1, 0x2C, 1, 0xF8, 0x6C, 0xC1, 20, 0, 0xF8, 0x6B, 0xD1,
                   0x58, 2, 40, 0, 0xF8, 0x67, 0xB0,                                                       // BeginImage
                   0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 20, 0, 0xF8, 0x63, 0xC0, 1, 0xF8, 0x65, 0xB1, 0xFA, 0x2C, 1, 0, 0,  // pad 4
                   0xC1, 20, 0, 0xF8, 0x6D, 0xC1, 1, 0, 0xF8, 0x63, 0xC0, 2, 0xF8, 0x65, 0xC0, 3, 0xF8, 0x6E, 0xB1,
                   0xFB, 10}));
}

// At 1000 bytes a row, 350 rows fill the first block and 50 are left for the second. Both blocks
// of an image must carry the same compression value: 0 for noise with either selector, 1 or 3 for
// flat data.
TEST_F(ImageOperatorTest, AFirstBlockWithoutGainSendsTheWholeImageRaw) {
  // 400 rows of 1000 bytes: two blocks of at most 350000 bytes.
  constexpr uint32_t kWidth = 1000, kRows = 400;
  std::vector<uint8_t> noise(kWidth * kRows), flat(kWidth * kRows, 0x80);
  uint32_t seed = 7;
  for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const struct {
    const char* name;
    const std::vector<uint8_t>* data;
    int selector;
    double compression;  // of both blocks
  } cases[] = {{"noise, PackBits", &noise, 2, 0}, {"noise, delta row", &noise, 1, 0},
               {"flat, PackBits", &flat, 2, 1}, {"flat, delta row", &flat, 1, 3}};
  TestContext context;
  context.WriteToFile(u"C:\\blocks.bin");
  ResetGraphicsStateCache(context.get());
  for (const auto& c : cases) {
    ASSERT_EQ(SetColorSpace(context.get(), pxl::kGray), 0);
    ASSERT_EQ(WriteBeginImage(context.get(), 0, 2, kWidth, kRows, kWidth, kRows), 0);
    // Success is 1 here, unlike the 0 of the calls around it.
    ASSERT_EQ(WriteRasterBlocks(context.get(), kWidth, kRows, c.selector, c.data->data()), 1) << c.name;
    ASSERT_EQ(PxlWriteByte(context.get(), pxl::kEndImage), 0);
  }
  const PxlJob read = ReadPxlOperators(context.Written());  // the reader decodes every block against its rows
  ASSERT_TRUE(read.ok) << read.error;
  // Takes the compression attribute, 0x65, from each ReadImage operator, 0xB1. Four images of two
  // blocks give eight values, with image i at 2 * i and 2 * i + 1.
  std::vector<double> modes;
  for (const auto& op : read.operators)
    if (op.code == 0xB1) modes.push_back(op.Attribute(0x65)->Number());
  ASSERT_EQ(modes.size(), 8u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(modes[2 * i], cases[i].compression);
    EXPECT_EQ(modes[2 * i + 1], cases[i].compression);
  }
}

}  // namespace
}  // namespace kzrtest
