// The print host as a user runs it on a queue with a port: the program
// ends only once its job went to the printer, so the printer simulator
// holds the job and the queue is empty when it returns.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "PrintingMachine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KzprintOnAPort : public lmtest::PrintingMachine {
 protected:
  // Runs kzprint on the machine; its exit code and what it wrote.
  int RunKzprint(const fs::path& script, std::string* output) {
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin";
    const std::string command = "'" + (bin / "kzprint").string() + "' --machine '" + root().string() + "' '" +
                                script.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output->append(chunk, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(KzprintOnAPort, TheJobReachesThePrinterBeforeTheProgramEnds) {
  Install(u"IP_127.0.0.1", true, true);
  StartPrinter();
  const fs::path script = root() / "letter.kzp";
  std::ofstream(script) << "page\ntext 20 20 \"A letter to the printer\"\nrectangle 20 40 100 60 fill 30\n";
  std::string output;
  ASSERT_EQ(RunKzprint(script, &output), 0) << output;
  EXPECT_NE(output.find("The job went to the printer"), std::string::npos) << output;
  ASSERT_TRUE(printer().WaitForPrinted(1, 10s)) << output;
  const auto jobs = printer().Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].pages, 1);
  EXPECT_TRUE(QueuedJobs().empty()) << "the job and its spool file stayed queued";
}

}  // namespace
