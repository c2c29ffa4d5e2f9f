// An application's drawing on a printer DC of the installed P7410, read
// back from the PCL XL job the renderer wrote: text at an angle, bitmaps
// blitted from a memory DC, rounded rectangles, pattern brushes, styled pens,
// and a DEVMODE changed between pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

#include "PageScript.h"
#include "PclXlReader.h"
#include "PrintHost.h"
#include "print_host_fixture.h"
#include "qvplat/engine.h"
#include "qvplat/text.h"

namespace {

using kzprinttest::PrintHostTest;
using kzprinttest::ReadFile;

// Pages drawn by `draw` (the DC, the page's index) on a printer DC of the
// queue, printed into `file`; the job read back.
kzrtest::PxlJob PrintOnDc(const std::u16string& printer, const std::u16string& file, int pages,
                          const std::function<void(HDC, int)>& draw, const DEVMODEW* devmode = nullptr,
                          const std::function<void(HDC)>& betweenPages = nullptr) {
  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, devmode);
  if (dc == nullptr) return kzrtest::PxlJob{};
  DOCINFOW info{sizeof(DOCINFOW), u"drawing", file.c_str(), nullptr, 0};
  if (StartDocW(dc, &info) <= 0) {
    DeleteDC(dc);
    return kzrtest::PxlJob{};
  }
  for (int page = 0; page < pages; ++page) {
    if (page > 0 && betweenPages) betweenPages(dc);
    StartPage(dc);
    draw(dc, page);
    EndPage(dc);
  }
  EndDoc(dc);
  DeleteDC(dc);
  return kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(file)));
}

int16_t Signed16(const std::vector<uint8_t>& data, size_t i) {
  return static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
}

// One Text operator with the character angle and cursor in force.
struct TextRun {
  double angle = 0;
  double x = 0, y = 0;
  std::vector<int16_t> dx, dy;
};

std::vector<TextRun> TextRuns(const kzrtest::PxlJob& read) {
  std::vector<TextRun> runs;
  TextRun now;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x64) now.angle = op.Attribute(0xA1)->Number();  // SetCharAngle
    if (op.code == 0x6B) {                                           // SetCursor
      now.x = op.Attribute(0x4C)->Number(0);
      now.y = op.Attribute(0x4C)->Number(1);
    }
    if (op.code == 0xA8) {  // Text
      TextRun run = now;
      const uint32_t n = op.Attribute(0xAB)->count;
      for (auto [id, out] : {std::pair{uint16_t{0xAF}, &run.dx}, std::pair{uint16_t{0xB0}, &run.dy}}) {
        const kzrtest::PxlValue* v = op.Attribute(id);
        out->assign(n, 0);
        for (uint32_t i = 0; v != nullptr && i < n; ++i) (*out)[i] = Signed16(v->data, i);
      }
      runs.push_back(run);
    }
  }
  return runs;
}

