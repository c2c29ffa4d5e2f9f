// The print host: its page-description scripts, a whole document printed on
// the installed P7410 queue into a job file, and the pages drawn through the
// graphics engine alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include <fstream>
#include <iterator>

#include "DxdSingleton.h"
#include "installed_p7410.h"
#include "SettingsSession.h"
#include "DevmodeHandler.h"
#include "PageScript.h"
#include "PclXlReader.h"
#include "PrintHost.h"
#include "RendererLines.h"
#include "SettingsListing.h"
#include "fresh_machine.h"
#include "installed_renderer.h"
#include "print_host_fixture.h"
#include "qvplat/engine.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "win/debugapi.h"
#include "win/ini.h"
#include "win/prsht.h"
#include "win/devicecaps.h"
#include "win/winspool.h"

namespace {

using kzprint::Operation;

const std::filesystem::path kDemoDir = KZPRINT_DEMO_DIR;

kzprint::Document Parse(const std::string& text) { return kzprint::ParseScript(text, "test.kzp", kDemoDir); }

TEST(PageScript, StatementsCarryTheirFontAndInk) {
  const kzprint::Document document = Parse(
      "font \"Courier New\" 9 italic   # before the first page: for all that follow\n"
      "page\n"
      "text 10 20 \"caf\xC3\xA9 \\\"quoted\\\"\"\n"
      "ink 40\n"
      "font \"Arial\" 14 bold\n"
      "line 1 2 3 4\n"
      "rectangle 5 6 7 8\n"
      "rectangle 5 6 7 8 fill 30\n"
      "page\n"
      "curve 0 0 1 1 2 2 3 3 width 1.5\n"
      "text 0 0 \"x\"\n"
      "picture 0 0 40 30 \"p7410-logo.png\"\n");
  EXPECT_EQ(document.name, u"test");
  ASSERT_EQ(document.pages.size(), 2u);
  const auto& first = document.pages[0].operations;
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].text, u"caf\u00E9 \"quoted\"");
  EXPECT_EQ(first[0].font.face, u"Courier New");
  EXPECT_TRUE(first[0].font.italic);
  EXPECT_EQ(first[0].ink, 100);
  EXPECT_EQ(first[1].ink, 40);
  EXPECT_EQ(first[1].width, 0);
  EXPECT_EQ(first[2].width, 0.25);  // neither outline nor fill: the thin outline
  EXPECT_EQ(first[3].width, -1);
  EXPECT_EQ(first[3].fill, 30);
  const auto& second = document.pages[1].operations;
  EXPECT_EQ(second[0].kind, Operation::Kind::Curve);
  EXPECT_EQ(second[0].points.size(), 4u);
  EXPECT_EQ(second[1].font.face, u"Arial");
  EXPECT_TRUE(second[1].font.bold && !second[1].font.italic);
  EXPECT_EQ(second[2].picture, kDemoDir / "p7410-logo.png");
}

TEST(PageScript, CopiesAndEscapes) {
  const kzprint::Document document = Parse(
      "copies 3 collate\n"
      "escape 8 \"1400\"          # before the first page\n"
      "page\n"
      "escape 0x5043 \"\"\n"
      "text 1 2 \"x\"\n");
  EXPECT_EQ(document.copies, 3);
  EXPECT_TRUE(document.collate);
  ASSERT_EQ(document.startEscapes.size(), 1u);
  EXPECT_EQ(document.startEscapes[0].escape, 8u);
  EXPECT_EQ(document.startEscapes[0].input, (std::vector<uint8_t>{0x14, 0x00}));
  ASSERT_EQ(document.pages[0].operations.size(), 2u);
  EXPECT_EQ(document.pages[0].operations[0].kind, Operation::Kind::Escape);
  EXPECT_EQ(document.pages[0].operations[0].escape, 0x5043u);
}

TEST(PageScript, MistakesNameTheLineAndWhatIsWrong) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"text 1 2 \"x\"", "test.kzp, line 1: text: drawing comes after a \"page\" statement"},
      {"page\nline 1 2 3", "line 2: line: a point is missing"},
      {"page\nrectangle 1 2 3 4 fill 120", "line 2: rectangle: the fill 120 is outside 0 to 100"},
      {"page\nline 1 2 3 4 width x", "width \"x\" is no number"},
      {"page\nline 1 2 3 4 dashed", "line: \"dashed\" is not understood"},
      {"page\ntext 1 2 \"open", "a quoted text is not closed"},
      {"page\nwobble 1", "\"wobble\" is no statement"},
      {"page\npicture 1 2 3 4 \"nothing.png\"", "picture: no file"},
      {"page\nfont \"\" 12", "a face name has 1 to 31 characters"},
      {"page\ntext 1 2 \"\xFF\"", "the text is not UTF-8"},
      {"page\nline 1e9 2 3 4", "outside -1000 to 1000"},
      {"page\ndocument \"late\"", "the name comes once, before the first page"},
      {"# nothing but a comment\n", "test.kzp: the script has no page"},
      {"page\nescape 0x1071 \"0G\"", "escape: \"0G\" is no hexadecimal byte"},
      {"page\nescape 19 \"123\"", "pairs of hexadecimal digits"},
      {"page\nescape x1 \"00\"", "the escape code \"x1\" is no number"},
      {"page\ncopies 2", "copies: once, before the first page"},
      {"set Duplex\npage", "set: the option is missing"},
      {"page\nset Duplex None", "set: the settings come before the first page"},
  };
  for (const Case& c : cases) {
    try {
      Parse(c.script);
      ADD_FAILURE() << "accepted: " << c.script;
    } catch (const kzprint::ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

using kzprinttest::PrintHostTest;

// A second driver of its own queue whose description also carries the
// shipped files plus `extra` (a further description file), installed into
// a machine of its own; `error` names why not.
template <class Made>
void InstallWithDescription(Made& made, const char* machine, const std::u16string& driverName,
                            const std::filesystem::path& extra) {
  namespace fs = std::filesystem;
  made.root = qvplat::CreateFreshMachine(machine);
  if (made.root.empty()) {
    made.error = "no folder for the machine";
    return;
  }
  std::error_code ec;
  const fs::path shipped = qvdrvinst::FindShippedData(kzrtest::ProgramDir());
  const fs::path data = made.root / ".options";
  fs::create_directories(data, ec);
  for (const fs::directory_entry& file : fs::directory_iterator(shipped, ec))
    if (file.is_regular_file()) fs::copy_file(file.path(), data / file.path().filename(), ec);
  fs::copy_file(extra, data / extra.filename(), ec);
  if (ec) {
    made.error = "copying " + extra.filename().string() + ": " + ec.message();
    return;
  }
  qvdrvinst::InstallOptions options;
  options.dataDir = data;
  options.driverName = driverName;
  options.printerName = made.printerName;
  options.modules.push_back(qvplat::ModuleOutputDir() / "kzrender.so");
  for (const char* module : qvdrvinst::kResourceModules) options.modules.push_back(qvplat::ModuleOutputDir() / module);
  try {
    qvdrvinst::InstallP7410(options);
  } catch (const std::exception& e) {
    made.error = "installing the driver with " + extra.filename().string() + ": " + e.what();
  }
}

// A second driver whose description also carries the print option the
// shipped P7410 lacks (data/P7410_PrintOptions.dxdt: manual duplex), with
// its own queue, installed once per program.
class OptionsRenderer : public kzprinttest::InstalledOnce<OptionsRenderer> {
  friend class kzprinttest::InstalledOnce<OptionsRenderer>;
  OptionsRenderer() {
    printerName = u"P7410 Print Options";
    InstallWithDescription(*this, "kzprintoptions", u"Quorvel Printer P7410 PCL6 Print Options",
                           std::filesystem::path(KZPRINT_TEST_DATA_DIR) / "P7410_PrintOptions.dxdt");
  }
};

// A driver whose description also takes the special pages' ticket with the
// codes of its covers and papers (the special-pages test model).
class SpecialPagesRenderer : public kzprinttest::InstalledOnce<SpecialPagesRenderer> {
  friend class kzprinttest::InstalledOnce<SpecialPagesRenderer>;
  SpecialPagesRenderer() {
    printerName = u"P7410 Special Pages";
    InstallWithDescription(*this, "kzprintsppages", u"Quorvel Printer P7410 PCL6 Special Pages",
                           std::filesystem::path(KZPRINT_SPPAGES_DIR) / "P7410_SPDialogs.dxdt");
  }
};

using SpecialPagesPrintTest = kzprinttest::InstalledQueueTest<SpecialPagesRenderer>;

using OptionsPrintTest = kzprinttest::InstalledQueueTest<OptionsRenderer>;

using kzprinttest::ReadFile;

TEST_F(PrintHostTest, TheDemoDocumentPrintsAsOneWholeJob) {
  const kzprint::Document document = kzprint::LoadScript(kDemoDir / "p7410-demo.kzp");
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\demo.prn";
  const kzprint::PrintResult result = kzprint::PrintDocument(document, options);
  EXPECT_EQ(result.pages, 2);
  EXPECT_EQ(result.dpi, 600u);
  EXPECT_NE(result.jobId, 0u);
  const std::vector<uint8_t> job = ReadFile(qvplat::ToHostPath(u"C:\\demo.prn"));
  EXPECT_EQ(result.bytes, job.size());
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(job);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 2);
  // The drawings: the picture as an image, rectangles, lines and curves as paths.
  EXPECT_EQ(read.Count(0xB0), 1u);                  // BeginImage
  EXPECT_EQ(read.Count(0xB2), 1u);                  // EndImage
  EXPECT_GE(read.Count(0xB1), 1u);                  // ReadImage
  EXPECT_GE(read.Count(0xA0), 3u);                  // Rectangle
  EXPECT_GE(read.Count(0x93) + read.Count(0x95), 2u);  // BezierPath
  EXPECT_GE(read.Count(0x86), 4u);                  // PaintPath
  bool named = false;
  for (const std::string& line : read.pjlHeader) named |= line == "@PJL COMMENT DNAME=P7410 demo document";
  EXPECT_TRUE(named);
  EXPECT_EQ(read.pjlHeader.back(), "@PJL ENTER LANGUAGE=PCLXL");
  // The spooler's job is done with.
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(printer_.data(), &printer, nullptr));
  DWORD needed = 0, count = 0;
  EnumJobsW(printer, 0, 10, 1, nullptr, 0, &needed, &count);
  EXPECT_EQ(count, 0u);
  ClosePrinter(printer);
}

