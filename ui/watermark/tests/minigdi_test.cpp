// The drawing layer: its per-thread start, transforms, the PCL XL bytes and
// PostScript text of its back ends (PostScript checked by Ghostscript), and
// BMP files as watermark pictures, damaged ones refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DeviceModelMgr.h"
#include "GdiObjects.h"
#include "MiniGdi.h"
#include "fresh_machine.h"

namespace {

using namespace Kzpf;
using Bytes = std::vector<BYTE>;

// The printer description language a print DC asks for.
class PdlModel : public CDeviceModelMgr {
 public:
  explicit PdlModel(const char* kind) : kind_(kind) {}
  using CDeviceModelMgr::GetValue;
  // Any other feature fails, so the print DC has to manage without further settings.
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    if (feature != "PDLKind") return E_FAIL;
    value = kind_;
    return S_OK;
  }

 private:
  std::string kind_;
};

// A memory DC to build paths on, with a print DC of one language over it.
class PrintCanvas {
 public:
  // Members are built in the order of their declaration, so model_ and hdc_ exist when dc_ takes
  // them. output_ comes last and is therefore attached in the body.
  explicit PrintCanvas(const char* kind) : model_(kind), hdc_(CreateCompatibleDC(nullptr)), dc_(hdc_, &model_, nullptr) {
    dc_.SetOutput(&output_);
  }
  ~PrintCanvas() { DeleteDC(hdc_); }
  CPrintDC* dc() { return &dc_; }
  // Built from the range of bytes and not from a C string, since PCL XL output contains zeros.
  std::string Output() const { return std::string(output_.data.begin(), output_.data.end()); }

 private:
  PdlModel model_;
  HDC hdc_;
  CPrintDC dc_;
  PageBufferHolder output_;
};

// A fresh machine for each test, so files written by one are not seen by another.
class MiniGdi : public qvtest::FreshMachine {};

TEST_F(MiniGdi, ObjectsLiveOnlyWhileTheirThreadHasAGraphicsContext) {
  EXPECT_THROW({ CSolidBrush brush(0); }, std::runtime_error);
  try {
    CSolidBrush brush(0);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Mini-GDI module is not started!");
  }
  PrintCanvas canvas("PCL");
  {
    CGraphics outer(canvas.dc());
    EXPECT_NO_THROW({ CSolidBrush brush(0); });
    {
      // The inner context ends here; that must not stop the layer for the outer one on the same
      // thread.
      CGraphics inner(canvas.dc());
    }
    EXPECT_NO_THROW({ CSolidBrush brush(0); }) << "the outer context still lives";
    bool otherThreadStarted = true;
    // Joined at once, so the answer is taken while this thread still has its context: being
    // started is a matter of each thread, not of the process.
    std::thread([&otherThreadStarted] { otherThreadStarted = IsMiniGdiStarted(); }).join();
    EXPECT_FALSE(otherThreadStarted) << "a preview thread is not started by the printing thread";
  }
  // With the last context of the thread gone, creating an object throws again, as it did at the
  // start.
  EXPECT_THROW({ CPen pen; }, std::runtime_error);
}