// A font of the face, `em` pixels, at an escapement (tenths of a degree).
HFONT Font(const char16_t* face, int em, int escapement, int orientation) {
  LOGFONTW lf{};
  lf.lfHeight = -em;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = FW_NORMAL;
  std::u16string name(face);
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Text at an angle reaches the driver as Windows hands it over: the glyphs
// placed one advance after the other along the turned baseline, the font's
// transform turned with them, so the renderer writes the character angle
// (counter-clockwise on the page) and spacing on both axes; in both a
// TrueType face and the printer's own, an angle outside a turn taken within
// one, and in the advanced graphics mode glyphs turned by the orientation
// along a baseline of the escapement.
TEST_F(PrintHostTest, TextAtAnAngleRunsAlongItsTurnedBaseline) {
  struct Case {
    const char16_t* face;
    int escapement;
    double angle;     // the character angle written
    double baseline;  // the direction the glyphs follow one another
    int orientation = -1;  // in the advanced graphics mode, where it may differ
  } cases[] = {{u"Arial", 0, 0, 0},           {u"Arial", 450, 45, 45},       {u"Arial", 900, 90, 90},
               {u"Arial", 1800, 180, 180},    {u"Arial", 2700, 270, 270},    {u"Arial", -450, 315, 315},
               {u"Arial", 3600 + 300, 30, 30}, {u"CourierPS", 450, 45, 45},  {u"CourierPS", 900, 90, 90},
               {u"Arial", 0, 90, 0, 900}};
  // One page a case, in one job.
  const size_t n = std::size(cases);
  std::vector<TEXTMETRICW> metrics(n);
  const kzrtest::PxlJob read = PrintOnDc(printer_, u"C:\\angle.prn", static_cast<int>(n), [&](HDC dc, int page) {
    const Case& c = cases[page];
    SetGraphicsMode(dc, c.orientation >= 0 ? GM_ADVANCED : GM_COMPATIBLE);
    HFONT font = Font(c.face, 100, c.escapement, c.orientation >= 0 ? c.orientation : c.escapement);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextMetricsW(dc, &metrics[static_cast<size_t>(page)]);
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 2000, 3000, u"HHHH", 4);
    SelectObject(dc, old);
    DeleteObject(font);
  });
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<TextRun> runs = TextRuns(read);
  ASSERT_EQ(runs.size(), n);
  for (size_t k = 0; k < n; ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::to_string(c.escapement) + (c.face[0] == u'A' ? " Arial" : " CourierPS"));
    const TextRun& run = runs[k];
    EXPECT_NEAR(run.angle, c.angle, 0.5);
    // The advance split on the axes: x along the cosine, y against the sine
    // (the page's y runs down).
    const double turn = c.baseline * 3.14159265358979 / 180;
    const double advance = std::hypot(run.dx[0], run.dy[0]);
    EXPECT_GT(advance, 40);
    for (size_t i = 0; i + 1 < run.dx.size(); ++i) {
      EXPECT_NEAR(run.dx[i], advance * std::cos(turn), 1.5) << i;
      EXPECT_NEAR(run.dy[i], -advance * std::sin(turn), 1.5) << i;
    }
    // The text's top left is the point given: the first glyph's origin lies
    // the ascent down the turned glyphs from it.
    EXPECT_NEAR(run.x, 2000 + metrics[k].tmAscent * std::sin(turn), 1);
    EXPECT_NEAR(run.y, 3000 + metrics[k].tmAscent * std::cos(turn), 1);
  }
}

}  // namespace

