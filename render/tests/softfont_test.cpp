// Soft fonts as the renderer sends them: the downloaded-font list, the
// TrueType font header and characters built from a small font made here
// (and from the system's own fonts), the removal of fonts at a page end,
// and text printed through the installed plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DeviceFonts.h"
#include "FontList.h"
#include "JobControl.h"
#include "JobServices.h"
#include "PclXlReader.h"
#include "SoftFont.h"
#include "TextMath.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/engine.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

using namespace kzr;

void Be16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Push16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Push32(std::vector<uint8_t>& b, uint32_t v) {
  Push16(b, static_cast<uint16_t>(v >> 16));
  Push16(b, static_cast<uint16_t>(v));
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return (static_cast<uint32_t>(Get16(b, at)) << 16) | Get16(b, at + 2);
}

// A TrueType file of the given tables (tag order as given).
std::vector<uint8_t> MakeFont(const std::map<std::string, std::vector<uint8_t>>& tables) {
  std::vector<uint8_t> file;
  Push32(file, 0x00010000);
  Push16(file, static_cast<uint16_t>(tables.size()));
  Push16(file, 0), Push16(file, 0), Push16(file, 0);
  uint32_t at = static_cast<uint32_t>(12 + 16 * tables.size());
  std::vector<uint8_t> data;
  for (const auto& [tag, bytes] : tables) {
    file.insert(file.end(), tag.begin(), tag.end());
    Push32(file, 0);
    Push32(file, at + static_cast<uint32_t>(data.size()));
    Push32(file, static_cast<uint32_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
    while (data.size() % 4) data.push_back(0);
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Glyphs: 0 empty; 1 simple; 2 a composite of 1 and 1; 3 a composite of
// itself; 4 a composite of a glyph the font lacks; 5 a composite of 2.
std::vector<uint8_t> SmallFont(bool withFpgm = false) {
  std::vector<uint8_t> head(54, 0), hhea(36, 0), maxp(6, 0);
  head[0] = 1;
  Be16(hhea, 34, 2);  // two long metrics
  Be16(maxp, 4, 6);   // glyphs
  std::vector<uint8_t> simple = {0, 1, 0, 0, 0, 0, 0, 9, 0, 9, 0xAB, 0xCD};
  std::vector<uint8_t> composite = {0xFF, 0xFF, 0, 0, 0, 0, 0, 9, 0, 9};
  for (uint16_t flags : {uint16_t{0x0021}, uint16_t{0x0000}}) {
    Push16(composite, flags), Push16(composite, 1);
    if (flags & 1) {
      Push32(composite, 0);
    } else {
      Push16(composite, 0);
    }
  }
  auto single = [](uint16_t component) {
    std::vector<uint8_t> g = {0xFF, 0xFF, 0, 0, 0, 0, 0, 9, 0, 9};
    Push16(g, 0), Push16(g, component), Push16(g, 0);
    return g;
  };
  std::vector<std::vector<uint8_t>> glyphs = {{}, simple, composite, single(3), single(99), single(2)};
  std::vector<uint8_t> glyf, loca;
  for (auto& g : glyphs) {
    while (g.size() % 2) g.push_back(0);
    Push16(loca, static_cast<uint16_t>(glyf.size() / 2));
    glyf.insert(glyf.end(), g.begin(), g.end());
  }
  Push16(loca, static_cast<uint16_t>(glyf.size() / 2));
  std::vector<uint8_t> hmtx;
  for (uint16_t v : {500, 10, 600, 20, 30, 40, 50, 60, 70}) Push16(hmtx, v);
  std::map<std::string, std::vector<uint8_t>> tables = {
      {"cvt ", {0, 1, 0, 2, 0, 3}}, {"glyf", glyf}, {"head", head}, {"hhea", hhea},
      {"hmtx", hmtx},               {"loca", loca}, {"maxp", maxp}};
  if (withFpgm) tables["fpgm"] = {1, 2, 3, 4};
  return MakeFont(tables);
}

class SoftFontTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    manager_.values = {{0x14, 600}, {0x15, 600}};
    context_.WriteToFile(u"C:\\fonts.pxl");
    ResetTextAttributes(context_.get());
  }
  void TearDown() override {
    ResetDownloadedFonts(context_.get());
    qvtest::FreshMachine::TearDown();
  }
  // The operators written so far, read as a stream of their own.
  std::vector<PxlOperator> Written() {
    std::vector<uint8_t> bytes = context_.Written();
    const std::string head = ") HP-PCL XL;2;1;Comment\n";
    std::vector<uint8_t> stream(head.begin(), head.end());
    const uint8_t session[] = {0x41, 0x48};  // BeginSession, OpenDataSource
    stream.insert(stream.end(), session, session + 2);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    const uint8_t end[] = {0x49, 0x42};
    stream.insert(stream.end(), end, end + 2);
    PxlJob job = ReadPxlStream(stream);
    EXPECT_TRUE(job.ok) << job.error;
    std::vector<PxlOperator> ops;
    for (const PxlOperator& op : job.operators)
      if (op.code != 0x41 && op.code != 0x48 && op.code != 0x49 && op.code != 0x42) ops.push_back(op);
    return ops;
  }
  static std::vector<uint8_t> Codes(const std::vector<PxlOperator>& ops) {
    std::vector<uint8_t> codes;
    for (const PxlOperator& op : ops) codes.push_back(op.code);
    return codes;
  }
  TextFontState State(const char* name) {
    TextFontState s{};
    std::strcpy(s.fontName, name);
    return s;
  }

  DdmManager manager_;
  FakePdev pdev_{&manager_};
  TestContext context_{&pdev_};
};

TEST_F(SoftFontTest, TrueTypeHeaderCarriesTheTablesOfItsSet) {
  const std::vector<uint8_t> file = SmallFont();
  TrueTypeTableList list{};
  ASSERT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), u"Small", &list), 0);
  EXPECT_EQ(list.glyphCount, 6);
  EXPECT_EQ(list.longMetrics, 2);
  const std::vector<uint8_t> h = BuildTrueTypeHeader(list, false, 1024);
  // cvt (6, padded to 8), head 56, hhea 36, hmtx 20, maxp 8: T = 128, n = 8.
  ASSERT_EQ(h.size(), 32u + 16 * 8 + 128);
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.begin() + 10), Bytes({0, 0, 0x02, 0x4E, 1, 0, 0x04, 0x00, 'G', 'T'}));
  EXPECT_EQ(Get32(h, 10), 12u + 128 + 128);
  EXPECT_EQ(Get32(h, 14), 0x00010000u);
  EXPECT_EQ(Get16(h, 18), 8);
  EXPECT_EQ(Get16(h, 20), 128);  // search range
  EXPECT_EQ(Get16(h, 22), 3);
  EXPECT_EQ(Get16(h, 24), 0);
  struct Entry {
    const char* tag;
    uint32_t checksum, offset, length;
  };
  // The font lacks fpgm and prep: the entries move up, the last two are zero.
  const Entry expected[] = {{"cvt ", 0x00040002, 140, 6}, {"gdir", 0, 0, 0},   {"head", 0x01000000, 148, 54},
                            {"hhea", 0x00000002, 204, 36}, {"hmtx", 0x04E20082, 240, 18}, {"maxp", 0x00060000, 260, 6},
                            {"\0\0\0\0", 0, 0, 0},          {"\0\0\0\0", 0, 0, 0}};
  for (int i = 0; i < 8; ++i) {
    const size_t at = 26 + 16 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[at]), 4), std::string(expected[i].tag, 4)) << i;
    EXPECT_EQ(Get32(h, at + 4), expected[i].checksum) << i;
    EXPECT_EQ(Get32(h, at + 8), expected[i].offset) << i;
    EXPECT_EQ(Get32(h, at + 12), expected[i].length) << i;
  }
  // Table data from byte 14 + offset, padded with zeros.
  EXPECT_EQ(std::vector<uint8_t>(h.begin() + 154, h.begin() + 162), Bytes({0, 1, 0, 2, 0, 3, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(h.end() - 6, h.end()), Bytes({0xFF, 0xFF, 0, 0, 0, 0}));

  // Without the metrics tables: six entries.
  const std::vector<uint8_t> w = BuildTrueTypeHeader(list, true, 1024);
  EXPECT_EQ(Get16(w, 18), 6);
  EXPECT_EQ(Get16(w, 20), 64);
  EXPECT_EQ(Get16(w, 22), 2);
  EXPECT_EQ(Get16(w, 24), 32);
  EXPECT_EQ(w.size(), 32u + 16 * 6 + 8 + 56 + 8);
}

TEST_F(SoftFontTest, DamagedFontFilesAreRefused) {
  std::vector<uint8_t> file = SmallFont();
  TrueTypeTableList list{};
  // A table that runs past the file's end.
  std::vector<uint8_t> cut(file.begin(), file.end() - 8);
  EXPECT_EQ(ParseTrueTypeFile(cut.data(), static_cast<uint32_t>(cut.size()), nullptr, &list), -1);
  // A directory that claims more tables than the file holds.
  std::vector<uint8_t> many = file;
  Be16(many, 4, 0x4000);
  EXPECT_EQ(ParseTrueTypeFile(many.data(), static_cast<uint32_t>(many.size()), nullptr, &list), -1);
  // Without maxp.
  EXPECT_EQ(ParseTrueTypeFile(file.data(), 11, nullptr, &list), -1);
  std::vector<uint8_t> noMaxp = MakeFont({{"head", std::vector<uint8_t>(54)}, {"hhea", std::vector<uint8_t>(36)}});
  EXPECT_EQ(ParseTrueTypeFile(noMaxp.data(), static_cast<uint32_t>(noMaxp.size()), nullptr, &list), -1);
}

TEST_F(SoftFontTest, CompositeGlyphsBringTheirComponents) {
  const std::vector<uint8_t> file = SmallFont();
  TrueTypeTableList list{};
  ASSERT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), nullptr, &list), 0);
  ASSERT_EQ(DownloadTrueTypeGlyph(context_.get(), list, false, 1, 7), 0);
  ASSERT_EQ(DownloadTrueTypeGlyph(context_.get(), list, false, 5, 8), 0);
  std::vector<PxlOperator> ops = Written();
  ASSERT_EQ(ops.size(), 5u);  // 1; then 5, its component 2 and that one's two components
  EXPECT_EQ(ops[0].Attribute(pxl::kCharCode)->Number(), 7);
  EXPECT_EQ(ops[0].embedded, Bytes({1, 0, 0, 16, 0, 1, 0, 1, 0, 0, 0, 0, 0, 9, 0, 9, 0xAB, 0xCD}));
  EXPECT_EQ(ops[0].Attribute(pxl::kCharDataSize)->Number(), 18);
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(ops[i].Attribute(pxl::kCharCode)->Number(), 0xFFFF) << i;
  EXPECT_EQ(ops[1].Attribute(pxl::kCharCode)->Number(), 8);
  EXPECT_EQ(Get16(ops[2].embedded, 4), 2);
  // A composite that holds itself, or a glyph the font lacks, is refused.
  EXPECT_EQ(DownloadTrueTypeGlyph(context_.get(), list, false, 3, 9), -1);
  EXPECT_EQ(DownloadTrueTypeGlyph(context_.get(), list, false, 4, 9), -1);
  EXPECT_EQ(DownloadTrueTypeGlyph(context_.get(), list, false, 6, 9), -1);
}

