// The main job's --print-document: the demo document printed on the
// installed queue into a job file that the PCL XL reader accepts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "run_program.h"
#include "PclXlReader.h"
#include "PrintDocument.h"
#include "fresh_machine.h"

namespace {

namespace fs = std::filesystem;

using p7410test::RunResult;

class PrintDocumentProgram : public qvtest::FreshMachine {
 protected:
  // The main job with `arguments` on this test's machine.
  RunResult Run(const std::string& arguments) {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin" / "p7410-main";
    return p7410test::RunShell(p7410test::WithoutExitLeakCheck("QV_MACHINE='" + root().string() + "' '" +
                                                                program.string() + "' " + arguments + " 2>&1"));
  }
};

TEST_F(PrintDocumentProgram, TheDemoDocumentGoesIntoAJobFileTheReaderAccepts) {
  const fs::path jobFile = root() / "demo.prn";
  const RunResult run = Run("--print-document --job-file '" + jobFile.string() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Printed \"P7410 demo document\" (p7410-demo.kzp, 2 pages) on the queue \"P7410\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("bytes of PJL and PCL XL in " + jobFile.string()), std::string::npos) << run.out;
  std::ifstream in(jobFile, std::ios::binary);
  const std::vector<uint8_t> job((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(job);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.pages, 2);
  // The same document prints again; without a job file it goes into the
  // machine's C:\p7410-demo.prn.
  const RunResult again = Run("--print-document");
  ASSERT_EQ(again.exitCode, 0) << again.out;
  std::ifstream kept(root() / "c" / "p7410-demo.prn", std::ios::binary);
  const std::vector<uint8_t> second((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kzrtest::ReadPxlJob(second).pages, 2) << again.out;
}

TEST_F(PrintDocumentProgram, ItTakesNothingOfTheListing) {
  EXPECT_EQ(Run("--print-document --all").exitCode, 2);
  EXPECT_EQ(Run("--print-document --job-file").exitCode, 2);
  EXPECT_EQ(Run("--job-file '" + (root() / "x.prn").string() + "'").exitCode, 2);
}

TEST_F(PrintDocumentProgram, AJobFileThatCannotBeWrittenIsNamed) {
  const fs::path jobFile = root() / "no-such-folder" / "demo.prn";
  const RunResult run = Run("--print-document --job-file '" + jobFile.string() + "'");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("cannot write the job into"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("no-such-folder"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(jobFile));
}

// The queue's copies are printed and said, not taken for a wrong job.
TEST_F(PrintDocumentProgram, CopiesAboveOneArePrintedAndSaid) {
  ASSERT_EQ(Run("--set Copies=3").exitCode, 0);
  const fs::path jobFile = root() / "copies.prn";
  const RunResult run = Run("--print-document --machine '" + root().string() + "' --job-file '" + jobFile.string() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("6 pages (3 copies of 2) in "), std::string::npos) << run.out;
}

// A queue that composes its pages prints as many sides as the composition
// makes, each said: a poster of one column and two rows two tiles a page,
// four pages a side one side for the two (the check once took the poster's
// four sheets for a wrong job).
TEST_F(PrintDocumentProgram, ComposedPagesAreCountedAsTheyArePrinted) {
  const struct {
    const char* settings;
    const char* said;
  } cases[] = {{"--set PageLayout=Poster --set PosterMode=1x2", "4 pages (2 tiles a page) in "},
               {"--set PageLayout=None --set MultipleUp=4Up", "1 page (4 pages a side) in "}};
  for (const auto& c : cases) {
    ASSERT_EQ(Run(c.settings).exitCode, 0) << c.settings;
    const RunResult run = Run("--print-document --job-file '" + (root() / "composed.prn").string() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
  }
}

// A queue with special pages prints their ticket in front of the job's
// UEL, where the printer reads it: the job is read after it, and the
// ticket is said (the check once took every such job for an ill-formed one).
TEST_F(PrintDocumentProgram, AJobWithSpecialPagesIsReadAfterItsTicket) {
  // One sheet inserted after page 1.
  ASSERT_EQ(Run("--set InsertPages=1").exitCode, 0);
  const fs::path jobFile = root() / "special.prn";
  const RunResult run = Run("--print-document --job-file '" + jobFile.string() + "'");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("The PCL XL reader accepts it: the special-pages ticket ("), std::string::npos) << run.out;
  std::ifstream in(jobFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.rfind("<?xml ", 0), 0u) << "the ticket goes first";
  EXPECT_NE(bytes.find("</ktif>\x1b%-12345X@PJL"), std::string::npos) << "the job header follows the ticket directly";
  const kzrtest::PxlJob read = kzrtest::ReadPxlJob(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_NE(read.ticket.find("insert-sheet"), std::string::npos) << read.ticket;
  EXPECT_EQ(read.pages, 2);
}

// A link planted where the job file goes does not lead the job out of the
// machine; the failure names the file and the reason.
TEST_F(PrintDocumentProgram, AJobFileLinkLeadingOutOfTheMachineIsNotFollowed) {
  ASSERT_EQ(Run("").exitCode, 0);
  std::string pattern = (fs::temp_directory_path() / "qv-outside-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path outside = pattern;
  fs::create_symlink(outside / "job.prn", root() / "c" / "p7410-demo.prn");
  const RunResult run = Run("--print-document --machine '" + root().string() + "'");
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("C:\\p7410-demo.prn: Access is denied."), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(outside / "job.prn"));
  std::error_code ec;
  fs::remove_all(outside, ec);
}

TEST(DemoDocument, IsFoundInTheDataFolder) {
  std::error_code ec;
  const fs::path found = p7410main::FindDemoDocument(fs::read_symlink("/proc/self/exe", ec).parent_path());
  EXPECT_TRUE(fs::is_regular_file(found)) << found;
  EXPECT_EQ(found.filename(), "p7410-demo.kzp");
}

}  // namespace
