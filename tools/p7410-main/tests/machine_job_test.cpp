// The main job on its machine: what it refuses to store, two runs at the
// same time, a machine it may not change or cannot place, a disk that
// fills up under it, --print's command line and its print across a restart
// of the printer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "PrintDemo.h"
#include "PrintDocument.h"
#include "PrinterSim.h"
#include "fresh_machine.h"

namespace {

namespace fs = std::filesystem;

using p7410test::Quoted;
using p7410test::RunResult;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path Program() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin" / "p7410-main";
}

// A started run of the program, read to its end by Finish.
class Started {
 public:
  Started(const std::string& command, const fs::path& errFile) : errFile_(errFile) {
    pipe_ = popen(p7410test::WithoutExitLeakCheck(command + " 2>" + Quoted(errFile.string())).c_str(), "r");
  }
  RunResult Finish() {
    if (pipe_ == nullptr) return {};
    RunResult result = p7410test::ReadToEnd(std::exchange(pipe_, nullptr));
    result.err = ReadFile(errFile_);
    return result;
  }

 private:
  FILE* pipe_ = nullptr;
  fs::path errFile_;
};

class MachineJob : public qvtest::FreshMachine {
 protected:
  // The program with `arguments` (shell words), with `environment` before
  // it (assignments, or "env -u NAME"); QV_MACHINE is this test's machine.
  Started Start(const std::string& arguments, const std::string& environment = "") {
    const fs::path errFile = root() / ("stderr-" + std::to_string(++runs_) + ".txt");
    return Started(environment + " " + Quoted(Program().string()) + " " + arguments, errFile);
  }
  RunResult Run(const std::string& arguments, const std::string& environment = "") {
    return Start(arguments, environment).Finish();
  }
  std::string OnMachine() const { return " --machine " + Quoted(root().string()); }

  // The program as another account (setpriv; root only).
  static bool CanRunAsAnotherAccount() { return geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }
  static std::string AsAccount(int uid) {
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) + " --clear-groups";
  }

 private:
  int runs_ = 0;
};

// Numbers the description limits are refused before anything is stored,
// with the range that holds; the bounds themselves are taken.
TEST_F(MachineJob, SetRefusesANumberOutsideItsRangeAndSaysTheRange) {
  ASSERT_EQ(Run("").exitCode, 0);
  const struct {
    const char* change;
    const char* said;
  } kRefused[] = {
      {"Copies=-5", "Copies=-5 is out of range: Copies takes 1 to 999"},
      {"Copies=3x", "Copies takes a whole number, 1 to 999; 3x is none"},
      {"CustomPageWidth=1", "CustomPageWidth takes 762 to 2159 tenths of a millimetre (76.2 mm to 215.9 mm)"},
      {"CustomPageWidth=999999", "CustomPageWidth takes 762 to 2159"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.change);
    const RunResult run = Run(std::string("--set ") + c.change + OnMachine());
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(": changed"), std::string::npos) << run.out;
  }
  const RunResult bounds = Run("--all --set Copies=999 --set CustomPageWidth=762" + OnMachine());
  ASSERT_EQ(bounds.exitCode, 0) << bounds.err;
  EXPECT_NE(bounds.out.find("  Copies  \"Copies\"\n      = 999\n"), std::string::npos) << bounds.out;
  EXPECT_NE(bounds.out.find("  CustomPageWidth  \"Width\"\n      = 762  (76.2 mm)\n"), std::string::npos)
      << bounds.out;
}

// Two runs that change the same queue at the same moment both last: each
// reads, changes and stores the settings while it holds the machine.
TEST_F(MachineJob, ConcurrentChangesOfOneQueueBothLast) {
  ASSERT_EQ(Run("").exitCode, 0);
  const struct {
    const char* first;
    const char* second;
  } kPairs[] = {{"TonerSave=On", "Duplex=DuplexLongEdge"}, {"TonerSave=Off", "Units=Inches"}};
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(std::string(pair.first) + " with " + pair.second);
    Started one = Start(std::string("--set ") + pair.first + OnMachine());
    Started two = Start(std::string("--set ") + pair.second + OnMachine());
    const RunResult a = one.Finish(), b = two.Finish();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const RunResult listed = Run("--all" + OnMachine());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const std::string change : {pair.first, pair.second}) {
      const size_t equal = change.find('=');
      const std::string line = "  " + change.substr(0, equal) + "  ";
      const size_t at = listed.out.find(line);
      ASSERT_NE(at, std::string::npos) << listed.out;
      EXPECT_EQ(listed.out.compare(listed.out.find("= ", at) + 2, change.size() - equal - 1, change, equal + 1), 0)
          << change << " was lost:\n" << listed.out.substr(at, 200);
    }
  }
}