TEST_F(SoftFontTest, CharactersWithoutMetricsHeaderCarryTheirMetrics) {
  const std::vector<uint8_t> file = SmallFont();
  TrueTypeTableList list{};
  ASSERT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), nullptr, &list), 0);
  ASSERT_EQ(DownloadTrueTypeGlyph(context_.get(), list, true, 1, 0), 0);
  ASSERT_EQ(DownloadTrueTypeGlyph(context_.get(), list, true, 0, 1), 0);
  std::vector<PxlOperator> ops = Written();
  ASSERT_EQ(ops.size(), 2u);
  // Class 1: left side bearing 20, advance 600 of the second long pair.
  EXPECT_EQ(std::vector<uint8_t>(ops[0].embedded.begin(), ops[0].embedded.begin() + 10),
            Bytes({1, 1, 0, 20, 0, 20, 0x02, 0x58, 0, 1}));
  EXPECT_EQ(ops[1].embedded, Bytes({1, 1, 0, 8, 0, 10, 0x01, 0xF4, 0, 0}));
}

TEST_F(SoftFontTest, ListKeepsTheMostRecentFirstAndNumbersCharacters) {
  int found = -1;
  for (const char* name : {"A", "B", "C"}) ASSERT_EQ(FindOrAddDownloadedFont(context_.get(), 1, 0, 0, name, &found), 0);
  ASSERT_EQ(FindOrAddDownloadedFont(context_.get(), 1, 0, 0, "A", &found), 0);
  EXPECT_EQ(found, 1);
  std::string order;
  for (DownloadedFont* f = FirstDownloadedFont(context_.get()); f != nullptr; f = f->next) order += f->name;
  EXPECT_EQ(order, "ACB");
  uint16_t code = 0;
  for (uint16_t glyph : {40, 41, 42}) ASSERT_EQ(FindOrAddGlyph(context_.get(), glyph, "C", &code, &found), 0);
  EXPECT_EQ(code, 2);
  ASSERT_EQ(FindOrAddGlyph(context_.get(), 41, "C", &code, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(RemoveDownloadedFont(context_.get(), "C"), 0);
  EXPECT_EQ(context_->downloadedFonts.count, 2);
  EXPECT_EQ(RemoveDownloadedFont(context_.get(), "C"), -1);
  // The page end removes the least recently used first, then resets the text cache.
  context_->textAttributes.resendAll = 0;
  ASSERT_EQ(ReleaseDownloadedFonts(context_.get()), 0);
  EXPECT_EQ(context_->downloadedFonts.count, 0);
  EXPECT_EQ(context_->textAttributes.resendAll, 1);
  std::vector<PxlOperator> ops = Written();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].Attribute(pxl::kFontName)->Text(), "C");
  EXPECT_EQ(ops[1].Attribute(pxl::kFontName)->Text(), "B");
  EXPECT_EQ(ops[2].Attribute(pxl::kFontName)->Text(), "A");
}

