// The PostScript host's page decoration: the texts of the three passes for
// the settings of a job, and a whole page with its watermark through
// Ghostscript under a decimal-comma locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "DeviceModelMgr.h"
#include "PsDecoration.h"
#include "WatermarkPainter.h"
#include "fresh_machine.h"

namespace {

using namespace Kzpf;

// One-up A4 portrait at 600 dpi, a text watermark in the foreground.
PsDecorationInput A4Job(std::map<std::string, std::string>* settings) {
  *settings = {{"MultipleUp", "None"},      {"wmRepeatOnWholePage", "Off"}, {"ImageRotation", "Off"},
               {"MirroringImage", "False"}, {"WatermarkOptions", "Foreground"}};
  PsDecorationInput in;
  in.featureEquals = [settings](const char* feature, const char* option) {
    const auto it = settings->find(feature);
    return it != settings->end() && it->second == option;
  };
  in.drawing = [](int32_t, int32_t, const PsSheetArea&) { return std::string("(inline)"); };
  in.watermarkSelected = true;
  in.watermarkLoads = true;
  in.dpi = 600;
  in.paperWidth = 2100;
  in.paperLength = 2970;
  in.imageable = {4000, 4000, 206000, 293000};
  return in;
}

TEST(PsDecoration, ThePassesOfAJob) {
  std::map<std::string, std::string> settings;
  PsDecorationInput in = A4Job(&settings);
  EXPECT_EQ(BuildBackgroundPass(in), "");
  EXPECT_EQ(BuildProcedurePass(in),
            "\r\ncurrentglobal true setglobal globaldict /DrawWatermark {\r\ngsave\r\n(inline)grestore} put setglobal\r\n");
  EXPECT_EQ(BuildForegroundPass(in),
            "gsave\r\ninitclip\r\ninitmatrix\r\n0 842 translate\r\n0.12 -0.12 scale\r\n94 94 4772 6827 "
            "rectclip\r\nDrawWatermark\r\ngrestore\r\n");
  in.landscape = true;
  EXPECT_NE(BuildForegroundPass(in).find("initmatrix\r\n90 rotate\r\n0.12 -0.12 scale"), std::string::npos);
  settings["MirroringImage"] = "True";
  EXPECT_NE(BuildForegroundPass(in).find("rectclip\r\n0 4961 translate\r\n1 -1 scale\r\n"), std::string::npos)
      << "mirrored landscape";

  in.landscape = false;
  settings["MirroringImage"] = "False";
  settings["MultipleUp"] = "2Up";
  settings["WatermarkOptions"] = "Background";
  in.nup = 2;
  EXPECT_EQ(BuildBackgroundPass(in), "gsave\r\n-94 -94 translate\r\nDrawWatermark\r\ngrestore\r\n");
  EXPECT_EQ(BuildForegroundPass(in), "");

  // Repeated over a 4-up sheet: once a sheet in the background.
  settings["MultipleUp"] = "4Up";
  settings["wmRepeatOnWholePage"] = "On";
  in.nup = 4;
  for (uint16_t page = 0; page < 9; ++page) {
    in.page = page;
    EXPECT_EQ(BuildBackgroundPass(in).empty(), page % 4 != 0) << page;
  }
  // The procedure is defined only where later pages call it; elsewhere the
  // drawing goes inline.
  in.page = 0;
  EXPECT_EQ(BuildProcedurePass(in), "") << "repeat on: no procedure";
  EXPECT_EQ(BuildBackgroundPass(in).find("\r\nDrawWatermark\r\n"), std::string::npos);
  EXPECT_NE(BuildBackgroundPass(in).find("%%DrawWatermark\r\n(inline)"), std::string::npos);
  settings["wmRepeatOnWholePage"] = "Unknown";
  EXPECT_EQ(BuildBackgroundPass(in).find("\r\nDrawWatermark\r\n"), std::string::npos) << "never defined: inline";

  // Another output paper with no usable fit factor draws no frame.
  settings["wmRepeatOnWholePage"] = "Off";
  in.outputDiffers = true;
  in.fitFactor = 0;
  EXPECT_EQ(BuildBackgroundPass(in), "");
  in.fitFactor = 0.5;
  EXPECT_NE(BuildBackgroundPass(in).find("0 0 translate \r\nDrawWatermark\r\n\r\ngrestore"), std::string::npos);
  EXPECT_EQ(PsFixed2(-0.125), "-0.13");
  EXPECT_EQ(PsFixed2(0.05), "0.05");
}

class PsModel : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::GetValue;
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    if (feature != "PDLKind") return E_FAIL;
    value = "PS";
    return S_OK;
  }
};