// The demo's text as the settings say: downloaded TrueType glyphs, each page
// its own, or the printer's fonts that the substitution table names.
TEST_F(PrintHostTest, TheDemoTextGoesAsTheTrueTypeSettingSays) {
  struct Case {
    const char* option;
    std::vector<std::string> downloaded, selected;  // FontHeader and SetFont names
  };
  const Case cases[] = {
      {"UseTrueTypeFont", {"Arial:OL:B", "Times New Roman:OL", "Courier New:OL"}, {}},
      // The bold and italic runs in the family's own bold and italic faces.
      {"UseTrueTypeFontReplacePrinterFont",
       {},
       {"Helvetica     Bd", "Helvetica       ", "Times        Rmn", "Times         It", "Courier         "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    kzprint::Document document = kzprint::LoadScript(kDemoDir / "p7410-demo.kzp");
    document.settings.push_back({"TrueTypeFont", c.option});
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\demo.prn";
    kzprint::PrintDocument(document, options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\demo.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<std::string> downloaded, selected;
    for (const kzrtest::PxlOperator& op : read.operators) {
      if (op.code == 0x4F) downloaded.push_back(op.Attribute(0xA8)->Text());
      if (op.code == 0x6F) selected.push_back(op.Attribute(0xA8)->Text());
    }
    for (const std::string& font : c.downloaded)
      EXPECT_NE(std::find(downloaded.begin(), downloaded.end(), font), downloaded.end()) << font;
    for (const std::string& font : c.selected)
      EXPECT_NE(std::find(selected.begin(), selected.end(), font), selected.end()) << font;
    if (c.downloaded.empty()) EXPECT_EQ(read.Count(0x53), 0u);  // ReadChar: nothing downloaded
    else EXPECT_GT(read.Count(0x53), 20u);
    EXPECT_EQ(read.Count(0x4F), read.Count(0x55));  // every font removed again
    EXPECT_GT(read.Count(0xA8), 4u);                // Text
  }
}

// Each paper asks for itself: the PCL XL media size of the paper, or a
// custom size in millimetres where the enumeration has none, and the page
// drawn at its own size (no scaling to another paper) and in its place.
TEST_F(PrintHostTest, EachPaperAsksForItsOwnMediaSize) {
  struct Case {
    const char* paper;
    int mediaSize;           // -1: a custom size
    float width, height;     // the custom size (mm)
  };
  const Case cases[] = {{"A4", 2, 0, 0},          {"Letter", 0, 0, 0},       {"Legal", 1, 0, 0},
                        {"Executive", 3, 0, 0},   {"A5", 16, 0, 0},          {"A6", 17, 0, 0},
                        {"B5", 11, 0, 0},         {"Env10", 6, 0, 0},        {"EnvDL", 9, 0, 0},
                        {"EnvC5", 8, 0, 0},       {"EnvMonarch", 7, 0, 0},   {"Folio", -1, 215.9f, 330.2f},
                        {"Statement", -1, 139.7f, 215.9f}, {"SpecifySize", -1, 150.0f, 250.0f}};
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\paper.prn";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    kzprint::PrintDocument(Parse(std::string("set PaperSize ") + c.paper +
                                 "\nset CustomPageWidth 1500\nset CustomPageLength 2500\n"
                                 "page\nrectangle 10 10 50 50\n"),
                           options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\paper.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    const kzrtest::PxlOperator* begin = nullptr;
    const kzrtest::PxlOperator* scale = nullptr;
    // The rectangle's corner on the paper: the page origin plus its
    // bounding box (600 dpi).
    double cornerX = -1, cornerY = -1, originX = 0, originY = 0;
    for (const kzrtest::PxlOperator& op : read.operators) {
      if (op.code == 0x43) begin = &op;
      if (op.code == 0x77 && scale == nullptr) scale = &op;
      if (op.code == 0x75) originX = op.Attribute(0x2A)->Number(0), originY = op.Attribute(0x2A)->Number(1);
      if (op.code == 0xA0 && cornerX < 0)  // Rectangle
        cornerX = originX + op.Attribute(0x42)->Number(0), cornerY = originY + op.Attribute(0x42)->Number(1);
    }
    ASSERT_NE(begin, nullptr);
    // 10 mm in from the paper's corner on every paper, a size of the
    // user's own too (whose drawing once stood at the corner itself).
    EXPECT_NEAR(cornerX, 236.2, 3);
    EXPECT_NEAR(cornerY, 236.2, 3);
    if (c.mediaSize >= 0) {
      ASSERT_NE(begin->Attribute(0x25), nullptr);
      EXPECT_EQ(begin->Attribute(0x25)->Number(), c.mediaSize);
      EXPECT_EQ(begin->Attribute(0x2F), nullptr);
    } else {
      EXPECT_EQ(begin->Attribute(0x25), nullptr);
      ASSERT_NE(begin->Attribute(0x2F), nullptr);
      EXPECT_NEAR(begin->Attribute(0x2F)->Number(0), c.width, 0.05);
      EXPECT_NEAR(begin->Attribute(0x2F)->Number(1), c.height, 0.05);
      ASSERT_NE(begin->Attribute(0x30), nullptr);
      EXPECT_EQ(begin->Attribute(0x30)->Number(), 1);  // eMillimeter
    }
    if (scale != nullptr) {
      EXPECT_FLOAT_EQ(static_cast<float>(scale->Attribute(0x2B)->Number(0)), 1.0f);
      EXPECT_FLOAT_EQ(static_cast<float>(scale->Attribute(0x2B)->Number(1)), 1.0f);
    }
  }
}

// Each paper source asks for its own PCL XL media source on every page (they
// all once asked for automatic selection, whatever the user chose).
TEST_F(PrintHostTest, EachTrayAsksForItsOwnMediaSource) {
  const struct {
    const char* bin;
    double mediaSource;
  } cases[] = {{"Auto", 1}, {"Tray1", 4}, {"Tray2", 5}, {"Bypass", 3}};
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\tray.prn";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bin);
    kzprint::PrintDocument(Parse(std::string("set InputBin ") + c.bin + "\npage\nrectangle 10 10 50 50\npage\n"), options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\tray.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<double> sources;
    for (const kzrtest::PxlOperator& op : read.operators)
      if (op.code == 0x43 && op.Attribute(0x26) != nullptr) sources.push_back(op.Attribute(0x26)->Number());
    EXPECT_EQ(sources, std::vector<double>(2, c.mediaSource));
  }
}

// Text in one of the printer's own faces: selected by its name in the page
// stream, its characters sent as they are, nothing downloaded.
TEST_F(PrintHostTest, TextInADeviceFaceUsesThePrintersFont) {
  const kzprint::Document document = Parse(
      "page\n"
      "font \"CourierPS\" 12 device\n"
      "text 20 20 \"Hello\"\n"
      "font \"Univers Md\" 10 device bold\n"
      "text 20 30 \"Ab\"\n");
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\device.prn";
  kzprint::PrintDocument(document, options);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\device.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<std::string> fonts;
  std::vector<std::vector<uint8_t>> texts, spacing;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x6F) fonts.push_back(op.Attribute(0xA8)->Text());
    if (op.code == 0xA8) {
      texts.push_back(op.Attribute(0xAB)->data);
      spacing.push_back(op.Attribute(0xAF) != nullptr ? op.Attribute(0xAF)->data : std::vector<uint8_t>{});
    }
  }
  // The names of a PCL XL printer's resident set; the printer offers one face
  // of a family, so the bold run is that face made bold.
  EXPECT_EQ(fonts, (std::vector<std::string>{"CourierPS       ", "Univers       Md"}));
  std::vector<double> bold;
  for (const kzrtest::PxlOperator& op : read.operators)
    if (op.code == 0x7D) bold.push_back(op.Attribute(0xB1)->Number());
  ASSERT_EQ(bold.size(), 2u);
  EXPECT_EQ(bold[0], 0.0);
  EXPECT_NEAR(bold[1], 0.015, 1e-6);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], (std::vector<uint8_t>{'H', 0, 'e', 0, 'l', 0, 'l', 0, 'o', 0}));
  // CourierPS's fixed 600 units at 12 points and 600 dpi: 60 pixels a character.
  ASSERT_EQ(spacing[0].size(), 10u);
  EXPECT_EQ(spacing[0][0] | (spacing[0][1] << 8), 60);
  EXPECT_EQ(read.Count(0x4F), 0u);  // no font downloaded
  // A face the printer does not have is named.
  try {
    kzprint::PrintDocument(Parse("page\nfont \"Futura\" 12 device\ntext 20 20 \"x\"\n"), options);
    ADD_FAILURE() << "printed in a face the printer lacks";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Futura"), std::string::npos) << e.what();
  }
}

TEST_F(PrintHostTest, ScriptEscapesReachTheDriver) {
  const kzprint::Document document = Parse(
      "copies 2 collate\n"
      "escape 8 \"1400\"\n"
      "escape 17 \"03000000\"\n"
      "page\n"
      "escape 0x5043 \"\"\n"
      "escape 0x7777 \"\"\n"
      "text 20 20 \"copies\"\n"
      "page\n"
      "text 20 20 \"two\"\n");
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\escapes.prn";
  const kzprint::PrintResult result = kzprint::PrintDocument(document, options);
  // GETTECHNOLOGY's query answer, SETCOPYCOUNT, the job id escape, an unknown escape.
  EXPECT_EQ(result.escapeResults, (std::vector<ULONG>{0x1071, 1, 1, 0}));
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\escapes.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  // SETCOPYCOUNT before the document: the renderer writes the three copies,
  // each page carrying its own text again.
  EXPECT_EQ(read.pages, 6);
  std::vector<size_t> textLengths;
  for (const kzrtest::PxlOperator& op : read.operators)
    if (op.code == 0xA8) textLengths.push_back(op.Attribute(0xAB)->count);
  EXPECT_EQ(textLengths, (std::vector<size_t>{6, 3, 6, 3, 6, 3}));
}

// The text lengths of the pages, page by page: which page came where.
std::vector<std::vector<size_t>> TextsPerPage(const kzrtest::PxlJob& read) {
  std::vector<std::vector<size_t>> pages;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) pages.emplace_back();  // BeginPage
    if (op.code == 0xA8 && !pages.empty()) pages.back().push_back(op.Attribute(0xAB)->count);
  }
  return pages;
}

// Four pages, their texts 1 to 4 characters long.
std::string FourPages() {
  return "page\ntext 20 20 \"a\"\npage\ntext 20 20 \"bb\"\npage\ntext 20 20 \"ccc\"\npage\ntext 20 20 \"dddd\"\n";
}

