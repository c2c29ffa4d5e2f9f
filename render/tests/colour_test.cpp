// Colour: the adjustment matrices, the colour temperature, ICC profiles
// read through Little CMS from the machine's colour folder only, and the
// colour content tests and reduction tables behind images.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <vector>

#include <lcms2.h>

#include "Colour.h"
#include "ImageBatch.h"
#include "ImageOutput.h"
#include "JobServices.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

TEST(ColourMatrixTest, SaturationAndContrastFactors) {
  const AdjustMatrix identity = BuildAdjustMatrix(0, 0, 0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(identity.m[i], i % 4 == 0 ? 65536 : 0, 2) << i;
  EXPECT_EQ(identity.offset[0], 0);
  // s = 0.5 and s = 2 for saturation -100 and 100.
  EXPECT_NEAR(BuildAdjustMatrix(0, -100, 0).m[0] / 65536.0, 0.3 + 0.35, 1e-4);
  EXPECT_NEAR(BuildAdjustMatrix(0, 100, 0).m[0] / 65536.0, 0.3 + 1.4, 1e-4);
  EXPECT_NEAR(BuildAdjustMatrix(0, 300, 0).m[0], BuildAdjustMatrix(0, 100, 0).m[0], 1);  // clamped
}

TEST(GrayLevelTest, PixelsTakenSeveralAtATimeGetTheGrayLevelOfEach) {
  // Black, white, each channel alone at full and at one, and a spread of
  // mixed colours; the fourth byte of each pixel counts for nothing.
  std::vector<uint8_t> pixels;
  for (const uint32_t c : {0x000000u, 0xFFFFFFu, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0x000001u, 0x000100u, 0x010000u})
    pixels.insert(pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0xFF});
  uint32_t seed = 7410;
  while (pixels.size() < 4 * 1003) pixels.push_back(static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 23));
  const uint32_t count = static_cast<uint32_t>(pixels.size() / 4);
  std::vector<uint8_t> gray(count, 0xAA);
  const uint32_t taken = GrayOfBgrxPixels(pixels.data(), count, gray.data());
  ASSERT_LE(taken, count);
  for (uint32_t i = 0; i < taken; ++i)
    EXPECT_EQ(gray[i], GrayLevel(pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2])) << i;
  if (taken < count) {
    EXPECT_EQ(gray[taken], 0xAA) << "nothing written past what it took";
  }
  EXPECT_EQ(GrayLevel(255, 255, 255), 255);
  EXPECT_EQ(GrayLevel(0, 0, 255), 77);
}

TEST(ColourTemperatureTest, WhiteStaysWhiteAndBadCodesAreRefused) {
  ColourTransform t{};
  ASSERT_EQ(BuildTemperatureTransform(&t, 5000, 22), 0);
  const uint8_t white[3] = {255, 255, 255};
  uint8_t out[3] = {};
  ApplyTransform(&t, white, out, 1);
  EXPECT_GE(out[0], 254);
  EXPECT_GE(out[1], 254);
  EXPECT_GE(out[2], 254);
  EXPECT_EQ(BuildTemperatureTransform(&t, 7000, 22), -1);
  EXPECT_EQ(BuildTemperatureTransform(&t, 6500, 20), -1);
  EXPECT_EQ(t.mode, -1);
}

class IccTest : public qvtest::FreshMachine {
 protected:
  // An sRGB profile from Little CMS saved in the machine at `path`, with
  // `edit` applied to its bytes.
  void Save(const std::u16string& path, const std::function<void(std::vector<uint8_t>&)>& edit = nullptr) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(srgb, bytes.data(), &size);
    cmsCloseProfile(srgb);
    if (edit) edit(bytes);
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPath(path, &ok);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(IccTest, AnSrgbProfileMapsColoursNearlyToThemselves) {
  Save(ColourFolder() + u"srgb.icc");
  ColourTransform t{};
  ASSERT_EQ(ReadIccProfile(&t, u"srgb.icc"), kIccOk);
  EXPECT_EQ(t.mode, 0);
  // Grays stay (nearly) as they are; a saturated red stays red.
  const uint8_t in[9] = {128, 128, 128, 30, 30, 30, 0, 0, 255};
  uint8_t out[9] = {};
  ApplyTransform(&t, in, out, 3);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], in[i], 3) << i;
  EXPECT_GE(out[8], 240);
  EXPECT_LE(out[6], 40);
  EXPECT_LE(out[7], 40);
  ReleaseTransform(&t);
  // The same by its full path in the colour folder.
  EXPECT_EQ(ReadIccProfile(&t, ColourFolder() + u"SRGB.icc"), kIccOk);
  ReleaseTransform(&t);
}

