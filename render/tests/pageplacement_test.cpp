// Where each logical page lands on its side: the page transform that the
// page machine sets before the page's drawing, read back from the job with
// the PCL XL reader, for a plain page through the plug-in and for N-up and
// zoomed pages through the page machine.
#include <array>
#include <cmath>
#include <functional>
#include <set>

#include "JobControl.h"
#include "Escape.h"
#include "JobServices.h"
#include "LayoutPlacement.h"
#include "Clip.h"
#include "DeviceData.h"
#include "PageState.h"
#include "fakes.h"
#include "render_fixture.h"

namespace kzrtest {
namespace {

using namespace kzr;

// One page transform as written: the origin (the sum of its steps), the
// angle after the base rotation and the scale across and down.
struct Placed {
  double x = 0, y = 0, angle = 0, sx = 0, sy = 0;
};

std::vector<Placed> PlacementsOf(const PxlJob& job) {
  std::vector<Placed> out;
  Placed now;
  bool open = false;
  for (const PxlOperator& op : job.operators) {
    if (op.code == 0x74) {  // SetPageDefaultCTM starts each transform
      now = Placed{};
      open = true;
    } else if (open && op.code == 0x75 && op.Attribute(0x2A) != nullptr) {
      now.x += op.Attribute(0x2A)->Number(0);
      now.y += op.Attribute(0x2A)->Number(1);
    } else if (open && op.code == 0x76 && op.Attribute(0x29) != nullptr) {
      now.angle = op.Attribute(0x29)->Number();
    } else if (open && op.code == 0x77 && op.Attribute(0x2B) != nullptr) {
      now.sx = op.Attribute(0x2B)->Number(0);
      now.sy = op.Attribute(0x2B)->Number(1);
      out.push_back(now);
      open = false;
    }
  }
  return out;
}

double Dots(uint16_t tenths) { return tenths * 600.0 / 254.0; }

class PlainPageTest : public RenderTest {};

TEST_F(PlainPageTest, TheDrawingsTopLeftIsThePrintableAreasTopLeft) {
  InProcessPlugin();
  ASSERT_TRUE(Device().Enabled());
  const DWORD job = StartJob(u"plain");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(Device().StartDoc(u"plain", job));
  ASSERT_TRUE(Device().StartPage());
  RendererContext* context = ContextOf(Device());
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(Device().SendPage());
  const PaperGeometryRecord page = context->layout.logicalRecord;
  ASSERT_NE(page.leftMargin, 0);
  ASSERT_TRUE(Device().EndDoc(0));
  const PxlJob read = ReadPxlJob(EndJob());
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<Placed> placed = PlacementsOf(read);
  ASSERT_FALSE(placed.empty());
  const double res = context->layout.evaluated.resolutionAcross;
  EXPECT_NEAR(placed.back().x, page.leftMargin * res / 254.0, 1.0);
  EXPECT_NEAR(placed.back().y, page.topMargin * res / 254.0, 1.0);
  EXPECT_DOUBLE_EQ(placed.back().sx, 1.0);
  EXPECT_DOUBLE_EQ(placed.back().sy, 1.0);
  EXPECT_EQ(placed.back().angle, 0);
}

const HANDLE kNoPrinter = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));

// Letter paper (1/18432 inch) with margins of 1/6 inch, as the document's
// and the printer's paper.
void Letter(PaperRecord* paper) {
  paper->width = 156672, paper->height = 202752;
  paper->left = paper->top = 3072;
  paper->right = 156672 - 3072, paper->bottom = 202752 - 3072;
}

class PagePlacementTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    pdev_.NewDocument();
    manager_.values = {{20, 600}, {21, 600}, {7, 1}};
  }
  std::vector<Placed> Print(int pages, const std::function<void(RendererContext*)>& onPage = {}) {
    TestContext context(&pdev_);
    context->printer = kNoPrinter;
    Letter(&context->documentPaper);
    Letter(&context->outputPaper);
    context->documentPaper.resource = resource_;
    EXPECT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
    EXPECT_EQ(StartJob(context.get(), u"placement"), 0);
    context.WriteToFile(u"C:\\placement.prn");
    context->channel->printer = kNoPrinter;
    for (int i = 0; i < pages; ++i) {
      EXPECT_EQ(EnsurePageBegun(context.get()), 0) << i;
      if (onPage) onPage(context.get());
      EXPECT_EQ(EndLogicalPage(context.get()), 0) << i;
    }
    page_ = context->layout.logicalRecord;
    sides_ = context->counters.sideCounter;
    sheets_ = context->counters.sheetCounter;
    EXPECT_EQ(FinishJob(context.get()), 0);
    context->documentPaper.resource = nullptr;  // the test's own
    const PxlJob read = ReadPxlJob(context.Written());
    EXPECT_TRUE(read.ok) << read.error;
    for (const PxlOperator& op : read.operators)
      if (op.code == 0x43) beginPage_ = op;
    paths_ = read.Count(pxl::kNewPath);
    clipBoxes_.clear();
    lastClipToPage_ = lastClipBox_ = 0;
    for (size_t i = 0; i < read.operators.size(); ++i) {
      if (read.operators[i].code == 0x69) lastClipToPage_ = i;
      if (read.operators[i].code == 0x68) lastClipBox_ = i;
    }
    for (const PxlOperator& op : read.operators)
      if (op.code == 0x68 && op.Attribute(0x42) != nullptr)  // SetClipRectangle's BoundingBox
        clipBoxes_.push_back({op.Attribute(0x42)->Number(0), op.Attribute(0x42)->Number(1),
                              op.Attribute(0x42)->Number(2), op.Attribute(0x42)->Number(3)});
    clips_ = read.Count(0x69);  // SetClipToPage
    return PlacementsOf(read);
  }

  DdmManager manager_;
  FakePdev pdev_{&manager_};
  PaperGeometryRecord page_{};
  uint16_t sides_ = 0;
  int32_t sheets_ = 0;
  size_t paths_ = 0;
  size_t clips_ = 0;
  std::vector<std::array<double, 4>> clipBoxes_;
  size_t lastClipToPage_ = 0, lastClipBox_ = 0;  // operator indexes
  DeviceDataRecord* resource_ = nullptr;  // the document paper's kind-10 record
  PxlOperator beginPage_;
};

TEST_F(PagePlacementTest, FourUpPagesFillTheCellsInReadingOrder) {
  manager_.values[0x0127] = 4;
  const std::vector<Placed> placed = Print(4);
  EXPECT_EQ(sides_, 1);
  ASSERT_EQ(placed.size(), 4u);
  const double left = Dots(page_.leftMargin), top = Dots(page_.topMargin);
  const double w = Dots(page_.printWidth) / 2, h = Dots(page_.printHeight) / 2;
  const double corners[4][2] = {{left, top}, {left + w, top}, {left, top + h}, {left + w, top + h}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(placed[i].x, corners[i][0], 1.0) << i;
    EXPECT_NEAR(placed[i].y, corners[i][1], 1.0) << i;
    EXPECT_NEAR(placed[i].sx, 0.5, 1e-6) << i;
    EXPECT_EQ(placed[i].angle, 0) << i;
  }
}

TEST_F(PagePlacementTest, StoredFourUpPagesKeepTheirCells) {
  manager_.values[0x0127] = 4;
  manager_.values[0x0520] = 1;  // reverse order: the pages go through the page store
  const std::vector<Placed> placed = Print(4);
  std::set<std::pair<long, long>> origins;
  for (const Placed& p : placed)
    if (p.sx < 0.75) origins.insert({std::lround(p.x), std::lround(p.y)});
  EXPECT_EQ(origins.size(), 4u);
}

TEST_F(PagePlacementTest, TheMediaSizeComesFromThePapersRecord) {
  DeviceDataRecord paper;
  paper.kind = 10;
  paper.id = 1;
  paper.values16 = {0, 0, 0, 0};
  paper.ranges.resize(3);
  resource_ = &paper;
  paper.values16[3] = 0;  // eLetterPaper, the size pairs agreeing
  Print(1);
  ASSERT_NE(beginPage_.Attribute(0x25), nullptr);
  EXPECT_EQ(beginPage_.Attribute(0x25)->Number(), 0);
  // A custom size: its extent in millimetres.
  paper.values16[3] = 'Q';
  paper.ranges[2].second[0] = 1;  // the pairs differ
  Print(1);
  EXPECT_EQ(beginPage_.Attribute(0x25), nullptr);
  ASSERT_NE(beginPage_.Attribute(0x2F), nullptr);
  EXPECT_NEAR(beginPage_.Attribute(0x2F)->Number(0), 215.9, 0.01);
  EXPECT_NEAR(beginPage_.Attribute(0x2F)->Number(1), 279.4, 0.01);
}

