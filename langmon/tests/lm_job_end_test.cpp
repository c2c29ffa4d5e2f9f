// The end of a job that the printer never confirms: a printer that restarts
// after it received the whole job and before it printed it says nothing more
// of the job. The job is kept in the spooler as failed, never reported
// printed; one it printed just before the restart is reported printed. Each
// on a USB printer, on a network printer whose agent serves the life page
// counter and on one whose agent serves only what the monitor's own reads
// ask of it.
#include <iterator>
#include <thread>

#include "PrintingMachine.h"

namespace lmtest {
namespace {

using namespace std::chrono_literals;

// The printer behind the queue's port.
struct PrinterKind {
  const char* name;
  const char16_t* port;
  bool pageCounter;  // its agent serves prtMarkerLifeCount
};
void PrintTo(const PrinterKind& k, std::ostream* out) { *out << k.name; }
bool IsUsb(const PrinterKind& k) { return k.port[0] == u'U'; }

constexpr char16_t kNotReported[] = u"The printer did not report the job printed";

class RestartingPrinter : public PrintingMachine, public ::testing::WithParamInterface<PrinterKind> {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(GetParam().port);
    qvsim::SimulatorOptions slow;
    slow.printTime = 1500ms;  // time enough to restart before the job prints
    slow.lifePageCounter = GetParam().pageCounter;
    StartPrinter(slow);
  }
  bool Arrived(size_t count) {
    return WaitFor(
        [&] {
          auto jobs = printer().Jobs();
          return jobs.size() == count && jobs.back().complete;
        },
        30s);
  }
  // The job stays queued, failed with the monitor's reason, to be printed again.
  bool FailedUnreported(DWORD id) {
    std::u16string text;
    const bool failed = WaitFor([&] { return (JobStatus(id, &text) & JOB_STATUS_ERROR) != 0; }, 20s);
    EXPECT_EQ(std::string(text.begin(), text.end()), std::string(std::begin(kNotReported), std::end(kNotReported) - 1));
    return failed;
  }
};

TEST_P(RestartingPrinter, AJobLostInARestartIsFailedNotPrinted) {
  DWORD id = Print(qvsim::SampleJob(1));
  ASSERT_TRUE(Arrived(1)) << "the printer did not get the whole job";
  printer().Restart();
  // The printer is idle again and never reports the job: the job stays in
  // the queue with an error, to be printed again.
  EXPECT_TRUE(FailedUnreported(id)) << "status " << JobStatus(id) << ", queued " << QueuedJobs().size();
  EXPECT_EQ(QueuedJobs(), std::vector<DWORD>{id});
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].lost);
  EXPECT_FALSE(jobs[0].printed);
}

// A printer that prints the job and restarts before the monitor looks at
// its job table again: the row that said it finished is gone, but the
// printer's page counter moved on since the job came first; the job is
// reported printed and leaves the queue, not failed to be printed again.
TEST_P(RestartingPrinter, AJobPrintedJustBeforeARestartIsNotFailed) {
  if (IsUsb(GetParam())) GTEST_SKIP() << "a USB printer tells its job's end as it prints it";
  printer().RestartAfterNextPrint();
  DWORD id = Print(qvsim::SampleJob(2));
  ASSERT_TRUE(printer().WaitForPrinted(1, 30s)) << "the printer did not print the job";
  EXPECT_TRUE(WaitFor([&] { return QueuedJobs().empty(); }, 20s))
      << "status " << JobStatus(id) << ", queued " << QueuedJobs().size();
  EXPECT_EQ(JobStatus(id) & JOB_STATUS_ERROR, 0u);
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].printed);
  EXPECT_EQ(jobs[0].pages, 2);
}

// A printer that restarts just before the next job comes loses the job it
// had not printed; the next job prints after the restart. Its pages must
// not be taken for the lost job's, nor its end for the lost job's end: that
// one stays failed, to be printed again, and the next one leaves the queue
// printed.
TEST_P(RestartingPrinter, TheNextJobsPagesAreNotTakenForAJobTheRestartLost) {
  const DWORD lost = Print(qvsim::SampleJob(1));
  ASSERT_TRUE(Arrived(1));
  if (IsUsb(GetParam()))
    printer().Restart();
  else
    printer().RestartOnNextConnection();
  const DWORD next = Print(qvsim::SampleJob(2));
  ASSERT_TRUE(printer().WaitForPrinted(1, 30s)) << "the next job did not print";
  EXPECT_TRUE(WaitFor([&] { return QueuedJobs() == std::vector<DWORD>{lost}; }, 20s))
      << "queued " << QueuedJobs().size() << ", the next job's status " << JobStatus(next);
  EXPECT_TRUE(FailedUnreported(lost)) << "the lost job was reported printed";
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].lost);
  EXPECT_TRUE(jobs[1].printed);
}