// A document's settings are made in its own DEVMODE through the printer's
// rules: two-sided printing reaches the job ticket and the renderer, and the
// queue keeps its one-sided default.
TEST_F(PrintHostTest, ScriptSettingsReachTheJobAndLeaveTheQueueAsItWas) {
  const kzprint::Document document = Parse(
      "set Duplex DuplexLongEdge\n"
      "page\ntext 20 20 \"a\"\n"
      "page\ntext 20 20 \"bb\"\n"
      "page\ntext 20 20 \"ccc\"\n");
  ASSERT_EQ(document.settings.size(), 1u);
  EXPECT_EQ(document.settings[0], (std::pair<std::string, std::string>{"Duplex", "DuplexLongEdge"}));
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\duplex.prn";
  kzprint::PrintDocument(document, options);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\duplex.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_NE(std::find(read.pjlHeader.begin(), read.pjlHeader.end(), "@PJL SET DUPLEX=ON"), read.pjlHeader.end());
  using Texts = std::vector<size_t>;
  EXPECT_EQ(TextsPerPage(read), (std::vector<Texts>{{1}, {2}, {3}}));

  // The next document without settings prints one-sided again.
  options.outputFile = u"C:\\simplex.prn";
  kzprint::PrintDocument(Parse("page\ntext 20 20 \"a\"\n"), options);
  const kzrtest::PxlJob again = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\simplex.prn")));
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_NE(std::find(again.pjlHeader.begin(), again.pjlHeader.end(), "@PJL SET DUPLEX=OFF"), again.pjlHeader.end());

  // A setting the queue does not have is named, and nothing is printed.
  options.outputFile = u"C:\\refused.prn";
  try {
    kzprint::PrintDocument(Parse("set Stapling On\npage\ntext 20 20 \"a\"\n"), options);
    ADD_FAILURE() << "printed with a setting the queue does not have";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("unknown feature Stapling"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(qvplat::ToHostPath(u"C:\\refused.prn")));
}

// The copies of a document's DEVMODE: collated ones the driver writes itself
// (the printer keeps no pages to collate), each page once more per copy;
// uncollated ones the printer makes from the job header's copy count.
TEST_F(PrintHostTest, DocumentCopiesReachTheJobHeaderOrThePages) {
  struct Case {
    const char* copies;
    const char* pjlCopies;
    const char* pjlQuantity;
    std::vector<std::vector<size_t>> pages;
  } cases[] = {
      {"copies 2 collate\n", "@PJL SET COPIES=1", "@PJL SET QTY=1", {{1}, {2}, {1}, {2}}},
      {"copies 3\n", "@PJL SET COPIES=3", "@PJL SET QTY=1", {{1}, {2}}},
      {"", "@PJL SET COPIES=1", "@PJL SET QTY=1", {{1}, {2}}},
      // The application's SETCOPYCOUNT before the document stands for the DEVMODE's.
      {"copies 2\nescape 17 \"03000000\"\n", "@PJL SET COPIES=3", "@PJL SET QTY=1", {{1}, {2}}},
      {"copies 2 collate\nescape 17 \"03000000\"\n", "@PJL SET COPIES=1", "@PJL SET QTY=1",
       {{1}, {2}, {1}, {2}, {1}, {2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies);
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\copies.prn";
    kzprint::PrintDocument(Parse(std::string(c.copies) + "page\ntext 20 20 \"a\"\npage\ntext 20 20 \"bb\"\n"), options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\copies.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    const auto at = [&](const char* line) {
      return std::find(read.pjlHeader.begin(), read.pjlHeader.end(), line) - read.pjlHeader.begin();
    };
    EXPECT_LT(at(c.pjlCopies), static_cast<long>(read.pjlHeader.size()));
    EXPECT_EQ(at(c.pjlQuantity), at(c.pjlCopies) + 1);
    EXPECT_EQ(TextsPerPage(read), c.pages);
  }
}

// Pages the driver keeps until the document's end come out in the order the
// document asks for: back to front last to first (the shipped description's
// page order); by hand, the backs of the sheets first, last to first, then
// the fronts (the options driver's manual duplex).
TEST_F(PrintHostTest, BackToFrontPrintsTheLastPageFirst) {
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\order.prn";
  kzprint::PrintDocument(Parse("set PageOrder BackToFront\n" + FourPages()), options);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\order.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(TextsPerPage(read), (std::vector<std::vector<size_t>>{{4}, {3}, {2}, {1}}));
  // Collated copies keep the order in every copy.
  kzprint::PrintDocument(Parse("copies 2 collate\nset PageOrder BackToFront\n" + FourPages()), options);
  const kzrtest::PxlJob copies = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\order.prn")));
  ASSERT_TRUE(copies.ok) << copies.error;
  EXPECT_EQ(TextsPerPage(copies), (std::vector<std::vector<size_t>>{{4}, {3}, {2}, {1}, {4}, {3}, {2}, {1}}));
}

// The job header names the document in the system's code page, characters
// it lacks as '?', and asks the printer for the queue's resolution.
TEST_F(PrintHostTest, TheJobHeaderNamesTheDocumentAndItsResolution) {
  struct Case {
    const char* settings;
    const char* resolution;
  } cases[] = {{"", "@PJL SET RESOLUTION=600"}, {"set Resolution 1200dpi\n", "@PJL SET RESOLUTION=1200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\named.prn";
    kzprint::PrintDocument(
        Parse(std::string("document \"B\xC3\xBC" "cher \xE2\x82\xAC \xE6\x97\xA5\"\n") + c.settings +
              "page\ntext 20 20 \"a\"\n"),
        options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\named.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    const auto at = [&](const std::string& line) {
      return std::find(read.pjlHeader.begin(), read.pjlHeader.end(), line) - read.pjlHeader.begin();
    };
    const long lines = static_cast<long>(read.pjlHeader.size());
    EXPECT_LT(at("@PJL COMMENT DNAME=B\xFC" "cher \x80 ?"), lines);  // Windows-1252
    EXPECT_LT(at(c.resolution), lines);
    EXPECT_EQ(at("@PJL SET BITSPERPIXEL=1"), at(c.resolution) + 1);
  }
}

// A document that fails on its second page (its picture cannot be read) is
// dropped whole: no half job reaches the job's file, the spooler keeps no job
// of it, and the failure is said.
TEST_F(PrintHostTest, ADocumentThatFailsOnTheWayLeavesNoHalfJob) {
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\failed.prn";
  try {
    kzprint::PrintDocument(Parse("page\ntext 20 20 \"a\"\npage\npicture 10 10 50 50 \"no-such-picture.png\"\n"),
                           options);
    ADD_FAILURE() << "a document with an unreadable picture printed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-picture.png"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(qvplat::ToHostPath(u"C:\\failed.prn")));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer_.c_str()), &printer, nullptr));
  DWORD needed = 0, jobs = 0;
  EnumJobsW(printer, 0, 10, 1, nullptr, 0, &needed, &jobs);
  ClosePrinter(printer);
  EXPECT_EQ(jobs, 0u);
}

// Pages per sheet are laid out by the driver: the pages of a sheet share one
// BeginPage, each drawn under its own page scale (a quarter turn for the
// halves of 2-up and the eighths of 8-up).
TEST_F(PrintHostTest, PagesPerSheetAreLaidOutOnTheSheet) {
  using Pages = std::vector<std::vector<size_t>>;
  struct Case {
    const char* setting;
    Pages pages;
    double scale;  // of each placed page on Letter, to a thousandth
    bool turned;
  } cases[] = {
      {"2Up", {{1, 2}, {3, 4}}, 0.653, true},  // half the printable height over its width
      {"4Up", {{1, 2, 3, 4}}, 0.5, false},
      {"8Up", {{1, 2, 3, 4}}, 0.327, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\nup.prn";
    kzprint::PrintDocument(
        Parse(std::string("set PaperSize Letter\nset MultipleUp ") + c.setting + "\n" + FourPages()), options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\nup.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(TextsPerPage(read), c.pages);
    // Each placement: SetPageDefaultCTM, origin, rotation, then the scale.
    std::vector<double> scales, angles;
    double angle = 0;
    for (const kzrtest::PxlOperator& op : read.operators) {
      if (op.code == 0x74) angle = 0;
      if (op.code == 0x76 && op.Attribute(0x29) != nullptr) angle = op.Attribute(0x29)->Number();
      if (op.code == 0x77 && op.Attribute(0x2B) != nullptr) {
        scales.push_back(op.Attribute(0x2B)->Number(0));
        angles.push_back(angle);
      }
    }
    ASSERT_EQ(scales.size(), 4u);
    for (const double scale : scales) EXPECT_NEAR(scale, c.scale, 0.001);
    ASSERT_EQ(angles.size(), 4u);
    for (const double angle : angles) EXPECT_EQ(angle != 0, c.turned) << angle;
  }
}

TEST_F(OptionsPrintTest, ManualDuplexPrintsTheBacksFirst) {
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\manual.prn";
  kzprint::PrintDocument(Parse("set Duplex DuplexLongEdge\nset ManualDuplex True\n" + FourPages()), options);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\manual.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(TextsPerPage(read), (std::vector<std::vector<size_t>>{{4}, {2}, {1}, {3}}));
  // The printer itself prints one-sided.
  const auto has = [&](const char* line) {
    return std::find(read.pjlHeader.begin(), read.pjlHeader.end(), line) != read.pjlHeader.end();
  };
  EXPECT_TRUE(has("@PJL SET DUPLEX=OFF"));
  EXPECT_FALSE(has("@PJL SET DUPLEX=ON"));

  // Without the document's choice the printer turns the sheets.
  kzprint::PrintDocument(Parse("set Duplex DuplexLongEdge\n" + FourPages()), options);
  const kzrtest::PxlJob automatic = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\manual.prn")));
  ASSERT_TRUE(automatic.ok) << automatic.error;
  EXPECT_EQ(TextsPerPage(automatic), (std::vector<std::vector<size_t>>{{1}, {2}, {3}, {4}}));
  EXPECT_NE(std::find(automatic.pjlHeader.begin(), automatic.pjlHeader.end(), "@PJL SET DUPLEX=ON"),
            automatic.pjlHeader.end());
}

// An application's private layout request for two-sided printing (behind
// the open gate) is applied when the job starts: the job header asks the
// printer for duplex. With the gate closed the request is refused and the
// job stays one-sided.
// The special pages' record is kept outside the DEVMODE: a script's
// record reaches its own job as the cover ticket ahead of the job, and the
// next document, without it, carries none.
TEST_F(SpecialPagesPrintTest, AScriptsSpecialPagesReachItsJobAsTheirTicket) {
  // One front cover: printed on its front, A4, white, plain paper.
  const std::string cover = "01000000" "010e01" "0900" "010101" "0000" "00000000" "00";
  kzprint::PrintOptions options;
  options.printerName = printer_;
  const auto ticketOf = [&](const std::string& script, const char16_t* file) {
    options.outputFile = file;
    kzprint::PrintDocument(Parse(script), options);
    const std::vector<uint8_t> read = ReadFile(qvplat::ToHostPath(file));
    const std::string bytes(read.begin(), read.end());
    const size_t start = bytes.find("<?xml"), header = bytes.find("\x1b%-12345X");
    EXPECT_NE(header, std::string::npos) << "no job header";
    return start < header ? bytes.substr(start, header - start) : std::string();
  };
  const std::string ticket =
      ticketOf("set SpecialPagesSummary " + cover + "\npage\ntext 20 20 \"a\"\n", u"C:\\covered.prn");
  EXPECT_NE(ticket.find("<cover-front "), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("print-front"), std::string::npos) << ticket;
  EXPECT_EQ(ticket.find("<cover-back "), std::string::npos) << ticket;
  EXPECT_EQ(ticketOf("page\ntext 20 20 \"a\"\n", u"C:\\plain.prn"), "") << "the queue kept the document's covers";
}

TEST_F(PrintHostTest, APrivateLayoutRequestMakesTheJobTwoSided) {
  struct Case {
    const char* escapes;
    std::vector<ULONG> results;
    const char* duplex;
  } cases[] = {
      {"escape 0x1071 \"08000000 0100 0411\"\nescape 0x1074 \"08000000 0213 1213\"\n", {1, 1}, "@PJL SET DUPLEX=ON"},
      {"escape 0x1074 \"08000000 0213 1213\"\n", {0}, "@PJL SET DUPLEX=OFF"},
  };
  for (const Case& c : cases) {
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\layout.prn";
    const kzprint::PrintResult result = kzprint::PrintDocument(Parse(c.escapes + FourPages()), options);
    EXPECT_EQ(result.escapeResults, c.results) << c.escapes;
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\layout.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_NE(std::find(read.pjlHeader.begin(), read.pjlHeader.end(), c.duplex), read.pjlHeader.end()) << c.escapes;
    EXPECT_EQ(TextsPerPage(read), (std::vector<std::vector<size_t>>{{1}, {2}, {3}, {4}}));
  }
}

// Booklets and posters of the P7410: a four-page booklet is one
// sheet, its two sides each holding two pages side by side (4 with 1, 3
// with 2) and printed two-sided; a 2 x 2 poster prints every page as four
// tiles, each tile carrying the page's drawing.
TEST_F(PrintHostTest, BookletsAndPostersComeOutInTheirOrder) {
  using Texts = std::vector<std::vector<size_t>>;
  struct Case {
    const char* settings;
    Texts pages;
    std::vector<const char*> header;
  } cases[] = {
      {"set PageLayout Booklet\nset BookletLayout On\n", {{4, 1}, {3, 2}},
       {"@PJL SET DUPLEX=ON", "@PJL SET JOBATTR=\"@NLPP=1\""}},
      {"set PageLayout Poster\nset PosterMode 2x2\n",
       {{1}, {1}, {1}, {1}, {2}, {2}, {2}, {2}, {3}, {3}, {3}, {3}, {4}, {4}, {4}, {4}},
       {"@PJL SET DUPLEX=OFF", "@PJL SET JOBATTR=\"@NLPP=P4\""}},
  };
  for (const Case& c : cases) {
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\composed.prn";
    kzprint::PrintDocument(Parse(c.settings + FourPages()), options);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\composed.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(TextsPerPage(read), c.pages) << c.settings;
    for (const char* line : c.header)
      EXPECT_NE(std::find(read.pjlHeader.begin(), read.pjlHeader.end(), line), read.pjlHeader.end()) << line;
  }
}

// Where the printable area of the P7410's letter paper starts at 600 dpi:
// 4.2 mm in from the paper's left and top edges. Decorations stand on it,
// as the header and footer dialog shows them, not in the margin the
// printer cannot print on.
constexpr double kPrintableCorner = 99;

// Where the page's origin stands after `op`: SetPageDefaultCTM puts it
// back at the corner, SetPageOrigin moves it.
void TrackPageOrigin(const kzrtest::PxlOperator& op, double* x, double* y) {
  if (op.code == 0x74) *x = *y = 0;
  if (op.code == 0x75) {
    *x = op.Attribute(0x2A)->Number(0);
    *y = op.Attribute(0x2A)->Number(1);
  }
}

// A poster's crop marks stand on every tile sheet, at the corners and
// edge middles of its printable area: drawn at the sheet's own scale, not
// enlarged with the page (which once spread them over the tiles, three of
// them without a corner mark).
TEST_F(PrintHostTest, APostersCropMarksStandOnEveryTile) {
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\poster.prn";
  kzprint::PrintDocument(Parse("set PaperSize A4\nset PageLayout Poster\nset PosterMode 2x2\nset PosterCropMarks On\n"
                               "page\nrectangle 40 50 10 10 fill 100\n"),
                         options);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\poster.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  // Per tile: the marks' ends on the paper (600 dpi), with the page scale
  // they are drawn at.
  struct Tile {
    int marks = 0;
    double scale = 0, minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  };
  std::vector<Tile> tiles;
  double originX = 0, originY = 0, scale = 1;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) tiles.emplace_back();  // BeginPage
    TrackPageOrigin(op, &originX, &originY);
    if (op.code == 0x74) scale = 1;
    if (op.code == 0x77) scale = op.Attribute(0x2B)->Number(0);  // SetPageScale
    if (op.code == 0x9B && !tiles.empty()) {                     // LinePath
      Tile& t = tiles.back();
      ++t.marks;
      t.scale = std::max(t.scale, scale);
      const double x = originX + op.Attribute(0x45)->Number(0), y = originY + op.Attribute(0x45)->Number(1);
      t.minX = std::min(t.minX, x), t.maxX = std::max(t.maxX, x);
      t.minY = std::min(t.minY, y), t.maxY = std::max(t.maxY, y);
    }
  }
  ASSERT_EQ(tiles.size(), 4u);
  for (const Tile& t : tiles) {
    EXPECT_EQ(t.marks, 12);
    EXPECT_EQ(t.scale, 1);
    // Within the printable area: 4.2 mm (99 dots) in from A4's edges.
    EXPECT_GE(t.minX, kPrintableCorner);
    EXPECT_GE(t.minY, kPrintableCorner);
    EXPECT_LE(t.maxX, 4960 - kPrintableCorner);
    EXPECT_LE(t.maxY, 7016 - kPrintableCorner);
    EXPECT_GT(t.maxX, 4960 - kPrintableCorner - 10);
    EXPECT_GT(t.maxY, 7016 - kPrintableCorner - 10);
  }
}

TEST_F(PrintHostTest, TheTestDocumentPrintsEveryKindOfDrawing) {
  const kzprint::Document document = kzprint::LoadScript(kDemoDir / "p7410-tests.kzp");
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\tests.prn";
  const kzprint::PrintResult result = kzprint::PrintDocument(document, options);
  EXPECT_EQ(result.pages, 2);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\tests.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 2);
  // Ten bitmaps, each one image; the clipped ones behind a clip rectangle.
  EXPECT_EQ(read.Count(0xB0), 10u);
  EXPECT_EQ(read.Count(0xB2), 10u);
  EXPECT_GE(read.Count(0x68), 2u);  // SetClipRectangle
  // Joins and caps of the wide lines.
  std::set<double> caps, joins;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x71) caps.insert(op.Attribute(0x47)->Number());
    if (op.code == 0x72) joins.insert(op.Attribute(0x48)->Number());
  }
  EXPECT_EQ(caps, (std::set<double>{0, 1, 2}));
  EXPECT_EQ(joins, (std::set<double>{0, 1, 2}));
  // Six hatches as raster patterns, and the solid fill.
  EXPECT_EQ(read.Count(0xB3), 6u);
  EXPECT_EQ(read.Count(0xB3), read.Count(0xB5));
}

