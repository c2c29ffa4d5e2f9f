// Pages kept in the page store and written at the job's end: every copy the
// renderer collates, reverse order and the two passes of manual duplex,
// checked page by page through the PCL XL reader.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "JobControl.h"
#include "JobServices.h"
#include "PageRecords.h"
#include "PageState.h"
#include "PclXlReader.h"
#include "fakes.h"
#include "fresh_machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

const HANDLE kNoPrinter = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));

class ReplayTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    pdev_.NewDocument();
    manager_.values = {{20, 600}, {21, 600}};
  }
  // Prints `pages` logical pages, each marked by a comment with its number,
  // and gives the marks in the order the job carries them, one per page.
  using Hook = std::function<void(RendererContext*)>;
  std::vector<std::string> Print(int pages, uint16_t copies = 1, const Hook& beforeEnd = nullptr) {
    TestContext context(&pdev_, colourKind_);
    context->copies = copies;
    context->printer = kNoPrinter;
    if (a4_) {
      // A4 with 5 mm margins, as document and output paper.
      for (PaperRecord* paper : {&context->documentPaper, &context->outputPaper}) {
        paper->width = 152389, paper->height = 215528;
        paper->left = paper->top = 3628;
        paper->right = 152389 - 3628, paper->bottom = 215528 - 3628;
      }
    }
    EXPECT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
    EXPECT_EQ(StartJob(context.get(), u"replay"), 0);
    context.WriteToFile(u"C:\\replay.prn");
    context->channel->printer = kNoPrinter;
    for (int i = 0; i < pages; ++i) {
      EXPECT_EQ(EnsurePageBegun(context.get()), 0) << i;
      EXPECT_EQ(PxlComment(context.get(), ("page " + std::to_string(i)).c_str()), 0);
      EXPECT_EQ(EndLogicalPage(context.get()), 0) << i;
    }
    stored_ = context->jobSettings.storePages;
    if (beforeEnd) beforeEnd(context.get());
    finished_ = FinishJob(context.get());
    if (!beforeEnd) {
      EXPECT_EQ(finished_, 0);
    }
    side2_ = context->pageCountHints.manualDuplexFirstPass;
    const PxlJob read = ReadPxlJob(context.Written());
    EXPECT_TRUE(read.ok) << read.error;
    pages_ = read.pages;
    operators_ = read.operators;
    // Each page's marks lie between its BeginPage and EndPage ("5+2" for two
    // logical pages on one side).
    std::vector<std::string> marks;
    bool inPage = false;
    std::string mark;
    for (const PxlOperator& op : read.operators) {
      if (op.code == 0x43) inPage = true, mark.clear();
      if (op.code == 0x47 && inPage) {
        const std::string text = op.Attribute(0x81) != nullptr ? op.Attribute(0x81)->Text() : "";
        if (text.rfind("page ", 0) == 0) mark += (mark.empty() ? "" : "+") + text.substr(5);
      }
      if (op.code == 0x44) {
        inPage = false;
        marks.push_back(mark.empty() ? "blank" : mark);
      }
    }
    return marks;
  }
  using Marks = std::vector<std::string>;

  DdmManager manager_;
  FakePdev pdev_{&manager_};
  int pages_ = 0;
  int stored_ = 0;
  bool a4_ = false;
  uint8_t colourKind_ = 1;
  int finished_ = 0;
  int side2_ = 0;
  std::vector<PxlOperator> operators_;
};

TEST_F(ReplayTest, AnOrdinaryJobIsNotStored) {
  EXPECT_EQ(Print(3), (Marks{"0", "1", "2"}));
  EXPECT_EQ(stored_, 0);
}