// The print-time drawing: the painter through the PostScript back end, in
// 96-dpi units scaled to the frame's 600-dpi pixels.
std::string PainterDrawing(int32_t width, int32_t height, const PsSheetArea&) {
  HDC hdc = CreateCompatibleDC(nullptr);
  PsModel model;
  CPrintDC dc(hdc, &model, nullptr);
  PageBufferHolder out;
  dc.SetOutput(&out);
  {
    CGraphics g(&dc);
    const SIZE surface{width * 96 / 25400, height * 96 / 25400};
    CWatermarkPainter painter(&g, hdc, surface, RECT{0, 0, surface.cx, surface.cy}, RECT{});
    painter.data.type = kWmText;
    const std::u16string text = u"CONFIDENTIAL";
    std::copy(text.begin(), text.end(), painter.data.text);
    painter.data.font.lfHeight = 48;
    painter.data.color = RGB(0, 0, 0);
    painter.data.angle = 45;
    painter.data.density = 100;
    painter.data.position = 4;
    painter.DrawText();
  }
  DeleteDC(hdc);
  return "6.25 6.25 scale\r\n" + std::string(out.data.begin(), out.data.end());
}

class PsDecorationPage : public qvtest::FreshMachine {
 protected:
  // The page `job` as Ghostscript draws it at 72 dpi under a decimal-comma
  // locale, one grey byte a point; empty (and a failure) when it said
  // anything.
  std::vector<unsigned char> Render(const std::string& job, int width, int height) {
    const std::filesystem::path ps = root() / "page.ps";
    const std::filesystem::path pgm = root() / "page.pgm";
    FILE* f = std::fopen(ps.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    std::fwrite(job.data(), 1, job.size(), f);
    std::fclose(f);
    const std::string command = "LC_ALL=de_DE.UTF-8 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r72 -g" +
                                std::to_string(width) + "x" + std::to_string(height) + " -sOutputFile='" +
                                pgm.string() + "' '" + ps.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return {};
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "") << "no PostScript error";
    if (status != 0 || !said.empty()) return {};
    FILE* picture = std::fopen(pgm.c_str(), "rb");
    EXPECT_NE(picture, nullptr);
    if (picture == nullptr) return {};
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> data(pixels + 4096);
    data.resize(std::fread(data.data(), 1, data.size(), picture));
    std::fclose(picture);
    EXPECT_GT(data.size(), pixels);
    if (data.size() <= pixels) return {};
    return std::vector<unsigned char>(data.end() - static_cast<std::ptrdiff_t>(pixels), data.end());
  }
};

// Where the ink of a rendered page lies, rows from `top` to `bottom`.
struct Ink {
  const std::vector<unsigned char>& grey;
  int width, height;
  bool At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] <= 128;
  }
  bool Near(int x, int y) const {
    for (int dy = -6; dy <= 6; ++dy)
      for (int dx = -6; dx <= 6; ++dx)
        if (At(x + dx, y + dy)) return true;
    return false;
  }
  RECT Box(int top, int bottom) const {
    RECT box{width, height, -1, -1};
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < width; ++x) {
        if (!At(x, y)) continue;
        box.left = std::min<LONG>(box.left, x);
        box.right = std::max<LONG>(box.right, x);
        box.top = std::min<LONG>(box.top, y);
        box.bottom = std::max<LONG>(box.bottom, y);
      }
    }
    return box;
  }
  // A text turned counter-clockwise by 45 degrees around the box's centre:
  // as wide as high, ink up to the right and not on the falling diagonal.
  void ExpectRisingDiagonal(const RECT& box, const std::string& what) const {
    EXPECT_NEAR(box.right - box.left, box.bottom - box.top, 30) << what << ": turned by 45 degrees";
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2, d = (box.right - box.left) / 3;
    EXPECT_TRUE(Near(cx + d, cy - d) || Near(cx - d, cy + d)) << what << ": counter-clockwise, up to the right";
    EXPECT_FALSE(Near(cx + d, cy + d) && Near(cx - d, cy - d)) << what;
  }
};