TEST_F(SoftFontTest, FailedRemovalKeepsTheCountsRight) {
  int found = 0;
  for (const char* name : {"A", "B"}) ASSERT_EQ(FindOrAddDownloadedFont(context_.get(), 1, 0, 0, name, &found), 0);
  context_->channel->broken = 1;
  EXPECT_EQ(RemoveDownloadedFont(context_.get(), "B"), -1);
  EXPECT_EQ(context_->downloadedFonts.count, 1);
  EXPECT_EQ(ReleaseDownloadedFonts(context_.get()), -1);
  EXPECT_EQ(context_->downloadedFonts.count, 0);
  EXPECT_EQ(FirstDownloadedFont(context_.get()), nullptr);
  context_->channel->broken = 0;
}

TEST_F(SoftFontTest, FullFontIsSentAgainAndLargeRunsGetLargeTables) {
  const std::vector<uint8_t> file = SmallFont();
  TrueTypeTableList list{};
  ASSERT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), nullptr, &list), 0);
  TextFontState state = State("Small:OL");
  ASSERT_EQ(EnsureSoftFont(context_.get(), kRouteTrueType, 10, state, &list), 0);
  ASSERT_EQ(EnsureSoftFont(context_.get(), kRouteTrueType, 10, state, &list), 0);  // present: nothing
  FirstDownloadedFont(context_.get())->characters = 1000;
  ASSERT_EQ(EnsureSoftFont(context_.get(), kRouteTrueType, 30, state, &list), 0);
  EXPECT_EQ(FirstDownloadedFont(context_.get())->characters, 0);
  list.glyphCount = 1600;
  TextFontState big = State("Big:OL");
  ASSERT_EQ(EnsureSoftFont(context_.get(), kRouteTrueType, 1500, big, &list), 0);
  EXPECT_EQ(FirstDownloadedFont(context_.get())->large, 1u);
  EXPECT_EQ(FirstDownloadedFont(context_.get())->capacity, 1600u);
  uint16_t code = 0;
  int found = 0;
  for (uint16_t g = 0; g < 1500; ++g) ASSERT_EQ(FindOrAddGlyph(context_.get(), g, "Big:OL", &code, &found), 0);
  EXPECT_EQ(code, 1499);
  std::vector<PxlOperator> ops = Written();
  EXPECT_EQ(Codes(ops), Bytes({0x4F, 0x50, 0x51, 0x55, 0x4F, 0x50, 0x51, 0x4F, 0x50, 0x51}));
  EXPECT_EQ(ops[3].Attribute(pxl::kFontName)->Text(), "Small:OL");
  EXPECT_EQ(Get16(ops[8].embedded, 6), 1600);  // characters of the large font
  EXPECT_EQ(ops[0].Attribute(pxl::kFontFormat)->Number(), 0);
}

