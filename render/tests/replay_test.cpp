// Pages kept in the page store and written at the job's end: every copy the
// renderer collates, reverse order and the two passes of manual duplex,
// checked page by page through the PCL XL reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JobControl.h"
#include "JobServices.h"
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
  std::vector<std::string> Print(int pages, uint16_t copies = 1) {
    TestContext context(&pdev_);
    context->copies = copies;
    context->printer = kNoPrinter;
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
    EXPECT_EQ(FinishJob(context.get()), 0);
    const PxlJob read = ReadPxlJob(context.Written());
    EXPECT_TRUE(read.ok) << read.error;
    pages_ = read.pages;
    // Each page's mark lies between its BeginPage and EndPage.
    std::vector<std::string> marks;
    bool inPage = false;
    std::string mark;
    for (const PxlOperator& op : read.operators) {
      if (op.code == 0x43) inPage = true, mark = "blank";
      if (op.code == 0x47 && inPage) {
        const std::string text = op.Attribute(0x81) != nullptr ? op.Attribute(0x81)->Text() : "";
        if (text.rfind("page ", 0) == 0) mark = text.substr(5);
      }
      if (op.code == 0x44) {
        inPage = false;
        marks.push_back(mark);
      }
    }
    return marks;
  }
  using Marks = std::vector<std::string>;

  DdmManager manager_;
  FakePdev pdev_{&manager_};
  int pages_ = 0;
  int stored_ = 0;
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