TEST_F(PrintHostTest, AQueueThatIsNotThereIsNamed) {
  kzprint::PrintOptions options;
  options.printerName = u"Nowhere";
  try {
    kzprint::PrintDocument(Parse("page\nline 0 0 1 1\n"), options);
    ADD_FAILURE() << "printed on a queue that does not exist";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open the printer \"Nowhere\""), std::string::npos) << e.what();
  }
}

// A preview has no printer: text in a device face is drawn in the face's
// TrueType likeness.
TEST_F(PrintHostTest, APreviewDrawsDeviceFacesInTheirLikeness) {
  const kzprint::Document document = Parse("page\nfont \"CourierPS\" 36 device\ntext 10 30 \"HH\"\n");
  const std::filesystem::path file = root() / "device.png";
  kzprint::DrawPreview(document.pages[0], 127, 100, 100, file);
  const std::vector<uint8_t> png = ReadFile(file);
  HSURF bitmap = qvplat::engine::BitmapFromPng(png.data(), png.size());
  ASSERT_NE(bitmap, nullptr);
  SURFOBJ* surface = EngLockSurface(bitmap);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(qvplat::engine::ReadSurface(surface, &pixels));
  int dark = 0;
  for (uint32_t p : pixels) dark += (p & 0xFFFFFF) == 0 ? 1 : 0;
  EXPECT_GT(dark, 50);
  EngUnlockSurface(surface);
  EngDeleteSurface(bitmap);
}

// The preview is the engine's own drawing: text through FreeType, paths
// filled and stroked, the picture stretched from its PNG.
TEST_F(PrintHostTest, ThePreviewIsTheEnginesOwnDrawing) {
  const kzprint::Document document = Parse(
      "page\n"
      "rectangle 10 10 20 20 fill 100\n"
      "rectangle 40 10 20 20 fill 50\n"
      "line 10 40 60 40 width 2\n"
      "font \"Arial\" 36 bold\n"
      "text 10 70 \"HH\"\n"
      "picture 70 10 48 32 \"p7410-logo.png\"\n");
  const std::filesystem::path file = root() / "preview.png";
  kzprint::DrawPreview(document.pages[0], 127, 100, 100, file);
  const std::vector<uint8_t> png = ReadFile(file);
  HSURF bitmap = qvplat::engine::BitmapFromPng(png.data(), png.size());
  ASSERT_NE(bitmap, nullptr);
  SURFOBJ* surface = EngLockSurface(bitmap);
  ASSERT_EQ(surface->sizlBitmap.cx, 500);
  ASSERT_EQ(surface->sizlBitmap.cy, 394);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(qvplat::engine::ReadSurface(surface, &pixels));
  // A point in millimetres, as 0xRRGGBB.
  auto at = [&](double x, double y) {
    const size_t px = static_cast<size_t>(x * 100 / 25.4), py = static_cast<size_t>(y * 100 / 25.4);
    return pixels[py * 500 + px] & 0xFFFFFF;
  };
  EXPECT_EQ(at(20, 20), 0x000000u);
  EXPECT_EQ(at(5, 5), 0xFFFFFFu);
  const uint32_t grey = at(50, 20);
  EXPECT_GT(grey & 0xFF, 0x60u);
  EXPECT_LT(grey & 0xFF, 0xA0u);
  EXPECT_EQ(at(35, 40), 0x000000u);  // the 2 mm line
  EXPECT_EQ(at(35, 43), 0xFFFFFFu);
  // The stems of the two H stand on the baseline.
  int dark = 0;
  for (double x = 10; x < 40; x += 0.25) dark += at(x, 68) == 0 ? 1 : 0;
  EXPECT_GT(dark, 8);
  EXPECT_EQ(at(10, 75), 0xFFFFFFu);
  // The picture's light left edge and its dark ring.
  EXPECT_GT(at(71, 11) & 0xFF, 0xD0u);
  EXPECT_LT(at(70 + 48.0 * 70 / 240, 10 + 32.0 * 29 / 160) & 0xFF, 0x40u);
  EngUnlockSurface(surface);
  EngDeleteSurface(bitmap);
}

}  // namespace

