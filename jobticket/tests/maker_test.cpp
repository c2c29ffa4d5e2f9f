// The job sequence: the writer lists of each PDL kind in their order, the
// lines that open and close a job, the ticket in front, the settings step
// before the makers, and the buffer that PdevMakeJcl hands the renderer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "JclMaker.h"
#include "KzText.h"
#include "PdevJob.h"
#include "qvplat/machine.h"
#include "test_pdev.h"
#include "writer_cases.h"

namespace {

using namespace Kzpf;
using namespace jobtest;

// Nine bytes: the escape character and eight more. The hex escape ends at the percent sign, which
// is no hex digit.
const std::string kUel = "\x1B%-12345X";

// Gives the makers a fixed clock, settings that start empty and a job table with three texts, so
// whole headers can be compared as strings.
class Maker : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // These three texts show up in the PCL header below: the document as DNAME, the user as @LUNA,
    // and the job type as MODE=PRINTER.
    JobAttributeTableSetText(&table_, kJobAttrDocumentName, "Report");
    JobAttributeTableSetText(&table_, kJobAttrUserName, "ann");
    JobAttributeTableSetText(&table_, kJobAttrJobType, "NormalPrint");
  }
  // Each call makes a new maker over the same table, settings and numbers, so a test can change a
  // setting and call again. The text is returned even when the maker fails; pass made to tell the
  // two apart.
  std::string Start(bool* made = nullptr) {
    CJclMaker maker(&settings_, &table_, &numbers_);
    std::string job;
    const bool ok = maker.MakeJobStart(job);
    if (made != nullptr) *made = ok;
    return job;
  }

  // Month, day, hour, minute and second all have one digit, so the expected 03/07/2024 and
  // 09:05:03 also check the zero padding.
  FixedClock clock_{MakeTime(2024, 3, 7, 9, 5, 3)};
  FakeSettings settings_;
  JobAttributeTable table_;
  JclJobNumbers numbers_{0, -1};
};

// Comparing the whole text pins the order and also shows that no other line is written. One
// setting can give several lines: DuplexLongEdge becomes DUPLEX=ON and BINDING=LONGEDGE.
TEST_F(Maker, PclJobInOrder) {
  settings_.values = {{"PDLKind", "PCL"},         {"Duplex", "DuplexLongEdge"}, {"InputBin", "Tray2"},
                      {"PaperType", "Plain"},     {"OutputColor", "Gray"},      {"PJLOutputBin", "MAINTRAY"},
                      {"pfsst_DeviceType", "Printer"}, {"MultipleUp", "None"}};
  // Of the headers compared as a whole in these tests, this is the one with the capability and the
  // one with a STRINGCODESET line.
  settings_.Capability("UTF8");
  EXPECT_EQ(Start(), kUel +
                         "@PJL SET STRINGCODESET=UTF8\n"
                         "@PJL COMMENT DATE=03/07/2024\n"
                         "@PJL COMMENT TIME=09:05:03\n"
                         "@PJL COMMENT DNAME=Report\n"
                         "@PJL JOB MODE=PRINTER\n"
                         "@PJL SET JOBATTR=\"@LUNA=ann\"\n"
                         "@PJL SET JOBATTR=\"@TRCH=OFF\"\n"
                         "@PJL SET DUPLEX=ON\n"
                         "@PJL SET BINDING=LONGEDGE\n"
                         "@PJL SET JOBATTR=\"@APSP=NORMAL\"\n"
                         "@PJL SET RENDERMODE=GRAYSCALE\n"
                         "@PJL SET JOBATTR=\"@IEXT=EXTEND\"\n"
                         "@PJL SET JOBATTR=\"@NLPP=1\"\n"
                         "@PJL SET OUTBIN=MAINTRAY\n"
                         "@PJL SET JOBATTR=\"@PODR=NORMAL\"\n"
                         "@PJL SET JOBATTR=\"@INPT=INTRAY2\"\n"
                         "@PJL ENTER LANGUAGE=PCLXL\n");
}

// Beside the line ends, the order differs from PCL: @NLPP comes before @LUNA here and after it
// there. OutputPSLevel 3 appears as VERSION[3] in the job information block.
TEST_F(Maker, PsJobEndsItsLinesWithCrLf) {
  settings_.values = {{"PDLKind", "PS"}, {"pfsst_DevicePF", "Tarn"}, {"OutputPSLevel", "3"}, {"JobType", "NormalPrint"}};
  EXPECT_EQ(Start(), kUel +
                         "@PJL JOB MODE=PRINTER\r\n"
                         "@PJL SET JOBATTR=\"@NLPP=1\"\r\n"
                         "@PJL SET JOBATTR=\"@LUNA=ann\"\r\n"
                         "@PJL COMMENT KZJOBINFO VERSION=1.3.0\r\n"
                         "@PJL COMMENT KZJOBINFO BEGIN\r\n"
                         "@PJL COMMENT KZJOBINFO PDLTYPE=PDL[POSTSCRIPT]:VERSION[3]\r\n"
                         "@PJL COMMENT KZJOBINFO JOBTYPE=PRINT\r\n"
                         "@PJL COMMENT KZJOBINFO END\r\n"
                         "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n");
}

