// The end of a job that the printer never confirms: a printer that restarts
// after it received the whole job and before it printed it says nothing more
// of the job. The job is kept in the spooler as failed, never reported
// printed; one it printed just before the restart is reported printed.
#include <thread>

#include "PrintingMachine.h"

namespace lmtest {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class RestartingPrinter : public PrintingMachine, public ::testing::WithParamInterface<const char16_t*> {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(GetParam());
    qvsim::SimulatorOptions slow;
    slow.printTime = 6000ms;  // time enough to restart before the job prints
    StartPrinter(slow);
  }
};

TEST_P(RestartingPrinter, AJobLostInARestartIsFailedNotPrinted) {
  DWORD id = Print(qvsim::SampleJob(1));
  ASSERT_TRUE(WaitFor(
      [&] {
        auto jobs = printer().Jobs();
        return jobs.size() == 1 && jobs[0].complete;
      },
      30s))
      << "the printer did not get the whole job";
  printer().Restart();
  // The printer is idle again and never reports the job: the job stays in
  // the queue with an error, to be printed again.
  EXPECT_TRUE(WaitFor([&] { return (JobStatus(id) & JOB_STATUS_ERROR) != 0; }, 20s))
      << "status " << JobStatus(id) << ", queued " << QueuedJobs().size();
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
  if (GetParam()[0] == u'U') GTEST_SKIP() << "a USB printer tells its job's end as it prints it";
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
// not be taken for the lost job's: that one stays failed, to be printed
// again, and the next one leaves the queue printed.
TEST_P(RestartingPrinter, TheNextJobsPagesAreNotTakenForAJobTheRestartLost) {
  if (GetParam()[0] == u'U') GTEST_SKIP() << "a USB printer tells its job's end as it prints it";
  const DWORD lost = Print(qvsim::SampleJob(1));
  ASSERT_TRUE(WaitFor(
      [&] {
        auto jobs = printer().Jobs();
        return jobs.size() == 1 && jobs[0].complete;
      },
      30s));
  printer().RestartOnNextConnection();
  const DWORD next = Print(qvsim::SampleJob(2));
  ASSERT_TRUE(printer().WaitForPrinted(1, 30s)) << "the next job did not print";
  EXPECT_TRUE(WaitFor([&] { return QueuedJobs() == std::vector<DWORD>{lost}; }, 20s))
      << "queued " << QueuedJobs().size() << ", the next job's status " << JobStatus(next);
  EXPECT_NE(JobStatus(lost) & JOB_STATUS_ERROR, 0u) << "the lost job was reported printed";
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].lost);
  EXPECT_TRUE(jobs[1].printed);
}

// A printer that prints a job the moment it has it, before the monitor
// looks at its job table again; the row that would say so is gone with a
// restart, or names the job by its document name rather than by its id.
// Only the page counter tells the job printed: each job leaves the queue
// printed once, not failed to be printed again.
struct UnseenEnd {
  const char* name;
  bool restart;    // the printer restarts right after it printed the first job
  bool rowByName;  // the job's own PJL JOB line names it before its job id
  int jobs;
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
                                           UnseenEnd{"LostToARestartBehindAnother", true, false, 2}),
                         [](const ::testing::TestParamInfo<UnseenEnd>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Ports, RestartingPrinter, ::testing::Values(u"USB001", u"IP_127.0.0.1"),
                         [](const ::testing::TestParamInfo<const char16_t*>& info) {
                           return info.param[0] == u'U' ? std::string("Usb") : std::string("Network");
                         });

}  // namespace
}  // namespace lmtest