namespace {

// A memory DC holding a picture: left half black, right half white, a grey
// bar along the top.
struct Picture {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  Picture(int w, int h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t* bits = nullptr;
    bitmap = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bits[y * w + x] = y < h / 4 ? 0x808080u : x < w / 2 ? 0u : 0xFFFFFFu;
  }
  ~Picture() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// Rounded rectangles, pattern brushes, styled pens and blits from a memory
// DC reach the driver as GDI hands them over: the rounded corners as curves,
// a monochrome pattern as a raster pattern, each pen's dashes as the line
// dash the renderer writes (a cosmetic pen's style units of 1/25 inch, 24
// pixels here; a geometric pen's standard dashes in multiples of its width),
// the copied and stretched pictures as images of the source's size placed
// on the device rectangle, and a pattern-only blit as the brush's rectangle.
TEST_F(PrintHostTest, ShapesPatternsStyledPensAndBlitsReachTheDriver) {
  const kzrtest::PxlJob read = PrintOnDc(printer_, u"C:\\shapes.prn", 1, [&](HDC dc, int) {
    SelectObject(dc, GetStockObject(GRAY_BRUSH));
    EXPECT_TRUE(RoundRect(dc, 300, 300, 1500, 1000, 300, 200));
    const WORD rows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(mono);
    DeleteObject(mono);  // the brush keeps its picture
    HGDIOBJ oldBrush = SelectObject(dc, pattern);
    EXPECT_TRUE(Rectangle(dc, 1800, 300, 2800, 1000));
    SelectObject(dc, oldBrush);
    DeleteObject(pattern);
    int y = 1200;
    for (int style : {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT}) {
      LOGBRUSH lb{BS_SOLID, 0, 0};
      for (HPEN pen : {CreatePen(style, 1, 0), ExtCreatePen(PS_GEOMETRIC | style | PS_ENDCAP_FLAT, 12, &lb, 0, nullptr)}) {
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 300, y, nullptr);
        LineTo(dc, 2800, y);
        SelectObject(dc, old);
        DeleteObject(pen);
        y += 80;
      }
    }
    Picture picture(200, 100);
    EXPECT_TRUE(BitBlt(dc, 300, 2200, 200, 100, picture.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dc, 800, 2200, 800, 400, picture.dc, 0, 0, 200, 100, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dc, 2600, 2200, -800, 400, picture.dc, 0, 0, 200, 100, SRCCOPY));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(PatBlt(dc, 300, 2800, 500, 100, PATCOPY));
  });
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_GE(read.Count(0x93) + read.Count(0x95), 4u);  // the four rounded corners
  EXPECT_EQ(read.Count(0xB3), 1u);                     // BeginRastPattern: the checker
  std::vector<std::vector<double>> dashes;
  std::vector<std::vector<double>> images;
  std::vector<std::vector<double>> boxes;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x70 && op.Attribute(0x4A) != nullptr) {
      const kzrtest::PxlValue* v = op.Attribute(0x4A);
      dashes.emplace_back();
      for (uint32_t i = 0; i < v->count; ++i) dashes.back().push_back(v->Number(i));
    }
    if (op.code == 0xB0)
      images.push_back({op.Attribute(0x6C)->Number(), op.Attribute(0x6B)->Number(), op.Attribute(0x67)->Number(0),
                        op.Attribute(0x67)->Number(1)});
    if (op.code == 0xA0) boxes.push_back({op.Attribute(0x42)->Number(0), op.Attribute(0x42)->Number(1),
                                          op.Attribute(0x42)->Number(2), op.Attribute(0x42)->Number(3)});
  }
  EXPECT_EQ(dashes, (std::vector<std::vector<double>>{{144, 48},
                                                      {36, 12},
                                                      {24, 24},
                                                      {12, 12},
                                                      {72, 48, 24, 48},
                                                      {36, 12, 12, 12},
                                                      {72, 24, 24, 24, 24, 24},
                                                      {36, 12, 12, 12, 12, 12}}));
  EXPECT_EQ(images, (std::vector<std::vector<double>>{{200, 100, 200, 100}, {200, 100, 800, 400}, {200, 100, 800, 400}}));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), (std::vector<double>{300, 2800, 800, 2900})) << "the pattern blit";
}

