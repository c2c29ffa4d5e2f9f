// The tools' command lines: each answers --help, and refuses a bad argument
// with one line that names it (exit 2), never an abort; the print host
// refuses what is no script and sends no control bytes of one to the
// terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
};

class ToolCommandLine : public qvtest::FreshMachine {
 protected:
  RunResult Run(const std::string& program, const std::string& arguments) {
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin";
    const fs::path errFile = root() / "stderr.txt";
    const std::string command = "'" + (bin / program).string() + "' " + arguments + " 2>'" + errFile.string() + "'";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.out.append(chunk, n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result.err = text.str();
    return result;
  }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path file = root() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
};

TEST_F(ToolCommandLine, EveryToolAnswersHelp) {
  for (const char* program : {"printersim", "qvdlgshot", "qvshow", "kzprint", "p7410-main"}) {
    SCOPED_TRACE(program);
    const RunResult run = Run(program, "--help");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("usage: ", 0), 0u) << run.out;
  }
}

TEST_F(ToolCommandLine, BadArgumentsAreRefusedWithALine) {
  const struct {
    const char* program;
    std::string arguments;
    const char* said;
  } kCases[] = {
      {"printersim", "--raw-port abc", "printersim: --raw-port takes a port number from 1 to 65535, not abc"},
      {"printersim", "--snmp-port 70000", "--snmp-port takes a port number from 1 to 65535, not 70000"},
      {"printersim", "--address", "printersim: --address needs a value"},
      {"printersim", "--bogus", "printersim: unknown argument --bogus"},
      {"qvdlgshot", "some.so --out /dev/full", "qvdlgshot: /dev/full: no folder for the screenshots"},
      {"qvdlgshot", "some.so --lang abc", "qvdlgshot: --lang takes a language id"},
      {"qvdlgshot", "some.so --dialog", "qvdlgshot: --dialog needs a value"},
      {"qvdlgshot", "--bogus", "qvdlgshot: unknown option --bogus"},
      {"qvshow", "some.so --dialog", "qvshow: --dialog needs a value"},
      {"qvshow", "--bogus", "qvshow: unknown option --bogus"},
      {"kzprint", "--bench 5x script.kzp", "kzprint: --bench takes a number of runs (1 or more), not 5x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    const RunResult run = Run(c.program, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
}

// A dialog shown in another language than the one asked for says so: a
// screenshot is never mistaken for a translation it is not.
TEST_F(ToolCommandLine, TheScreenshotToolSaysWhenALanguageFallsBack) {
  std::error_code ec;
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin";
  const std::string module = "'" + (bin / "qvdlgfix.so").string() + "' --dialog 200 --out '" + root().string() + "'";
  RunResult run = Run("qvdlgshot", module + " --lang 0x407");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("qvdlgshot: dialog 200 has no template in 0x0407; shown in 0x0409"), std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(root() / "dialog-200.png"));
  run = Run("qvdlgshot", module + " --lang 0x409");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("has no template"), std::string::npos) << run.err;
}

// The window viewer needs an X display: without one it says why, naming the
// display the machine asked for and what was wrong with it.
TEST_F(ToolCommandLine, TheWindowViewerSaysWhyThereIsNoDisplay) {
  const struct {
    const char* setting;
    const char* said;
  } kCases[] = {
      {nullptr, "qvshow: no X display to show the dialog on: neither the machine setting xdisplay nor DISPLAY names one"},
      {"none", "qvshow: no X display to show the dialog on: neither the machine setting xdisplay nor DISPLAY names one"},
      {":4999", "qvshow: no X display to show the dialog on: the X display \":4999\" cannot be used: "},
  };
  unsetenv("DISPLAY");  // the desktop's, when run by hand
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting ? c.setting : "(no setting)");
    qvplat::SetMachineSetting("xdisplay", c.setting ? c.setting : "");
    const RunResult run = Run("qvshow", "some.so");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
}

// What is no script (a device, a folder, a binary file) is refused before
// it is read; what a script quotes back reaches the terminal escaped.
TEST_F(ToolCommandLine, ThePrintHostTakesTextScriptsAndEchoesNoControlBytes) {
  const fs::path binary = Write("binary.kzp", "document \"x\"\n\x1b[2J\x07page\n");
  const struct {
    std::string script;
    const char* said;
  } kRefused[] = {
      {"/dev/zero", "/dev/zero: not a file (a script is a text file)"},
      {root().string(), ": not a file (a script is a text file)"},
      {binary.string(), "binary.kzp, line 2: a control character (a script is a text file)"},
      {(root() / "none.kzp").string(), "none.kzp: no such script"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.script);
    const RunResult run = Run("kzprint", "'" + c.script + "'");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  // A terminal command of the C1 set (CSI, U+009B) in a word the script
  // reader quotes back.
  const fs::path quoting = Write("quoting.kzp", "\xC2\x9B" "2J\n");
  const RunResult run = Run("kzprint", "'" + quoting.string() + "'");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\\xC2\\x9B"), std::string::npos) << run.err;
}

}  // namespace