TEST_F(SoftFontTest, LongHeadersGoInPieces) {
  std::map<std::string, std::vector<uint8_t>> tables;
  std::vector<uint8_t> head(54, 0), hhea(36, 0), maxp(6, 0);
  Be16(maxp, 4, 1);
  tables = {{"head", head}, {"hhea", hhea}, {"maxp", maxp}, {"prep", std::vector<uint8_t>(70000 - 296 + 120, 7)}};
  std::vector<uint8_t> file = MakeFont(tables);
  TrueTypeTableList list{};
  ASSERT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), nullptr, &list), 0);
  const size_t size = BuildTrueTypeHeader(list, false, 1024).size();
  ASSERT_GT(size, 65535u);
  ASSERT_EQ(EnsureSoftFont(context_.get(), kRouteTrueType, 1, State("Long:OL"), &list), 0);
  std::vector<PxlOperator> ops = Written();
  ASSERT_EQ(Codes(ops), Bytes({0x4F, 0x50, 0x50, 0x51}));
  EXPECT_EQ(ops[1].Attribute(pxl::kFontHeaderLength)->Number(), 65535);
  EXPECT_EQ(ops[2].Attribute(pxl::kFontHeaderLength)->Number(), static_cast<double>(size - 65535));
  EXPECT_EQ(ops[1].embedded.size() + ops[2].embedded.size(), size);
}

TEST_F(SoftFontTest, RunGlyphsAreSentOnceAndBecomeCodes) {
  const std::vector<uint8_t> file = SmallFont();
  TrueTypeTableList list{};
  ASSERT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), nullptr, &list), 0);
  TextFontState state = State("Small:OL");
  ASSERT_EQ(EnsureSoftFont(context_.get(), kRouteTrueType, 3, state, &list), 0);
  uint16_t values[3] = {1, 0, 1};
  GLYPHPOS positions[3] = {};
  ASSERT_EQ(DownloadRunGlyphs(context_.get(), nullptr, 3, positions, kRouteTrueType, state, &list, values), 0);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 1);
  EXPECT_EQ(values[2], 0);
  uint16_t again[1] = {0};
  ASSERT_EQ(DownloadRunGlyphs(context_.get(), nullptr, 1, positions, kRouteTrueType, state, &list, again), 0);
  EXPECT_EQ(again[0], 1);
  // BeginChar, two characters, EndChar; the second run sends nothing.
  EXPECT_EQ(Codes(Written()), Bytes({0x4F, 0x50, 0x51, 0x52, 0x53, 0x53, 0x54}));
}

TEST_F(SoftFontTest, BitmapHeaderAndBoldMargins) {
  EXPECT_EQ(BuildBitmapHeader(context_.get(), 1024),
            Bytes({0, 0, 0x01, 0x35, 254, 0, 0x04, 0, 'B', 'R', 0, 0, 0, 4, 0x02, 0x58, 0x02, 0x58, 0xFF, 0xFF, 0, 0,
                   0, 0}));
  int m[4];
  BoldMargins(context_.get(), 200.0f, m);  // this system draws the bold itself
  EXPECT_EQ(m[0] + m[1] + m[2] + m[3], 0);
}

TEST_F(SoftFontTest, SystemFontsParse) {
  for (const char* path : {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                           "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << path;
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TrueTypeTableList list{};
    const char16_t* face = std::string(path).find("wqy") != std::string::npos ? u"WenQuanYi Micro Hei Mono"
                                                                               : u"Liberation Sans";
    ASSERT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), face, &list), 0) << path;
    EXPECT_GT(list.glyphCount, 100) << path;
    EXPECT_NE(list.Find(Tag("glyf")), nullptr) << path;
    if (list.version == Tag("ttcf")) {
      // A member no name matches is not guessed.
      EXPECT_EQ(ParseTrueTypeFile(file.data(), static_cast<uint32_t>(file.size()), u"Nobody", &list), -1);
    }
  }
}

TEST(TextMathTest, VectorsAndTransforms) {
  EXPECT_EQ(IntVectorLength(3, 4), 5);
  EXPECT_EQ(IntVectorLength(0, -7), 7);
  EXPECT_FLOAT_EQ(TextVectorLength(3, 4), 5.0f);
  EXPECT_NEAR(TextSin(1.5707963f), 1.0f, 1e-5);
  EXPECT_NEAR(TextAtan(1.0f), 0.7853982f, 1e-4);
  EXPECT_FLOAT_EQ(TextVectorAngle(0, 2), 90.0f);
  EXPECT_NEAR(TextVectorAngle(1, 1), 45.0f, 1e-3);
  // An upright font: no angle, the x scale its size.
  FontTransformParts upright = DecomposeFontTransform(0.05f, 0, 0, 0.05f);
  EXPECT_EQ(upright.angle, 0);
  EXPECT_FLOAT_EQ(upright.xScale, 0.05f);
  EXPECT_FLOAT_EQ(upright.yScale, 0.05f);
  EXPECT_FLOAT_EQ(upright.xShear, 0);
  // Turned by 90 degrees.
  FontTransformParts turned = DecomposeFontTransform(0, -0.05f, 0.05f, 0);
  EXPECT_EQ(turned.angle, 90);
}

// Text through the installed plug-in: the glyphs go as a downloaded TrueType
// font, once per page, and the page's end removes it.
class TextPrintingTest : public RenderTest {};

