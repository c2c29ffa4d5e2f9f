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

class PsDecorationPage : public qvtest::FreshMachine {};

TEST_F(PsDecorationPage, AWatermarkAt45DegreesAroundAPageBodyRendersInGhostscript) {
  std::map<std::string, std::string> settings;
  PsDecorationInput in = A4Job(&settings);
  // The print-time drawing: the painter through the PostScript back end, in
  // 96-dpi units scaled to the frame's 600-dpi pixels.
  in.drawing = [](int32_t width, int32_t height, const PsSheetArea&) {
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
  };
  const std::string job = "%!PS\n" + BuildProcedurePass(in) + BuildBackgroundPass(in) +
                          "/Helvetica findfont 20 scalefont setfont 40 40 moveto (Body) show\n" +
                          BuildForegroundPass(in) + "showpage\n";
  const std::filesystem::path ps = root() / "page.ps";
  const std::filesystem::path pgm = root() / "page.pgm";
  FILE* f = std::fopen(ps.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(job.data(), 1, job.size(), f);
  std::fclose(f);
  const std::string command = "LC_ALL=de_DE.UTF-8 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r72 -g595x842 "
                              "-sOutputFile='" + pgm.string() + "' '" + ps.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  ASSERT_EQ(pclose(pipe), 0) << said;
  EXPECT_EQ(said, "") << "no PostScript error";
  FILE* picture = std::fopen(pgm.c_str(), "rb");
  ASSERT_NE(picture, nullptr);
  std::vector<unsigned char> data(600000);
  data.resize(std::fread(data.data(), 1, data.size(), picture));
  std::fclose(picture);
  ASSERT_GT(data.size(), 595u * 842u);
  const size_t header = data.size() - 595u * 842u;
  int left = 595, right = -1, top = 842, bottom = -1;
  for (int y = 100; y < 742; ++y) {  // the body's line at the foot left out
    for (int x = 0; x < 595; ++x) {
      if (data[header + static_cast<size_t>(y) * 595 + static_cast<size_t>(x)] > 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, left) << "the watermark inked";
  EXPECT_NEAR((left + right) / 2.0, 297, 25) << "centred across";
  EXPECT_NEAR((top + bottom) / 2.0, 421, 25) << "centred down";
  EXPECT_NEAR(right - left, bottom - top, 30) << "turned by 45 degrees";
  // Ink along the rising diagonal, none on the falling one.
  const int cx = (left + right) / 2, cy = (top + bottom) / 2, d = (right - left) / 3;
  auto inkNear = [&](int x, int y) {
    for (int dy = -6; dy <= 6; ++dy) {
      for (int dx = -6; dx <= 6; ++dx) {
        if (data[header + static_cast<size_t>(y + dy) * 595 + static_cast<size_t>(x + dx)] <= 128) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inkNear(cx + d, cy - d) || inkNear(cx - d, cy + d)) << "counter-clockwise: up to the right";
  EXPECT_FALSE(inkNear(cx + d, cy + d) && inkNear(cx - d, cy - d));
}

}  // namespace