TEST_F(PagePlacementTest, APaperSourceThatChangesStartsANewSheet) {
  manager_.values[0x0010] = 2;  // duplex
  manager_.values[13] = 1;
  Print(2);
  EXPECT_EQ(sides_, 2);  // front and back of one sheet
  EXPECT_EQ(sheets_, 0);
  int page = 0;
  Print(2, [this, &page](RendererContext*) {
    if (page++ == 0) manager_.values[13] = 2;  // the next side comes from another tray
  });
  EXPECT_EQ(sides_, 3);  // the first sheet's back skipped
  EXPECT_EQ(sheets_, 1);
}

TEST_F(PagePlacementTest, ManualDuplexEndsWhenAPagesPaperDiffersFromTheFirst) {
  TestContext context(&pdev_);
  context->jobSettings.manualDuplex = 1;
  PaperGeometryRecord letter{};
  letter.paperCode = 1, letter.width = 2159, letter.height = 2794;
  context->layout.physicalRecord = letter;
  int changed = -1;
  EXPECT_EQ(CheckPageChanges(context.get(), &changed), 0);
  EXPECT_EQ(context->jobSettings.manualDuplex, 1);
  context->layout.physicalRecord.height = 3556;  // legal
  EXPECT_EQ(CheckPageChanges(context.get(), &changed), 0);
  EXPECT_EQ(context->jobSettings.manualDuplex, 0);
  EXPECT_NE(context->replayOrderState & 0x100, 0);
}

TEST_F(PagePlacementTest, APaperChangeTakesTheDocumentsPaperUnlessItIsAUserSize) {
  for (const uint8_t userSize : {0, 1}) {
    TestContext context(&pdev_);
    context->jobSettings.evaluated.paperChangeDetection = 1;
    context->layout.logicalRecord.paperCode = 9, context->layout.logicalRecord.width = 2100;
    context->layout.physicalRecord.paperCode = 1, context->layout.physicalRecord.width = 2159;
    context->layout.userSize = userSize;
    int changed = -1;
    EXPECT_EQ(CheckPageChanges(context.get(), &changed), 0);
    EXPECT_EQ(context->layout.physicalRecord.paperCode, userSize ? 1 : 9) << int{userSize};
    EXPECT_EQ(changed, 0);  // the source stays: no new sheet for the paper alone
  }
}

TEST_F(PagePlacementTest, FramesOutlineThePagesOfASideWhenAskedFor) {
  manager_.values[0x0127] = 4;
  Print(3);
  EXPECT_EQ(paths_, 0u);
  manager_.values[0x0539] = 1;  // frames
  Print(3);
  EXPECT_EQ(paths_, 12u);  // four lines around each of the three pages of the side
}

TEST_F(PagePlacementTest, TwoUpPagesTurnAQuarterIntoTheirHalves) {
  manager_.values[0x0127] = 2;
  const std::vector<Placed> placed = Print(3);
  EXPECT_EQ(sides_, 1);  // the second side ends with the job
  ASSERT_EQ(placed.size(), 3u);
  const double top = Dots(page_.topMargin), height = Dots(page_.printHeight);
  for (const Placed& p : placed) {
    EXPECT_TRUE(p.angle == 90 || p.angle == 270 || p.angle == -90) << p.angle;
    // The drawing's origin (its top-left) on the sheet, within the printable area.
    EXPECT_GE(p.y, top - 1.0);
    EXPECT_LE(p.y, top + height + 1.0);
  }
  // The two halves of one side: the same column, rows half the height apart.
  EXPECT_NEAR(std::fabs(placed[1].y - placed[0].y), height / 2, 1.0);
  EXPECT_NEAR(placed[0].x, placed[1].x, 1.0);
  // The first page in the lower half: the left one as the turned sheet is read.
  EXPECT_GT(placed[0].y, placed[1].y);
}