// A DEVMODE changed between pages (ResetDCW) reaches the renderer as
// Windows hands it over: a new device made with it and handed the old
// one's job (DrvResetPDEV), so the next page of the one job has the new
// orientation and paper size and the DC's capabilities follow; a reset
// inside a page, or without a DEVMODE, is refused and the page goes on.
TEST_F(PrintHostTest, ADevmodeChangedBetweenPagesTurnsAndResizesTheNextPage) {
  // The public part alone: the driver merges it over its defaults.
  std::vector<BYTE> buffer(sizeof(DEVMODEW), 0);
  auto* devmode = reinterpret_cast<DEVMODEW*>(buffer.data());
  devmode->dmSize = sizeof(DEVMODEW);
  devmode->dmSpecVersion = DM_SPECVERSION;
  devmode->dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
  devmode->dmOrientation = DMORIENT_PORTRAIT;
  devmode->dmPaperSize = DMPAPER_A4;
  std::vector<BYTE> turned = buffer;
  auto* landscape = reinterpret_cast<DEVMODEW*>(turned.data());
  landscape->dmOrientation = DMORIENT_LANDSCAPE;
  landscape->dmPaperSize = DMPAPER_A5;
  int widths[2] = {}, heights[2] = {};
  const kzrtest::PxlJob read = PrintOnDc(
      printer_, u"C:\\reset.prn", 2,
      [&](HDC dc, int page) {
        SetLastError(0);
        EXPECT_EQ(ResetDCW(dc, landscape), nullptr) << "inside a page";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        widths[page] = GetDeviceCaps(dc, HORZRES);
        heights[page] = GetDeviceCaps(dc, VERTRES);
        EXPECT_TRUE(Rectangle(dc, 100, 100, 600, 400));
      },
      devmode,
      [&](HDC dc) {
        EXPECT_EQ(ResetDCW(dc, nullptr), nullptr);
        EXPECT_EQ(ResetDCW(dc, landscape), dc);
      });
  ASSERT_TRUE(read.ok) << read.error;
  // Each page's media size and the page rotation the renderer turns a
  // landscape page with: A4 upright, then A5 turned.
  std::vector<std::pair<double, double>> pages;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) pages.emplace_back(op.Attribute(0x25)->Number(), 0);
    if (op.code == 0x76 && !pages.empty()) pages.back().second = op.Attribute(0x29)->Number();  // SetPageRotation
  }
  EXPECT_EQ(pages, (std::vector<std::pair<double, double>>{{2, 0}, {16, 90}}));  // eA4Paper, eA5Paper
  EXPECT_GT(heights[0], widths[0]);
  EXPECT_GT(widths[1], heights[1]) << "the capabilities of the turned page";
  EXPECT_LT(widths[1], heights[0]) << "A5's long side is shorter than A4's";
}

// What the printer is told of a page's paper and of where the drawing
// lands on it: media size, page rotation, origin and scale.
struct PagePlacement {
  double media = -1, rotation = 0, x = 0, y = 0, scaleX = 1, scaleY = 1;
  bool operator==(const PagePlacement&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PagePlacement& p) {
  return out << "media " << p.media << " rotation " << p.rotation << " origin (" << p.x << "," << p.y << ") scale ("
             << p.scaleX << "," << p.scaleY << ")";
}

std::vector<PagePlacement> Placements(const kzrtest::PxlJob& read) {
  std::vector<PagePlacement> pages;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) pages.push_back({op.Attribute(0x25)->Number()});  // BeginPage
    if (pages.empty()) continue;
    PagePlacement& p = pages.back();
    if (op.code == 0x76) p.rotation = op.Attribute(0x29)->Number();  // SetPageRotation
    if (op.code == 0x75) p.x = op.Attribute(0x2A)->Number(0), p.y = op.Attribute(0x2A)->Number(1);
    if (op.code == 0x77) p.scaleX = op.Attribute(0x2B)->Number(0), p.scaleY = op.Attribute(0x2B)->Number(1);
  }
  return pages;
}

// A page after ResetDCW is placed as a page of a DC made with the new
// DEVMODE: the job's earlier paper and orientation leave nothing behind.
// One job goes A5 landscape, back to A4 portrait, to A5 landscape again,
// to A4 portrait and then A4 landscape (the same paper turned); its first
// page is itself a page of a DC made with A5 landscape.
TEST_F(PrintHostTest, APageAfterAResetIsPlacedAsOnADcMadeWithItsDevmode) {
  const auto devmode = [](short orientation, short size) {
    DEVMODEW dm{};
    dm.dmSize = sizeof(DEVMODEW);
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    dm.dmOrientation = orientation;
    dm.dmPaperSize = size;
    return dm;
  };
  const DEVMODEW a4 = devmode(DMORIENT_PORTRAIT, DMPAPER_A4), a5Turned = devmode(DMORIENT_LANDSCAPE, DMPAPER_A5),
                 a4Turned = devmode(DMORIENT_LANDSCAPE, DMPAPER_A4);
  const DEVMODEW* pages[] = {&a5Turned, &a4, &a5Turned, &a4, &a4Turned};
  const auto draw = [](HDC dc, int) { EXPECT_TRUE(Rectangle(dc, 100, 100, 600, 400)); };
  int next = 1;
  const std::vector<PagePlacement> reset = Placements(PrintOnDc(
      printer_, u"C:\\reset.prn", 5, draw, pages[0], [&](HDC dc) { EXPECT_EQ(ResetDCW(dc, pages[next++]), dc); }));
  ASSERT_EQ(reset.size(), 5u);
  const auto alone = [&](const DEVMODEW& dm) {
    const std::vector<PagePlacement> page = Placements(PrintOnDc(printer_, u"C:\\alone.prn", 1, draw, &dm));
    return page.size() == 1 ? page[0] : PagePlacement{};
  };
  const PagePlacement upright = alone(a4);
  EXPECT_EQ(reset[1], upright) << "A5 landscape back to A4 portrait";
  EXPECT_EQ(reset[2], reset[0]) << "A4 portrait to A5 landscape";
  EXPECT_EQ(reset[3], upright) << "and back again";
  EXPECT_EQ(reset[4], alone(a4Turned)) << "A4 portrait to A4 landscape";
  EXPECT_NE(reset[4], upright) << "the turned page is placed otherwise";
}

