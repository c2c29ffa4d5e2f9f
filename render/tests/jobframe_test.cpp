// The frame of a job and its pages, written by the job and page machinery
// into a file and read back: the job header, the stream header and
// session, the page codes and counters, and the end of job.
#include <gtest/gtest.h>

#include <cstring>

#include "JobAttrTable.h"
#include "JobClock.h"
#include "JobControl.h"
#include "JobFrame.h"
#include "PageState.h"
#include "PclXlReader.h"
#include "TraceLog.h"
#include "fakes.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

const HANDLE kNoPrinter = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The job header's date and time comments come from this clock, so that two
// headers made a second apart still compare equal.
class StillClock : public Kzpf::IJobClock {
 public:
  SYSTEMTIME LocalTime(int64_t) override { return {2024, 3, 4, 7, 9, 5, 3, 0}; }
};

class JobFrameTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    previousClock_ = Kzpf::SetJobClock(&clock_);
    pdev_.NewDocument();
    manager_.values = {{20, 600}, {21, 600}};
    StreamComments(true);
  }
  void TearDown() override {
    Kzpf::SetJobClock(previousClock_);
    ResetTraceLog();
    qvtest::FreshMachine::TearDown();
  }
  // The trace comments of the stream on or off, by the configuration file's switch.
  static void StreamComments(bool on) {
    const std::u16string file = u"C:\\trace.cfg";
    WritePrivateProfileStringW(u"LOG", u"Log", on ? u"0x41" : u"0", file.c_str());
    ResetTraceLog();
    SetConfigFilePath(file);
  }
  // A started job of `context` whose stream goes into a file.
  void Start(TestContext& context, const WCHAR* document = u"document") {
    context->printer = kNoPrinter;
    ASSERT_EQ(StartJobOutput(context.get(), kNoPrinter), 0);
    ASSERT_EQ(StartJob(context.get(), document), 0);
    context.WriteToFile(u"C:\\job.prn");
    context->channel->printer = kNoPrinter;
  }
  // `pages` logical pages drawn and ended, then the end of the job.
  std::vector<uint8_t> Print(TestContext& context, int pages) {
    for (int i = 0; i < pages; ++i) {
      EXPECT_EQ(EnsurePageBegun(context.get()), 0) << i;
      EXPECT_EQ(EndLogicalPage(context.get()), 0) << i;
    }
    finished_ = FinishJob(context.get());
    return context.Written();
  }
  StillClock clock_;
  Kzpf::IJobClock* previousClock_ = nullptr;
  DdmManager manager_;
  FakePdev pdev_{&manager_};
  int finished_ = 0;
};

TEST_F(JobFrameTest, AnOrdinaryJobHasItsWholeFrame) {
  TestContext context(&pdev_);
  Start(context);
  const std::vector<uint8_t> job = Print(context, 2);
  EXPECT_EQ(finished_, 0);
  const PxlJob read = ReadPxlJob(job);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 2);
  // The job header of the job-ticket writers, unchanged.
  BYTE* header = nullptr;
  DWORD length = 0;
  ASSERT_TRUE(Kzpf::PdevMakeJcl(&pdev_, &header, &length, 1, nullptr));
  ASSERT_GE(job.size(), length);
  EXPECT_EQ(std::memcmp(job.data(), header, length), 0);
  std::free(header);
  // The stream header line, then the session and data source byte for byte.
  const std::string text = Text(job);
  const size_t line = text.find(") HP-PCL XL;2;1;KZQTL2-0.0.0,WINNT-");
  ASSERT_NE(line, std::string::npos);
  const size_t end = text.find('\n', line);
  ASSERT_NE(end, std::string::npos);
  const std::string headerLine = text.substr(line, end - line);
  EXPECT_EQ(headerLine.substr(headerLine.size() - 16), ",QTL2DRV-6.7.2.2");
  const std::vector<uint8_t> session = Bytes({0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0,
                                              0x00, 0xF8, 0x8F, 0x41, 0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82,
                                              0x48});
  EXPECT_EQ(std::vector<uint8_t>(job.begin() + static_cast<ptrdiff_t>(end + 1),
                                 job.begin() + static_cast<ptrdiff_t>(end + 1 + session.size())),
            session);
  // Without a device data file only the first build comment is written; the
  // page codes precede each BeginPage.
  ASSERT_GE(read.comments.size(), 3u);
  EXPECT_EQ(read.comments[0].front(), '"');
  EXPECT_NE(read.comments[0].find("[document][]"), std::string::npos);
  EXPECT_EQ(read.comments[1], "KZPC=01");
  EXPECT_EQ(read.comments[2], "KZDD=01");
  EXPECT_NE(read.comments.back().find("]EndJob\""), std::string::npos);
  // The end of every ordinary job: exactly these 18 bytes.
  const std::string eoj = "\x1B%-12345X@PJL EOJ\n";
  EXPECT_EQ(text.substr(text.size() - eoj.size()), eoj);
  EXPECT_EQ(job[job.size() - eoj.size() - 1], 0x42);  // EndSession
  EXPECT_EQ(job[job.size() - eoj.size() - 2], 0x49);  // CloseDataSource
}