TEST_F(ReplayTest, TheJobStartsFromItsOneEvaluation) {
  {
    manager_.values[0x0127] = 6;  // no such N-up: the job does not start
    TestContext context(&pdev_);
    context->printer = kNoPrinter;
    EXPECT_EQ(StartJobOutput(context.get(), kNoPrinter), -1);
  }
  manager_.values[0x0127] = 4;
  manager_.values[0x0108] = 3;
  TestContext context(&pdev_);
  context->printer = kNoPrinter;
  ASSERT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
  EXPECT_EQ(context->jobSettings.evaluated.nup, 4);
  ASSERT_EQ(StartJob(context.get(), u"evaluated"), 0);
  context.WriteToFile(u"C:\\evaluated.prn");
  context->channel->printer = kNoPrinter;
  ASSERT_EQ(EnsurePageBegun(context.get()), 0);
  // The layout of the job's start: a 2 by 2 grid read in order 3, and the page geometry records.
  EXPECT_EQ(context->layout.evaluated.gridAcross, 2);
  EXPECT_EQ(context->layout.evaluated.gridDown, 2);
  EXPECT_EQ(context->layout.evaluated.nupOrder, 3u);
  EXPECT_EQ(context->jobSettings.pagesPerSide, 4);
  EXPECT_EQ(context->rotationCode, 1);
  EXPECT_EQ(context->layout.logicalRecord.fits, 1u);
  EXPECT_EQ(FinishJob(context.get()), 0);
}

// An application's two-sided request taken after StartDoc reaches the job
// record at the first drawing, not only the page layout.
TEST_F(ReplayTest, ARequestMadeAfterStartDocReachesTheJobRecord) {
  manager_.values[0x0010] = 1;
  TestContext context(&pdev_);
  context->printer = kNoPrinter;
  ASSERT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
  EXPECT_EQ(context->jobSettings.sidesPerSheet, 1);
  ASSERT_EQ(StartJob(context.get(), u"requested"), 0);
  context.WriteToFile(u"C:\\requested.prn");
  context->channel->printer = kNoPrinter;
  for (int16_t& r : context->escapeStatus.requests) r = -1;
  context->escapeStatus.requests[5] = 2;  // two-sided
  ASSERT_EQ(EnsurePageBegun(context.get()), 0);
  EXPECT_EQ(manager_.values[0x0010], 2);
  EXPECT_EQ(context->jobSettings.evaluated.duplex, 2u);
  EXPECT_EQ(context->jobSettings.sidesPerSheet, 2);
  EXPECT_EQ(FinishJob(context.get()), 0);
}

TEST_F(ReplayTest, ThePageColourModeFollowsTheApplicationOrTheJob) {
  TestContext context(&pdev_);
  context->jobSettings.colourMode = 2;
  EXPECT_EQ(SetPageColourMode(context.get()), 0);
  EXPECT_EQ(context->pageColourCode, 2);
  EXPECT_EQ(context->pageColourState, 2);
  context->escapeStatus.colourSwitching = 1;
  const struct {
    uint16_t asked;
    int result;
    int32_t mode;
  } cases[] = {{1, 0, 1}, {3, 0, 3}, {7, 0, 0}, {0, 0, 0}, {10, -1, 0}, {0xFFFF, -1, 0}};
  for (const auto& c : cases) {
    context->escapeStatus.pageColourMode = static_cast<int16_t>(c.asked);
    EXPECT_EQ(SetPageColourMode(context.get()), c.result) << c.asked;
    EXPECT_EQ(context->pageColourCode, c.mode) << c.asked;  // refused values keep the mode before
    EXPECT_EQ(context->pageColourState, c.mode != 0 ? 2 : 0) << c.asked;
  }
}

TEST_F(ReplayTest, CopiesTheRendererCollatesRepeatTheWholeDocument) {
  manager_.values[0x0012] = 1;
  EXPECT_EQ(Print(4, 3), (Marks{"0", "1", "2", "3", "0", "1", "2", "3", "0", "1", "2", "3"}));
  EXPECT_EQ(stored_, 1);
  // The printer collates when the device's flag pair says so.
  manager_.values[0x0012] = 0;
  EXPECT_EQ(Print(2, 3), (Marks{"0", "1"}));
}

