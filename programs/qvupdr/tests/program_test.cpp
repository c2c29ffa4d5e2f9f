// The checker as the machine runs it: started by "qvupd /R", it checks
// after its first (paced) timer, logs, offers; Yes starts the updater by its
// full path; a second start the same UTC day asks the server nothing; two
// days on it offers again and No is remembered; the status provider's stop
// event ends it; an ordinary account's start does nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "check_machine.h"
#include "qvplat/accounts.h"
#include "ui/Resident.h"

namespace check_test {

using Clock = std::chrono::steady_clock;

constexpr char16_t kFolder[] = u"C:\\Program Files\\Quorvel\\Updater\\";
constexpr char16_t kCaption[] = u"Quorvel Printer - Update Confirmation";

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end; Sleep(50))
    if (done()) return true;
  return done();
}

// Runs a program of the folder to its end; its exit code, or -1.
int RunProgram(const std::u16string& program, const std::u16string& tail) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::u16string line = u"\"" + std::u16string(kFolder) + program + u"\" " + tail;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::u16string LogText(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

class ProgramTest : public CheckMachine {
 protected:
  void SetUp() override {
    CheckMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    PreparePrinters();
    if (HasFatalFailure()) return;
    Offer(Route::kDescriptionHttp);
    if (HasFatalFailure()) return;
    SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UPDATE", 1);
    SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"DAY", 1);
    // The programs' own waits at a hundredth: the first check 3 s after
    // the start.
    SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"PacePercent", 1);
    ASSERT_TRUE(qvplat::InstallProgram((std::u16string(kFolder) + u"qvupd.exe").c_str(), "qvupd"));
    ASSERT_TRUE(qvplat::InstallProgram((std::u16string(kFolder) + u"qvupdr.exe").c_str(), "qvupdr"));
  }
  void TearDown() override {
    // The checker ends with the status provider's stop event, whatever the
    // test left.
    if (HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, qvupdr::kStopEvent)) {
      SetEvent(stop);
      WaitFor([] { return !FindWindowW(qvupdr::kCheckerClass, nullptr); }, std::chrono::seconds(20));
      CloseHandle(stop);
    }
    CheckMachine::TearDown();
  }
  static HWND Offered() {
    HWND dialog = FindWindowW(nullptr, kCaption);
    return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
  }
  int Requests() const {
    const std::string log = HttpLog();
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
  static std::u16string Started(int n) {
    char16_t text[512] = {};
    DWORD size = sizeof(text) - 2;
    const std::u16string name(1, static_cast<char16_t>(u'0' + n));
    if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvTest\\Started", name.c_str(), RRF_RT_REG_SZ, nullptr, text,
                     &size) != ERROR_SUCCESS)
      return {};
    return text;
  }
  static bool UserTime(const char16_t* name, uint64_t* value) {
    DWORD size = sizeof *value;
    return RegGetValueW(HKEY_CURRENT_USER, kUpdaterKey, name, RRF_RT_REG_BINARY, nullptr, value, &size) ==
               ERROR_SUCCESS &&
           size == sizeof *value;
  }
};

TEST_F(ProgramTest, StartedByTheUpdaterItChecksOffersOnceADayAndEndsWithTheStopEvent) {
  ASSERT_EQ(RunProgram(u"qvupd.exe", u"/R"), 0);
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (dialog = Offered()) != nullptr; }, std::chrono::seconds(90)));
  const std::u16string log = LogText(Log());
  EXPECT_EQ(log.rfind(std::u16string(50, u'=') + u"\r\n", 0), 0u) << qvplat::ToUtf8(log);
  EXPECT_NE(log.find(u" Start Search\r\nThere are new updates for your Quorvel printer.\r\n"), std::u16string::npos);
  EXPECT_EQ(log.size() - log.find(u" End Search\r\n\r\n"), 15u);
  const int asked = Requests();
  EXPECT_GT(asked, 0);

  // Yes: the updater (its stand-in now, which records its start) by its
  // full path.
  ASSERT_TRUE(qvplat::InstallProgram((std::u16string(kFolder) + u"qvupd.exe").c_str(), "qvstatprov_recorder"));
  PostMessageW(dialog, WM_COMMAND, IDYES, 0);
  ASSERT_TRUE(WaitFor([] { return !Started(1).empty(); }, std::chrono::seconds(30)));
  EXPECT_NE(Started(1).find(std::u16string(kFolder) + u"qvupd.exe"), std::u16string::npos)
      << qvplat::ToUtf8(Started(1));
  uint64_t refused = 0;
  EXPECT_FALSE(UserTime(u"UPDATETIME", &refused));

  // A second start the same UTC day: the running checker considers the day
  // done and asks the server nothing.
  EXPECT_EQ(RunProgram(u"qvupdr.exe", u"/I"), 0);
  EXPECT_FALSE(WaitFor([&] { return Requests() != asked || Offered(); }, std::chrono::seconds(3)));

  // Two days on, a start checks at once and offers again; No is kept.
  qvplat::SetMachineSetting("clockshift", "172800");
  EXPECT_EQ(RunProgram(u"qvupdr.exe", u"/I"), 0);
  ASSERT_TRUE(WaitFor([&] { return (dialog = Offered()) != nullptr; }, std::chrono::seconds(60)));
  EXPECT_GT(Requests(), asked);
  PostMessageW(dialog, WM_COMMAND, IDNO, 0);
  ASSERT_TRUE(WaitFor([&] { return UserTime(u"UPDATETIME", &refused); }, std::chrono::seconds(30)));
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t shiftedNow = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  EXPECT_LT(shiftedNow - refused, 600000000ull);  // within a minute of the (moved) clock
  EXPECT_TRUE(Started(2).empty());

  // Another account may wait on the stop event but not set it, and can
  // take neither the single-instance mutex nor the reset event.
  {
    qvplat::RunAs clerk(u"clerk");
    HANDLE wait = OpenEventW(SYNCHRONIZE, FALSE, qvupdr::kStopEvent);
    EXPECT_NE(wait, nullptr);
    if (wait) CloseHandle(wait);
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, qvupdr::kStopEvent), nullptr);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, qvupdr::kInstanceMutex), nullptr);
    EXPECT_EQ(OpenEventW(EVENT_MODIFY_STATE, FALSE, qvupdr::kResetEvent), nullptr);
  }
  // A session that does not end leaves it running.
  HWND checker = FindWindowW(qvupdr::kCheckerClass, nullptr);
  ASSERT_NE(checker, nullptr);
  SendMessageW(checker, WM_ENDSESSION, FALSE, 0);
  EXPECT_TRUE(IsWindow(checker));

  // The status provider's stop event ends it.
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, qvupdr::kStopEvent);
  ASSERT_NE(stop, nullptr);
  SetEvent(stop);
  EXPECT_TRUE(WaitFor([] { return !FindWindowW(qvupdr::kCheckerClass, nullptr); }, std::chrono::seconds(20)));
  ResetEvent(stop);
  CloseHandle(stop);
}

TEST_F(ProgramTest, AnOrdinaryAccountsStartDoesNothing) {
  qvplat::SetMachineSetting("administrators", "Admin");
  qvplat::SetMachineSetting("user", "Clerk");
  EXPECT_EQ(RunProgram(u"qvupdr.exe", u"/I"), 0);
  EXPECT_EQ(FindWindowW(qvupdr::kCheckerClass, nullptr), nullptr);
  EXPECT_EQ(Requests(), 0);
}

}  // namespace check_test