namespace {

std::vector<uint8_t> OperatorCodes(const kzrtest::PxlJob& read) {
  std::vector<uint8_t> codes;
  for (const kzrtest::PxlOperator& op : read.operators) codes.push_back(op.code);
  return codes;
}

}  // namespace

// An application's drawing on a printer DC reaches the driver as the engine's
// own calls on the plug-in's device do: the test document (text in both kinds
// of face, lines with their joins and caps, curves, hatched and filled
// rectangles, pictures, bitmaps of every depth, copied and clipped) makes the
// same operators both ways.
TEST_F(PrintHostTest, APrinterDcDrawsWhatTheEnginesCallsDraw) {
  const kzprint::Document document = kzprint::LoadScript(kDemoDir / "p7410-tests.kzp");
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\through-gdi.prn";
  const kzprint::PrintResult gdi = kzprint::PrintDocument(document, options);
  options.outputFile = u"C:\\direct.prn";
  options.direct = true;
  const kzprint::PrintResult direct = kzprint::PrintDocument(document, options);
  EXPECT_EQ(gdi.pages, direct.pages);
  EXPECT_EQ(gdi.dpi, direct.dpi);
  const kzrtest::PxlJob throughGdi = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\through-gdi.prn")));
  const kzrtest::PxlJob ownCalls = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\direct.prn")));
  ASSERT_TRUE(throughGdi.ok) << throughGdi.error;
  ASSERT_TRUE(ownCalls.ok) << ownCalls.error;
  EXPECT_EQ(OperatorCodes(throughGdi), OperatorCodes(ownCalls));
  EXPECT_GT(throughGdi.Count(0xB0), 1u);  // BeginImage: the pictures and bitmaps
  EXPECT_EQ(throughGdi.pjlHeader.size(), ownCalls.pjlHeader.size());
}

// The printer DC's brackets in their order, its capabilities the driver's,
// and a document given up (AbortDoc) leaves no job.
TEST_F(PrintHostTest, APrinterDcKeepsItsBracketsAndAnAbortedDocumentLeavesNoJob) {
  HDC dc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_GT(GetDeviceCaps(dc, PHYSICALOFFSETX), 0) << "the driver's unprintable margin";
  EXPECT_GE(GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, HORZRES) + GetDeviceCaps(dc, PHYSICALOFFSETX));
  struct Case {
    const char* what;
    int (*call)(HDC);
  };
  for (const Case& c : {Case{"StartPage", &StartPage}, Case{"EndPage", &EndPage}, Case{"EndDoc", &EndDoc},
                        Case{"AbortDoc", &AbortDoc}}) {
    SetLastError(0);
    EXPECT_EQ(c.call(dc), SP_ERROR) << c.what << " outside a document";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
  }
  const std::u16string output = u"C:\\aborted.prn";
  DOCINFOW info{sizeof(DOCINFOW), u"given up", output.c_str(), nullptr, 0};
  const int job = StartDocW(dc, &info);
  ASSERT_GT(job, 0) << GetLastError();
  EXPECT_EQ(StartDocW(dc, &info), SP_ERROR) << "one document at a time";
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(StartPage(dc), SP_ERROR) << "one page at a time";
  EXPECT_TRUE(Rectangle(dc, 100, 100, 400, 300));
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(std::filesystem::exists(qvplat::ToHostPath(output)));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer_.c_str()), &printer, nullptr));
  DWORD needed = 0, jobs = 0;
  EnumJobsW(printer, 0, 10, 1, nullptr, 0, &needed, &jobs);
  ClosePrinter(printer);
  EXPECT_EQ(jobs, 0u);
  SetLastError(0);
  EXPECT_EQ(StartDocW(dc, &info), SP_ERROR) << "the deleted DC";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
using kzprinttest::WholeDriverPrintTest;

// A job the printer keeps back carries what the document events gathered:
// the user ID and the passcode (encoded) reach the job header; a secure job
// without a user ID is stopped at StartDoc with the driver's message, and
// the printer receives nothing.
TEST_F(WholeDriverPrintTest, TheDocumentEventsStopASecureJobWithoutAUserAndCarryOneWithIt) {
  kzprint::PrintOptions options;
  options.printerName = printer_;
  options.outputFile = u"C:\\secure.prn";
  {
    qvplat::ScriptedMessageBoxes boxes;
    EXPECT_THROW(kzprint::PrintDocument(Parse("set JobType SecurePrint\npage\ntext 20 20 \"a\"\n"), options),
                 std::runtime_error);
    ASSERT_EQ(boxes.Shown().size(), 1u) << "the message that the user ID is missing";
    EXPECT_FALSE(boxes.Shown()[0].text.empty()) << qvplat::ToUtf8(boxes.Shown()[0].caption);
  }
  EXPECT_FALSE(std::filesystem::exists(qvplat::ToHostPath(u"C:\\secure.prn")));
  kzprint::PrintDocument(Parse("set JobType SecurePrint\nset SecurePrintUserID jo\nset SecurePrintPasscode 4711\n"
                               "page\ntext 20 20 \"a\"\n"),
                         options);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\secure.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  std::set<std::string> header(read.pjlHeader.begin(), read.pjlHeader.end());
  EXPECT_TRUE(header.count("@PJL SET HOLD=STORE")) << ::testing::PrintToString(read.pjlHeader);
  EXPECT_TRUE(header.count("@PJL SET HOLDTYPE=SECURE"));
  bool keyed = false;
  for (const std::string& line : read.pjlHeader) {
    EXPECT_EQ(line.find("4711"), std::string::npos) << "the passcode in the clear: " << line;
    keyed |= line.rfind("@PJL SET HOLDKEY=", 0) == 0 || line.rfind("@PJL SET HOLDENCRYPTKEY=", 0) == 0;
  }
  EXPECT_TRUE(keyed);
}

// The printer's data type, as "Enable advanced printing features" sets it.
void SetQueueDatatype(const std::u16string& printer, const char16_t* datatype) {
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer.c_str()), &handle, &all));
  DWORD needed = 0;
  GetPrinterW(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(handle, 2, buffer.data(), needed, &needed));
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  std::u16string type = datatype;
  info->pDatatype = type.data();
  EXPECT_TRUE(SetPrinterW(handle, 2, buffer.data(), 0));
  ClosePrinter(handle);
}

// The job-information files anywhere on the machine.
std::vector<std::filesystem::path> JobInfoFilesLeft(const std::filesystem::path& machine) {
  std::vector<std::filesystem::path> left;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(machine, ec))
    if (entry.path().extension() == ".fif") left.push_back(entry.path());
  return left;
}

// A job the print system renders later from the spool file gets the job
// data all the same: from an application's own process by the escapes the
// spool file replays, from the 32-bit print bridge in the job-information
// file, which the renderer reads and deletes as it begins the job.
TEST_F(WholeDriverPrintTest, AJobRenderedLaterCarriesItsDataThroughTheSpoolFileOrTheJobInformationFile) {
  SetQueueDatatype(printer_, u"NT EMF 1.008");
  const std::u16string commandLine = GetCommandLineW();
  for (bool bridge : {false, true}) {
    if (bridge) qvplat::SetProcessCommandLine(u"C:\\Windows\\splwow64.exe 8192");
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = u"C:\\later.prn";
    kzrtest::RendererLines lines(printer_);
    const kzprint::PrintResult printed = kzprint::PrintDocument(
        Parse("set JobType SecurePrint\nset SecurePrintUserID jo\nset SecurePrintPasscode 4711\n"
              "page\ntext 20 20 \"a\"\npage\nline 10 10 100 100\n"),
        options);
    qvplat::SetProcessCommandLine(commandLine.c_str());
    EXPECT_EQ(printed.pages, 2);
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\later.prn")));
    ASSERT_TRUE(read.ok) << read.error;
    std::set<std::string> header(read.pjlHeader.begin(), read.pjlHeader.end());
    EXPECT_TRUE(header.count("@PJL SET HOLD=STORE")) << bridge << ::testing::PrintToString(read.pjlHeader);
    EXPECT_TRUE(header.count("@PJL SET HOLDTYPE=SECURE")) << bridge;
    EXPECT_EQ(read.pages, 2) << bridge;
    EXPECT_EQ(lines.Said("job data: taken from the job-information file"), bridge);
    EXPECT_TRUE(JobInfoFilesLeft(root()).empty()) << ::testing::PrintToString(JobInfoFilesLeft(root()));
    DeleteFileW(u"C:\\later.prn");
  }
}

// An application asks the installed P7410 what it can do: the plug-in
// answers the lists from its description, the core driver the rest; a
// second question gives the same answer (from the capabilities cache).
// The caption of the sheet open in front, read once it shows, and the
// sheet cancelled.
std::u16string g_sheetCaption;
void CALLBACK ReadSheetCaption(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = nullptr;
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
    if (PropSheet_GetTabControl(w) != nullptr) sheet = w;
  if (sheet == nullptr) return;
  KillTimer(nullptr, id);
  WCHAR text[256] = {};
  GetWindowTextW(sheet, text, 255);
  g_sheetCaption = reinterpret_cast<const char16_t*>(text);
  PropSheet_PressButton(sheet, PSBTN_CANCEL);
}