TEST_F(ReplayTest, ReverseOrderWritesTheLastPageFirst) {
  manager_.values[0x0520] = 1;
  EXPECT_EQ(Print(4), (Marks{"3", "2", "1", "0"}));
  manager_.values[0x0012] = 1;
  EXPECT_EQ(Print(3, 2), (Marks{"2", "1", "0", "2", "1", "0"}));
}

TEST_F(ReplayTest, ManualDuplexWritesTheBacksThenTheFronts) {
  manager_.values[0x0010] = 2;
  manager_.values[0x0555] = 1;
  manager_.settings["pfsst_ManualDuplex"] = "True";
  EXPECT_EQ(Print(4), (Marks{"3", "1", "0", "2"}));
}

// The page origins of the job's pages, one per page (the last set on it).
std::vector<std::pair<double, double>> Origins(const std::vector<PxlOperator>& operators) {
  std::vector<std::pair<double, double>> origins;
  std::pair<double, double> origin{0, 0};
  for (const PxlOperator& op : operators) {
    if (op.code == 0x75 && op.Attribute(0x2A) != nullptr)
      origin = {op.Attribute(0x2A)->Number(0), op.Attribute(0x2A)->Number(1)};
    if (op.code == 0x44) origins.push_back(origin);
  }
  return origins;
}

TEST_F(ReplayTest, BookletSidesCarryTwoPagesInBookletOrder) {
  manager_.values[0x0141] = 2;
  a4_ = true;
  const struct {
    const char* name;
    int pages;
    bool reverse;
    Marks marks;
  } cases[] = {
      {"eight pages", 8, false, {"7+0", "6+1", "5+2", "4+3"}},
      // Pages beyond the last leave their half empty: the side holds one page.
      {"six pages", 6, false, {"0", "1", "5+2", "4+3"}},
      {"reverse order", 8, true, {"4+3", "5+2", "6+1", "7+0"}},
  };
  for (const auto& c : cases) {
    manager_.values[0x0520] = c.reverse ? 1 : 0;
    EXPECT_EQ(Print(c.pages), c.marks) << c.name;
    EXPECT_EQ(pages_, static_cast<int>(c.marks.size())) << c.name;
    // Each page of a side is drawn within its own half: the higher page
    // first (it carries the BeginPage), the other after it (with the EndPage).
    size_t begins = 0, pushes = 0, pops = 0;
    for (const PxlOperator& op : operators_) {
      begins += op.code == 0x43;
      pushes += op.code == 0x61;
      pops += op.code == 0x60;
    }
    EXPECT_EQ(begins, c.marks.size()) << c.name;
    EXPECT_EQ(pushes, static_cast<size_t>(c.pages)) << c.name;
    EXPECT_EQ(pops, static_cast<size_t>(c.pages)) << c.name;
  }
  // The two halves of a side are placed apart, the same way on every side.
  manager_.values[0x0520] = 0;
  Print(4);
  std::vector<std::pair<double, double>> halves;
  std::pair<double, double> origin{0, 0};
  for (const PxlOperator& op : operators_) {
    if (op.code == 0x75 && op.Attribute(0x2A) != nullptr)
      origin = {op.Attribute(0x2A)->Number(0), op.Attribute(0x2A)->Number(1)};
    if (op.code == 0x47 && op.Attribute(0x81) != nullptr && op.Attribute(0x81)->Text().rfind("page ", 0) == 0)
      halves.push_back(origin);
  }
  ASSERT_EQ(halves.size(), 4u);
  EXPECT_NE(halves[0], halves[1]);
  // In stream order pages 3, 0, 2, 1: halves 0, 1, 1, 0.
  EXPECT_EQ(halves[0], halves[3]);
  EXPECT_EQ(halves[1], halves[2]);
}