TEST_F(PsDecorationPage, AWatermarkAt45DegreesAroundAPageBodyRendersInGhostscript) {
  std::map<std::string, std::string> settings;
  PsDecorationInput in = A4Job(&settings);
  in.drawing = PainterDrawing;
  const std::string job = "%!PS\n" + BuildProcedurePass(in) + BuildBackgroundPass(in) +
                          "/Helvetica findfont 20 scalefont setfont 40 40 moveto (Body) show\n" +
                          BuildForegroundPass(in) + "showpage\n";
  const std::vector<unsigned char> page = Render(job, 595, 842);
  ASSERT_FALSE(page.empty());
  const Ink ink{page, 595, 842};
  const RECT box = ink.Box(100, 742);  // the body's line at the foot left out
  ASSERT_GE(box.right, box.left) << "the watermark inked";
  EXPECT_NEAR((box.left + box.right) / 2.0, 297, 25) << "centred across";
  EXPECT_NEAR((box.top + box.bottom) / 2.0, 421, 25) << "centred down";
  ink.ExpectRisingDiagonal(box, "one-up");
}

// An A4 document fitted onto A3 (a booklet's or fit-to-new-page's output
// paper): the PostScript core has already scaled the page body by the fit
// factor and centred it on the A3 sheet, its origin the A4 page's printable
// corner in 600-dpi pixels. The watermark, on the page (repeat off) or over
// the whole sheet (repeat on), lands centred on the A3 sheet at its angle.
TEST_F(PsDecorationPage, OnAnotherOutputPaperTheWatermarkLandsCentredOnTheSheet) {
  const double s = 1.41;
  const struct Case {
    const char* repeat;
    const char* options;
  } cases[] = {{"Off", "Foreground"}, {"On", "Foreground"}, {"Off", "Background"}};
  for (const Case& c : cases) {
    const std::string what = std::string("repeat ") + c.repeat + ", " + c.options;
    std::map<std::string, std::string> settings;
    PsDecorationInput in = A4Job(&settings);
    settings["wmRepeatOnWholePage"] = c.repeat;
    settings["WatermarkOptions"] = c.options;
    in.drawing = PainterDrawing;
    in.outputDiffers = true;
    in.outputArea = {4000, 4000, 293000, 416000};
    in.outputWidth = 297000;
    in.outputHeight = 420000;
    in.fitFactor = s;
    // The core's page set-up: A3 in 600-dpi pixels from its top edge, then
    // the A4 printable area scaled and centred in the A3 printable area.
    const double documentWidth = (206000 - 4000) * 600 / 25400.0, documentHeight = (293000 - 4000) * 600 / 25400.0;
    const double outputWidth = (293000 - 4000) * 600 / 25400.0, outputHeight = (416000 - 4000) * 600 / 25400.0;
    const double x0 = 4000 * 600 / 25400.0 + (outputWidth - s * documentWidth) / 2;
    const double y0 = 4000 * 600 / 25400.0 + (outputHeight - s * documentHeight) / 2;
    const std::string setup = "0 1191 translate 0.12 -0.12 scale " + std::to_string(static_cast<int>(x0)) + " " +
                              std::to_string(static_cast<int>(y0)) + " translate 1.41 1.41 scale\n";
    const std::string job = "%!PS\n" + BuildProcedurePass(in) + "gsave\n" + setup + BuildBackgroundPass(in) +
                            "gsave /Helvetica findfont 200 scalefont setfont 100 6700 moveto 1 -1 scale (Body) show grestore\n" +
                            BuildForegroundPass(in) + "grestore\nshowpage\n";
    ASSERT_NE(BuildBackgroundPass(in) + BuildForegroundPass(in), "") << what;
    EXPECT_NE((BuildBackgroundPass(in) + BuildForegroundPass(in)).find("rectclip"), std::string::npos) << what;
    const std::vector<unsigned char> page = Render(job, 842, 1191);
    ASSERT_FALSE(page.empty()) << what;
    const Ink ink{page, 842, 1191};
    const RECT box = ink.Box(0, 1100);  // the body's line at the foot left out
    ASSERT_GE(box.right, box.left) << what << ": the watermark inked";
    EXPECT_NEAR((box.left + box.right) / 2.0, 421, 25) << what << ": centred across the A3 sheet";
    EXPECT_NEAR((box.top + box.bottom) / 2.0, 595, 25) << what << ": centred down the A3 sheet";
    EXPECT_GT(box.left, 11) << what << ": within the A3 printable area";
    EXPECT_LT(box.right, 842 - 11) << what;
    ink.ExpectRisingDiagonal(box, what);
  }
}

}  // namespace