TEST_F(MiniGdi, TheTransformActsInTheOrderItIsCombinedAndPclXlGetsTheDevicePoints) {
  PrintCanvas canvas("PCL");
  CGraphics g(canvas.dc());
  // The resolution is the DC's own, also without a devmode to read it from.
  EXPECT_EQ(g.resolutionX, GetDeviceCaps(canvas.dc()->GetHdc(), LOGPIXELSX));
  EXPECT_GT(g.resolutionY, 0);
  // A scale of zero would flatten everything onto a line. It is refused, and the points below show
  // that the transform was left unchanged.
  EXPECT_FALSE(g.Scale(0, 2));
  // The move acts first and is then scaled as well: (1, 1) becomes (11, 1) and then (22, 2). The
  // other order would give (12, 2).
  EXPECT_TRUE(g.Translate(10, 0));
  EXPECT_TRUE(g.Scale(2, 2));
  CSolidBrush blue(RGB(0, 0, 255));
  CPath path;
  // The third number is the GDI point type: 6 starts a figure, 2 draws a line, and 3 draws a line
  // and closes the figure.
  path.points = {{1, 1, 6}, {2, 1, 2}, {1, 2, 3}};
  ASSERT_TRUE(g.DrawPath(blue, path));
  // Pieces with zero bytes are given an explicit length, because a bare literal would end at the
  // first zero. Coordinates are stored low byte first, so 16 00 02 00 is the point (22, 2).
  const std::string expected = std::string("\xC0\x02\xF8\x03\x6A", 5) + std::string("\xC1\x02\x00\xF8\x4B\x7A", 6) +
                               std::string("\xC8\xC0\x03\x00\x00\xFF\xF8\x0B\x79", 9) +
                               std::string("\xC8\xC0\x03\x00\x00\xFF\xF8\x0B\x63", 9) + "\x85" +
                               std::string("\xD3\x16\x00\x02\x00\xF8\x4C\x6B", 8) +  // (22, 2) SetCursor
                               std::string("\xD3\x18\x00\x02\x00\xF8\x45\x9B", 8) +  // (24, 2) LinePath
                               std::string("\xD3\x16\x00\x04\x00\xF8\x45\x9B", 8) + "\x84\x86";
  EXPECT_EQ(canvas.Output(), expected);
}

TEST_F(MiniGdi, PclXlWritesPointsBeyondSixteenBitsWholeAndNoImages) {
  PrintCanvas canvas("PCL");
  CXDriverPCL driver;
  PageBufferHolder out;
  driver.SetOutput(&out);
  // 70000 does not fit 16 bits, which switches the whole path to 32-bit coordinates. 70000 is
  // 0x00011170, stored as 70 11 01 00, and -5 as FB FF FF FF; the small point (1, 2) takes eight
  // bytes too.
  ASSERT_TRUE(driver.FillPath({}, {{70000, -5, 6}, {1, 2, 3}}, nullptr));
  const std::string bytes(out.data.begin(), out.data.end());
  EXPECT_NE(bytes.find(std::string("\xD4\x70\x11\x01\x00\xFB\xFF\xFF\xFF\xF8\x4C\x6B", 12)), std::string::npos)
      << "sint32 pairs, not the low 16 bits";
  EXPECT_NE(bytes.find(std::string("\xD4\x01\x00\x00\x00\x02\x00\x00\x00\xF8\x45\x9B", 12)), std::string::npos)
      << "the whole path in one width";
  EXPECT_NE(bytes.find(std::string("\xC0\x00\xF8\x05\x79", 5)), std::string::npos) << "no pen and no brush";
  // The size is kept to show that a refused image leaves nothing half written in the output.
  const size_t before = out.data.size();
  BITMAPINFO info{};
  info.bmiHeader.biBitCount = 24;
  const BYTE pixel[4] = {};
  EXPECT_FALSE(driver.DrawImage({}, RECT{0, 0, 1, 1}, ImageDesc{&info, pixel}, SRCCOPY));
  EXPECT_EQ(out.data.size(), before);
  // A path without points is refused as well.
  EXPECT_FALSE(driver.FillPath({}, {}, nullptr));
}