TEST_F(TextPrintingTest, TextGoesAsDownloadedTrueTypeGlyphs) {
  InProcessPlugin();
  qvcoredrv::RenderDevice& device = Device();
  ASSERT_TRUE(device.Enabled());
  auto textOut = reinterpret_cast<PFN_DrvTextOut>(Plugin().Function(INDEX_DrvTextOut));
  ASSERT_NE(textOut, nullptr);
  const DWORD job = StartJob(u"text");
  ASSERT_TRUE(device.StartDoc(u"text", job));
  // The document asks for TrueType fonts to be downloaded, not replaced.
  RendererContext* context = ContextOf(device);
  const uint32_t download = DMTT_DOWNLOAD;
  ASSERT_EQ(SetDeviceParam(0x0011, context, &download), kParamOk);
  LoadJobParamCache(context, 1);
  ASSERT_EQ(GetParamUShort(context, 0x0011), DMTT_DOWNLOAD);
  FONTOBJ* font = qvplat::engine::CreateFont(u"Arial", 50, 400, false, 600);
  ASSERT_NE(font, nullptr);
  BRUSHOBJ* brush = qvplat::engine::CreateSolidBrush(0);
  POINTL origin{0, 0};
  for (int page = 0; page < 2; ++page) {
    ASSERT_TRUE(device.StartPage());
    for (const char16_t* line : {u"abca", u"cab"}) {
      STROBJ* text = qvplat::engine::CreateString(font, line, 300, 400);
      EXPECT_TRUE(textOut(device.Surface(), text, font, nullptr, nullptr, nullptr, brush, brush, &origin, 0x0D0D));
      qvplat::engine::DeleteString(text);
    }
    ASSERT_TRUE(device.SendPage());
  }
  ASSERT_TRUE(device.EndDoc(0));
  qvplat::engine::DeleteBrush(brush);
  qvplat::engine::DeleteFont(font);
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.pages, 2);
  // Per page: one header, the three glyphs once, two Text, one SetFont, one RemoveFont.
  EXPECT_EQ(read.Count(0x4F), 2u);
  EXPECT_EQ(read.Count(0x53), 6u);
  EXPECT_EQ(read.Count(0xA8), 4u);
  EXPECT_EQ(read.Count(0x6F), 2u);
  EXPECT_EQ(read.Count(0x55), 2u);
  std::vector<std::vector<uint8_t>> texts;
  std::string name;
  for (const PxlOperator& op : read.operators) {
    if (op.code == 0xA8) texts.push_back(op.Attribute(pxl::kTextData)->data);
    if (op.code == 0x4F) name = op.Attribute(pxl::kFontName)->Text();
  }
  EXPECT_EQ(name, "Arial:OL");  // the face GDI names
  // Codes in the order the glyphs were first sent: a 0, b 1, c 2.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], Bytes({0, 0, 1, 0, 2, 0, 0, 0}));
  EXPECT_EQ(texts[1], Bytes({2, 0, 0, 0, 1, 0}));
  EXPECT_EQ(texts[2], texts[0]);
}



// The printer's resident fonts as GDI sees them: one offer per family (none
// where a TrueType family of that name is installed), their metrics, widths
// and glyph set, and the default font of the device.
class DeviceFontPrintingTest : public RenderTest {};