TEST_F(IccTest, ProfilesOutsideTheColourFolderAreNotRead) {
  Save(u"C:\\profiles\\srgb.icc");
  ColourTransform t{};
  EXPECT_EQ(ReadIccProfile(&t, u"C:\\profiles\\srgb.icc"), kIccCannotOpen);
  EXPECT_EQ(ReadIccProfile(&t, ColourFolder() + u"..\\..\\..\\..\\..\\profiles\\srgb.icc"), kIccCannotOpen);
  EXPECT_EQ(ReadIccProfile(&t, u"..\\srgb.icc"), kIccCannotOpen);
  EXPECT_EQ(t.mode, -1);
}

TEST_F(IccTest, DamagedAndUnsupportedProfilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    int result;
  };
  const Case cases[] = {
      {"printer class", [](std::vector<uint8_t>& b) { std::memcpy(&b[12], "prtr", 4); }, kIccUnsupported},
      {"no signature", [](std::vector<uint8_t>& b) { std::memcpy(&b[36], "xxxx", 4); }, kIccNotAProfile},
      {"gray space", [](std::vector<uint8_t>& b) { std::memcpy(&b[16], "GRAY", 4); }, kIccUnsupported},
      {"a tag past the end",
       [](std::vector<uint8_t>& b) {
         b[132 + 8] = 0x7F;  // the first tag's size
       },
       kIccReadError},
      {"a tag table past the end", [](std::vector<uint8_t>& b) { b[128] = 0x10; }, kIccReadError},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(100); }, kIccNotAProfile},
  };
  for (const Case& k : cases) {
    Save(ColourFolder() + u"bad.icc", k.edit);
    ColourTransform t{};
    EXPECT_EQ(ReadIccProfile(&t, u"bad.icc"), k.result) << k.what;
    EXPECT_EQ(t.mode, -1) << k.what;
  }
}