// A restart between two jobs that both printed: each leaves the queue
// printed, the second one's row (the first of the printer's table after
// the restart) taken for its own.
TEST_P(RestartingPrinter, EachJobAroundARestartBetweenThemLeavesTheQueuePrinted) {
  const DWORD first = Print(qvsim::SampleJob(1));
  ASSERT_TRUE(WaitFor([&] { return QueuedJobs().empty(); }, 30s)) << "status " << JobStatus(first);
  printer().Restart();
  const DWORD second = Print(qvsim::SampleJob(2));
  EXPECT_TRUE(WaitFor([&] { return QueuedJobs().empty(); }, 30s)) << "status " << JobStatus(second);
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].printed && jobs[1].printed);
}

// A restart while the job comes in: over the network the connection
// drops and the job is sent again whole and prints once; on USB the rest
// of it reaches a printer that no longer knows the job, which never
// reports it, and the job stays failed, to be printed again.
TEST_P(RestartingPrinter, ARestartInTheMiddleOfAJobEndsItTruly) {
  const DWORD id = Print(qvsim::SampleJob(1, "", 1 << 20));
  const std::string channel = IsUsb(GetParam()) ? "usb" : "tcp";
  ASSERT_TRUE(WaitFor([&] { return printer().Received(channel).size() > 300000; }, 30s));
  printer().Restart();
  size_t printed = 0;
  if (IsUsb(GetParam())) {
    EXPECT_TRUE(FailedUnreported(id)) << "status " << JobStatus(id);
    EXPECT_EQ(QueuedJobs(), std::vector<DWORD>{id});
  } else {
    EXPECT_TRUE(WaitFor([&] { return QueuedJobs().empty(); }, 60s)) << "status " << JobStatus(id);
    ASSERT_TRUE(printer().WaitForPrinted(1, 10s));
    for (const qvsim::ReceivedJob& job : printer().Jobs()) printed += job.printed;
    EXPECT_EQ(printed, 1u);
  }
}

// A printer that prints a job the moment it has it, before the monitor
// looks at its job table again; the row that would say so is gone with a
// restart, or names the job by its document name rather than by its id.
// Only the printer's page count tells the job printed: each job leaves the
// queue printed once, not failed to be printed again, whether its agent
// serves the page counter or the printer tells the count in PJL only.
struct UnseenEnd {
  const char* name;
  bool restart;    // the printer restarts right after it printed the first job
  bool rowByName;  // the job's own PJL JOB line names it before its job id
  int jobs;
  bool pageCounter = true;  // its agent serves prtMarkerLifeCount
};
void PrintTo(const UnseenEnd& c, std::ostream* out) { *out << c.name; }

class PromptPrinter : public PrintingMachine, public ::testing::WithParamInterface<UnseenEnd> {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
    qvsim::SimulatorOptions prompt;
    prompt.printTime = 1ms;
    prompt.lifePageCounter = GetParam().pageCounter;
    StartPrinter(prompt);
  }
};

TEST_P(PromptPrinter, AJobWhoseEndTheTableNeverShowsIsReportedPrintedOnce) {
  const UnseenEnd& c = GetParam();
  if (c.restart) printer().RestartAfterNextPrint();
  std::vector<DWORD> ids;
  for (int i = 0; i < c.jobs; ++i) {
    std::string data = qvsim::SampleJob(2, "DRIVERJOB00004" + std::to_string(i));
    if (c.rowByName) data.replace(data.find("@PJL JOB\r\n"), 10, "@PJL JOB NAME=\"Quarterly report\"\r\n");
    ids.push_back(Print(data));
  }
  EXPECT_TRUE(WaitFor([&] { return QueuedJobs().empty(); }, 30s)) << "still queued: " << QueuedJobs().size() << ", the first job's status "
                                    << JobStatus(ids[0]);
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), static_cast<size_t>(c.jobs));
  for (const qvsim::ReceivedJob& job : jobs) {
    EXPECT_TRUE(job.printed);
    if (c.rowByName) {
      EXPECT_EQ(job.name, "Quarterly report");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PromptPrinter,
                         ::testing::Values(UnseenEnd{"LostToARestart", true, false, 1},
                                           UnseenEnd{"NamingTheJob", false, true, 1},
                                           UnseenEnd{"NamingTwoJobsInARow", false, true, 2},
                                           UnseenEnd{"LostToARestartBehindAnother", true, false, 2},
                                           UnseenEnd{"LostToARestartWithoutCounter", true, false, 1, false},
                                           UnseenEnd{"NamingTheJobWithoutCounter", false, true, 1, false},
                                           UnseenEnd{"NamingTwoJobsInARowWithoutCounter", false, true, 2, false},
                                           UnseenEnd{"LostToARestartBehindAnotherWithoutCounter", true, false, 2,
                                                     false}),
                         [](const ::testing::TestParamInfo<UnseenEnd>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Ports, RestartingPrinter,
                         ::testing::Values(PrinterKind{"Usb", u"USB001", false},
                                           PrinterKind{"Network", u"IP_127.0.0.1", true},
                                           PrinterKind{"NetworkWithoutCounter", u"IP_127.0.0.1", false}),
                         [](const ::testing::TestParamInfo<PrinterKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lmtest
