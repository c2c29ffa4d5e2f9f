// The print host as a user runs it on a queue with a port: the program
// ends only once its job went to the printer, so the printer simulator
// holds the job and the queue is empty when it returns.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PrintHost.h"
#include "PrintingMachine.h"
#include "print_host_fixture.h"
#include "qvplat/machine.h"
#include "StatusSettings.h"
#include "win/wincrypt.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KzprintOnAPort : public lmtest::PrintingMachine {
 protected:
  // Runs kzprint on the machine; its exit code and what it wrote.
  int RunKzprint(const fs::path& script, std::string* output) {
    return RunProgram("kzprint", "'" + script.string() + "'", output);
  }
  // Runs one of the programs on the machine, with its arguments (shell words).
  int RunProgram(const std::string& program, const std::string& arguments, std::string* output) {
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin";
    const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" + (bin / program).string() +
                                "' --machine '" + root().string() + "' " + arguments + " 2>&1";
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

// The printer restarts while the job comes in (its connection is reset
// part way through the page data): the spooler starts the job over and it
// reaches the printer whole, once, before the program ends; the restart's
// remains are not reported as a second job.
TEST_F(KzprintOnAPort, AJobCutByARestartOfThePrinterIsSentAgainAndPrints) {
  Install(u"IP_127.0.0.1", true, true);
  StartPrinter();
  const fs::path script = root() / "restart.kzp";
  {
    // Pages enough that the job is still being written when the printer
    // drops its connection.
    std::ofstream out(script);
    for (int page = 1; page <= 12; ++page) {
      out << "page\n";
      for (int line = 0; line < 40; ++line)
        out << "text 20 " << 20 + 6 * line << " \"Page " << page << ", line " << line << ": sent again\"\n";
    }
  }
  printer().CutTcpConnections(true, 1200);
  // Once one connection was reset, the printer is back and takes the job.
  std::thread back([this] {
    for (int i = 0; i < 3000 && printer().CutConnections() == 0; ++i) std::this_thread::sleep_for(5ms);
    printer().CutTcpConnections(false);
  });
  std::string output;
  const int code = RunKzprint(script, &output);
  back.join();
  ASSERT_EQ(code, 0) << output;
  EXPECT_GE(printer().CutConnections(), 1) << printer().Jobs().size() << " jobs, the first of "
                                            << (printer().Jobs().empty() ? 0 : printer().Jobs()[0].bytes.size()) << " bytes";
  EXPECT_NE(output.find("The job went to the printer"), std::string::npos) << output;
  ASSERT_TRUE(printer().WaitForPrinted(1, 30s)) << output << [this] {
    std::string said;
    for (const qvsim::ReceivedJob& job : printer().Jobs())
      said += "\n job " + job.name + ": " + std::to_string(job.bytes.size()) + " bytes, " + std::to_string(job.pages) +
              " pages" + (job.complete ? ", complete" : "") + (job.lost ? ", lost" : "") + (job.printed ? ", printed" : "");
    return said;
  }();
  size_t printed = 0;
  for (const qvsim::ReceivedJob& job : printer().Jobs()) {
    if (!job.printed) continue;
    ++printed;
    EXPECT_EQ(job.pages, 12);
  }
  EXPECT_EQ(printed, 1u);
  EXPECT_TRUE(QueuedJobs().empty()) << "the job stayed queued";
}

// A job so small that it was written whole before the printer's restart
// reset its connection: the printer lost it, so it is not reported sent;
// it is sent again and prints once.
TEST_F(KzprintOnAPort, AJobWrittenWholeBeforeARestartOfThePrinterIsSentAgainAndPrints) {
  Install(u"IP_127.0.0.1", true, true);
  StartPrinter();
  const fs::path script = root() / "note.kzp";
  std::ofstream(script) << "page\ntext 20 20 \"A short note\"\n";
  printer().CutTcpConnections(true, 600);
  std::thread back([this] {
    for (int i = 0; i < 3000 && printer().CutConnections() == 0; ++i) std::this_thread::sleep_for(5ms);
    printer().CutTcpConnections(false);
  });
  std::string output;
  const int code = RunKzprint(script, &output);
  back.join();
  ASSERT_GE(printer().CutConnections(), 1);
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("The job went to the printer"), std::string::npos) << output;
  ASSERT_TRUE(printer().WaitForPrinted(1, 10s)) << output;
  size_t printed = 0;
  for (const qvsim::ReceivedJob& job : printer().Jobs()) printed += job.printed;
  EXPECT_EQ(printed, 1u);
  EXPECT_TRUE(QueuedJobs().empty()) << "the job stayed queued";
}