TEST_F(MachineJob, PrintTakesNoOtherArgument) {
  const std::string withFile = "--print " + Quoted((root() / "x.dxd").string());
  for (const std::string& arguments : {std::string("--print --all"), std::string("--print --set Copies=2"),
                                       std::string("--all --print"), withFile}) {
    SCOPED_TRACE(arguments);
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--print takes no other argument"), std::string::npos) << run.err;
  }
}

// An administrator's enforced setting is listed as the job prints it, with
// its lock, and a change of it is refused saying so.
TEST_F(MachineJob, AnEnforcedSettingIsListedAsPrintedWithItsLock) {
  ASSERT_EQ(Run("--set Copies=2").exitCode, 0);  // a saved DEVMODE, one-sided
  const fs::path cfg = root() / "c/Windows/System32/spool/drivers/x64/3/P7410.cfg";
  const std::string shipped = ReadFile(cfg);
  ASSERT_NE(shipped.find("[DEFAULT]\r\n"), std::string::npos);
  std::ofstream(cfg, std::ios::binary | std::ios::trunc) << shipped << "Duplex.enforced=duplex_long\r\n";

  const RunResult listed = Run(OnMachine());
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("    2-Sided Printing: 2-Sided, Flip on Long Edge  (locked by the administrator)\n"),
            std::string::npos)
      << listed.out;
  const RunResult all = Run("--all" + OnMachine());
  EXPECT_NE(all.out.find("= DuplexLongEdge  \"2-Sided, Flip on Long Edge\"  [option 2 of 3]  locked by the "
                         "administrator to DuplexLongEdge\n"),
            std::string::npos)
      << all.out;
  const RunResult refused = Run("--set Duplex=None" + OnMachine());
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("Duplex=None is refused: the administrator has locked Duplex to DuplexLongEdge"),
            std::string::npos)
      << refused.err;
}

// A description that lost its features (an included file of them emptied)
// is an error naming what its layout misses, not a shorter listing.
TEST_F(MachineJob, ADescriptionThatLostItsFeaturesIsAnError) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const char* source = std::getenv("QV_SOURCE_DIR");
  const fs::path shipped = source && *source ? fs::path(source) / "data" / "P7410"
                                             : (self.parent_path() / ".." / ".." / "data" / "P7410").lexically_normal();
  const fs::path copy = root() / "files" / "P7410";
  fs::create_directories(copy);
  for (const fs::directory_entry& entry : fs::directory_iterator(shipped))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), copy / entry.path().filename());
  std::ofstream(copy / "P7410_Features.dxi", std::ios::trunc) << "*% emptied\r\n";
  const RunResult run = Run(Quoted((copy / "P7410.dxd").string()));
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find("P7410.dxd: the layout shows "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("features the description does not define ("), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Copies"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Features ("), std::string::npos) << run.out;
}

// --print's temporary machine goes when the program is killed in the middle
// (a watcher removes it), and what an earlier killed print left is swept
// when the next one starts.
TEST_F(MachineJob, AKilledPrintLeavesNoTemporaryMachine) {
  if (geteuid() != 0) GTEST_SKIP() << "printing to the simulated printer needs root";
  const fs::path temp = root() / "tmp";
  const fs::path stale = temp / "qv-p7410-print-stale";
  fs::create_directories(stale);
  std::ofstream(stale / ".owner") << "999999999 1\n";  // a process that does not run
  auto prints = [&] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp, ec))
      if (entry.path().filename().string().rfind("qv-p7410-print-", 0) == 0) found.push_back(entry.path());
    return found;
  };

  const std::string program = Program().string();
  const std::string tmpdir = "TMPDIR=" + temp.string();
  pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    putenv(const_cast<char*>(tmpdir.c_str()));
    execl(program.c_str(), program.c_str(), "--print", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Its machine, once made (the stale one is gone by then).
  fs::path made;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 600 && made.empty(); ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    // A machine counts once its owner is written: its guard is in place then.
    for (const fs::path& found : prints())
      if (found != stale && fs::exists(found / ".owner")) made = found;
    if (made.empty()) usleep(100 * 1000);
  }
  if (made.empty()) {
    if (!ended) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    GTEST_SKIP() << "the print did not start here (no network of its own?)";
  }
  EXPECT_FALSE(fs::exists(stale));
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  for (int i = 0; i < 100 && fs::exists(made); ++i) usleep(100 * 1000);
  EXPECT_FALSE(fs::exists(made)) << "left behind: " << made;
}