// The print host's "angle" of a font turns its text the same way on the
// printer DC as through the engine's own calls, in either kind of face.
TEST_F(PrintHostTest, AScriptsTurnedFontPrintsAlikeBothWays) {
  const kzprint::Document document =
      kzprint::ParseScript("page\nfont \"Arial\" 36 angle 30\ntext 40 120 \"Turned\"\n"
                           "font \"CourierPS\" 12 device angle -90\ntext 40 40 \"Down\"\n",
                           "angle.kzp", std::filesystem::temp_directory_path());
  ASSERT_EQ(document.pages.size(), 1u);
  EXPECT_EQ(document.pages[0].operations[0].font.angle, 30);
  std::vector<std::vector<double>> angles;
  for (bool direct : {false, true}) {
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = direct ? u"C:\\direct.prn" : u"C:\\gdi.prn";
    options.direct = direct;
    kzprint::PrintDocument(document, options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(options.outputFile)));
    ASSERT_TRUE(read.ok) << read.error;
    angles.emplace_back();
    for (const TextRun& run : TextRuns(read)) angles.back().push_back(run.angle);
  }
  EXPECT_EQ(angles[0], (std::vector<double>{30, 270}));
  EXPECT_EQ(angles[1], angles[0]);
}

// The engine's own drawing (a preview) takes a turned font's glyph bits
// turned: a text at 90 degrees climbs from its point, its ink a column
// taller than wide, right of the point and above it.
TEST_F(PrintHostTest, APreviewDrawsTurnedTextTurned) {
  const kzprint::Document document = kzprint::ParseScript(
      "page\nfont \"Arial\" 24 angle 90\ntext 50 80 \"Upright\"\n", "turned.kzp", std::filesystem::temp_directory_path());
  const std::filesystem::path file = root() / "turned.png";
  kzprint::DrawPreview(document.pages[0], 100, 100, 100, file);
  const std::vector<uint8_t> png = ReadFile(file);
  HSURF bitmap = qvplat::engine::BitmapFromPng(png.data(), png.size());
  ASSERT_NE(bitmap, nullptr);
  SURFOBJ* surface = EngLockSurface(bitmap);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(qvplat::engine::ReadSurface(surface, &pixels));
  const LONG w = surface->sizlBitmap.cx, h = surface->sizlBitmap.cy;
  LONG left = w, right = -1, top = h, bottom = -1;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x)
      if ((pixels[static_cast<size_t>(y * w + x)] & 0xFF) < 0x80)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  EngUnlockSurface(surface);
  EngDeleteSurface(bitmap);
  ASSERT_GE(right, left);
  const double px = 100 / 25.4;  // pixels a millimetre
  EXPECT_GT(bottom - top, 3 * (right - left)) << "a column";
  EXPECT_LE(bottom, 80 * px + 2) << "above the baseline's start";
  EXPECT_LE(left, 50 * px + 1);
  EXPECT_GE(left, 50 * px - 30 * px) << "the glyphs' tops towards the left";
}

}  // namespace