TEST_F(Maker, PsJobOnMorvaneHasNoJobLineAndTwoDates) {
  settings_.values = {{"PDLKind", "PS"}, {"pfsst_DevicePF", "Morvane"}};
  // One string for both places: the date and time pair stands right after the escape sequence and
  // again after the document name.
  const std::string dates = "@PJL COMMENT DATE=03/07/2024\r\n@PJL COMMENT TIME=09:05:03\r\n";
  EXPECT_EQ(Start(), kUel + dates + "@PJL SET JOBATTR=\"@NLPP=1\"\r\n@PJL SET JOBATTR=\"@LUNA=ann\"\r\n" +
                         "@PJL COMMENT DNAME=Report\r\n" + dates + "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n");
}

TEST_F(Maker, KovaJobGetsItsOwnLines) {
  settings_.values = {{"PDLKind", "KOVA"}, {"PrintAsGray", "Off"}, {"DarurOdureVirer", "On"}};
  const std::string job = Start();
  // The table still holds a document name and the clock still runs, yet this kind writes no date,
  // time or name comment.
  EXPECT_EQ(job.find("COMMENT"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET JOBATTR=\"@PBLK=OFF\"\n"), std::string::npos);
  EXPECT_NE(job.find("@PJL SET JOBATTR=\"@EMOD=ON\"\n"), std::string::npos);
  EXPECT_NE(job.find("@PJL ENTER LANGUAGE=KOVA\n"), std::string::npos);

  // Only the kind changes; both settings stay in place, so it is the kind that drops the two
  // lines.
  settings_.values["PDLKind"] = "PCL";
  const std::string pcl = Start();
  EXPECT_EQ(pcl.find("PBLK"), std::string::npos);
  EXPECT_EQ(pcl.find("EMOD"), std::string::npos);
}

TEST_F(Maker, FaxJobAndUnknownLanguage) {
  // Replaces the NormalPrint of SetUp and holds for both headers made in this test.
  JobAttributeTableSetText(&table_, kJobAttrJobType, "Fax");
  settings_.values = {{"PDLKind", "RHDL"}};
  std::string job = Start();
  EXPECT_NE(job.find("@PJL JOB MODE=DIRECTFAX\n"), std::string::npos);
  EXPECT_NE(job.find("@PJL ENTER LANGUAGE=RHDL\n"), std::string::npos);
  // A model that names no language of these four makes a PCL job.
  settings_.values = {{"PDLKind", "XPS"}};
  job = Start();
  // The expected line has 26 characters with its line feed, so this also shows that it is the last
  // one in the header.
  EXPECT_EQ(job.substr(job.size() - 26), "@PJL ENTER LANGUAGE=PCLXL\n");
}

TEST_F(Maker, EndOfJob) {
  settings_.values = {{"PDLKind", "PS"}};
  // The end of a job needs no job numbers, so null is accepted for them.
  CJclMaker maker(&settings_, &table_, nullptr);
  std::string job;
  EXPECT_TRUE(maker.MakeJobEnd(job));
  EXPECT_EQ(job, kUel + "@PJL EOJ\r\n");
}

TEST_F(Maker, ARefusedJobMakesNoHeader) {
  settings_.values = {{"PDLKind", "PCL"}};
  // Secure printing needs a passcode, and neither the table nor the settings hold one, so the
  // maker refuses the job.
  JobAttributeTableSetText(&table_, kJobAttrJobType, "SecurePrint");
  bool made = true;
  Start(&made);
  EXPECT_FALSE(made);
}