// On a German machine the sheets name the printer in German words: the
// printing preferences in the printers folder's, the printer properties in
// the system's own.
TEST_F(WholeDriverPrintTest, TheSheetsCaptionsAreInTheMachinesLanguage) {
  ASSERT_EQ(printer_, u"P7410");
  qvplat::SetMachineSetting("locale", "1031");
  HANDLE queue = nullptr;
  std::u16string opened = printer_;
  ASSERT_TRUE(OpenPrinterW(opened.data(), &queue, nullptr));
  const LONG size = DocumentPropertiesW(nullptr, queue, opened.data(), nullptr, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<BYTE> in(static_cast<size_t>(size)), out(static_cast<size_t>(size));
  ASSERT_EQ(DocumentPropertiesW(nullptr, queue, opened.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr,
                                DM_OUT_BUFFER),
            IDOK);
  g_sheetCaption.clear();
  SetTimer(nullptr, 0, 20, ReadSheetCaption);
  DocumentPropertiesW(nullptr, queue, opened.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                      reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(qvplat::ToUtf8(g_sheetCaption), "Druckeinstellungen f\u00fcr P7410");
  g_sheetCaption.clear();
  SetTimer(nullptr, 0, 20, ReadSheetCaption);
  PrinterProperties(nullptr, queue);
  EXPECT_EQ(qvplat::ToUtf8(g_sheetCaption), "Eigenschaften von P7410");
  ClosePrinter(queue);
}

TEST_F(WholeDriverPrintTest, DeviceCapabilitiesAnswerFromTheInstalledPrinter) {
  const char16_t* name = printer_.c_str();
  const int papers = DeviceCapabilitiesW(name, nullptr, DC_PAPERS, nullptr, nullptr);
  ASSERT_GT(papers, 0);
  std::vector<WORD> numbers(static_cast<size_t>(papers));
  ASSERT_EQ(DeviceCapabilitiesW(name, nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(numbers.data()), nullptr), papers);
  EXPECT_EQ(numbers[0], DMPAPER_A4);
  std::vector<char16_t> names(static_cast<size_t>(papers) * 64);
  ASSERT_EQ(DeviceCapabilitiesW(name, nullptr, DC_PAPERNAMES, names.data(), nullptr), papers);
  EXPECT_EQ(std::u16string(names.data()), u"A4");
  // The bins of a printer with two trays, as shipped: Tray 3 is hidden
  // until the printer properties say it is installed.
  const int bins = DeviceCapabilitiesW(name, nullptr, DC_BINS, nullptr, nullptr);
  ASSERT_GE(bins, 2);
  std::vector<WORD> binNumbers(static_cast<size_t>(bins));
  ASSERT_EQ(DeviceCapabilitiesW(name, nullptr, DC_BINS, reinterpret_cast<LPWSTR>(binNumbers.data()), nullptr), bins);
  EXPECT_EQ(binNumbers, (std::vector<WORD>{7, 1, 3, 4})) << "Auto, Tray 1, Tray 2, the multi-purpose tray";
  std::vector<char16_t> binNames(static_cast<size_t>(bins) * 24);
  ASSERT_EQ(DeviceCapabilitiesW(name, nullptr, DC_BINNAMES, binNames.data(), nullptr), bins);
  for (int i = 0; i < bins; ++i)
    EXPECT_NE(std::u16string(binNames.data() + 24 * i), u"Tray 3 (optional)") << "bin " << i;
  {
    // The same with a document's settings, as an application asks.
    HANDLE queue = nullptr;
    std::u16string opened = printer_;
    ASSERT_TRUE(OpenPrinterW(opened.data(), &queue, nullptr));
    const LONG size = DocumentPropertiesW(nullptr, queue, opened.data(), nullptr, nullptr, 0);
    ASSERT_GT(size, 0);
    std::vector<BYTE> devmode(static_cast<size_t>(size));
    ASSERT_EQ(DocumentPropertiesW(nullptr, queue, opened.data(), reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    ClosePrinter(queue);
    std::vector<WORD> withSettings(static_cast<size_t>(bins) + 4);
    EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_BINS, reinterpret_cast<LPWSTR>(withSettings.data()),
                                  reinterpret_cast<const DEVMODEW*>(devmode.data())),
              bins);
    withSettings.resize(static_cast<size_t>(bins));
    EXPECT_EQ(withSettings, binNumbers);
  }
  std::vector<LONG> resolutions(4);
  ASSERT_EQ(DeviceCapabilitiesW(name, nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPWSTR>(resolutions.data()), nullptr),
            2);
  EXPECT_EQ(resolutions, (std::vector<LONG>{600, 600, 1200, 1200}));
  EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_COPIES, nullptr, nullptr), 999) << "the core driver's *MaxCopies:";
  EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_COLORDEVICE, nullptr, nullptr), 0);
  EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_ORIENTATION, nullptr, nullptr), 90);
  EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_DUPLEX, nullptr, nullptr), 1) << "the built-in duplex unit";
  EXPECT_EQ(DeviceCapabilitiesW(name, nullptr, DC_STAPLE, nullptr, nullptr), 0) << "no finisher";
  // The second question is the cache's: with every stored answer gone, the
  // same list still comes back at once.
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::u16string opened = printer_;
  ASSERT_TRUE(OpenPrinterW(opened.data(), &admin, &all));
  EXPECT_EQ(DeletePrinterKeyW(admin, u"DriverSettings\\Capabilities"), static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(admin);
  std::vector<WORD> again(static_cast<size_t>(papers));
  ASSERT_EQ(DeviceCapabilitiesW(name, nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(again.data()), nullptr), papers);
  EXPECT_EQ(again, numbers);
  EXPECT_EQ(DeviceCapabilitiesW(u"No such printer", nullptr, DC_PAPERS, nullptr, nullptr), -1);
}

// A path bracket on a printer DC is the driver's to paint: a closed figure
// with a curve, stroked and filled, reaches the plug-in as a curve path it
// paints, and the painted path is gone from the DC.
TEST_F(PrintHostTest, APathBracketOnAPrinterDcReachesTheDriverAsACurvePath) {
  HDC dc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW info{sizeof(DOCINFOW), u"path", u"C:\\path.prn", nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0) << GetLastError();
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  ASSERT_TRUE(BeginPath(dc));
  MoveToEx(dc, 300, 300, nullptr);
  LineTo(dc, 1200, 300);
  const POINT curve[3] = {{1500, 600}, {1500, 1000}, {1200, 1200}};
  ASSERT_TRUE(PolyBezierTo(dc, curve, 3));
  LineTo(dc, 300, 1200);
  ASSERT_TRUE(CloseFigure(dc));
  ASSERT_TRUE(EndPath(dc));
  EXPECT_TRUE(StrokeAndFillPath(dc));
  EXPECT_FALSE(StrokePath(dc)) << "the painted path is gone";
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\path.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 1);
  EXPECT_GE(read.Count(0x93) + read.Count(0x95), 1u);  // BezierPath
  EXPECT_GE(read.Count(0x86), 1u);                     // PaintPath
}

// The P7410 installed with both plug-ins (the UI plug-in takes the printer
// DC's document events) and the header and footer settings of
// data/P7410_HeaderFooter.dxdt, once per program.
class DecoratingRenderer : public kzprinttest::InstalledOnce<DecoratingRenderer> {
  friend class kzprinttest::InstalledOnce<DecoratingRenderer>;
  DecoratingRenderer() {
    printerName = u"P7410 Decorated";
    root = qvplat::CreateFreshMachine("kzprintdecorated");
    if (root.empty()) {
      error = "no folder for the machine";
      return;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path data = root / ".decorated";
    fs::create_directories(data, ec);
    for (const fs::directory_entry& file :
         fs::directory_iterator(qvdrvinst::FindShippedData(kzrtest::ProgramDir()), ec))
      if (file.is_regular_file()) fs::copy_file(file.path(), data / file.path().filename(), ec);
    fs::copy_file(fs::path(KZPRINT_TEST_DATA_DIR) / "P7410_HeaderFooter.dxdt", data / "P7410_HeaderFooter.dxdt", ec);
    // Booklets too: the decoration of pages laid out on another sheet.
    if (!ec)
      fs::copy_file(fs::path(KZPRINT_TEST_DATA_DIR) / "P7410_PrintOptions.dxdt", data / "P7410_PrintOptions.dxdt", ec);
    if (ec) {
      error = "copying the header and footer settings and the print options: " + ec.message();
      return;
    }
    qvdrvinst::InstallOptions options;
    options.dataDir = data;
    options.driverName = u"Quorvel Printer P7410 PCL6 Decorated";
    options.printerName = printerName;
    options.modules = qvdrvinst::BuiltDriverModules();
    try {
      qvdrvinst::InstallP7410(options);
    } catch (const std::exception& e) {
      error = std::string("installing the driver with its UI plug-in: ") + e.what();
    }
  }
};

class DecoratedPrintTest : public kzprinttest::InstalledQueueTest<DecoratingRenderer> {
 protected:
  // Prints the script into `file` of the machine and reads the job back.
  kzrtest::PxlJob PrintAndRead(const std::string& script, const std::u16string& file) {
    kzprint::PrintOptions options;
    options.printerName = printer_;
    options.outputFile = file;
    kzprint::PrintDocument(Parse(script), options);
    return kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(file)));
  }
};

// What a printer shows of a page's watermark: the grey of the brush its text
// is painted with, where its run starts, its size, its advance and its angle.
struct PrintedStamp {
  double grey = -1;
  double x = 0, y = 0;  // the baseline's start on the paper, pixels
  double size = 0;      // the em, in pixels
  double advance = 0;   // of the whole run, the last character's estimated
  double rise = 0;      // the same upwards on the page (a turned run)
  double angle = 0;     // counter-clockwise, degrees
};

// The runs of `length` characters, page by page.
std::vector<std::vector<PrintedStamp>> StampsPerPage(const kzrtest::PxlJob& read, size_t length) {
  std::vector<std::vector<PrintedStamp>> pages;
  PrintedStamp now;
  double originX = 0, originY = 0, cursorX = 0, cursorY = 0;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) pages.emplace_back();  // BeginPage
    TrackPageOrigin(op, &originX, &originY);
    if (op.code == 0x63 && op.Attribute(0x09) != nullptr) now.grey = op.Attribute(0x09)->Number();  // SetBrushSource
    if (op.code == 0x6F && op.Attribute(0xA6) != nullptr) now.size = op.Attribute(0xA6)->Number();  // SetFont
    if (op.code == 0x6B && op.Attribute(0x4C) != nullptr) {                                         // SetCursor
      cursorX = op.Attribute(0x4C)->Number(0);
      cursorY = op.Attribute(0x4C)->Number(1);
    }
    if (op.code == 0x64 && op.Attribute(0xA1) != nullptr) now.angle = op.Attribute(0xA1)->Number();  // SetCharAngle
    if (op.code == 0xA8 && !pages.empty() && op.Attribute(0xAB)->count == length) {  // Text
      // The run's length from its X and Y spacing, the last character's
      // estimated from the others.
      auto run = [&](uint16_t id) {
        const kzrtest::PxlValue* spacing = op.Attribute(id);
        double sum = 0;
        for (uint32_t i = 0; spacing != nullptr && i + 1 < spacing->count; ++i) sum += spacing->Number(i);
        return length > 1 ? sum * static_cast<double>(length) / static_cast<double>(length - 1) : sum;
      };
      now.x = originX + cursorX, now.y = originY + cursorY;
      now.advance = run(0xAF);
      now.rise = -run(0xB0);
      pages.back().push_back(now);
    }
  }
  return pages;
}