TEST_F(ReplayTest, BookletNupPutsTheLogicalPagesOfAHalfIntoItsCells) {
  manager_.values[0x0141] = 2;
  manager_.values[0x0127] = 2;
  a4_ = true;
  // Eight logical pages, two to a half: halves (0 1), (2 3), (4 5), (6 7) in booklet order.
  EXPECT_EQ(Print(8), (Marks{"6+7+0+1", "4+5+2+3"}));
  // The two pages of a half lie apart.
  std::vector<std::pair<double, double>> placed;
  std::pair<double, double> origin{0, 0};
  for (const PxlOperator& op : operators_) {
    if (op.code == 0x75 && op.Attribute(0x2A) != nullptr)
      origin = {op.Attribute(0x2A)->Number(0), op.Attribute(0x2A)->Number(1)};
    if (op.code == 0x47 && op.Attribute(0x81) != nullptr && op.Attribute(0x81)->Text().rfind("page ", 0) == 0)
      placed.push_back(origin);
  }
  ASSERT_EQ(placed.size(), 8u);
  EXPECT_NE(placed[0], placed[1]);
  EXPECT_NE(placed[1], placed[2]);
}

TEST_F(ReplayTest, BookletSubsetsAreFlushedOrReplayedAsTheirKindSays) {
  manager_.values[0x0141] = 2;
  a4_ = true;
  // Subsets of one sheet (four pages) flushed as each is complete.
  manager_.values[0x01BE] = 2;
  manager_.values[0x0143] = 1;
  EXPECT_EQ(Print(8), (Marks{"3+0", "2+1", "7+4", "6+5"}));
  EXPECT_EQ(stored_, 0);
  // A job that keeps all its pages: three subsets 0-3, 4-7 and 8-9, from the last in reverse order.
  manager_.values[0x0520] = 1;
  EXPECT_EQ(Print(10), (Marks{"9", "8", "6+5", "7+4", "2+1", "3+0"}));
  EXPECT_EQ(stored_, 1);
}

TEST_F(ReplayTest, BookletsFailWhenAPageCannotBeReplayed) {
  manager_.values[0x0141] = 2;
  a4_ = true;
  // The first tagged record of page 2 damaged: its side fails, the others still print.
  const Marks marks = Print(4, 1, [](RendererContext* context) {
    OutputChannel* channel = context->channel;
    const auto* offsets = reinterpret_cast<const PageOffsets*>(channel->pageOffsets.records);
    ASSERT_GE(offsets[2].firstChunk, 0);
    const uint16_t bad = 9;
    ASSERT_EQ(TempSpoolFileSeek(&channel->pageStore, offsets[2].firstChunk), offsets[2].firstChunk);
    ASSERT_EQ(TempSpoolFileWrite(&channel->pageStore, &bad, 2), 2);
  });
  EXPECT_EQ(finished_, -1);
  // The side still opens and closes: page 1 alone.
  EXPECT_EQ(marks, (Marks{"3+0", "1"}));
}

TEST_F(ReplayTest, BookletSubsetsOfAJobWithASingleSidedFirstSheetKeepEveryPage) {
  manager_.values[0x0141] = 2;
  manager_.values[0x01BE] = 2;
  manager_.values[0x0143] = 1;
  manager_.values[0x0520] = 1;
  a4_ = true;
  // Subsets 0-1 (the single-sided first sheet), 2-5 and 6-9, from the last.
  const Marks marks = Print(10, 1, [](RendererContext* context) { context->jobSettings.firstSheetSingle = 1; });
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(marks, (Marks{"8+7", "9+6", "4+3", "5+2", "blank", "1", "0"}));
}

TEST_F(ReplayTest, ManualDuplexBookletsPrintTheBacksThenTheFrontsAndCountTheirSides) {
  manager_.values[0x0141] = 2;
  manager_.values[0x0010] = 2;
  manager_.values[0x0555] = 1;
  manager_.settings["pfsst_ManualDuplex"] = "True";
  a4_ = true;
  EXPECT_EQ(Print(8), (Marks{"4+3", "6+1", "7+0", "5+2"}));
  // The header's count pass: four booklet sides, the second pass starting at the third.
  EXPECT_EQ(side2_, 3);
  // Plain manual duplex counts the stored sides.
  manager_.values[0x0141] = 0;
  EXPECT_EQ(Print(4), (Marks{"3", "1", "0", "2"}));
  EXPECT_EQ(side2_, 3);
}