TEST_F(DeviceFontPrintingTest, ResidentFontsAreOfferedToGdi) {
  InProcessPlugin();
  qvcoredrv::RenderDevice& device = Device();
  ASSERT_TRUE(device.Enabled());
  RendererContext* context = ContextOf(device);
  EXPECT_EQ(context->deviceFontTableCount, 80u);
  EXPECT_EQ(device.DevInfo().cFonts, context->offeredDeviceFonts);
  auto query = reinterpret_cast<PFN_DrvQueryFont>(Plugin().Function(INDEX_DrvQueryFont));
  auto tree = reinterpret_cast<PFN_DrvQueryFontTree>(Plugin().Function(INDEX_DrvQueryFontTree));
  auto data = reinterpret_cast<PFN_DrvQueryFontData>(Plugin().Function(INDEX_DrvQueryFontData));
  auto widths = reinterpret_cast<PFN_DrvQueryAdvanceWidths>(Plugin().Function(INDEX_DrvQueryAdvanceWidths));
  DHPDEV pdev = device.Surface()->dhpdev;
  std::map<std::u16string, ULONG> faces;
  for (ULONG face = 1; face <= device.DevInfo().cFonts; ++face) {
    ULONG_PTR id = 0;
    const IFIMETRICS* ifi = query(pdev, 0, face, &id);
    ASSERT_NE(ifi, nullptr) << face;
    faces[reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFaceName)] = face;
  }
  EXPECT_EQ(query(pdev, 0, device.DevInfo().cFonts + 1, nullptr), nullptr);
  // The first face of each family; GDI's names of the name table.
  for (const char16_t* offered : {u"CourierPS", u"Univers Md", u"Times Roman", u"ITC A G Go Bk", u"Wingdings"})
    EXPECT_EQ(faces.count(offered), 1u) << qvplat::ToUtf8(offered);
  for (const char16_t* notOffered : {u"CourierPS Bd", u"Univers Bd", u"Times BdIt"})
    EXPECT_EQ(faces.count(notOffered), 0u) << qvplat::ToUtf8(notOffered);
  // Families installed as TrueType fonts (this machine has Arial, Helvetica,
  // Courier and Times New Roman) are left to them, yet printable.
  for (const char16_t* installed : {u"Arial", u"Helvetica", u"Courier", u"Times New"})
    EXPECT_EQ(faces.count(installed), 0u) << qvplat::ToUtf8(installed);
  bool arialResident = false;
  for (uint32_t i = 0; i < context->deviceFontTableCount; ++i)
    arialResident |= std::u16string(DeviceFontEntryAt(context, i)->faceName) == u"Arial";
  EXPECT_TRUE(arialResident);
  // The default font: the resident font the device data names, Courier.
  EXPECT_EQ(std::u16string(device.DevInfo().lfDefaultFont.lfFaceName), u"Courier");
  EXPECT_EQ(device.DevInfo().lfDefaultFont.lfPitchAndFamily, 0x30);
  // CourierPS: fixed pitch, every width 600 units; its glyphs are the code page's.
  const ULONG courier = faces[u"CourierPS"];
  const IFIMETRICS* ifi = query(pdev, 0, courier, nullptr);
  EXPECT_EQ(ifi->jWinPitchAndFamily, 0x31);
  EXPECT_EQ(ifi->fwdAveCharWidth, 600);
  EXPECT_EQ(tree(pdev, 0, courier, QFT_KERNPAIRS, nullptr), nullptr);
  auto* glyphs = static_cast<FD_GLYPHSET*>(tree(pdev, 0, courier, QFT_GLYPHSET, nullptr));
  ASSERT_NE(glyphs, nullptr);
  EXPECT_EQ(glyphs, tree(pdev, 0, faces[u"Univers Md"], QFT_GLYPHSET, nullptr));  // one set for the module
  // A proportional face kerns: A and V come closer, the list ends with a zero pair.
  const IFIMETRICS* univers = query(pdev, 0, faces[u"Univers Md"], nullptr);
  ASSERT_GT(univers->cKerningPairs, 0u);
  auto* pairs = static_cast<const FD_KERNINGPAIR*>(tree(pdev, 0, faces[u"Univers Md"], QFT_KERNPAIRS, nullptr));
  ASSERT_NE(pairs, nullptr);
  int av = 0;
  for (ULONG i = 0; i < univers->cKerningPairs; ++i)
    if (pairs[i].wcFirst == u'A' && pairs[i].wcSecond == u'V') av = pairs[i].fwdKern;
  EXPECT_LT(av, 0);
  EXPECT_EQ(pairs[univers->cKerningPairs].wcFirst, 0);
  FONTOBJ* font = qvplat::engine::CreateDeviceFont(courier, ifi, glyphs, 100, 600);
  ASSERT_NE(font, nullptr);
  HGLYPH handles[3] = {'i', 'M', 0xE9};
  USHORT advances[3] = {};
  ASSERT_TRUE(widths(pdev, font, QAW_GETWIDTHS, handles, advances, 3));
  EXPECT_EQ(advances[0], 60 * 16);
  EXPECT_EQ(advances[2], 60 * 16);
  EXPECT_EQ(data(pdev, font, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
  FD_DEVICEMETRICS extents{};
  EXPECT_EQ(data(pdev, font, QFD_MAXEXTENTS, 0, nullptr, &extents, sizeof(extents)), 124);
  EXPECT_EQ(extents.cxMax, 60u);
  EXPECT_EQ(extents.lD, 60);
  GLYPHDATA glyph{};
  EXPECT_EQ(data(pdev, font, QFD_GLYPHANDBITMAP, 'M', &glyph, nullptr, 0), 0);
  EXPECT_EQ(glyph.fxD, 60 * 16);
  EXPECT_EQ(glyph.hg, static_cast<HGLYPH>('M'));
  qvplat::engine::DeleteFont(font);
}

// Text in a device font: selected by the font's PCL XL name and symbol set,
// a symbol font's private-use characters in its own set; a face GDI was not
// given is refused.
TEST_F(DeviceFontPrintingTest, DeviceFaceTextTakesTheFontsOwnSet) {
  qvcoredrv::RenderDevice& device = Device();
  ASSERT_TRUE(device.Enabled());
  auto query = reinterpret_cast<PFN_DrvQueryFont>(Plugin().Function(INDEX_DrvQueryFont));
  auto data = reinterpret_cast<PFN_DrvQueryFontData>(Plugin().Function(INDEX_DrvQueryFontData));
  auto textOut = reinterpret_cast<PFN_DrvTextOut>(Plugin().Function(INDEX_DrvTextOut));
  DHPDEV pdev = device.Surface()->dhpdev;
  ULONG wingdings = 0;
  for (ULONG face = 1; face <= device.DevInfo().cFonts; ++face) {
    const IFIMETRICS* ifi = query(pdev, 0, face, nullptr);
    if (std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(ifi) + ifi->dpwszFaceName)) ==
        u"Wingdings")
      wingdings = face;
  }
  ASSERT_NE(wingdings, 0u);
  FONTOBJ* font = qvplat::engine::CreateDeviceFont(wingdings, query(pdev, 0, wingdings, nullptr), nullptr, 50, 600);
  ASSERT_NE(font, nullptr);
  const DWORD job = StartJob(u"symbols");
  ASSERT_TRUE(device.StartDoc(u"symbols", job));
  ASSERT_TRUE(device.StartPage());
  BRUSHOBJ* brush = qvplat::engine::CreateSolidBrush(0);
  POINTL origin{0, 0};
  STROBJ* text = qvplat::engine::CreateString(font, u"\uF041\uF042", 300, 400);
  EXPECT_TRUE(textOut(device.Surface(), text, font, nullptr, nullptr, nullptr, brush, brush, &origin, 0x0D0D));
  // A face beyond those GDI was given fails the call and its queries.
  font->iFace = device.DevInfo().cFonts + 1;
  EXPECT_FALSE(textOut(device.Surface(), text, font, nullptr, nullptr, nullptr, brush, brush, &origin, 0x0D0D));
  EXPECT_EQ(data(pdev, font, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  font->iFace = wingdings;
  qvplat::engine::DeleteString(text);
  ASSERT_TRUE(device.SendPage());
  ASSERT_TRUE(device.EndDoc(0));
  qvplat::engine::DeleteBrush(brush);
  qvplat::engine::DeleteFont(font);
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<std::string> selected;
  std::vector<std::vector<uint8_t>> texts, sets;
  for (const PxlOperator& op : read.operators) {
    if (op.code == 0x6F) {
      selected.push_back(op.Attribute(pxl::kFontName)->Text());
      sets.push_back(op.Attribute(pxl::kSymbolSet)->data);
    }
    if (op.code == 0xA8) texts.push_back(op.Attribute(pxl::kTextData)->data);
  }
  EXPECT_EQ(selected, (std::vector<std::string>{"Wingdings       "}));
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0][0] | (sets[0][1] << 8), 18540);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], Bytes({0x41, 0, 0x42, 0}));
  EXPECT_EQ(read.Count(0x4F), 0u);
}