TEST_F(MiniGdi, PostScriptTexts) {
  CXDriverPS driver;
  PageBufferHolder out;
  driver.SetOutput(&out);
  // The colour is 0 and the last field -1, which gives a plain colour; the pen's 3 becomes the
  // line width.
  const FillDesc black{0, 0, -1};
  const PenDesc pen{0, 3};
  ASSERT_TRUE(driver.StrokePath({}, {{10, 20, 6}, {30, 40, 2}}, &black, &pen));
  EXPECT_EQ(std::string(out.data.begin(), out.data.end()),
            "1 setlinejoin\r\n\r\n[/DeviceRGB] setcolorspace\r\n0 255 div 0 255 div 0 255 div setcolor\r\n3 "
            "setlinewidth\r\nnewpath\r\n10 20 moveto 30 40 lineto stroke\r\n");
  driver.SetOutput(&out);
  // One start and twelve lines, just enough to pass the twelfth entry, after which the text gets
  // its line break.
  std::vector<PathPoint> thirteen(13, PathPoint{1, 1, 2});
  thirteen[0].type = 6;
  // With 1 in the first and last fields the fill sends a pattern cell and sets the colour through
  // specialpattern, where the black one above used a plain setcolor.
  const FillDesc red{1, RGB(255, 0, 0), 1};
  ASSERT_TRUE(driver.FillPath({}, thirteen, &red));
  const std::string fill(out.data.begin(), out.data.end());
  EXPECT_NE(fill.find("1 1 lineto \r\n1 1 lineto gsave"), std::string::npos) << "a line break after the 12th entry";
  EXPECT_NE(fill.find("{< AA 55 AA 55 AA 55 AA 55 >}"), std::string::npos);
  EXPECT_NE(fill.find("255 255 div 0 255 div 0 255 div specialpattern setcolor\r\n"), std::string::npos);

  // Picture rows hold blue, green, red and are padded to 4 bytes. Ascii85 turns 4 bytes into 5
  // characters, 4 zero bytes into one z, and a rest of n bytes into n + 1 characters. Three pixels
  // are 9 bytes, so 10 + 2 characters and the end mark; with the padding there would be 15.
  struct Row {
    int width;
    Bytes pixels;
    const char* text;
  } rows[] = {
      {1, {0x10, 0x20, 0x30, 0}, "0H^o~>"},          // red, green, blue: a partial group of three
      {4, Bytes(12, 0), "zzz~>"},                     // four black pixels
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE}, nullptr},  // the padding is never read
  };
  for (const Row& r : rows) {
    BITMAPINFOHEADER h{};
    h.biWidth = r.width;
    h.biHeight = 1;
    h.biBitCount = 24;
    const std::string text = EncodeImageRowsAscii85(h, r.pixels.data());
    if (r.text != nullptr) {
      EXPECT_EQ(text, r.text) << r.width;
    } else {
      EXPECT_EQ(text.size(), std::string("xxxxxxxxxxxx~>").size()) << "9 bytes: 12 characters";
    }
  }
}

