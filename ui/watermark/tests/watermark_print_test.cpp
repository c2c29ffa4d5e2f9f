// The watermark settings as the print-time decoration reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "DeviceModelMgr.h"
#include "PrintDecoration.h"
#include "WatermarkPrint.h"
#include "featurestate_fake_manager.h"

namespace {

using namespace Kzpf;

class WmSettings : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::GetValue;
  std::map<std::string, std::string> values;
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
  std::map<std::string, std::vector<std::string>> areas;  // "ImageableArea" of a PaperSize option
  using CDeviceModelMgr::GetOptionAttribute;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& out) override {
    const auto it = areas.find(option);
    if (feature != "PaperSize" || key != "ImageableArea" || it == areas.end()) return E_FAIL;
    out = it->second;
    return S_OK;
  }
  using CDeviceModelMgr::SetValue;
  HRESULT SetValue(const std::string& feature, const std::string& value) override {
    values[feature] = value;
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, int& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = std::atoi(it->second.c_str());
    return S_OK;
  }
};

TEST(WatermarkPrint, SettingsReadAgainAtPrintTime) {
  WmSettings s;
  struct Position {
    const char* value;
    uint16_t code;
  } positions[] = {{"LeftTop", 0x0101}, {"Center", 0x0202}, {"RightBottom", 0x0303}, {"center", 0}, {"", 0}};
  for (const Position& p : positions) {
    s.values["wmPosition"] = p.value;
    EXPECT_EQ(GetWatermarkPositionCode(&s), p.code) << p.value;
  }
  s.values.erase("wmPosition");
  EXPECT_EQ(GetWatermarkPositionCode(&s), 0);
  for (const auto& [value, kind] : {std::pair{"Off", 0}, {"Circle", 2}, {"Square", 1}, {"Star", 1}}) {
    s.values["wmBorder"] = value;
    EXPECT_EQ(GetWatermarkBorderKind(&s), kind) << value;
  }
  LOGFONTW font{};
  font.lfHeight = 72;
  s.values["wmAngle"] = "45";
  LOGFONTW device = BuildWatermarkFont(&s, 600, font);
  EXPECT_EQ(device.lfHeight, -600);
  EXPECT_EQ(device.lfEscapement, 450);
  EXPECT_EQ(device.lfOrientation, 450);
  s.values["wmAngle"] = "-90";
  EXPECT_EQ(BuildWatermarkFont(&s, 600, font).lfEscapement, 2700) << "taken mod 360";
  s.values.erase("wmAngle");
  EXPECT_EQ(BuildWatermarkFont(&s, 600, font).lfEscapement, 0);
  EXPECT_EQ(BlendTowardWhite(RGB(255, 0, 0), 50), RGB(255, 127, 127));
  EXPECT_EQ(BlendTowardWhite(RGB(255, 0, 0), 400), RGB(255, 0, 0)) << "density clamped";
}

// The offsets are tenths of a millimetre on the paper: over a page whose
// pixels are tenths of a millimetre of the printable area they move the
// mark by their own number; a landscape page turns the area.
TEST(WatermarkPrint, OffsetsAreTheirLengthOnThePrintableArea) {
  WmSettings s;
  s.values = {{"PaperSize", "A4"}, {"wmHorizontal", "1000"}, {"wmVertical", "-250"}};
  s.areas["A4"] = {"293000", "4000", "206000", "4100"};  // 2019 x 2890 tenths printable
  const struct Case {
    const char* orientation;
    DecorationSize page;
    LONG x, y;
  } cases[] = {{"Portrait", {2019, 2890}, 1000, -250},
               {"Portrait", {4038, 5780}, 2000, -500},
               {"Landscape", {2890, 2019}, 1000, -250}};
  for (const Case& c : cases) {
    s.values["Orientation"] = c.orientation;
    POINT offset{};
    ASSERT_TRUE(GetWatermarkOffset(&s, c.page, &offset)) << c.orientation;
    EXPECT_EQ(offset.x, c.x) << c.orientation << " " << c.page.width;
    EXPECT_EQ(offset.y, c.y) << c.orientation << " " << c.page.width;
  }
  s.values.erase("wmVertical");
  POINT offset{};
  EXPECT_FALSE(GetWatermarkOffset(&s, {2019, 2890}, &offset)) << "an offset that cannot be read";
}