TEST_F(JobFrameTest, StreamVersionAndErrorReportComeFromTheParameters) {
  struct Case {
    int32_t version;
    const char* printed;
  } cases[] = {{0x01010802, "0.0.0"}, {0x02000102, "0.1.2"}, {0x02010000, "1.0.0"}, {0x02FFFFFF, "1.0.0"}};
  for (const Case& c : cases) {
    manager_.values[0x200D] = c.version;
    TestContext context(&pdev_);
    context.WriteToFile(u"C:\\header.bin");
    ASSERT_EQ(WriteStreamHeader(context.get()), 0);
    const std::string expected = std::string(") HP-PCL XL;2;1;KZQTL2-") + c.printed + ",";
    EXPECT_EQ(Text(context.Written()).substr(0, expected.size()), expected) << c.version;
  }
  qvplat::SetMachineSetting("winver", "10.0.19045");
  manager_.values[1336] = 1;
  TestContext context(&pdev_);
  context.WriteToFile(u"C:\\session.bin");
  ASSERT_EQ(WriteStreamHeader(context.get()), 0);
  ASSERT_EQ(WriteSessionStart(context.get()), 0);
  const std::vector<uint8_t> written = context.Written();
  const std::string text = Text(written);
  EXPECT_NE(text.find(",WINNT-a.0,QTL2DRV-"), std::string::npos);
  const size_t session = text.find('\n') + 1;
  EXPECT_EQ(written[session + 12], 3);  // eBackChAndErrPage
}

// Without the switch the stream has no trace comments (times, the port,
// milliseconds), so the same document gives the same stream every time.
TEST_F(JobFrameTest, TheSameJobGivesTheSameStreamWithoutTheTraceSwitch) {
  StreamComments(false);
  std::vector<std::string> streams;
  for (int run = 0; run < 2; ++run) {
    TestContext context(&pdev_);
    Start(context);
    if (run == 1) Sleep(20);  // a later millisecond count, were it written
    const std::vector<uint8_t> job = Print(context, 2);
    const PxlJob read = ReadPxlJob(job);
    ASSERT_TRUE(read.ok) << read.error;
    for (const std::string& c : read.comments) EXPECT_NE(c.front(), '"') << c;
    const std::string text = Text(job);
    streams.push_back(text.substr(text.find(") HP-PCL XL")));
  }
  EXPECT_EQ(streams[0], streams[1]);
}

TEST_F(JobFrameTest, ALongDocumentNameIsCutInTheBuildComment) {
  TestContext context(&pdev_);
  const std::u16string name(80, u'n');
  Start(context, name.c_str());
  const PxlJob read = ReadPxlJob(Print(context, 1));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_NE(read.comments[0].find("[" + std::string(64, 'n') + "]"), std::string::npos);
  EXPECT_EQ(read.comments[0].find(std::string(65, 'n')), std::string::npos);
}

TEST_F(JobFrameTest, AFormCreationJobCarriesOnlyTheStreamHeaderAndItsPages) {
  TestContext context(&pdev_);
  Start(context);
  context->jobSettings.formCreation = 1;
  context->jobState |= kJobBegun;
  ASSERT_EQ(BeginJob(context.get()), 0);
  ASSERT_EQ(EndJob(context.get()), 0);
  const std::vector<uint8_t> stream = context.Written();
  const std::string text = Text(stream);
  EXPECT_EQ(text.rfind(") HP-PCL XL;2;1;", 0), 0u);
  const PxlJob read = ReadPxlStream(stream);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.Count(0x41), 0u);
  EXPECT_EQ(read.Count(0x48), 0u);
  EXPECT_EQ(text.find("@PJL"), std::string::npos);
}