// TrueType text replaced by the printer's fonts: the substitution table's
// font where it has every character, a downloaded font where it lacks one.
TEST_F(DeviceFontPrintingTest, TrueTypeTextTakesThePrintersFontWhereItHasTheCharacters) {
  qvcoredrv::RenderDevice& device = Device();
  ASSERT_TRUE(device.Enabled());
  auto textOut = reinterpret_cast<PFN_DrvTextOut>(Plugin().Function(INDEX_DrvTextOut));
  const DWORD job = StartJob(u"replaced");
  ASSERT_TRUE(device.StartDoc(u"replaced", job));
  ASSERT_TRUE(device.StartPage());
  FONTOBJ* arial = qvplat::engine::CreateFont(u"Arial", 50, 400, false, 600);
  FONTOBJ* other = qvplat::engine::CreateFont(u"DejaVu Sans", 50, 400, false, 600);
  BRUSHOBJ* brush = qvplat::engine::CreateSolidBrush(0);
  POINTL origin{0, 0};
  struct Line {
    FONTOBJ* font;
    const char16_t* text;
  };
  for (const Line& line : {Line{arial, u"Caf\u00e9"}, Line{arial, u"A\u0100"}, Line{other, u"ab"}}) {
    STROBJ* text = qvplat::engine::CreateString(line.font, line.text, 300, 400);
    EXPECT_TRUE(textOut(device.Surface(), text, line.font, nullptr, nullptr, nullptr, brush, brush, &origin, 0x0D0D));
    qvplat::engine::DeleteString(text);
  }
  ASSERT_TRUE(device.SendPage());
  ASSERT_TRUE(device.EndDoc(0));
  qvplat::engine::DeleteBrush(brush);
  qvplat::engine::DeleteFont(arial);
  qvplat::engine::DeleteFont(other);
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<std::string> selected, downloaded;
  std::vector<std::vector<uint8_t>> texts;
  std::vector<uint16_t> symbolSets;
  for (const PxlOperator& op : read.operators) {
    if (op.code == 0x6F) {
      selected.push_back(op.Attribute(pxl::kFontName)->Text());
      const auto& set = op.Attribute(pxl::kSymbolSet)->data;
      symbolSets.push_back(static_cast<uint16_t>(set[0] | (set[1] << 8)));
    }
    if (op.code == 0x4F) downloaded.push_back(op.Attribute(pxl::kFontName)->Text());
    if (op.code == 0xA8) texts.push_back(op.Attribute(pxl::kTextData)->data);
  }
  // Helvetica has every character of "Café"; its text is the characters themselves.
  ASSERT_EQ(selected.size(), 3u);
  EXPECT_EQ(selected[0], "Helvetica       ");
  EXPECT_EQ(symbolSets[0], 590);
  EXPECT_EQ(texts[0], Bytes({'C', 0, 'a', 0, 'f', 0, 0xE9, 0}));
  // A-macron is not in the printer's character set: the run is downloaded.
  EXPECT_EQ(selected[1], "Arial:OL");
  // A face the table has no pair for goes as a soft font too.
  EXPECT_EQ(selected[2], "DejaVu Sans:OL");
  EXPECT_EQ(downloaded, (std::vector<std::string>{"Arial:OL", "DejaVu Sans:OL"}));
}

// One text call on a page of its own, with the job's settings changed by
// `setUp` once the page has started; the job as read back.
class TextMarkingTest : public RenderTest {
 protected:
  PxlJob PrintText(const char16_t* line, ULONG colour, const std::function<void(RendererContext*)>& setUp,
                   RECTL* background = nullptr, bool primed = false) {
    qvcoredrv::RenderDevice& device = Device();
    auto textOut = reinterpret_cast<PFN_DrvTextOut>(Plugin().Function(INDEX_DrvTextOut));
    const DWORD job = StartJob(u"marked");
    EXPECT_TRUE(device.StartDoc(u"marked", job));
    EXPECT_TRUE(device.StartPage());
    FONTOBJ* font = qvplat::engine::CreateFont(u"Arial", 50, 400, false, 600);
    BRUSHOBJ* brush = qvplat::engine::CreateSolidBrush(colour);
    POINTL origin{0, 0};
    if (primed) {
      // The page's own text first: a stamp is drawn on a page begun already.
      STROBJ* first = qvplat::engine::CreateString(font, u"page", 300, 200);
      EXPECT_TRUE(textOut(device.Surface(), first, font, nullptr, nullptr, nullptr, brush, brush, &origin, 0x0D0D));
      qvplat::engine::DeleteString(first);
    }
    setUp(ContextOf(device));
    STROBJ* text = qvplat::engine::CreateString(font, line, 300, 400);
    if (background != nullptr) *background = text->rclBkGround;
    EXPECT_TRUE(textOut(device.Surface(), text, font, nullptr, nullptr, nullptr, brush, brush, &origin, 0x0D0D));
    qvplat::engine::DeleteString(text);
    qvplat::engine::DeleteBrush(brush);
    qvplat::engine::DeleteFont(font);
    EXPECT_TRUE(device.SendPage());
    EXPECT_TRUE(device.EndDoc(0));
    return ReadPxlJob(EndJob());
  }
  // The operators after the page's Text, up to its end.
  static std::vector<const PxlOperator*> AfterText(const PxlJob& read) {
    std::vector<const PxlOperator*> after;
    bool seen = false;
    for (const PxlOperator& op : read.operators) {
      if (op.code == 0x44) break;  // EndPage
      if (seen) after.push_back(&op);
      seen |= op.code == 0xA8;
    }
    return after;
  }
  // The grey level of the last brush before the first Text.
  static double TextGrey(const PxlJob& read) {
    double grey = -1;
    for (const PxlOperator& op : read.operators) {
      if (op.code == 0xA8) break;
      if (op.code == 0x63 && op.Attribute(0x09) != nullptr) grey = op.Attribute(0x09)->Number();
    }
    return grey;
  }
};