// Profiles the fuzzer (render/colour/fuzz) found made an undefined
// conversion; each is refused as unusable.
TEST_F(IccTest, ProfilesTheFuzzerFoundAreRefused) {
  // The XYZ tag `sig` set to the big-endian s15Fixed16 numbers x, y, z.
  auto setXyz = [](std::vector<uint8_t>& b, const char* sig, uint32_t x, uint32_t y, uint32_t z) {
    const uint32_t tags = static_cast<uint32_t>(b[128]) << 24 | b[129] << 16 | b[130] << 8 | b[131];
    for (uint32_t i = 0; i < tags; ++i) {
      const uint8_t* entry = &b[132 + 12 * i];
      if (std::memcmp(entry, sig, 4) != 0) continue;
      const size_t at = (static_cast<size_t>(entry[4]) << 24 | entry[5] << 16 | entry[6] << 8 | entry[7]) + 8;
      size_t put = at;
      for (uint32_t v : {x, y, z}) {
        for (int k = 0; k < 4; ++k) b[put + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
        put += 4;
      }
    }
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
  };
  const Case cases[] = {
      {"a white point 256 times as bright as D50: the matrix leaves the fixed point",
       [&](std::vector<uint8_t>& b) { setXyz(b, "wtpt", 0xF6D6, 0x01000000, 0xD32D); }},
  };
  for (const Case& k : cases) {
    Save(ColourFolder() + u"found.icc", k.edit);
    ColourTransform t{};
    EXPECT_EQ(ReadIccProfile(&t, u"found.icc"), kIccUnsupported) << k.what;
    EXPECT_EQ(t.mode, -1) << k.what;
  }
}

TEST(BuiltInGridTest, TablesFamiliesAndTheirFirstNodes) {
  const struct {
    int mode, table;
  } modes[] = {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 4}, {6, 5}, {7, 0}};
  for (const auto& m : modes) EXPECT_EQ(BuiltInGridTable(m.mode), m.table) << m.mode;
  const uint8_t first[2][5][3] = {{{0, 0, 0}, {13, 13, 13}, {31, 29, 29}, {50, 46, 46}, {69, 61, 62}},
                                  {{0, 0, 0}, {10, 9, 9}, {24, 24, 24}, {41, 40, 40}, {58, 55, 56}}};
  for (int family = 0; family < 2; ++family)
    for (int b = 0; b < 5; ++b) {
      uint8_t node[3];
      BuiltInGridNode(family, 0, 0, 0, b, node);
      EXPECT_EQ(node[0], first[family][b][0]);
      EXPECT_EQ(node[1], first[family][b][1]);
      EXPECT_EQ(node[2], first[family][b][2]);
    }
  BuiltInGrid grid{};
  ASSERT_EQ(BuildBuiltInGrid(&grid, 3, 1), 0);
  EXPECT_EQ(grid.table, 1);
  EXPECT_EQ(grid.family, 0);
  ReleaseBuiltInGrid(&grid);
  ASSERT_EQ(BuildBuiltInGrid(&grid, 3, 2), 0);
  EXPECT_EQ(grid.family, 1);
  ReleaseBuiltInGrid(&grid);
  EXPECT_EQ(BuildBuiltInGrid(nullptr, 3, 1), -1);
}

TEST(BuiltInGridTest, PixelsThroughTheGrid) {
  // blue, green, red
  const uint8_t in[] = {255, 255, 255, 0, 0, 0, 0, 0, 255, 64, 64, 64, 128, 128, 128};
  uint8_t out[sizeof(in)] = {};
  ApplyGrid(nullptr, in, out, 5);
  EXPECT_EQ(std::memcmp(in, out, sizeof(in)), 0);
  for (int mode = 0; mode <= 6; ++mode)
    for (int variant : {1, 2}) {
      BuiltInGrid grid{};
      ASSERT_EQ(BuildBuiltInGrid(&grid, mode, variant), 0);
      ApplyGrid(&grid, in, out, 5);
      SCOPED_TRACE(testing::Message() << "mode " << mode << " variant " << variant);
      // White reads the last node, black the first.
      EXPECT_EQ(out[0], 255);
      EXPECT_EQ(out[2], 255);
      EXPECT_EQ(out[3], 0);
      EXPECT_EQ(out[5], 0);
      // Red stays the strongest channel of a red pixel; grays darken less towards white.
      EXPECT_EQ(out[8], 255);
      EXPECT_LE(out[6], out[8]);
      EXPECT_LT(out[9], out[12]);
      EXPECT_EQ(out[12], out[14]);
      ReleaseBuiltInGrid(&grid);
    }
}

TEST(SolidColourTest, GrayFormulasAndBlackAndWhiteText) {
  DdmManager manager;
  FakePdev pdev(&manager);
  TestContext context(&pdev, 2);
  manager.values = {{270, 1}, {454, 1}};
  // Blue, green, red.
  const uint8_t almostWhite[3] = {255, 255, 254}, white[3] = {255, 255, 255}, red[3] = {0, 0, 255};
  uint8_t out[3] = {};
  ASSERT_EQ(ConvertSolidColours(context.get(), almostWhite, out, 1, 1, false), 2);
  EXPECT_EQ(out[0], 0);
  ASSERT_EQ(ConvertSolidColours(context.get(), white, out, 1, 1, false), 2);
  EXPECT_EQ(out[0], 255);
  // Graphics are not turned black and white; red's gray by either formula.
  ASSERT_EQ(ConvertSolidColours(context.get(), red, out, 1, 1, true), 2);
  EXPECT_EQ(out[0], 85);
  ASSERT_EQ(ConvertImagePixels(context.get(), red, out, 1, 1), 2);
  EXPECT_EQ(out[0], 77);
  // A colour printer keeps colours, and with the automatic gray test prints grays as gray.
  manager.values = {{270, 2}, {455, 2}};
  const uint8_t gray[3] = {128, 128, 128};
  EXPECT_EQ(ConvertSolidColours(context.get(), red, out, 1, 1, true), 1);
  ASSERT_EQ(ConvertSolidColours(context.get(), gray, out, 1, 1, true), 2);
  EXPECT_EQ(out[0], 128);
}