TEST_F(PagePlacementTest, ALandscapePageIsTurnedOntoThePortraitSheet) {
  manager_.values[7] = 2;  // landscape
  const std::vector<Placed> placed = Print(1);
  ASSERT_EQ(placed.size(), 1u);
  // Its top along the sheet's left side: the drawing's top-left corner at the
  // printable area's bottom-left, its x axis up the sheet.
  EXPECT_EQ(placed[0].angle, 90);
  // Within a tenth of a millimetre: the image area's margins are rounded on their own.
  EXPECT_NEAR(placed[0].x, Dots(page_.leftMargin), 2.5);
  EXPECT_NEAR(placed[0].y, Dots(page_.topMargin) + Dots(page_.printHeight), 2.5);
  EXPECT_NEAR(placed[0].sx, 1.0, 1e-6);
}

TEST_F(PagePlacementTest, AZoomedPageKeepsTheTopLeftCorner) {
  manager_.values[0x0501] = 1;
  manager_.values[0x0107] = 50;
  const std::vector<Placed> placed = Print(1);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_NEAR(placed[0].x, Dots(page_.leftMargin), 1.0);
  EXPECT_NEAR(placed[0].y, Dots(page_.topMargin), 1.0);
  EXPECT_NEAR(placed[0].sx, 0.5, 1e-6);
}

// A decoration's drawing starts at the paper's printable corner, as the
// header and footer dialog shows it, not in the margin the printer cannot
// print on; on a landscape page it turns with the page (its top along the
// sheet's left side), and the offset moves it along the page's own axes.
TEST_F(PagePlacementTest, APaperOffsetMovesTheDrawingFromThePrintableCorner) {
  const struct Case {
    int orientation;
    int angle;
  } cases[] = {{1, 0}, {2, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation == 1 ? "portrait" : "landscape");
    manager_.values[7] = c.orientation;
    Print(1);
    const size_t clips = clips_;
    const std::vector<Placed> placed = Print(1, [](RendererContext* context) {
      const int32_t offset[2] = {300, 120};
      EXPECT_EQ(RendererEscapeOn(context, 0x5004, sizeof(offset), offset, 0, nullptr), 1u);
    });
    ASSERT_EQ(placed.size(), 2u);  // the page's own placement, then the moved one
    const double left = Dots(page_.leftMargin), top = Dots(page_.topMargin);
    EXPECT_EQ(placed[1].angle, c.angle);
    if (c.angle == 0) {
      EXPECT_NEAR(placed[1].x, left + 300, 1.0);
      EXPECT_NEAR(placed[1].y, top + 120, 1.0);
    } else {
      // The landscape page's top-left corner is the printable area's bottom-left.
      EXPECT_NEAR(placed[1].x, left + 120, 2.5);
      EXPECT_NEAR(placed[1].y, top + Dots(page_.printHeight) - 300, 2.5);
    }
    EXPECT_DOUBLE_EQ(placed[1].sx, 1.0);
    EXPECT_EQ(clips_, clips + 1);  // and the page's clip is lifted
  }
}

