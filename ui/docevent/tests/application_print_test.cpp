// An application's print jobs through CreateDCW and StartDocW on the whole
// P7410 driver, to the simulated printer through the language monitor and
// the standard TCP/IP port: each job type reaches the printer with what the
// document events gathered in its job header, and a job the checks stop
// reaches it not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "PageScript.h"
#include "PrintHost.h"
#include "PrintingMachine.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/msgbox.h"

namespace {

class ApplicationPrint : public lmtest::PrintingMachine {
 protected:
  void SetUp() override {
    lmtest::PrintingMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Install(u"IP_127.0.0.1"));
    // The whole driver over the same queue: its plug-ins and resources.
    qvdrvinst::InstallOptions options;
    options.dataDir = qvdrvinst::FindShippedData({});
    options.portName = port_;
    options.monitorName = lmtest::kMonitorName;
    options.modules = qvdrvinst::BuiltDriverModules();
    ASSERT_NO_THROW(qvdrvinst::InstallP7410(options));
    ASSERT_NO_FATAL_FAILURE(StartPrinter());
  }
  kzprint::PrintResult PrintScript(const std::string& script) {
    kzprint::PrintOptions options;
    options.printerName = lmtest::kPrinter;
    return kzprint::PrintDocument(kzprint::ParseScript(script, "job.kzp", {}), options);
  }
};

// A whole line of the job's PJL.
bool Has(const std::string& bytes, const std::string& line) {
  for (size_t at = bytes.find(line); at != std::string::npos; at = bytes.find(line, at + 1)) {
    const size_t end = at + line.size();
    const bool starts = at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == 'X';  // after a line or the UEL
    if (starts && end < bytes.size() && (bytes[end] == '\r' || bytes[end] == '\n')) return true;
  }
  return false;
}

TEST_F(ApplicationPrint, EachJobTypeReachesThePrinterWithWhatTheDocumentEventsGathered) {
  struct Job {
    const char* what;
    std::string settings;
    std::vector<std::string> lines;  // in the job header
    std::vector<std::string> absent;
  };
  const Job jobs[] = {
      {"normal", "", {"@PJL COMMENT DNAME=job", "@PJL JOB MODE=PRINTER"}, {"HOLD", "USERNAME"}},
      {"secure with a passcode, never in the clear",
       "set JobType SecurePrint\nset SecurePrintUserID jo\nset SecurePrintPasscode 4711\n",
       {"@PJL SET HOLD=STORE", "@PJL SET HOLDTYPE=SECURE", "@PJL SET USERNAME=\"jo\""},
       {"4711"}},
  };
  size_t printed = 0;
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    ASSERT_NO_THROW(PrintScript(job.settings + "page\ntext 20 20 \"a\"\n"));
    ASSERT_TRUE(printer().WaitForPrinted(++printed, std::chrono::seconds(20)));
    const std::string bytes = printer().Jobs().back().bytes;
    for (const std::string& line : job.lines) EXPECT_TRUE(Has(bytes, line)) << line;
    for (const std::string& text : job.absent) EXPECT_EQ(bytes.find(text), std::string::npos) << text;
  }

  // A secure job without a user ID: the driver's message, StartDoc fails,
  // and the printer gets nothing of it (the next job is its next one).
  {
    qvplat::ScriptedMessageBoxes boxes;
    EXPECT_THROW(PrintScript("set JobType SecurePrint\nset SecurePrintPasscode 4711\npage\ntext 20 20 \"a\"\n"),
                 std::runtime_error);
    EXPECT_EQ(boxes.Shown().size(), 1u) << "the message that the user ID is missing";
  }
  ASSERT_NO_THROW(PrintScript("page\ntext 20 20 \"after\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(++printed, std::chrono::seconds(20)));
  EXPECT_EQ(printer().Jobs().size(), printed);
  EXPECT_EQ(printer().Jobs().back().bytes.find("HOLD"), std::string::npos);
  // The process's COM security is the application's to set once: neither
  // the print host nor the driver took it while printing.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 0, 0, nullptr, 0, nullptr), S_OK);
}

}  // namespace