// A printer that restarts after it got the whole job and before it printed
// it loses the job: the program does not say the job went to the printer;
// it ends with 1 and the reason the job stays queued.
TEST_F(KzprintOnAPort, AJobThePrinterLostEndsTheProgramWithItsReason) {
  Install(u"IP_127.0.0.1", true, true);
  qvsim::SimulatorOptions slow;
  slow.printTime = 1500ms;  // time enough to restart before the job prints
  StartPrinter(slow);
  const fs::path script = root() / "lost.kzp";
  std::ofstream(script) << "page\ntext 20 20 \"Lost in a restart\"\n";
  std::thread restart([this] {
    for (int i = 0; i < 6000; ++i) {
      const auto jobs = printer().Jobs();
      if (!jobs.empty() && jobs[0].complete) return printer().Restart();
      std::this_thread::sleep_for(5ms);
    }
  });
  std::string output;
  const int code = RunKzprint(script, &output);
  restart.join();
  EXPECT_EQ(code, 1) << output;
  EXPECT_EQ(output.find("The job went to the printer"), std::string::npos) << output;
  EXPECT_NE(output.find("failed: The printer did not report the job printed"), std::string::npos) << output;
  ASSERT_FALSE(printer().Jobs().empty());
  EXPECT_TRUE(printer().Jobs()[0].lost);
  EXPECT_EQ(QueuedJobs().size(), 1u);
}

// The host's wait for a job on a printer that holds it (out of paper) or
// loses it: it waits while the printer holds the job, past the wait for the
// printer's report and up to the bound for holding, and it tells a job the
// printer lost as failed, with the monitor's reason.
class DeliveryWait : public lmtest::PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped()) return;
    Install(u"IP_127.0.0.1");
  }
};

TEST_F(DeliveryWait, AJobThePrinterHoldsOutOfPaperIsWaitedForUntilItPrints) {
  qvsim::SimulatorOptions prompt;
  prompt.printTime = 1ms;
  StartPrinter(prompt);
  printer().SetState(qvsim::PrinterState::kPaperOut);
  const DWORD id = Print(qvsim::SampleJob(1));
  // The paper stays out longer than the wait for the printer's report.
  constexpr DWORD kReportMs = 1000;
  std::atomic<bool> held{false};
  std::u16string what;
  std::thread paper([&] {
    if (!lmtest::WaitFor([&] { return held.load(); }, 30s)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kReportMs * 3 / 2));
    printer().SetState(qvsim::PrinterState::kReady);  // the paper is put in
  });
  const kzprint::Delivery delivery = kzprint::WaitForDelivery(lmtest::kPrinter, id, 60000, kReportMs, 60000,
                                                              [&](const std::u16string& hold) {
                                                                what = hold;
                                                                held = true;
                                                              });
  paper.join();
  EXPECT_EQ(delivery.fate, kzprint::Fate::kLeftTheQueue) << qvplat::ToUtf8(delivery.problem);
  EXPECT_NE(qvplat::ToUtf8(what).find("paper"), std::string::npos) << qvplat::ToUtf8(what);
  ASSERT_TRUE(printer().WaitForPrinted(1, 10s));
}

TEST_F(DeliveryWait, AJobHeldLongerThanTheBoundIsToldHeld) {
  StartPrinter();
  printer().SetState(qvsim::PrinterState::kPaperOut);
  const DWORD id = Print(qvsim::SampleJob(1));
  const kzprint::Delivery delivery = kzprint::WaitForDelivery(lmtest::kPrinter, id, 60000, 0, 500);
  EXPECT_EQ(delivery.fate, kzprint::Fate::kHeld);
  EXPECT_NE(qvplat::ToUtf8(delivery.problem).find("paper"), std::string::npos) << qvplat::ToUtf8(delivery.problem);
  EXPECT_EQ(QueuedJobs(), std::vector<DWORD>{id});
  EXPECT_FALSE(printer().Jobs().empty() && printer().Jobs()[0].printed);
}

