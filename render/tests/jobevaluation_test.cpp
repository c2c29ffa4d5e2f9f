// The job's settings and page layout evaluated from device parameters,
// options and capabilities, with the ranges that fail a job.
#include <gtest/gtest.h>

#include "JobEvaluation.h"
#include "fakes.h"

namespace kzrtest {
namespace {

using namespace kzr;

class JobEvaluationTest : public testing::Test {
 protected:
  JobEvaluationTest() : pdev_(&manager_), context_(&pdev_, 2) {
    manager_.values = {{0x010E, 2}, {0x0010, 1}, {0x0127, 1}, {0x0141, 0}, {0x0126, 1}, {0x0014, 600}, {0x000C, 1}};
  }
  int Job() { return EvaluateJobRecord(context_.get(), 0x02010000, &job_); }
  int Layout() { return EvaluateLayoutRecord(context_.get(), job_, &layout_); }
  DdmManager manager_;
  FakePdev pdev_;
  TestContext context_;
  EvaluatedJob job_{};
  EvaluatedLayout layout_{};
};

TEST_F(JobEvaluationTest, ColourModes) {
  const struct {
    int colour, automatic;
    uint32_t mode, flag;
  } cases[] = {{3, 0, 2, 0}, {3, 1, 0, 1}, {1, 0, 1, 0}, {5, 0, 0, 0}};
  for (const auto& k : cases) {
    manager_.values[0x010E] = k.colour;
    manager_.values[0x0509] = k.automatic;
    ASSERT_EQ(Job(), 0) << k.colour;
    EXPECT_EQ(job_.colourMode, k.mode) << k.colour << " " << k.automatic;
    EXPECT_EQ(job_.automaticColour, k.flag);
  }
  manager_.values[0x010E] = 10;
  EXPECT_EQ(Job(), -1);
  EXPECT_EQ(EvaluateJobRecord(context_.get(), 0x02020000, &job_), -1);  // no such stream version
}

TEST_F(JobEvaluationTest, NupAndPoster) {
  manager_.values[0x0127] = 6;
  EXPECT_EQ(Job(), -1);
  manager_.values[0x0127] = 0;  // settings without an N-up
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(job_.nup, 1);
  manager_.values[0x0127] = 9;
  ASSERT_EQ(Job(), 0);
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(layout_.gridAcross, 3);
  EXPECT_EQ(layout_.gridDown, 3);
  manager_.values[0x0127] = 1;
  manager_.values[0x0141] = 1;
  manager_.values[0x0128] = 0x0505;
  EXPECT_EQ(Job(), -1);
  manager_.values[0x0128] = 0x0303;
  ASSERT_EQ(Job(), 0);
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(layout_.tilesAcross, 3);
  EXPECT_EQ(layout_.tilesDown, 3);
  EXPECT_EQ(layout_.nup, 1);
  // One column of two, three or four rows; the two rows lie across two sheets.
  const struct {
    uint64_t code;
    int result;
    uint16_t across, down;
  } posters[] = {{0x0102, 0, 2, 1}, {0x0103, 0, 1, 3}, {0x0104, 0, 1, 4}, {0x0201, -1, 0, 0}, {0x0105, -1, 0, 0}};
  for (const auto& p : posters) {
    manager_.values[0x0128] = p.code;
    ASSERT_EQ(Job(), p.result) << std::hex << p.code;
    if (p.result != 0) continue;
    ASSERT_EQ(Layout(), 0);
    EXPECT_EQ(layout_.tilesAcross, p.across) << std::hex << p.code;
    EXPECT_EQ(layout_.tilesDown, p.down) << std::hex << p.code;
  }
}

TEST_F(JobEvaluationTest, BookletCreepTakesTheSizeOfThePaperInUse) {
  manager_.values[0x0141] = 2;  // booklet
  manager_.values[0x0553] = 1;  // creep on
  manager_.values[0x1112] = 12, manager_.values[0x1113] = 25, manager_.values[0x01E1] = 40;
  const struct {
    uint64_t source;
    uint16_t size;
  } cases[] = {{0, 12}, {1, 25}, {2, 40}, {7, 0}};
  for (const auto& c : cases) {
    manager_.values[0x01E0] = c.source;
    layout_ = EvaluatedLayout{};
    ASSERT_EQ(Job(), 0);
    ASSERT_EQ(Layout(), 0);
    EXPECT_EQ(layout_.creepSize, c.size) << c.source;
  }
  // Without creep, or without a booklet, no creep at all.
  manager_.values[0x0553] = 0;
  layout_ = EvaluatedLayout{};
  ASSERT_EQ(Job(), 0);
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(layout_.creepSize, 0);
}

TEST_F(JobEvaluationTest, TheSecondTrustMarkingPartSwitchesParameter0x053BOnForTheEvaluation) {
  context_->jobSettings.trustMarking = 1;  // the job data's value
  manager_.values[0x053B] = 0;
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(job_.trustMarking, 0u);
  BYTE part[4] = {1, 2, 3, 4};
  context_->trustMarkingData[1] = {sizeof(part), part};
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(job_.trustMarking, 1u);
  EXPECT_EQ(job_.storePages, 1u);
  context_->trustMarkingData[1] = {0, nullptr};
  EXPECT_EQ(manager_.values[0x053B], 0u);  // the parameter itself is left as it was
}

TEST_F(JobEvaluationTest, ZoomRangeAndNupOverride) {
  manager_.values[0x0501] = 1;
  manager_.values[0x0107] = 20;
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(Layout(), -1);
  manager_.values[0x0127] = 4;
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(Layout(), -1);  // also with N-up 4
  manager_.values[0x0107] = 50;
  ASSERT_EQ(Layout(), 0);
  EXPECT_EQ(layout_.zoomOn, 0u);
  EXPECT_EQ(layout_.zoomPercent, 100);
  EXPECT_EQ(layout_.scaleAcross, 10000);
}

TEST_F(JobEvaluationTest, OptionsAndTheJobInfoStapleCode) {
  manager_.settings["TransparentProcessMethod"] = "Type2";
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(job_.transparencyMethod, 3);
  manager_.settings["TransparentProcessMethod"] = "Type3";
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(job_.transparencyMethod, 2);
  manager_.settings["TransparentProcessMethod"] = "Other";
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(job_.transparencyMethod, 2);  // left as it was
  manager_.settings["pfsst_PJLJobInfoCommentExtention"] = "On";
  manager_.settings["MixPageSize_RM"] = "Tabloid";
  manager_.settings["StapleInMenu"] = "Staple4";
  manager_.values[0x0146] = 0x0606;
  ASSERT_EQ(Job(), 0);
  EXPECT_EQ(job_.stapleOn, 1u);
  EXPECT_EQ(job_.jobInfoStapleCode, 0x0B0B);
}

TEST_F(JobEvaluationTest, PageRotationCodes) {
  ASSERT_EQ(Job(), 0);
  ASSERT_EQ(Layout(), 0);
  int32_t code = -1;
  layout_.paperOrientation = 0;
  ComputePageRotationCode(job_, layout_, &code, true);
  EXPECT_EQ(code, 1);
  layout_.paperOrientation = 1;
  ComputePageRotationCode(job_, layout_, &code, false);
  EXPECT_EQ(code, 3);
  // N-up pages keep their code after the job's start.
  manager_.values[0x0127] = 2;
  ASSERT_EQ(Job(), 0);
  ASSERT_EQ(Layout(), 0);
  code = 7;
  ComputePageRotationCode(job_, layout_, &code, false);
  EXPECT_EQ(code, 7);
  ComputePageRotationCode(job_, layout_, &code, true);
  EXPECT_EQ(code, 3);  // two-up turns the sheet
}

}  // namespace
}  // namespace kzrtest