TEST_F(ReplayTest, PostersPrintEachPageAsItsTiles) {
  manager_.values[0x0141] = 1;
  manager_.values[0x0128] = 0x0202;
  a4_ = true;
  EXPECT_EQ(Print(2), (Marks{"0", "0", "0", "0", "1", "1", "1", "1"}));
  // Tiles (0, 0), (1, 0), (0, 1), (1, 1): the page moved by one printable
  // area (200 by 287 mm at 600 dpi) per column and row.
  const auto origins = Origins(operators_);
  ASSERT_EQ(origins.size(), 8u);
  const double across = 2000 * 600 / 254.0, down = 2870 * 600 / 254.0;
  EXPECT_NEAR(origins[1].first - origins[0].first, -across, 1);
  EXPECT_EQ(origins[1].second, origins[0].second);
  EXPECT_EQ(origins[2].first, origins[0].first);
  EXPECT_NEAR(origins[2].second - origins[0].second, -down, 1);
  EXPECT_EQ(origins[3], (std::pair{origins[1].first, origins[2].second}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(origins[4 + i], origins[i]) << i;
  // In reverse order the pages and their tiles come last first.
  manager_.values[0x0520] = 1;
  EXPECT_EQ(Print(2), (Marks{"1", "1", "1", "1", "0", "0", "0", "0"}));
  const auto reversed = Origins(operators_);
  ASSERT_EQ(reversed.size(), 8u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(reversed[i], origins[3 - i]) << i;
  // The poster's marks are drawn on every tile.
  manager_.values[0x0520] = 0;
  manager_.values[0x0505] = 1;
  manager_.values[1285] = 1;
  EXPECT_EQ(Print(1), (Marks{"0", "0", "0", "0"}));
  size_t lines = 0;
  for (const PxlOperator& op : operators_) lines += op.code == 0x9B;  // LinePath
  EXPECT_EQ(lines, 4u * 12u);
  // One column of two rows: each page on two sheets, the second tile one
  // printable width further across (the first printed the whole page on one
  // sheet and left the other blank).
  manager_.values[0x0505] = 0;
  manager_.values[1285] = 0;
  manager_.values[0x0128] = 0x0102;
  EXPECT_EQ(Print(2), (Marks{"0", "0", "1", "1"}));
  const auto halves = Origins(operators_);
  ASSERT_EQ(halves.size(), 4u);
  EXPECT_NEAR(halves[1].first - halves[0].first, -across, 1);
  EXPECT_EQ(halves[1].second, halves[0].second);
}

TEST_F(ReplayTest, BlankPagesCarryTheirOwnCodes) {
  // Colour mode 0 (automatic): colour space code 1; a fixed colour mode: code 3 (no KZPC comment).
  for (const uint16_t mode : {0, 2}) {
    const Marks marks = Print(1, 1, [mode](RendererContext* context) {
      context->jobSettings.colourMode = mode;
      EXPECT_EQ(WriteBlankPage(context, 1), 0);
    });
    EXPECT_EQ(finished_, 0);
    EXPECT_EQ(marks, (Marks{"0", "blank"})) << mode;
    std::vector<std::string> blank;
    bool after = false;
    for (const PxlOperator& op : operators_) {
      if (op.code == 0x44) after = !after && blank.empty();
      if (op.code == 0x47 && after && op.Attribute(0x81) != nullptr && op.Attribute(0x81)->Text().rfind("KZ", 0) == 0)
        blank.push_back(op.Attribute(0x81)->Text());
    }
    const std::vector<std::string> expected =
        mode == 0 ? std::vector<std::string>{"KZPC=01", "KZDD=01", "KZCC=00"} : std::vector<std::string>{"KZDD=01", "KZCC=00"};
    EXPECT_EQ(blank, expected) << mode;
  }
}

TEST_F(ReplayTest, AutomaticColourHoldsEachSideInAStoreOfItsOwn) {
  colourKind_ = 2;  // a colour model
  manager_.values[0x010E] = 0;
  EXPECT_EQ(Print(3), (Marks{"0", "1", "2"}));
  EXPECT_EQ(stored_, 0);
  // Each side's BeginPage was recorded and written at its end with the page's colour: monochrome.
  size_t mono = 0;
  for (const PxlOperator& op : operators_)
    mono += op.code == 0x47 && op.Attribute(0x81) != nullptr && op.Attribute(0x81)->Text() == "KZPC=01";
  EXPECT_EQ(mono, 3u);
}

TEST(BookletPlacementTest, CreepMovesTheInnerSheetsPages) {
  BookletLayout in{};
  in.layout.resolutionAcross = in.layout.resolutionDown = 600;
  in.layout.bookletBinding = 1;
  in.physical = PaperGeometryRecord{9, 2100, 2970, 2000, 2870, 50, 50, {0, 0}, 0, 0, 0, 0, 0, 1};
  in.page = in.physical;
  in.jobNup = 1;
  const auto placed = [&](uint16_t creepSize, uint16_t sheet, int half, float m[6]) {
    in.creepSize = creepSize;
    BookletPlacementRecord record{};
    ASSERT_EQ(BuildBookletPlacement(&record, in, half, 0, 0, 3, sheet), 0);
    ASSERT_EQ(BookletPlacement(m, record), 0);
  };
  float outer[6], inner[6], plain[6], other[6];
  placed(0, 0, 0, plain);
  // The A4 page (200 by 287 mm printable) fits its half of the sheet (143.5 by
  // 200 mm) once, by the smaller of 2000 / 2870 and 1435 / 2000, turned a quarter.
  EXPECT_NEAR(std::hypot(plain[0], plain[1]), 2000.0 / 2870.0, 1e-3);
  EXPECT_NEAR(plain[0], 0, 1e-6);
  placed(0, 3, 0, outer);
  // Without creep every sheet places alike; the halves differ.
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(outer[i], plain[i]) << i;
  placed(0, 0, 1, other);
  EXPECT_NE(std::make_pair(other[4], other[5]), std::make_pair(plain[4], plain[5]));
  // With creep (1 mm a sheet) the outer sheet (index 0, three steps from the base) and the innermost differ.
  placed(10, 0, 0, outer);
  placed(10, 3, 0, inner);
  EXPECT_NE(std::make_pair(outer[4], outer[5]), std::make_pair(inner[4], inner[5]));
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(outer[i], inner[i]) << i;  // moved, not turned or scaled
  // A paper of no size gives no placement.
  in.physical = in.page = PaperGeometryRecord{};
  BookletPlacementRecord record{};
  ASSERT_EQ(BuildBookletPlacement(&record, in, 0, 0, 0, 0, 0), 0);
  float none[6];
  EXPECT_NE(BookletPlacement(none, record), 0);
}

TEST(ManualDuplexPositionTest, BypassTrayWithSsfFeedsInOrder) {
  DdmManager manager;
  FakePdev pdev(&manager);
  TestContext context(&pdev);
  // Four sides: the first pass takes 3 and 1, the second 0 and 2.
  EXPECT_EQ(ManualDuplexPosition(context.get(), 0, 3, 2), 3);
  EXPECT_EQ(ManualDuplexPosition(context.get(), 1, 3, 2), 1);
  EXPECT_EQ(ManualDuplexPosition(context.get(), 2, 3, 2), 0);
  EXPECT_EQ(ManualDuplexPosition(context.get(), 3, 3, 2), 2);
  context->currentMediaSource = 4;
  manager.settings["pfsst_BypassTrayType"] = "SSF";
  EXPECT_EQ(ManualDuplexPosition(context.get(), 0, 3, 2), 1);
  EXPECT_EQ(ManualDuplexPosition(context.get(), 1, 3, 2), 3);
}

}  // namespace
}  // namespace kzrtest