TEST_F(JobFrameTest, SidesEndWhenTheyAreFullOrAtTheEnd) {
  manager_.values[0x0127] = 4;  // four pages a side
  TestContext context(&pdev_);
  Start(context);
  const PxlJob read = ReadPxlJob(Print(context, 10));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 3);
  EXPECT_EQ(context->counters.sideCounter, 3);
  EXPECT_EQ(context->counters.sheetCounter, 3);
  EXPECT_EQ(context->counters.logicalPageCounter, 10);
  bool leftNup = false;
  for (const std::string& c : read.comments) leftNup |= c.find("EndJob with left Nup") != std::string::npos;
  EXPECT_TRUE(leftNup);
}

TEST_F(JobFrameTest, ADuplexJobWithBlankBacksEndsOnAWholeSheet) {
  TestContext context(&pdev_);
  Start(context);
  manager_.values[0x0010] = 2;  // two-sided, read again at the first drawing
  context->jobSettings.blankBack = 1;
  const PxlJob read = ReadPxlJob(Print(context, 3));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 4);
  bool skipped = false;
  for (const std::string& c : read.comments) skipped |= c.find("skip backface of duplex") != std::string::npos;
  EXPECT_TRUE(skipped);
}

TEST_F(JobFrameTest, APageLeftOpenIsEndedAtTheEndOfTheJob) {
  TestContext context(&pdev_);
  Start(context);
  ASSERT_EQ(EnsurePageBegun(context.get()), 0);
  const PxlJob read = ReadPxlJob(Print(context, 0));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 1);
  bool noted = false;
  for (const std::string& c : read.comments) noted |= c.find("EndJob without EndPage") != std::string::npos;
  EXPECT_TRUE(noted);
}

TEST_F(JobFrameTest, TheLogicalPageCounterStopsAtItsEnd) {
  TestContext context(&pdev_);
  Start(context);
  context->counters.logicalPageCounter = 0xFFFE;
  Print(context, 2);
  EXPECT_EQ(context->counters.logicalPageCounter, 0xFFFF);
  EXPECT_EQ(context->counters.logicalCountValid, 0);
}

TEST_F(JobFrameTest, PageCodesFollowTheColourAndTheSideRequest) {
  struct Case {
    uint32_t colour;
    const char* code;
  } cases[] = {{0x12, "KZPC=03"}, {0x01, "KZPC=01"}, {0x03, nullptr}};
  for (const Case& c : cases) {
    TestContext context(&pdev_);
    Start(context);
    context->jobState |= kJobBegun;
    ASSERT_EQ(JobAttrTableStart(context.get()), 0);
    const float custom[2] = {0, 0};
    ASSERT_EQ(WriteBeginPageOperator(context.get(), c.colour, 1, 2, custom), 0);
    const std::string text = Text(context.Written());
    EXPECT_EQ(text.find("KZPC=") != std::string::npos, c.code != nullptr) << c.colour;
    if (c.code) {
      EXPECT_NE(text.find(c.code), std::string::npos);
    }
  }
  TestContext context(&pdev_);
  Start(context);
  context->jobSettings.sideRequest[0] = -1;
  context->jobSettings.sideRequest[1] = 1;
  ASSERT_EQ(WriteSideRequestCode(context.get()), 0);
  EXPECT_TRUE(context.Written().empty());
  context->jobSettings.sideRequest[0] = 1;
  ASSERT_EQ(WriteSideRequestCode(context.get()), 0);
  EXPECT_NE(Text(context.Written()).find("KZSR=05"), std::string::npos);
}

// A job whose pages were recorded and replayed side by side (automatic
// colour) has nothing left in its page store at the end: it still ends.
TEST_F(JobFrameTest, ARecordingSessionWithoutStoredPagesStillEndsItsJob) {
  TestContext context(&pdev_);
  Start(context);
  context->jobSettings.colourMode = 0;
  const PxlJob read = ReadPxlJob(Print(context, 2));
  EXPECT_EQ(finished_, 0);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 2);
}

TEST_F(JobFrameTest, AStreamThatBrokeFailsTheEndOfTheJob) {
  TestContext context(&pdev_);
  Start(context);
  ASSERT_EQ(EnsurePageBegun(context.get()), 0);
  context->channel->broken = 1;
  EXPECT_NE(EndLogicalPage(context.get()), 0);
  EXPECT_NE(FinishJob(context.get()), 0);
}

}  // namespace
}  // namespace kzrtest
