// The end of a job that the printer never confirms: a printer that restarts
// after it received the whole job and before it printed it says nothing more
// of the job. The job is kept in the spooler as failed, never reported
// printed; one it printed just before the restart is reported printed.
#include <thread>

#include "PrintingMachine.h"

namespace lmtest {
namespace {

using namespace std::chrono_literals;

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

  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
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

INSTANTIATE_TEST_SUITE_P(Ports, RestartingPrinter, ::testing::Values(u"USB001", u"IP_127.0.0.1"),
                         [](const ::testing::TestParamInfo<const char16_t*>& info) {
                           return info.param[0] == u'U' ? std::string("Usb") : std::string("Network");
                         });

}  // namespace
}  // namespace lmtest