// A watermark chosen for the document is stamped on every page through the
// printer DC: the renderer asks for it page by page and the UI plug-in
// draws it on the application's DC; a document without one has none. The
// stamp is what the printer shows: mid grey (0x808080) at density 30 is the
// grey level 216 (a lighter one, not white), and a centred stamp stands in
// the middle of the printable area (letter at 600 dpi, 4900 x 6400), level
// or turned by the setting's default of 45 degrees.
TEST_F(DecoratedPrintTest, AChosenWatermarkIsStampedOnEveryPageThroughThePrinterDc) {
  // The settings the watermark dialog writes for a chosen watermark.
  const std::string named = "set wmName Confidential\nset wmText CONFIDENTIAL\n";
  const std::string chosen = named +
                             "set wmType Text\nset wmColor 8421504\n"
                             "set wmAngle 0\nset wmPosition Center\nset wmBorder Off\nset wmRepeatOnWholePage Off\n";
  struct Case {
    std::string settings;
    double grey;  // -1: no stamp
    double angle;
  } cases[] = {{"", -1, 0},
               {chosen + "set wmDensity 30\n", 216, 0},
               {chosen + "set wmDensity 100\n", 128, 0},
               {named, 216, 45}};  // the rest as the queue's default has it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const kzrtest::PxlJob read = PrintAndRead(c.settings + FourPages(), u"C:\\stamp.prn");
    ASSERT_TRUE(read.ok) << read.error;
    const std::vector<std::vector<PrintedStamp>> pages = StampsPerPage(read, std::strlen("CONFIDENTIAL"));
    ASSERT_EQ(pages.size(), 4u);
    for (size_t page = 0; page < pages.size(); ++page) {
      SCOPED_TRACE(testing::Message() << "page " << page + 1);
      if (c.grey < 0) {
        EXPECT_TRUE(pages[page].empty());
        continue;
      }
      ASSERT_EQ(pages[page].size(), 1u);
      const PrintedStamp& stamp = pages[page][0];
      EXPECT_EQ(stamp.grey, c.grey);
      EXPECT_EQ(stamp.angle, c.angle);
      ASSERT_GT(stamp.size, 0);
      // The run's middle on the page's middle along the run, its baseline
      // a little below it across the run.
      const double turn = c.angle * 3.14159265358979 / 180;
      EXPECT_NEAR(std::atan2(stamp.rise, stamp.advance), turn, 0.02);
      const double dx = stamp.x + stamp.advance / 2 - (kPrintableCorner + 2450);
      const double dy = stamp.y - stamp.rise / 2 - (kPrintableCorner + 3200);
      EXPECT_NEAR(dx * std::cos(turn) - dy * std::sin(turn), 0, 25);
      const double below = dx * std::sin(turn) + dy * std::cos(turn);
      EXPECT_GT(below, 0);
      EXPECT_LT(below, stamp.size / 2);
    }
  }
}

// The stored offsets are lengths on the paper (tenths of a millimetre): a
// level stamp moved by them lies that far from its unmoved place, at 600
// dpi 600 / 254 pixels a tenth; a positive vertical offset moves it up.
TEST_F(DecoratedPrintTest, TheOffsetsMoveTheStampByTheirLengthOnPaper) {
  auto stampAt = [&](int horizontal, int vertical) {
    const kzrtest::PxlJob read = PrintAndRead("set wmName Confidential\nset wmText CONFIDENTIAL\nset wmAngle 0\n"
                                              "set wmHorizontal " + std::to_string(horizontal) +
                                                  "\nset wmVertical " + std::to_string(vertical) +
                                                  "\npage\ntext 20 20 \"a\"\n",
                                              u"C:\\offset.prn");
    EXPECT_TRUE(read.ok) << read.error;
    const std::vector<std::vector<PrintedStamp>> pages = StampsPerPage(read, std::strlen("CONFIDENTIAL"));
    return pages.size() == 1 && pages[0].size() == 1 ? pages[0][0] : PrintedStamp{};
  };
  const PrintedStamp still = stampAt(0, 0);
  ASSERT_EQ(still.grey, 216);
  const struct Case {
    int horizontal, vertical;
  } cases[] = {{1000, 0}, {0, 1000}, {-400, -600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horizontal << ", " << c.vertical);
    const PrintedStamp moved = stampAt(c.horizontal, c.vertical);
    ASSERT_EQ(moved.grey, 216);
    EXPECT_NEAR(moved.x - still.x, c.horizontal * 600 / 254.0, 2);
    EXPECT_NEAR(still.y - moved.y, c.vertical * 600 / 254.0, 2);
  }
}

// Two pages a sheet: each page keeps its own stamp, in its grey.
TEST_F(DecoratedPrintTest, EachPageOfATwoUpSheetCarriesItsStamp) {
  const kzrtest::PxlJob read = PrintAndRead("set wmName Confidential\nset wmText CONFIDENTIAL\nset wmType Text\n"
                               "set wmColor 8421504\nset wmDensity 30\nset wmPosition Center\n"
                               "set MultipleUp 2Up\n" +
                               FourPages(), u"C:\\twoup.prn");
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<std::vector<PrintedStamp>> sheets = StampsPerPage(read, std::strlen("CONFIDENTIAL"));
  ASSERT_EQ(sheets.size(), 2u);
  for (const std::vector<PrintedStamp>& stamps : sheets) {
    ASSERT_EQ(stamps.size(), 2u);
    for (const PrintedStamp& stamp : stamps) EXPECT_EQ(stamp.grey, 216);
  }
}

// A picture watermark repeated over the page is printed through the
// printer DC: its file reaches the renderer with the stamp (a picture has
// no text of its own), and the picture lies tile by tile over the
// printable area, each tile at its own page origin. 400 x 200 pixels at
// 96 dpi are 2500 x 1250 at 600 dpi: two columns, six rows.
TEST_F(DecoratedPrintTest, ARepeatedPictureWatermarkTilesThePage) {
  kzprinttest::WriteGreyPicture(qvplat::ToHostPath(u"C:\\mark.bmp"), 400, 200, 0x40);
  const kzrtest::PxlJob read = PrintAndRead("set wmName Picture\nset wmType Bitmap\nset wmBitmap C:\\mark.bmp\n"
                               "set wmRepeatOnWholePage On\nset wmScale 100\nset wmDensity 100\n"
                               "page\ntext 20 20 \"a\"\npage\ntext 20 20 \"b\"\n", u"C:\\tiles.prn");
  ASSERT_TRUE(read.ok) << read.error;
  std::vector<std::vector<std::pair<double, double>>> pages;  // the origin of each picture
  double originX = 0, originY = 0;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) pages.emplace_back();   // BeginPage
    TrackPageOrigin(op, &originX, &originY);
    if (op.code == 0xB0 && !pages.empty()) {  // BeginImage
      EXPECT_NEAR(op.Attribute(0x67)->Number(0), 2500, 2);
      EXPECT_NEAR(op.Attribute(0x67)->Number(1), 1250, 2);
      pages.back().emplace_back(originX, originY);
    }
  }
  ASSERT_EQ(pages.size(), 2u);
  for (const auto& tiles : pages) {
    ASSERT_EQ(tiles.size(), 12u);
    for (int column = 0; column < 2; ++column) {
      for (int row = 0; row < 6; ++row) {
        const auto& [x, y] = tiles[static_cast<size_t>(column * 6 + row)];
        EXPECT_NEAR(x, kPrintableCorner + column * 2500, 2 * column + 1) << column << "," << row;
        EXPECT_NEAR(y, kPrintableCorner + row * 1250, 2 * row + 1) << column << "," << row;
      }
    }
  }
}

// A four-page booklet is one sheet of two sides, each holding two pages (4
// with 1, 3 with 2): every page keeps its own stamp, and its footer its own
// page number, on the side it lands on.
TEST_F(DecoratedPrintTest, EachPageOfABookletCarriesItsStampAndItsNumber) {
  const kzrtest::PxlJob read = PrintAndRead("document \"Memo\"\nset PageLayout Booklet\nset BookletLayout On\n"
                                            "set wmName Confidential\nset wmText CONFIDENTIAL\nset wmType Text\n"
                                            "set wmColor 8421504\nset wmDensity 30\nset wmPosition Center\n"
                                            "set HFPageNumberToPrint On\nset HFPageNumberPosition Bottom\n" +
                                                FourPages(),
                                            u"C:\\booklet.prn");
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<std::vector<PrintedStamp>> sides = StampsPerPage(read, std::strlen("CONFIDENTIAL"));
  ASSERT_EQ(sides.size(), 2u);
  for (const std::vector<PrintedStamp>& stamps : sides) {
    ASSERT_EQ(stamps.size(), 2u);
    for (const PrintedStamp& stamp : stamps) EXPECT_EQ(stamp.grey, 216);
  }
  std::vector<std::vector<std::string>> footers;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) footers.emplace_back();  // BeginPage
    if (op.code != 0xA8 || footers.empty()) continue;
    const kzrtest::PxlValue* text = op.Attribute(0xAB);
    std::string line;
    for (uint32_t i = 0; i < text->count; ++i) line += static_cast<char>(text->Number(i));
    if (line.rfind("Page ", 0) == 0) footers.back().push_back(line);
  }
  EXPECT_EQ(footers, (std::vector<std::vector<std::string>>{{"Page 4", "Page 1"}, {"Page 3", "Page 2"}}));
}