// A machine that root made, used by an account that may not change it, is
// said to be someone else's, not reported as a failed step.
TEST_F(MachineJob, AMachineOfAnotherAccountIsSaidToBeSo) {
  if (!CanRunAsAnotherAccount()) GTEST_SKIP() << "needs root to run as another account";
  ASSERT_EQ(Run("").exitCode, 0);
  fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const RunResult run = Run("", "QV_MACHINE=" + Quoted(root().string()) + " " + AsAccount(54321));
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("the machine " + root().string() + " belongs to root (uid 0), and this account (uid 54321)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("port"), std::string::npos) << run.err;
}

// Without HOME (and without a home in the account database) the machine is
// not put into a folder every account can write to.
TEST_F(MachineJob, WithoutAHomeTheMachineIsNotMadeInASharedFolder) {
  if (!CanRunAsAnotherAccount()) GTEST_SKIP() << "needs root to run as an account without a home";
  const fs::path shared = "/tmp/.p7410-machine";
  const bool sharedBefore = fs::exists(shared);
  const RunResult run =
      Run("", "cd / && env -u HOME -u QV_MACHINE " + AsAccount(54321));
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("HOME is not set and this account has no home folder"), std::string::npos) << run.err;
  EXPECT_EQ(fs::exists(shared), sharedBefore);
}

// A disk that fills up while the driver is installed: the run ends with the
// disk's error naming the file (no SIGBUS, no "Access is denied"), and no
// part-copied file stays in the driver folders.
TEST_F(MachineJob, AFullDiskIsReportedAndLeavesNoPartCopiedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
  const fs::path disk = root() / "disk";
  fs::create_directories(disk);
  if (mount("qvtest", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=12m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const fs::path machine = disk / "machine";
  const RunResult run = Run("", "QV_MACHINE=" + Quoted(machine.string()));
  EXPECT_FALSE(run.signalled) << run.err;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("There is not enough space on the disk."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(machine.string()), std::string::npos) << "the file is not named: " << run.err;
  EXPECT_EQ(run.err.find("Access is denied"), std::string::npos) << run.err;
  std::error_code ec;
  // The installer's copies wait in the driver folder; the spooler's in the
  // version folder below it are whole or not there.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine / "c/Windows/System32/spool", ec)) {
    if (!entry.is_regular_file()) continue;
    const bool staged = entry.path().parent_path().filename() == "x64";
    EXPECT_FALSE(staged || entry.path().string().find(".qvnew") != std::string::npos)
        << "left behind: " << entry.path();
  }
}

// The printer restarts while the main job's print comes in (its connection
// reset part way through the page data): the job is sent again and prints
// once, and the spooler is told it ended.
TEST(MainJobPrint, APrinterRestartInTheMiddleOfTheJobSendsItAgainAndItPrintsOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "printing to the simulated printer needs root";
  std::ostringstream out;
  int code = -1;
  try {
    code = p7410main::RunPrintDemo(p7410main::FindDemoDocument(Program().parent_path()), out,
                                   [](qvsim::PrinterSimulator& printer) { printer.CutNextTcpConnection(1200); });
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).find("needs a network of its own") != std::string::npos) GTEST_SKIP() << e.what();
    FAIL() << e.what() << "\n" << out.str();
  }
  EXPECT_EQ(code, 0) << out.str();
  for (const char* line : {"The printer reset 1 of its connections under the job, which was sent again.\n",
                           "bytes: 2 pages, job id ", "The job printed; the spooler was told"})
    EXPECT_NE(out.str().find(line), std::string::npos) << line << "\n" << out.str();
}

}  // namespace