// The PostScript host's blocks of one page: the background pass, on the
// document's first page the drawing procedure, the foreground pass, each
// under its injection point with the page's index; nothing without a
// watermark or without the paper's imageable area.
TEST(WatermarkPrint, PostScriptPagesSendTheirDecorationBlocks) {
  using Sent = std::tuple<uint32_t, uint16_t, uint16_t>;  // continuation, injection point, page
  auto sendPage = [](WmSettings& s, uint16_t page, bool* result) {
    std::vector<Sent> sent;
    *result = SendPostScriptPageDecoration(
        &s, nullptr, 600, page, [](int32_t, int32_t, const PsSheetArea&) { return std::string(); },
        [&sent](const std::vector<BYTE>& block) {
          EXPECT_EQ(block.size(), 65548u);
          sent.emplace_back(block[0] | block[1] << 8, static_cast<uint16_t>(block[8] | block[9] << 8),
                            static_cast<uint16_t>(block[10] | block[11] << 8));
        });
    return sent;
  };
  WmSettings s;
  s.values = {{"wmName", "Confidential"}, {"PaperSize", "A4"}};
  s.areas["A4"] = {"293000", "4000", "206000", "4100"};
  bool result = false;
  EXPECT_EQ(sendPage(s, 0, &result), (std::vector<Sent>{{0, 102, 0}, {0, 17, 0}, {0, 105, 0}}));
  EXPECT_TRUE(result);
  EXPECT_EQ(sendPage(s, 1, &result), (std::vector<Sent>{{0, 102, 1}, {0, 105, 1}}));
  PsSheetArea area;
  ASSERT_TRUE(ReadImageableArea(&s, nullptr, &area));
  EXPECT_EQ(std::tie(area.x0, area.y0, area.x1, area.y1), std::make_tuple(4100, 4000, 206000, 293000));

  s.areas["A4"] = {"293000", "4000"};
  EXPECT_TRUE(sendPage(s, 0, &result).empty()) << "an area of two values";
  EXPECT_FALSE(result);
  s.areas.clear();
  EXPECT_TRUE(sendPage(s, 0, &result).empty()) << "no area";
  s.areas["A4"] = {"293000", "4000", "206000", "4100"};
  s.values["wmName"] = "";
  EXPECT_TRUE(sendPage(s, 0, &result).empty()) << "no watermark";
  EXPECT_FALSE(result);
}

// Each document on one DC counts its pages from 0, so its first page
// defines the drawing procedure that its later pages call.
TEST(WatermarkPrint, APostScriptDocumentCountsItsPagesFromZero) {
  WmSettings s;
  s.values = {{"wmName", "Confidential"}, {"PaperSize", "A4"}};
  s.areas["A4"] = {"293000", "4000", "206000", "4100"};
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  CPrintDecoration decoration(nullptr);
  decoration.StartPostScriptDocument();
  EXPECT_TRUE(decoration.DecoratePostScriptPage(&s, dc, nullptr));
  EXPECT_TRUE(decoration.DecoratePostScriptPage(&s, dc, nullptr));
  EXPECT_EQ(decoration.PostScriptPageIndex(), 2);
  decoration.StartPostScriptDocument();
  EXPECT_EQ(decoration.PostScriptPageIndex(), 0);
  s.values["wmName"] = "";
  EXPECT_FALSE(decoration.DecoratePostScriptPage(&s, dc, nullptr));
  EXPECT_EQ(decoration.PostScriptPageIndex(), 1) << "a page without decoration is a page";
  DeleteDC(dc);
}

// A job whose pages are despooled as EMF through the 32-bit host cannot be
// decorated: with a watermark or a header/footer item it is refused, unless
// the renderer draws it later; without them a KOVA job goes on with its
// trust marking switched off.
TEST(WatermarkPrint, EmfDespooledJobsWithDecorationAreRefused) {
  struct Case {
    std::map<std::string, std::string> settings;
    bool emf, later, refused;
    const char* trustMarkingAfter;
  } cases[] = {
      {{{"wmName", "Confidential"}}, false, false, false, ""},
      {{{"wmName", "Confidential"}}, true, false, true, ""},
      {{{"wmName", "Confidential"}}, true, true, false, ""},
      {{{"HFDateToPrint", "On"}}, true, false, true, ""},
      {{{"HFDateToPrint", "Off"}, {"PDLKind", "PCL"}, {"TrustMarking", "On"}}, true, false, false, "On"},
      {{{"PDLKind", "KOVA"}, {"TrustMarking", "On"}}, true, false, false, "Off"},
      {{{"PDLKind", "KOVA"}, {"TrustMarking", "On"}}, false, false, false, "On"},
  };
  for (const Case& c : cases) {
    WmSettings s;
    s.values = c.settings;
    CPrintDecoration decoration(nullptr);
    EXPECT_EQ(decoration.IsDecorationRefused(&s, c.emf, c.later), c.refused)
        << "emf " << c.emf << " later " << c.later << " " << c.settings.begin()->first;
    if (*c.trustMarkingAfter != 0) {
      EXPECT_EQ(s.values["TrustMarking"], c.trustMarkingAfter);
    }
    EXPECT_FALSE(decoration.TrustMarkingCancels(&s)) << "no interaction is defined for this driver";
  }
}