TEST(ColourContentTest, NearGrayAndIndexedScans) {
  EXPECT_EQ(IsNearGray(200, 203, 199), 0);
  EXPECT_EQ(IsNearGray(100, 104, 97), 1);
  // An all-gray palette decides without the pixels; black and red with only black pixels is gray.
  const uint8_t grayPalette[6] = {0, 0, 0, 9, 9, 9};
  const uint8_t blackRed[6] = {0, 0, 0, 0, 0, 255};
  const uint8_t zeros[2] = {0, 0};
  EXPECT_EQ(ScanIndexedColour(nullptr, 16, 1, grayPalette, 2, 1, 1), 2);
  EXPECT_EQ(ScanIndexedColour(zeros, 16, 1, blackRed, 2, 1, 1), 2);
  const uint8_t oneRed[2] = {0x40, 0};
  EXPECT_EQ(ScanIndexedColour(oneRed, 16, 1, blackRed, 2, 1, 1), 1);
  const uint8_t pixels[6] = {1, 1, 1, 255, 0, 0};
  EXPECT_EQ(ScanTrueColour(pixels, 1, 1, 1), 2);
  EXPECT_EQ(ScanTrueColour(pixels, 2, 1, 1), 1);
  EXPECT_EQ(ScanTrueColour(pixels, 2, 1, 3), 4);
}

// A colour printer's context on an open page of an automatic colour job
// whose page colour is still undecided.
class PageColourTest : public testing::Test {
 protected:
  PageColourTest() : pdev_(&manager_), context_(&pdev_, 2) {
    CreateColourState(context_.get());
    context_->jobState = kJobStarted | kJobBegun | kSideOpen;
    manager_.values = {{270, 2}};
  }
  DdmManager manager_;
  FakePdev pdev_;
  TestContext context_;
};

TEST_F(PageColourTest, AutomaticColourJobsForgiveNearlyGrayColours) {
  // Blue, green, red.
  const struct {
    uint8_t pixel[3];
    uint32_t automatic;
    uint32_t state;  // the colour state word afterwards
    int32_t page;    // the page colour mode afterwards
  } cases[] = {
      {{97, 104, 100}, 0, 1, 2},  // exact: not all bytes equal, a colour page
      {{97, 104, 100}, 1, 3, 0},  // tolerant: nearly gray, still undecided
      {{199, 203, 200}, 1, 1, 2},  // above the tolerance of 2 at this brightness
      {{0, 0, 255}, 1, 1, 2},      // red
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "automatic " << c.automatic << " red " << int(c.pixel[2]));
    context_->pageColourCode = 0;
    context_->jobSettings.evaluated.automaticColour = c.automatic;
    EXPECT_EQ(CheckColourContent(context_.get(), c.pixel, 1, 1, nullptr, 0, kImageRgb, 24), 0);
    EXPECT_EQ(*context_->jobColourState, c.state);
    EXPECT_EQ(context_->pageColourCode, c.page);
  }
  // A decided page is not tested again.
  const uint8_t red[3] = {0, 0, 255};
  context_->pageColourCode = 1;
  EXPECT_EQ(CheckColourContent(context_.get(), red, 1, 1, nullptr, 0, kImageRgb, 24), 0);
  EXPECT_EQ(*context_->jobColourState, 4u);
  EXPECT_EQ(context_->pageColourCode, 1);
}