// Header and footer items at all six places land there on the paper: each
// line drawn at its own page origin, the left ones at the printable area's
// left edge, the middle ones centred, the right ones ending at its right
// edge, the top ones at its top and the bottom ones at its bottom (letter
// at 600 dpi: 4900 x 6400, from kPrintableCorner in); the page number counts.
TEST_F(DecoratedPrintTest, HeaderAndFooterItemsStandAtTheirSixPlaces) {
  const char* places[] = {"LeftTop", "Top", "RightTop", "LeftBottom", "Bottom", "RightBottom"};
  const char* items[] = {"UserName", "UserID", "DocName", "PageNumber", "Date", "Time"};
  std::string script = "document \"Memo\"\n";
  for (int i = 0; i < 6; ++i)
    script += std::string("set HF") + items[i] + "ToPrint On\nset HF" + items[i] + "Position " + places[i] + "\n";
  for (int page = 0; page < 3; ++page) script += "page\ntext 20 20 \"a\"\n";
  const kzrtest::PxlJob read = PrintAndRead(script, u"C:\\six.prn");
  ASSERT_TRUE(read.ok) << read.error;
  struct Line {
    double x, y, advance;
    size_t length;
  };
  std::vector<std::vector<Line>> pages;
  double originX = 0, originY = 0, cursorX = 0, cursorY = 0;
  for (const kzrtest::PxlOperator& op : read.operators) {
    if (op.code == 0x43) pages.emplace_back();  // BeginPage
    TrackPageOrigin(op, &originX, &originY);
    if (op.code == 0x6B) {  // SetCursor
      cursorX = op.Attribute(0x4C)->Number(0);
      cursorY = op.Attribute(0x4C)->Number(1);
    }
    if (op.code == 0xA8 && !pages.empty()) {  // Text
      const kzrtest::PxlValue* spacing = op.Attribute(0xAF);
      double advance = 0;
      for (uint32_t i = 0; spacing != nullptr && i + 1 < spacing->count; ++i) advance += spacing->Number(i);
      pages.back().push_back({originX + cursorX, originY + cursorY, advance, op.Attribute(0xAB)->count});
    }
  }
  ASSERT_EQ(pages.size(), 3u);
  for (size_t page = 0; page < pages.size(); ++page) {
    SCOPED_TRACE(testing::Message() << "page " << page + 1);
    // The page's own text, then the six lines in the order of the items.
    ASSERT_EQ(pages[page].size(), 7u);
    EXPECT_EQ(pages[page][4].length, std::strlen("Page 1"));
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(places[i]);
      const Line& line = pages[page][static_cast<size_t>(i) + 1];
      const int column = i % 3, row = i / 3;
      // Where the line's left end, middle or right end stands, and where
      // its baseline is, against where they belong.
      const double across[3] = {line.x, line.x + line.advance / 2, line.x + line.advance};
      const double want[3] = {kPrintableCorner, kPrintableCorner + 2450, kPrintableCorner + 4900};
      EXPECT_NEAR(across[column], want[column], column == 0 ? 50 : 150);
      EXPECT_NEAR(line.y, kPrintableCorner + (row == 0 ? 0 : 6400), 300);
    }
  }
}

// A footer longer than the page is fitted to it: the document name of 330
// characters is cut (and says so with "...") so that the user name, the
// page number and the date at the same place stand on the page with it,
// the line centred within the printable width (4900 at 600 dpi on letter).
TEST_F(DecoratedPrintTest, AFooterWiderThanThePageIsFittedToIt) {
  std::string script = "document \"" + std::string("Quarterly ") + std::string(320, 'r') + "\"\n";
  for (const char* item : {"UserName", "DocName", "PageNumber", "Date"})
    script += std::string("set HF") + item + "ToPrint On\nset HF" + item + "Position Bottom\n";
  script += "page\ntext 20 20 \"a\"\n";
  const kzrtest::PxlJob read = PrintAndRead(script, u"C:\\long-name.prn");
  ASSERT_TRUE(read.ok) << read.error;
  double originX = 0, originY = 0, cursorX = 0;
  std::vector<std::pair<double, double>> lines;  // start and end of each footer line
  std::string text;
  for (const kzrtest::PxlOperator& op : read.operators) {
    TrackPageOrigin(op, &originX, &originY);
    if (op.code == 0x6B) cursorX = op.Attribute(0x4C)->Number(0);  // SetCursor
    if (op.code != 0xA8 || op.Attribute(0xAB)->count < 2) continue;  // Text, not the page's own "a"
    const kzrtest::PxlValue* spacing = op.Attribute(0xAF);
    double advance = 0;
    for (uint32_t i = 0; spacing != nullptr && i + 1 < spacing->count; ++i) advance += spacing->Number(i);
    lines.emplace_back(originX + cursorX, originX + cursorX + advance);
    for (uint32_t i = 0; i < op.Attribute(0xAB)->count; ++i) text += static_cast<char>(op.Attribute(0xAB)->Number(i));
  }
  ASSERT_EQ(lines.size(), 1u) << "one footer line";
  EXPECT_GE(lines[0].first, kPrintableCorner - 5) << text;
  EXPECT_LE(lines[0].second, kPrintableCorner + 4900 + 5) << text;
  EXPECT_NEAR((lines[0].first + lines[0].second) / 2, kPrintableCorner + 2450, 150) << "centred";
  EXPECT_NE(text.find(" : Quarterly rrr"), std::string::npos) << text;
  EXPECT_NE(text.find("rrr... : Page 1 : "), std::string::npos) << text;
  EXPECT_GT(lines[0].second - lines[0].first, 4000) << "the name keeps what fits " << text;
}

// Two documents on one printer DC, as an application prints them one after
// the other: each job's footer carries its own document's name and counts
// its own pages from 1.
TEST_F(DecoratedPrintTest, TwoDocumentsOnOneDcEachCarryTheirOwnFooter) {
  HANDLE printer = nullptr;
  std::u16string name = printer_;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  std::vector<BYTE> devmode;
  {
    std::ostringstream shown;
    devmode = p7410main::ChangedDevmode(
        printer, Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer),
        {{"HFDocNameToPrint", "On"}, {"HFDocNamePosition", "Bottom"}, {"HFPageNumberToPrint", "On"},
         {"HFPageNumberPosition", "Bottom"}},
        shown);
  }
  ClosePrinter(printer);
  HDC dc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
  ASSERT_NE(dc, nullptr);
  const struct {
    const char16_t* name;
    const char16_t* file;
    int pages;
  } documents[] = {{u"First", u"C:\\first.prn", 2}, {u"Second", u"C:\\second.prn", 3}};
  for (const auto& d : documents) {
    DOCINFOW info{sizeof(DOCINFOW), d.name, d.file, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    for (int page = 0; page < d.pages; ++page) {
      ASSERT_GT(StartPage(dc), 0);
      TextOutW(dc, 100, 100, u"a", 1);
      ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
  }
  DeleteDC(dc);
  for (const auto& d : documents) {
    SCOPED_TRACE(qvplat::ToUtf8(d.name));
    const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(d.file)));
    ASSERT_TRUE(read.ok) << read.error;
    std::vector<std::string> footers;
    for (const kzrtest::PxlOperator& op : read.operators) {
      if (op.code != 0xA8 || op.Attribute(0xAB)->count < 2) continue;  // Text, not the page's own
      const kzrtest::PxlValue* text = op.Attribute(0xAB);
      std::string line;
      for (uint32_t i = 0; i < text->count; ++i) line += static_cast<char>(text->Number(i));
      footers.push_back(line);
    }
    std::vector<std::string> expected;
    for (int page = 1; page <= d.pages; ++page)
      expected.push_back(qvplat::ToUtf8(d.name) + " : Page " + std::to_string(page));
    EXPECT_EQ(footers, expected);
  }
}

// A poster prints one-sided and without header and footer whatever its
// settings say: a DEVMODE stored before the rules took them off with the
// poster, and an application's that asks for two sides, start the job so.
TEST_F(DecoratedPrintTest, APosterStartsOneSidedAndWithoutItsHeaderAndFooterWhateverItsSettingsSay) {
  HANDLE printer = nullptr;
  std::u16string name = printer_;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
  std::vector<BYTE> devmode;
  {
    std::unique_ptr<Kzpf::CDevmodeHandler> handler;
    std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
    std::unique_ptr<Kzpf::CSettingsSession> session;
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(
        printer, Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(printer), handler, core, session));
    // Set as they are, past the rules.
    for (const auto& [feature, option] : std::vector<std::pair<std::string, std::string>>{
             {"PageLayout", "Poster"}, {"PosterMode", "2x2"}, {"HFPageNumberToPrint", "On"},
             {"HFPageNumberPosition", "Bottom"}, {"HFUserNameToPrint", "On"}, {"HFUserNamePosition", "LeftTop"}})
      ASSERT_EQ(session->Data().SetValue(feature, option), S_OK) << feature;
    const auto* bytes = reinterpret_cast<const BYTE*>(core->Devmode());
    devmode.assign(bytes, bytes + core->DevmodeSize());
  }
  ClosePrinter(printer);
  auto* fields = reinterpret_cast<DEVMODEW*>(devmode.data());
  fields->dmDuplex = DMDUP_VERTICAL;
  fields->dmFields |= DM_DUPLEX;
  HDC dc = CreateDCW(u"WINSPOOL", printer_.c_str(), nullptr, fields);
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Poster", u"C:\\poster-start.prn", nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  TextOutW(dc, 100, 100, u"a", 1);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(ReadFile(qvplat::ToHostPath(u"C:\\poster-start.prn")));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_NE(std::find(read.pjlHeader.begin(), read.pjlHeader.end(), "@PJL SET JOBATTR=\"@NLPP=P4\""),
            read.pjlHeader.end());
  EXPECT_NE(std::find(read.pjlHeader.begin(), read.pjlHeader.end(), "@PJL SET DUPLEX=OFF"), read.pjlHeader.end());
  size_t decorations = 0;
  for (const kzrtest::PxlOperator& op : read.operators)
    decorations += op.code == 0xA8 && op.Attribute(0xAB)->count >= 2;  // Text, not the page's own "a"
  EXPECT_EQ(decorations, 0u) << "a header or footer on the poster";
  EXPECT_EQ(read.pages, 4);
}

// A header/footer chosen for the document is printed on every page: the
// document name and the page number at one place, joined, the page number
// counting; the UI plug-in reads the record back from the renderer page by
// page and draws it on the application's DC.
TEST_F(DecoratedPrintTest, TheHeaderAndFooterArePrintedOnEveryPageWithItsNumber) {
  std::string tenPages;
  for (int page = 0; page < 10; ++page) tenPages += "page\ntext 20 20 \"a\"\n";
  const kzrtest::PxlJob read = PrintAndRead("document \"Memo\"\n"
                               "set HFDocNameToPrint On\nset HFDocNamePosition Bottom\n"
                               "set HFPageNumberToPrint On\nset HFPageNumberPosition Bottom\n" +
                               tenPages, u"C:\\footer.prn");
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<std::vector<size_t>> pages = TextsPerPage(read);
  ASSERT_EQ(pages.size(), 10u);
  for (size_t page = 0; page < pages.size(); ++page) {
    // After the page's own text, "Memo : Page 1" ... "Memo : Page 10".
    const std::string footer = "Memo : Page " + std::to_string(page + 1);
    EXPECT_EQ(pages[page], (std::vector<size_t>{1, footer.size()})) << "page " << page + 1;
  }
}