TEST_F(Maker, MailboxOutputBinOfTheJob) {
  settings_.values = {{"PDLKind", "PCL"},
                      {"SpecifyMailboxBin", "System"},
                      {"OutputMethod", "Standard"},
                      {"OutputBin", "TopTray"}};
  JobAttributeTableSetText(&table_, kJobAttrMailboxOutputBin, "MailBin2");
  EXPECT_TRUE(ApplyMailboxOutputSettings(&settings_, &table_));
  // The order of the writes counts as well. The output method takes the table's text unchanged,
  // while the bin is written as MainBin2 and replaces the TopTray of the settings.
  EXPECT_EQ(settings_.writes, (std::vector<std::pair<std::string, std::string>>{
                                  {"OutputMethod", "MailBin2"}, {"OutputBin", "MainBin2"}, {"OffsetStacking", "None"}}));
  // The fake keeps adding to its list of writes, so it has to be emptied before checking that the
  // next call writes nothing.
  settings_.writes.clear();
  settings_.values["PDLKind"] = "PS";
  EXPECT_FALSE(ApplyMailboxOutputSettings(&settings_, &table_));
  EXPECT_TRUE(settings_.writes.empty());
  EXPECT_FALSE(ApplyMailboxOutputSettings(nullptr, &table_));
}

// A PDEV as the renderer makes one, over the fake settings.
TEST_F(Maker, PdevMakeJclHandsOverExactlyTheText) {
  // The passcode and the user are in the settings alone, so finding them in the header proves the
  // copy into the job table.
  settings_.values = {{"PDLKind", "PCL"}, {"JobType", "SecurePrint"}, {"SecurePrintUserID", "ann"},
                      {"SecurePrintPasscode", "1234"}};
  TestPdev pdev(&settings_);
  BYTE* text = nullptr;
  DWORD length = 0;
  ASSERT_EQ(PdevMakeJcl(&pdev, &text, &length, 1, &numbers_), 1);
  // Built from pointer and length, so the test does not count on a terminator behind the text.
  const std::string job(reinterpret_cast<char*>(text), length);
  std::free(text);
  // The job data was not received, so the job header filled it from the
  // settings.
  EXPECT_NE(job.find("@PJL SET HOLDTYPE=SECURE\n@PJL SET HOLDKEY=\"" + EncodeKeyForPrinter("1234") + "\"\n"),
            std::string::npos);
  EXPECT_NE(job.find("@PJL SET USERNAME=\"ann\"\n"), std::string::npos);
  EXPECT_EQ(job.substr(0, 9), kUel);
  EXPECT_EQ(job.back(), '\n');

  // The same object serves both ends of a job. This call hands out a new buffer, which needs its
  // own free, and as the kind is PCL the line ends in a plain line feed.
  ASSERT_EQ(PdevMakeJcl(&pdev, &text, &length, 0, nullptr), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), length), kUel + "@PJL EOJ\n");
  std::free(text);
}

TEST_F(Maker, PdevMakeJclFailsWithoutItsInputsOrForARefusedJob) {
  // An address that is easy to recognise and is never read through. With the 77 below it shows at
  // the end that none of the failing calls touched either output.
  BYTE* text = reinterpret_cast<BYTE*>(this);
  DWORD length = 77;
  TestPdev noManager(nullptr);
  EXPECT_EQ(PdevMakeJcl(&noManager, &text, &length, 1, nullptr), 0);
  EXPECT_EQ(PdevMakeJcl(nullptr, &text, &length, 1, nullptr), 0);

  settings_.values = {{"PDLKind", "PCL"}, {"JobType", "SecurePrint"}};  // no passcode
  TestPdev pdev(&settings_);
  EXPECT_EQ(PdevMakeJcl(&pdev, &text, &length, 1, nullptr), 0);
  // Once the document has ended even the end-of-job text fails, though it needs no passcode.
  pdev.EndDocument();
  EXPECT_EQ(PdevMakeJcl(&pdev, &text, &length, 0, nullptr), 0);
  EXPECT_EQ(text, reinterpret_cast<BYTE*>(this));
  EXPECT_EQ(length, 77u);
}

TEST_F(Maker, ReceivedJobDataIsTakenAsItIs) {
  // Were these settings used, the job would be refused for its missing passcode. Success with
  // HOLD=PROOF therefore means the SamplePrint of the table was taken.
  settings_.values = {{"PDLKind", "PCL"}, {"JobType", "SecurePrint"}};
  TestPdev pdev(&settings_);
  // This flag is what keeps the header from filling the table out of the settings.
  pdev.GetDocumentInfo()->SetJobAttributesLoaded(true);
  JobAttributeTableSetText(pdev.GetDocumentInfo()->JobAttributes(), kJobAttrJobType, "SamplePrint");
  BYTE* text = nullptr;
  DWORD length = 0;
  ASSERT_EQ(PdevMakeJcl(&pdev, &text, &length, 1, nullptr), 1);
  const std::string job(reinterpret_cast<char*>(text), length);
  std::free(text);
  EXPECT_NE(job.find("@PJL SET HOLD=PROOF\n"), std::string::npos);
}

}  // namespace
