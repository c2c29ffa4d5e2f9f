// Jobs, replies and commands of a P7410 on a USB port: through the spooler,
// the language monitor and the USB port monitor to the printer simulator's
// USB device, status from its device ID and its PJL replies.
#include <cstring>
#include <regex>
#include <thread>

#include "PrintingMachine.h"

namespace lmtest {
namespace {

using namespace std::chrono_literals;
using qvsim::PrinterState;

class UsbPrinting : public PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"USB001");
    StartPrinter();
  }
};

TEST_F(UsbPrinting, AJobIsWrappedWithStatusRequestsAndEndedByThePrintersJobReport) {
  const std::string data = qvsim::SampleJob(3);
  DWORD id = Print(data);
  // The printer's "USTATUS JOB END" for the job's name is what ends the job.
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 40000)) << "job " << id << " status " << JobStatus(id);
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const qvsim::ReceivedJob& job = jobs[0];
  EXPECT_TRUE(std::regex_match(job.name, std::regex("03[0-9A-F]{22}"))) << job.name;
  const std::string expected = std::string("\x1b%-12345X") +
                               "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                               "@PJL INFO STATUS\r\n@PJL JOB NAME=\"" + job.name + "\"\r\n" +
                               data.substr(9) + "\x1b%-12345X@PJL EOJ NAME=\"" + job.name + "\"\r\n";
  EXPECT_EQ(job.bytes, expected);
  EXPECT_EQ(job.pages, 3);
  // The panel text came with the status reply the header asked for.
  std::vector<BYTE> display;
  ASSERT_TRUE(Variable("PrinterDisplay", &display));
  ASSERT_EQ(display.size(), 132u);
  std::u16string text(reinterpret_cast<const char16_t*>(display.data() + 4));
  EXPECT_TRUE(text == u"Ready" || text == u"Printing") << std::string(text.begin(), text.end());
}

// The first job on a port just installed, to a printer that is switched on
// only after the job came: the job waits for the printer and goes out
// wrapped like every other, with the device-ID request before its header.
class NewUsbPort : public PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"USB001");
  }
};

TEST_F(NewUsbPort, TheFirstJobIsWrappedLikeEveryOther) {
  DWORD id = Print(qvsim::SampleJob(1));
  std::this_thread::sleep_for(1500ms);  // the monitor has tried the printer meanwhile
  StartPrinter();
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 60000)) << "job " << id << " status " << JobStatus(id);
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].bytes.rfind(std::string("\x1b%-12345X@PJL USTATUS DEVICE=ON\r\n"), 0), 0u) << jobs[0].bytes.substr(0, 80);
  EXPECT_TRUE(std::regex_match(jobs[0].name, std::regex("03[0-9A-F]{22}"))) << jobs[0].name;
  EXPECT_GT(printer().DeviceIdRequests(), 0);
}

TEST_F(UsbPrinting, ServiceTagAndToolBoxExchangeGoThroughThePort) {
  char tag[32] = {};
  DWORD needed = 0;
  Command(u"LM_ServiceTag", tag, sizeof tag, &needed);
  EXPECT_STREQ(tag, "QV7410A");
  EXPECT_EQ(CommandCode(u"LM_ServiceTagStatus"), 0);

  ASSERT_TRUE(SetVariable("TBValue", std::string("\x1b%-12345X@PJL INFO PAGECOUNT\r\n\x1b%-12345X")));
  EXPECT_EQ(CommandCode(std::u16string(u"ToolBox:") + kPrinter), 0);
  std::vector<BYTE> reply;
  ASSERT_TRUE(Variable("TBValue", &reply));
  std::string text(reply.begin(), reply.end());
  EXPECT_NE(text.find("PAGECOUNT=1234"), std::string::npos) << text;
  EXPECT_EQ(Words("RWResult"), std::vector<uint32_t>{0});

  // A printer name that no queue of the port has.
  EXPECT_EQ(CommandCode(u"ToolBox:Nobody"), -19);
}

// A run of jobs, each once the one before it left the queue: the printer
// tells each job's end as it prints it, and its status reads idle at that
// moment already. Its report, waiting in the channel, is read before any
// idle reading ends a job: every job leaves the queue printed, none is
// failed as unreported.
TEST_F(UsbPrinting, EveryJobOfARunEndsByThePrintersOwnReport) {
  for (int i = 1; i <= 4; ++i) {
    const DWORD id = Print(qvsim::SampleJob(1));
    std::u16string reason;
    ASSERT_TRUE(WaitFor([&] { return QueuedJobs().empty() || (JobStatus(id, &reason) & JOB_STATUS_ERROR); }, 30s));
    ASSERT_TRUE(QueuedJobs().empty()) << "job " << i << " of the run: " << std::string(reason.begin(), reason.end());
  }
  size_t printed = 0;
  for (const qvsim::ReceivedJob& job : printer().Jobs()) printed += job.printed;
  EXPECT_EQ(printed, 4u);
}

TEST_F(UsbPrinting, APrinterThatStopsAnsweringMidJobKeepsTheUsersJob) {
  const std::string data = qvsim::SampleJob(1, "", 1 << 20);
  DWORD id = Print(data);
  for (int i = 0; i < 400 && printer().Received("usb").size() < 50000; ++i) std::this_thread::sleep_for(20ms);
  printer().SetState(PrinterState::kStopped);
  // Reported as not answering (word 1 bit 0x100) ...
  EXPECT_TRUE(WaitForVariable(
      "PrinterStatus",
      [](const std::vector<BYTE>& v) {
        uint32_t w[3] = {};
        if (v.size() >= 12) std::memcpy(w, v.data(), 12);
        return (w[1] & 0x100) != 0;
      },
      60s));
  // ... and the job stays in the spooler, neither deleted nor dropped.
  EXPECT_EQ(QueuedJobs(), std::vector<DWORD>{id});
  EXPECT_FALSE(JobStatus(id) & JOB_STATUS_DELETING);
  printer().SetState(PrinterState::kReady);
  ASSERT_TRUE(qvplat::WaitForEmptyQueue(kPrinter, 90000));
  auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].pages, 1);
}

}  // namespace
}  // namespace lmtest