// The fill, stroke and image texts, framed as a page, through Ghostscript.
TEST_F(MiniGdi, PostScriptDecorationRendersInGhostscriptWithInkWhereDrawn) {
  CXDriverPS driver;
  PageBufferHolder out;
  driver.SetOutput(&out);
  const FillDesc grey{0, RGB(128, 128, 128), -1};
  ASSERT_TRUE(driver.FillPath({}, {{100, 100, 6}, {200, 100, 2}, {200, 200, 2}, {100, 200, 3}}, &grey));
  // The pixels start at 44, not 40, because a BITMAPINFO ends with one colour entry. Each of the
  // two rows is 4 * 3 = 12 bytes and needs no padding.
  std::vector<BYTE> image(44 + 12 * 2, 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(image.data());
  info->bmiHeader = BITMAPINFOHEADER{40, 4, 2, 1, 24, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(driver.DrawImage({}, RECT{300, 300, 340, 320}, ImageDesc{info, image.data() + 44}, SRCCOPY));
  // The driver writes only the drawing itself, so the test adds the header and the showpage that
  // brings the page out.
  const std::string job = "%!PS\n" + std::string(out.data.begin(), out.data.end()) + "showpage\n";
  const std::filesystem::path ps = root() / "decoration.ps";
  const std::filesystem::path pgm = root() / "decoration.pgm";
  FILE* f = std::fopen(ps.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(job.data(), 1, job.size(), f);
  std::fclose(f);
  // At 72 dpi one pixel is one PostScript point, so the coordinates drawn above can be looked up
  // directly. Error output joins the pipe, so a complaint ends up in the text checked below.
  const std::string command = "LC_ALL=de_DE.UTF-8 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r72 -g612x792 -sOutputFile='" +
                              pgm.string() + "' '" + ps.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  ASSERT_EQ(pclose(pipe), 0) << said;
  EXPECT_EQ(said, "") << "no PostScript error";
  FILE* picture = std::fopen(pgm.c_str(), "rb");
  ASSERT_NE(picture, nullptr);
  // Larger than the 612 * 792 = 484704 pixels and their short header; the resize then cuts it to
  // what was read.
  std::vector<unsigned char> data(700000);
  data.resize(std::fread(data.data(), 1, data.size(), picture));
  std::fclose(picture);
  // The header's length is not fixed, so it is found by counting the pixels back from the end.
  const size_t header = data.size() - 612u * 792u;
  // The picture's first row is the top of the page while y runs up from the bottom: y = 150 is row
  // 641.
  auto at = [&](int x, int y) { return data[header + static_cast<size_t>(792 - 1 - y) * 612 + static_cast<size_t>(x)]; };
  EXPECT_EQ(at(150, 150), 128) << "the grey square (PostScript's y runs up)";
  EXPECT_EQ(at(50, 50), 255);
  EXPECT_EQ(at(320, 310), 0) << "the black picture";
}

// A BMP file written into the machine.
std::u16string WriteBmp(const char16_t* name, const Bytes& bytes) {
  // The result is ignored, because from the second file on the directory already exists.
  CreateDirectoryW(u"C:\\wm", nullptr);
  const std::u16string path = std::u16string(u"C:\\wm\\") + name;
  // CREATE_ALWAYS replaces an earlier file, so a loop can use the same name for each of its cases.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return path;
}

// The defaults describe a valid picture: two 24-bit pixels are 6 bytes, padded to 8, times two
// rows. A case changes the fields it is about. What the header claims and what is written are set
// apart, so the two can disagree.
struct BmpSpec {
  int32_t width = 2, height = 2;
  uint16_t bits = 24;
  uint32_t coloursUsed = 0;
  uint32_t headerSize = 40;
  int32_t resolution = 0;
  uint32_t compression = 0;
  size_t colourEntries = 0;  // written after the header
  size_t pixelBytes = 16;    // written after the table
  uint16_t magic = 0x4D42;
};

Bytes Bmp(const BmpSpec& s) {
  Bytes b(14 + s.headerSize, 0);
  // Copied byte by byte because fields such as the one at 10 are not aligned for a 32-bit write.
  auto put32 = [&b](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&b](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  put16(0, s.magic);
  // The offset of the pixels follows the colour entries really written, not the number claimed in
  // coloursUsed.
  put32(10, static_cast<uint32_t>(14 + s.headerSize + s.colourEntries * 4));
  put32(14, s.headerSize);
  put32(18, static_cast<uint32_t>(s.width));
  put32(22, static_cast<uint32_t>(s.height));
  put16(26, 1);
  put16(28, s.bits);
  put32(30, s.compression);
  put32(38, static_cast<uint32_t>(s.resolution));
  put32(42, static_cast<uint32_t>(s.resolution));
  put32(46, s.coloursUsed);
  for (size_t i = 0; i < s.colourEntries; ++i) b.insert(b.end(), {BYTE(i), BYTE(i), BYTE(i), 0});
  b.insert(b.end(), s.pixelBytes, 0x40);
  return b;
}

TEST_F(MiniGdi, BitmapFilesAreReadWithinTheirOwnSizesAndDamagedOnesRefused) {
  PrintCanvas canvas("PCL");
  // Keeps the drawing layer started on this thread while the bitmaps are used.
  CGraphics g(canvas.dc());
  struct Case {
    const char* name;
    BmpSpec spec;
    bool reads;
    size_t colours;
  };
  // A count of 0 colours means the full table, 2 for one bit. Two pixels take one byte, padded to
  // 4, so two rows are 8 bytes.
  BmpSpec onebit{};
  onebit.bits = 1;
  onebit.colourEntries = 2;
  onebit.pixelBytes = 8;
  BmpSpec eightbit = onebit;
  eightbit.bits = 8;
  eightbit.coloursUsed = 16;
  eightbit.colourEntries = 16;
  BmpSpec v5 = onebit;
  v5.headerSize = 124;
  BmpSpec tooManyColours = eightbit;
  tooManyColours.bits = 1;
  tooManyColours.coloursUsed = 3;
  // 0x40000000 entries of 4 bytes are exactly 2^32, which would become 0 in 32 bits and pass a
  // check made there.
  BmpSpec hugeTable = eightbit;
  hugeTable.coloursUsed = 0x40000000;
  BmpSpec noBits{};
  noBits.bits = 0;
  BmpSpec notBm{};
  notBm.magic = 0x4D43;
  BmpSpec shortPixels{};
  shortPixels.pixelBytes = 10;
  // The size has to be worked out in more than 32 bits, or the product could wrap to something
  // that fits the file.
  BmpSpec wrappingSize{};
  wrappingSize.width = 0x7FFFFFFF;
  wrappingSize.height = 0x7FFFFFFF;
  // Its header, table and pixels are those of the good 8-bit case, so the compression alone must
  // cause the refusal.
  BmpSpec rle = eightbit;
  rle.compression = 1;
  const Case cases[] = {
      {"1-bit, colours used 0", onebit, true, 2},
      {"8-bit, 16 colours", eightbit, true, 16},
      {"version 5 header", v5, true, 2},
      {"more colours than 1 bit holds", tooManyColours, false, 0},
      {"a colour table past any file", hugeTable, false, 0},
      {"bit count 0", noBits, false, 0},
      {"not BM", notBm, false, 0},
      {"pixels past the end", shortPixels, false, 0},
      {"a size that wraps 32 bits", wrappingSize, false, 0},
      {"run-length compressed", rle, false, 0},
  };
  for (const Case& c : cases) {
    CBitmap bitmap(WriteBmp(u"case.bmp", Bmp(c.spec)));
    std::string why;
    EXPECT_EQ(bitmap.ReadFileHeader(u"C:\\wm\\case.bmp", &why), c.reads) << c.name << ": " << why;
    if (c.reads) {
      EXPECT_EQ(bitmap.ColourCount(), c.colours) << c.name;
      // The files state a resolution of 0, for which 3780 pels a metre, about 96 dpi, is used.
      EXPECT_EQ(bitmap.ResolutionX(), 3780) << c.name;
    }
  }
  CBitmap device(u"\\\\.\\PhysicalDrive0");
  EXPECT_FALSE(device.ReadFileHeader(u"\\\\.\\PhysicalDrive0"));
  EXPECT_FALSE(device.ReadFileHeader(u"\\\\?\\C:\\wm\\case.bmp"));
  EXPECT_FALSE(device.ReadFileHeader(u"C:\\wm"));

  // A 24-bit picture: density, grey and shrinking act on its pixels.
  BmpSpec picture{};
  picture.width = 5;
  picture.height = 3;
  // Five pixels are 15 bytes, padded to 16 a row.
  picture.pixelBytes = 16 * 3;
  Bytes file = Bmp(picture);
  // The pixels start at 14 + 40 = 54, and the bottom row is stored first.
  file[54] = 0;     // blue
  file[55] = 0;     // green
  file[56] = 0xFF;  // red: the first pixel of the bottom row
  CBitmap bitmap(WriteBmp(u"picture.bmp", file));
  ASSERT_TRUE(bitmap.Load());
  ASSERT_TRUE(bitmap.IsLoaded());
  EXPECT_EQ(bitmap.Rows()[2], 0xFF);
  ASSERT_TRUE(bitmap.ConvertToGrey());
  EXPECT_EQ(bitmap.Rows()[0], 76) << "0.3 of red";
  ASSERT_TRUE(bitmap.ApplyDensity(50));
  // Density 50 goes half of the way to white: 76 + 179 / 2 = 165.
  EXPECT_EQ(bitmap.Rows()[0], 76 + (255 - 76) / 2);
  ASSERT_TRUE(bitmap.Resample(0.5));
  // Halves round up: 5 * 0.5 = 2.5 gives 3, and 3 * 0.5 = 1.5 gives 2.
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
  // A factor above 1 counts as success but leaves the picture as it is.
  ASSERT_TRUE(bitmap.Resample(2));
  EXPECT_EQ(bitmap.Width(), 3) << "no enlarging";
}

TEST_F(MiniGdi, PrintTimePicturesAreReadWithinTheirSizesLightenedAndGreyed) {
  BmpSpec eight{};
  eight.bits = 8;
  eight.coloursUsed = 16;
  eight.colourEntries = 16;
  eight.pixelBytes = 8;
  std::string why;
  std::vector<BYTE> block = LoadDibFile(WriteBmp(u"eight.bmp", Bmp(eight)), false, 50, &why);
  // The block holds header, colour table and pixels without the 14-byte file header: 40 + 64 + 8 =
  // 112 bytes.
  ASSERT_EQ(block.size(), 40u + 16 * 4 + 8) << why;
  EXPECT_EQ(block[40 + 4 * 2], 2 + (255 - 2) / 2) << "the table is lightened";
  // With a table, the pixels are indexes; lightening them would pick other colours instead of
  // paler ones.
  EXPECT_EQ(block[40 + 64], 0x40) << "the bits kept";

  BmpSpec rgb{};
  rgb.pixelBytes = 16;
  Bytes file = Bmp(rgb);
  file[54] = 0;     // blue
  file[55] = 0;     // green
  file[56] = 0xFF;  // red
  block = LoadDibFile(WriteBmp(u"rgb.bmp", file), true, 100, &why);
  ASSERT_EQ(block.size(), 40u + 16) << why;
  // The channels are weighted equally here: 255 * 85 / 256 gives 84, where CBitmap's grey for the
  // same red is 76.
  EXPECT_EQ(block[40], ((0 + 255) * 85) >> 8) << "grey";
  block = LoadDibFile(WriteBmp(u"rgb.bmp", file), false, 50, &why);
  EXPECT_EQ(block[42], 0xFF);
  // Blue rises from 0 by half of 255, cut to 127, while red is at its limit already.
  EXPECT_EQ(block[40], 127);

  BmpSpec topDown = rgb;
  topDown.height = -2;
  EXPECT_FALSE(LoadDibFile(WriteBmp(u"top.bmp", Bmp(topDown)), false, 100).empty()) << "a top-down picture loads";

  // Refused here although CBitmap reads such a header, so the two loaders accept different files.
  BmpSpec v5 = rgb;
  v5.headerSize = 124;
  // 8-bit pixels can address 256 colours at most.
  BmpSpec colours = eight;
  colours.coloursUsed = 300;
  BmpSpec shortPixels = rgb;
  shortPixels.pixelBytes = 4;
  BmpSpec notBm = rgb;
  notBm.magic = 0x4142;
  for (const auto& [name, spec] : {std::pair{"a version 5 header", v5}, {"300 colours", colours},
                                   {"short pixels", shortPixels}, {"not BM", notBm}}) {
    EXPECT_TRUE(LoadDibFile(WriteBmp(u"bad.bmp", Bmp(spec)), false, 100).empty()) << name;
  }
  // The file itself is good and was loaded above; the form of the path is what gets refused.
  EXPECT_TRUE(LoadDibFile(u"\\\\?\\C:\\wm\\rgb.bmp", false, 100).empty());
}

}  // namespace