// The paper a booklet or a fit-to-new-page job comes out on: only where it
// is not the document's, one page a sheet, its imageable area readable; its
// area and dimension turned with a landscape page.
TEST(WatermarkPrint, TheOutputPaperOfABookletOrAFittedPage) {
  helperstest::FakeManager m;
  m.values = {{"PaperSize", "A4"}, {"PDLKind", "PS"}};
  const struct Paper {
    const char* name;
    int width, length;
  } papers[] = {{"A4", 210000, 297000}, {"A3", 297000, 420000}, {"B4", 257000, 364000}};
  for (const Paper& p : papers) {
    for (const char* feature : {"PaperSize", "OutputPaperSize"})
      m.SetOptionAttribute(feature, p.name, "PaperDimension", {std::to_string(p.width), std::to_string(p.length)});
    m.SetOptionAttribute("PaperSize", p.name, "ImageableArea",
                         {std::to_string(p.length - 4000), "4000", std::to_string(p.width - 4000), "4000"});
  }
  m.SetOptionAttribute("PaperSize", "Bare", "PaperDimension", {"100000", "100000"});
  const struct Case {
    const char* booklet;  // "BookletLayout"
    const char* bookletOutput;
    const char* fit;  // "FitToNewPage"
    const char* output;
    uint16_t nup;
    bool landscape;
    bool differs;
    PsSheetArea area;
    int32_t width, height;
  } cases[] = {
      {"Off", nullptr, "On", "A3", 1, false, true, {4000, 4000, 293000, 416000}, 297000, 420000},
      {"Off", nullptr, "On", "A3", 1, true, true, {4000, 4000, 416000, 293000}, 420000, 297000},
      {"Off", nullptr, "On", "A3", 2, false, false, {}, 0, 0},          // N-up: the sheet is the page's
      {"Off", nullptr, "On", "SameAsPaperSize", 1, false, false, {}, 0, 0},
      {"Off", nullptr, "Off", "A3", 1, false, false, {}, 0, 0},         // not fitted
      {"Off", nullptr, "On", "Bare", 1, false, false, {}, 0, 0},        // no imageable area
      {"Off", nullptr, "On", nullptr, 1, false, false, {}, 0, 0},       // unreadable
      {"On", "B4", "Off", nullptr, 1, false, true, {4000, 4000, 253000, 360000}, 257000, 364000},
      {"On", "A3", "Off", nullptr, 1, false, false, {}, 0, 0},          // A4 pages paired on A3 sheets
      {"On", nullptr, "On", "A3", 1, false, false, {}, 0, 0},           // the booklet's paper unreadable
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.booklet) + " " + (c.bookletOutput ? c.bookletOutput : "-") + " " + c.fit +
                             " " + (c.output ? c.output : "-") + " " + std::to_string(c.nup) +
                             (c.landscape ? " landscape" : "");
    m.values["BookletLayout"] = c.booklet;
    m.values["FitToNewPage"] = c.fit;
    if (c.bookletOutput != nullptr) m.values["BookletOutputPaperSize"] = c.bookletOutput;
    else m.values.erase("BookletOutputPaperSize");
    if (c.output != nullptr) m.values["OutputPaperSize"] = c.output;
    else m.values.erase("OutputPaperSize");
    PsDecorationInput in;
    in.featureEquals = [&m](const char* feature, const char* option) {
      const auto it = m.values.find(feature);
      return it != m.values.end() && it->second == option;
    };
    in.nup = c.nup;
    in.landscape = c.landscape;
    in.outputDiffers = true;
    ReadOutputPaper(&m, nullptr, &in);
    EXPECT_EQ(in.outputDiffers, c.differs) << what;
    if (!c.differs || !in.outputDiffers) continue;
    EXPECT_EQ(std::tie(in.outputArea.x0, in.outputArea.y0, in.outputArea.x1, in.outputArea.y1),
              std::tie(c.area.x0, c.area.y0, c.area.x1, c.area.y1))
        << what;
    EXPECT_EQ(std::make_pair(in.outputWidth, in.outputHeight), std::make_pair(c.width, c.height)) << what;
    EXPECT_GT(in.fitFactor, 1.2) << what << ": the printable areas' ratio";
    EXPECT_LT(in.fitFactor, 1.5) << what;
  }
}

}  // namespace