// Red text printed in black is underlined or shaded as the job asks; other
// text, blank text and text of another colour are left as they are.
TEST_F(TextMarkingTest, RedTextIsPrintedBlackAndMarked) {
  struct Case {
    const char16_t* text;
    ULONG colour;  // red in bits 16-23
    uint8_t mode;
    bool marked;
  } cases[] = {
      {u"Red", 0xFF0000, 3, true},
      {u"Red", 0xFF0000, 1, true},
      {u"Red", 0xFF0000, 2, true},
      {u"Red", 0xFF0000, 0, false},   // emphasis off
      {u"   ", 0xFF0000, 3, false},   // only spaces
      {u"Blue", 0x0000FF, 3, false},  // not red
      {u"Dim", 0x800000, 3, false},   // red, but too dark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " colour " << std::hex << c.colour);
    RECTL box{};
    const PxlJob read = PrintText(c.text, c.colour, [&](RendererContext* context) {
      // Set on the page begun: the first drawing evaluates the job again.
      ASSERT_EQ(kzr::EnsurePageBegun(context), 0);
      context->jobSettings.emphasisMode = c.mode;
    }, &box);
    ASSERT_TRUE(read.ok) << read.error;
    const std::vector<const PxlOperator*> after = AfterText(read);
    size_t rectangles = 0, patterns = 0;
    const PxlValue* bounds = nullptr;
    for (const PxlOperator* op : after) {
      if (op->code == 0xA0) ++rectangles, bounds = op->Attribute(0x42);
      if (op->code == 0xB3) ++patterns;
    }
    if (!c.marked) {
      EXPECT_EQ(rectangles, 0u);
      if (c.mode == 0 && c.colour == 0xFF0000) {
        EXPECT_NE(TextGrey(read), 0);  // red stays its own grey
      }
      continue;
    }
    EXPECT_EQ(TextGrey(read), 0);  // black
    ASSERT_EQ(rectangles, 1u);
    ASSERT_NE(bounds, nullptr);
    if (c.mode == 3) {
      // A band on the bottom edge of the background box, a twentieth of its height.
      const int32_t t = ((std::abs(box.bottom - box.top) * 10) / 20 + 5) / 10;
      EXPECT_EQ(patterns, 0u);
      EXPECT_EQ(bounds->Number(0), box.left);
      EXPECT_EQ(bounds->Number(1), box.bottom - (t + 1) / 2);
      EXPECT_EQ(bounds->Number(2), box.right);
      EXPECT_EQ(bounds->Number(3), box.bottom + t / 2);
    } else {
      // The whole box shaded with a pattern.
      EXPECT_EQ(patterns, 1u);
      EXPECT_EQ(bounds->Number(1), box.top);
      EXPECT_EQ(bounds->Number(3), box.bottom);
    }
  }
}

// A see-through stamp writes each run twice: first the hatch pixels are
// blackened (DPa), then the colour is ORed into them (DPo).
TEST_F(TextMarkingTest, SeeThroughStampsWriteEachRunInTwoHatchedPasses) {
  const PxlJob read = PrintText(u"Draft", 0x000000, [](RendererContext* context) {
    context->jobSettings.headerStamping = 1;
    context->jobSettings.stampValue = 1;
  }, nullptr, true);
  ASSERT_TRUE(read.ok) << read.error;
  // Without stamp mode the page is ordinary: one Text each.
  EXPECT_EQ(read.Count(0xA8), 2u);

  const PxlJob stamped = PrintText(u"Draft", 0x808080, [](RendererContext* context) {
    context->jobSettings.headerStamping = 1;
    context->jobSettings.stampValue = 1;
    context->stampMode = 1;
  }, nullptr, true);
  ASSERT_TRUE(stamped.ok) << stamped.error;
  EXPECT_EQ(stamped.Count(0xA8), 3u);
  // The ROPs the stamp's runs are written with, in order.
  std::vector<double> rops;
  bool stamping = false;
  for (const PxlOperator& op : stamped.operators) {
    if (op.code == 0xA8) stamping = true;  // after the page's own text
    if (stamping && op.code == 0x7B) rops.push_back(op.Attribute(0x2C)->Number());
  }
  ASSERT_EQ(rops.size(), 3u);
  EXPECT_EQ(rops[0], 0xA0);  // the first pass
  EXPECT_EQ(rops[1], 0xF0);  // the text brush's own ROP, then the hatch's
  EXPECT_EQ(rops[2], 0xFA);  // the second pass
  // Both passes draw the 25 % hatch.
  std::vector<std::vector<uint8_t>> hatches;
  for (const PxlOperator& op : stamped.operators)
    if (op.code == 0xB4) hatches.push_back(op.embedded);
  ASSERT_EQ(hatches.size(), 2u);
  for (const std::vector<uint8_t>& rows : hatches) {
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows[0], 0xBB);
    EXPECT_EQ(rows[8], 0xEE);
  }
  EXPECT_EQ(stamped.Count(0xB3), 2u);  // the hatch, once for each pass
}

}  // namespace
}  // namespace kzrtest