// Stamps of a four-up side with headers: the first offset of a stamp
// session puts the sheet's frame in place and clips to the page's cell;
// later offsets of the session only move the drawing. A header drawn in
// header mode goes through the page store as a recorded placement and
// comes back at its offset.
TEST_F(PagePlacementTest, StampsOfAnNupSideWithHeadersAreClippedToTheirCell) {
  manager_.values[0x0127] = 4;
  const int32_t first[2] = {300, 120}, second[2] = {900, 120};
  int32_t cell[4] = {};
  const std::vector<Placed> placed = Print(2, [&](RendererContext* context) {
    if (context->counters.nupPosition != 1) return;  // the second page: the cell to the right
    context->jobSettings.headerStamping = 1;
    const uint32_t on = 1, off = 0;
    ASSERT_EQ(RendererEscapeOn(context, 0x5003, 4, &on, 0, nullptr), 1u);
    EXPECT_EQ(RendererEscapeOn(context, 0x5004, sizeof(first), first, 0, nullptr), 1u);
    EXPECT_EQ(RendererEscapeOn(context, 0x5004, sizeof(second), second, 0, nullptr), 1u);
    EXPECT_EQ(context->stampPlacementPending, 0);
    ASSERT_EQ(RendererEscapeOn(context, 0x5003, 4, &off, 0, nullptr), 1u);
    NupCellRectangleFrom(context->layout.evaluated, context->layout.logicalRecord, context->layout.physicalRecord, 1,
                         0, cell);
  });
  // Each page's own placement, then the sheet's frame, then the two offsets.
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_NEAR(placed[2].x, Dots(page_.leftMargin), 1.0);
  EXPECT_NEAR(placed[2].y, Dots(page_.topMargin), 1.0);
  EXPECT_DOUBLE_EQ(placed[2].sx, 1.0);
  EXPECT_NEAR(placed[3].x, Dots(page_.leftMargin) + 300, 1.0);
  EXPECT_NEAR(placed[4].x, Dots(page_.leftMargin) + 900, 1.0);
  // One clip, the cell's: the upper right quarter of the printable area.
  ASSERT_EQ(clipBoxes_.size(), 1u);
  const double w = Dots(page_.printWidth) / 2, h = Dots(page_.printHeight) / 2;
  EXPECT_NEAR(clipBoxes_[0][0], Dots(page_.leftMargin) + w, 1.0);
  EXPECT_NEAR(clipBoxes_[0][1], Dots(page_.topMargin), 1.0);
  EXPECT_NEAR(clipBoxes_[0][2], Dots(page_.leftMargin) + 2 * w, 1.0);
  EXPECT_NEAR(clipBoxes_[0][3], Dots(page_.topMargin) + h, 1.0);
  EXPECT_EQ(clipBoxes_[0][0], cell[0]);
  // The second offset's stamp is clipped to the cell as well: nothing lifts the clip after it.
  EXPECT_GT(lastClipBox_, lastClipToPage_);
}

TEST_F(PagePlacementTest, AHeaderOfAStoredNupSideComesBackAtItsOffset) {
  manager_.values[0x0127] = 4;
  manager_.values[0x0520] = 1;  // reverse order: the pages go through the page store
  const int32_t offset[2] = {300, 120};
  double recordedX = 0;
  const std::vector<Placed> placed = Print(1, [&](RendererContext* context) {
    context->jobSettings.headerStamping = 1;
    const uint32_t on = 1, off = 0;
    ASSERT_EQ(RendererEscapeOn(context, 0x5008, 4, &on, 0, nullptr), 1u);
    EXPECT_EQ(RendererEscapeOn(context, 0x5004, sizeof(offset), offset, 0, nullptr), 1u);
    // Held as the page's recorded placement, for the replay to write.
    ASSERT_NE(context->pageRecorder, nullptr);
    EXPECT_EQ(context->pageRecorder->placement.set, 1);
    recordedX = context->pageRecorder->placement.matrix[4];
    ASSERT_EQ(RendererEscapeOn(context, 0x5008, 4, &off, 0, nullptr), 1u);
  });
  EXPECT_NEAR(recordedX, Dots(page_.leftMargin) + 300, 1.0);
  ASSERT_FALSE(placed.empty());
  EXPECT_NEAR(placed.back().x, Dots(page_.leftMargin) + 300, 1.0);
  EXPECT_NEAR(placed.back().y, Dots(page_.topMargin) + 120, 1.0);
  EXPECT_DOUBLE_EQ(placed.back().sx, 1.0);
}

TEST_F(PagePlacementTest, APageWhosePaperEntersTheOtherWayIsTurned) {
  // Feed codes: 0x0303 wants the long edge first, 0x0101 the short one,
  // which a portrait page already has.
  const struct {
    uint16_t code;
    int32_t turn;
  } cases[] = {{0x0303, 1}, {0x0101, 0}};
  for (const auto& c : cases) {
    manager_.values[0x0146] = c.code;
    int32_t turn = -1;
    Print(1, [&turn](RendererContext* context) { turn = context->pageTurn; });
    EXPECT_EQ(turn, c.turn) << std::hex << c.code;
  }
}

}  // namespace
}  // namespace kzrtest