TEST_F(DeliveryWait, AJobThePrinterLostIsToldFailedWithItsReason) {
  qvsim::SimulatorOptions slow;
  slow.printTime = 1500ms;
  StartPrinter(slow);
  const DWORD id = Print(qvsim::SampleJob(1));
  std::thread restart([this] {
    for (int i = 0; i < 6000; ++i) {
      const auto jobs = printer().Jobs();
      if (!jobs.empty() && jobs[0].complete) return printer().Restart();
      std::this_thread::sleep_for(5ms);
    }
  });
  const kzprint::Delivery delivery = kzprint::WaitForDelivery(lmtest::kPrinter, id);
  restart.join();
  EXPECT_EQ(delivery.fate, kzprint::Fate::kFailed);
  EXPECT_EQ(qvplat::ToUtf8(delivery.problem), "The printer did not report the job printed");
}

// Where a secret may be found: every file of the machine folder (the
// registry and its journal, the spool and job files, the logs) and what
// the programs wrote, in UTF-8 and in UTF-16.
std::vector<std::string> PlacesHolding(const std::string& secret, const fs::path& machine,
                                       const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string wide;
  for (char c : secret) wide += std::string{c, '\0'};
  std::vector<std::string> places;
  auto look = [&](const std::string& name, const std::string& bytes) {
    if (bytes.find(secret) != std::string::npos || bytes.find(wide) != std::string::npos) places.push_back(name);
  };
  for (const auto& entry : fs::recursive_directory_iterator(machine, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes(static_cast<size_t>(entry.file_size()), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    look(entry.path().string(), bytes);
  }
  for (const auto& [name, bytes] : texts) look(name, bytes);
  return places;
}

// A run that sets the secure-print passcode, the status monitor's community
// and the SNMPv3 pass phrases, and prints with them: none of them lies in
// the clear anywhere afterwards.
TEST_F(KzprintOnAPort, NoSecretOfARunIsFoundInTheClear) {
  Install(u"IP_127.0.0.1", true, true);
  const std::string passcode = "83649127", community = "site-c0mmunity", auth = "auth-phrase-5521", priv = "priv-phrase-7734";
  std::string settingsRun;
  ASSERT_EQ(RunProgram("p7410-main",
                       "--set JobType=SecurePrint --set SecurePrintUserID=alice --set SecurePrintPasscode=" + passcode +
                           " --all",
                       &settingsRun),
            0)
      << settingsRun;
  qvstatus::CStatusSettingsStore status;
  status.community = qvplat::FromUtf8(community);
  ASSERT_EQ(status.SaveCommunity(), 1);
  // The SNMPv3 user as an administrator's set-up keeps it.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\SNMP\\SNMPv3 User", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const auto& [name, phrase] : {std::pair{u"AuthPassphrase", auth}, std::pair{u"PrivPassphrase", priv}}) {
    const std::u16string text = qvplat::FromUtf8(phrase);
    DATA_BLOB in{static_cast<DWORD>(text.size() * 2), reinterpret_cast<BYTE*>(const_cast<char16_t*>(text.data()))};
    DATA_BLOB out{};
    ASSERT_TRUE(CryptProtectData(&in, name, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, out.pbData, out.cbData), ERROR_SUCCESS);
    LocalFree(out.pbData);
  }
  RegCloseKey(key);
  qvsim::SimulatorOptions options;
  options.community = community;
  options.v3AuthPassphrase = auth;
  options.v3PrivPassphrase = priv;
  StartPrinter(options);

  const fs::path script = root() / "secret.kzp";
  std::ofstream(script) << "page\ntext 20 20 \"For the eyes of one\"\n";
  std::string printRun;
  ASSERT_EQ(RunKzprint(script, &printRun), 0) << printRun;
  ASSERT_TRUE(printer().WaitForPrinted(1, 10s)) << printRun;
  std::vector<std::pair<std::string, std::string>> texts = {{"the settings run", settingsRun}, {"the print run", printRun}};
  for (const qvsim::ReceivedJob& job : printer().Jobs()) texts.push_back({"the job the printer got", job.bytes});
  for (const std::string& secret : {passcode, community, auth, priv}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(PlacesHolding(secret, root(), texts), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// A file of the driver cut short or damaged: the print fails naming the
// file, not with a handle that is invalid, and sends nothing.
struct DamagedFile {
  const char16_t* name;  // under the queue's driver folder
  bool cut;              // cut in half, else a run of its header's bytes overwritten
};

class KzprintWithDamagedDriver : public kzprinttest::PrintHostTest,
                                 public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(KzprintWithDamagedDriver, APrintNamesTheDamagedFileAndSendsNothing) {
  const DamagedFile& damage = GetParam();
  bool ok = false;
  const fs::path file = qvplat::ToHostPath(qvplat::SpoolDriversDir() + u"\\" + damage.name, &ok);
  ASSERT_TRUE(ok && fs::exists(file)) << file;
  if (damage.cut) {
    fs::resize_file(file, fs::file_size(file) / 2);
  } else {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(8);
    const std::string junk(64, '\x5a');
    bytes.write(junk.data(), junk.size());
  }
  const fs::path script = root() / "page.kzp";
  std::ofstream(script) << "page\ntext 20 20 \"x\"\n";
  std::error_code ec;
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin";
  const fs::path job = root() / "job.prn";
  const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" '" + (bin / "kzprint").string() +
                              "' --machine '" + root().string() + "' --output '" + job.string() + "' '" +
                              script.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
  const std::string name = qvplat::ToUtf8(damage.name);
  EXPECT_NE(output.find(name), std::string::npos) << output;
  EXPECT_TRUE(!fs::exists(job) || fs::file_size(job) == 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Files, KzprintWithDamagedDriver,
                         ::testing::Values(DamagedFile{u"kzrender.dll", true}, DamagedFile{u"P7410.ddd", true},
                                           DamagedFile{u"P7410.cdd", false}, DamagedFile{u"P7410.dxd", true}),
                         [](const auto& info) {
                           std::string name = qvplat::ToUtf8(info.param.name);
                           for (char& c : name) if (c == '.') c = '_';
                           return name;
                         });

}  // namespace

namespace {

// A print killed the moment its scratch file came to be leaves nothing
// the next print does not sweep.
class KzprintKilled : public kzprinttest::PrintHostTest {};

TEST_F(KzprintKilled, TheNextPrintSweepsTheScratchFilesOfAKilledOne) {
  WCHAR folder[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  bool ok = false;
  const fs::path temp = qvplat::ToHostPath(folder, &ok);
  ASSERT_TRUE(ok);
  fs::create_directories(temp);
  auto scratch = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp))
      if (entry.path().filename().string().rfind("KZP", 0) == 0) names.push_back(entry.path().filename().string());
    return names;
  };
  std::error_code ec;
  const std::string kzprint =
      (fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin" / "kzprint").string();
  const std::string document = (fs::path(KZPRINT_DEMO_DIR) / "p7410-demo.kzp").string();
  const std::string output = (root() / "job.prn").string();
  auto start = [&] {
    const pid_t child = fork();
    if (child == 0) {
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      execl(kzprint.c_str(), kzprint.c_str(), "--machine", root().c_str(), "--output", output.c_str(),
            document.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  };
  int killed = 0;
  for (int round = 0; round < 3; ++round) {
    const pid_t child = start();
    ASSERT_GT(child, 0);
    int status = 0;
    for (;;) {
      if (!scratch().empty()) {
        kill(child, SIGKILL);
        ++killed;
        waitpid(child, &status, 0);
        break;
      }
      if (waitpid(child, &status, WNOHANG) == child) break;
    }
    const pid_t next = start();
    ASSERT_GT(next, 0);
    waitpid(next, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    EXPECT_TRUE(scratch().empty()) << round << ": " << scratch().front();
  }
  EXPECT_GT(killed, 0) << "no print made a scratch file to be killed with";
}

}  // namespace