TEST_F(PageColourTest, ConvertedColoursDecideThePageOnce) {
  const uint8_t red[3] = {0, 0, 255}, nearlyGray[3] = {97, 104, 100};
  context_->jobSettings.evaluated.automaticColour = 1;
  EXPECT_EQ(UpdatePageColour(context_.get(), nearlyGray, 1, 1, nullptr, 0, kImageRgb, 24), 3);
  EXPECT_EQ(context_->pageColourState, 0);
  EXPECT_EQ(UpdatePageColour(context_.get(), red, 1, 1, nullptr, 0, kImageRgb, 24), 1);
  EXPECT_EQ(context_->pageColourState, 2);
  EXPECT_EQ(context_->pageColourCode, 2);
  // Known to be coloured: the answer comes without a look at the pixels.
  EXPECT_EQ(UpdatePageColour(context_.get(), nearlyGray, 1, 1, nullptr, 0, kImageRgb, 24), 1);
  EXPECT_EQ(UpdatePageColour(context_.get(), nullptr, 1, 1, nullptr, 0, kImageRgb, 24), 1);
  context_->pageColourState = 0;
  EXPECT_EQ(UpdatePageColour(context_.get(), red, 1, 1, nullptr, 0, kImageGray, 8), -1);  // not testable
  EXPECT_EQ(UpdatePageColour(context_.get(), nullptr, 1, 1, nullptr, 0, kImageRgb, 24), -1);
  ReleaseColourState(context_.get());
  EXPECT_EQ(UpdatePageColour(context_.get(), red, 1, 1, nullptr, 0, kImageRgb, 24), -1);
}

TEST_F(PageColourTest, TheGrayTestTakesTheColourStateWordsWord) {
  manager_.values = {{270, 2}, {455, 2}};  // the automatic gray test for graphics
  const uint8_t red[3] = {0, 0, 255}, gray[3] = {90, 90, 90};
  const struct {
    const uint8_t* pixel;
    uint32_t state;
    bool useKnownState;
    int result;  // 1 RGB, 2 gray
  } cases[] = {
      {red, 2, false, 2},   // the word says the colours at hand are gray
      {gray, 1, true, 1},   // the caller has just found a colour
      {gray, 1, false, 2},  // an old answer: the pixels decide
      {red, 4, true, 1},
      {gray, 4, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " known " << c.useKnownState);
    *context_->jobColourState = c.state;
    uint8_t out[3] = {};
    EXPECT_EQ(ConvertSolidColours(context_.get(), c.pixel, out, 1, 1, true, c.useKnownState), c.result);
  }
}

TEST_F(PageColourTest, AJobThatAsksForAGridConvertsThroughIt) {
  // Grid mode 2 (table 2) pulls every colour to its brightest channel: red comes out gray.
  context_->jobSettings.colourGridMode = 2;
  context_->jobSettings.colourGridVariant = 1;
  manager_.values = {{270, 2}, {455, 2}, {291, 1}};
  ASSERT_EQ(CreateImageOutputState(context_.get(), 0), 0);
  BuiltInGrid grid{};
  ASSERT_EQ(BuildBuiltInGrid(&grid, 2, 1), 0);
  const uint8_t colours[6] = {0, 0, 255, 200, 40, 10};  // red, a blue
  uint8_t expected[6], out[6] = {};
  ApplyGrid(&grid, colours, expected, 2);
  ReleaseBuiltInGrid(&grid);
  ASSERT_EQ(expected[0], expected[2]);
  // Images: the grid's pixels, and the page's colour test of them.
  ASSERT_EQ(ConvertImagePixels(context_.get(), colours, out, 2, 1), 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(expected, expected + 6));
  EXPECT_EQ(context_->pageColourState, 0);  // gray after the grid: still undecided
  // Drawings: gray after the grid, so the automatic gray test prints it gray.
  ASSERT_EQ(ConvertSolidColours(context_.get(), colours, out, 1, 1), 2);
  EXPECT_EQ(out[0], expected[0]);
  // Held-back images pass the grid first too.
  uint8_t held[6];
  std::memcpy(held, colours, 6);
  ApplyImageCorrections(context_.get(), held, 2);
  EXPECT_EQ(std::vector<uint8_t>(held, held + 6), std::vector<uint8_t>(expected, expected + 6));
  // The grid takes the place of the image-enhancement library.
  EXPECT_EQ(static_cast<ImageQueue*>(context_->imageQueue)->library.setting, 0);
  // A job forced to monochrome has no grid.
  context_->jobSettings.forcedMonochrome = 1;
  ASSERT_EQ(CreateImageOutputState(context_.get(), 0), 0);
  ASSERT_EQ(ConvertSolidColours(context_.get(), colours, out, 1, 1), 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(colours, colours + 3));
}

TEST(ReductionTest, WeightTables) {
  WeightEntry* thirds = BuildWeightTable(300, 100);
  ASSERT_NE(thirds, nullptr);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(thirds[i].first, 3 * i);
    EXPECT_EQ(thirds[i].last, 3 * i + 2);
    EXPECT_EQ(thirds[i].firstWeight, 256);
    EXPECT_EQ(thirds[i].lastWeight, 256);
  }
  std::free(thirds);
  WeightEntry* four = BuildWeightTable(10, 4);
  ASSERT_NE(four, nullptr);
  const WeightEntry expected[4] = {{0, 256, 2, 128}, {2, 128, 4, 256}, {5, 256, 7, 128}, {7, 128, 9, 256}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(four[i].first, expected[i].first) << i;
    EXPECT_EQ(four[i].firstWeight, expected[i].firstWeight) << i;
    EXPECT_EQ(four[i].last, expected[i].last) << i;
    EXPECT_EQ(four[i].lastWeight, expected[i].lastWeight) << i;
  }
  std::free(four);
}

TEST(ReductionTest, TargetSizesAreLimitedAndRowsAveraged) {
  Reducer r{};
  r.active = 1, r.resolutionX = r.resolutionY = 600, r.limit = 150;
  uint16_t w = 0, h = 0;
  ASSERT_EQ(ComputeReducedSize(3000, 3000, 150, 2400, &w, &h, &r), 1);
  EXPECT_EQ(w, 3000 / 14 + 1);  // 150 * 150 / 600 = 37 would be a ratio above 14
  EXPECT_EQ(h, 600);
  ASSERT_EQ(InitReducer(&r, 4, 4, 2, 2), 1);
  int rows = 0;
  for (int y = 0; y < 4; ++y) {
    const uint8_t row[12] = {0, 0, 0, 100, 100, 100, 200, 200, 200, 200, 200, 200};
    const int32_t done = FeedRow(&r, row, 12);
    if (done > 0) {
      ++rows;
      EXPECT_EQ(r.output[0], 50);
      EXPECT_EQ(r.output[3], 200);
    }
  }
  EXPECT_EQ(rows, 2);
  ReleaseReducer(&r);
  EXPECT_EQ(InitReducer(&r, 300, 10, 20, 10), 0);  // a ratio of 15
}

TEST(RasterTest, DeltaRowOffsetsAndMirroredBits) {
  std::vector<uint8_t> seed(400, 0), row(400, 0), out(1000);
  row[300] = 7;
  const uint32_t n = DeltaRowEncode(row.data(), seed.data(), 400, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), Bytes({4, 0, 31, 0xFF, 14, 7}));
  // 13 pixels 1000000000001 (then 3 pad bits) mirrored keep their place.
  uint8_t bits[2] = {0x80, 0x08};
  MirrorRow(bits, 13, 2, 1);
  EXPECT_EQ(bits[0], 0x80);
  EXPECT_EQ(bits[1], 0x08);
  uint8_t one[2] = {0x40, 0x00};  // pixel 1
  MirrorRow(one, 13, 2, 1);       // becomes pixel 11
  EXPECT_EQ(one[0], 0x00);
  EXPECT_EQ(one[1], 0x10);
}

}  // namespace
}  // namespace kzrtest
