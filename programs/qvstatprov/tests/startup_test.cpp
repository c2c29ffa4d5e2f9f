// Run at start-up and the start options, on a machine of their own: the
// machine's and the user's copy of the setting, the Run value and the
// "Userinit" clean-up, and a local web server for the web page's scheme.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <windows.h>

#include "Launch.h"
#include "Program.h"
#include "StartUp.h"
#include "StatusManager.h"
#include "StatusMonitorTree.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"

// Passed to posix_spawnp so that the Python web server runs with this process's environment; POSIX
// leaves the declaration to the program.
extern char** environ;

namespace {

// A value that is missing or no DWORD leaves 0xDEAD, which fails a check against 0 as well as one
// against 1, so an absent setting never passes for "off".
DWORD ReadDword(HKEY root, const char16_t* key, const char16_t* name) {
  DWORD value = 0xDEAD, size = 4;
  RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

std::u16string ReadText(HKEY root, const char16_t* key, const char16_t* name) {
  WCHAR text[1024] = {};
  // The last character is kept out of the size given to the registry, so the zeroed buffer stays
  // terminated.
  DWORD size = sizeof(text) - 2;
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) return u"(none)";
  return text;
}

// Returns nothing because ASSERT_EQ may only stand in a void function. A failed assertion leaves
// this helper alone; the calling test goes on.
void WriteText(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(k);
}

class StartUpMachine : public qvtest::FreshMachine {
 protected:
  // The manager is bound only once the fresh machine stands, and TearDown goes the other way
  // round: unbound first, then the machine is taken down.
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(qvstatprov::Manager().Bind());
  }
  void TearDown() override {
    qvstatprov::Manager().Unbind();
    FreshMachine::TearDown();
  }
};

// Each copy of the setting has its time beside it in PSPAutoRunTime, and the later one decides.
// The 20 ms pauses keep two writes from getting the same time, which would leave the winner open.
TEST_F(StartUpMachine, TheNewerCopyOfTheSettingWins) {
  // Nothing written yet: on, and both copies are made.
  EXPECT_TRUE(qvstatprov::EffectiveRunAtStartUp());
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, qvstatus::kPspKey, u"PSPAutoRun"), 1u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, qvstatus::kPspKey, u"PSPAutoRun"), 1u);
  // The user turns it off: it stays off ...
  Sleep(20);
  ASSERT_TRUE(qvstatprov::SetUserRunAtStartUp(false));
  EXPECT_FALSE(qvstatprov::EffectiveRunAtStartUp());
  // Asked twice on purpose: the first call may write the copies, and the answer must not turn over
  // just because it was asked for.
  EXPECT_FALSE(qvstatprov::EffectiveRunAtStartUp());
  // ... until the machine's value is changed after that.
  Sleep(20);
  ASSERT_TRUE(qvstatprov::SetMachineRunAtStartUp(true));
  EXPECT_TRUE(qvstatprov::EffectiveRunAtStartUp());
  // The winning value is carried over to the losing copy: the user's 0 from the step before is 1
  // again.
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, qvstatus::kPspKey, u"PSPAutoRun"), 1u);
  // Without the machine's time its value always wins.
  HKEY psp = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kPspKey, 0, KEY_ALL_ACCESS, &psp), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueW(psp, u"PSPAutoRunTime"), ERROR_SUCCESS);
  RegCloseKey(psp);
  // This is the newest write of all, yet it loses, since there is no machine time to compare it
  // with.
  ASSERT_TRUE(qvstatprov::SetUserRunAtStartUp(false));
  EXPECT_TRUE(qvstatprov::EffectiveRunAtStartUp());
  // Not even against a user time that is later than now (a clock put back).
  ASSERT_TRUE(qvstatprov::SetUserRunAtStartUp(false));
  HKEY user = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, qvstatus::kPspKey, 0, KEY_ALL_ACCESS, &user), ERROR_SUCCESS);
  // The third field is the day of the week, which SystemTimeToFileTime ignores; the date is 1
  // January 2100.
  SYSTEMTIME later{2100, 1, 5, 1, 0, 0, 0, 0};
  FILETIME laterTime{};
  ASSERT_TRUE(SystemTimeToFileTime(&later, &laterTime));
  // The time is kept as the eight raw bytes of a FILETIME, hence REG_BINARY.
  ASSERT_EQ(RegSetValueExW(user, u"PSPAutoRunTime", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&laterTime),
                           sizeof laterTime),
            ERROR_SUCCESS);
  RegCloseKey(user);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kPspKey, 0, KEY_ALL_ACCESS, &psp), ERROR_SUCCESS);
  // Deleted a second time because the calls since the first deletion may have written it anew. The
  // result goes unchecked, as the value may just as well be absent.
  RegDeleteValueW(psp, u"PSPAutoRunTime");
  RegCloseKey(psp);
  EXPECT_TRUE(qvstatprov::EffectiveRunAtStartUp());
}

TEST_F(StartUpMachine, TheMenuCommandWritesTheRunValueAndCleansUserinitOnce) {
  // The folder ends in its backslash, so the Run value expected below is this text with
  // QVSTATPROV.EXE put straight behind it, in quotes because of the space in "Program Files".
  WriteText(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"DIRPATH", u"C:\\Program Files\\Quorvel\\Status Monitor\\");
  WriteText(HKEY_LOCAL_MACHINE, qvstatprov::kWinlogonKey, u"Userinit",
            u"C:\\Windows\\system32\\userinit.exe,QVSTATPROV.EXE");
  ASSERT_TRUE(qvstatprov::SetMachineRunAtStartUp(true));
  Sleep(20);
  // The user's later "off" beats the machine's "on", so the first toggle starts from a setting
  // that is known to be off.
  ASSERT_TRUE(qvstatprov::SetUserRunAtStartUp(false));
  qvstatprov::ToggleRunAtStartUp();  // off -> on
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, qvstatprov::kRunKey, u"QVSTATPROV"),
            u"\"C:\\Program Files\\Quorvel\\Status Monitor\\QVSTATPROV.EXE\"");
  // The comma in front of the entry goes with it; the rest of the list is left as it was.
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, qvstatprov::kWinlogonKey, u"Userinit"),
            u"C:\\Windows\\system32\\userinit.exe");
  EXPECT_TRUE(qvstatprov::EffectiveRunAtStartUp());
  qvstatprov::ToggleRunAtStartUp();  // on -> off
  // Turning off is checked through the effective setting only; what becomes of the Run value is
  // not tested here.
  EXPECT_FALSE(qvstatprov::EffectiveRunAtStartUp());
}

TEST_F(StartUpMachine, StartOptionsEndingInOnlyWriteTheMachineValueAndEnd) {
  // Options ending in "Only" return at once with 0 instead of running the console, so the test can
  // call RunProgram on its own thread.
  EXPECT_EQ(qvstatprov::RunProgram(GetModuleHandleW(nullptr), u"/UnregStartUpOnly"), 0);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, qvstatus::kPspKey, u"PSPAutoRun"), 0u);
  // An empty command line with the setting off starts nothing.
  Sleep(20);
  EXPECT_EQ(qvstatprov::RunProgram(GetModuleHandleW(nullptr), u""), 0);
  // No window of the console's class may be there after the call.
  EXPECT_EQ(FindWindowW(u"QVSTATPROVWndClass", nullptr), nullptr);
  EXPECT_EQ(qvstatprov::RunProgram(GetModuleHandleW(nullptr), u"/RegStartUpOnly"), 0);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, qvstatus::kPspKey, u"PSPAutoRun"), 1u);
}

// An ordinary account changes the machine's value only through the status
// manager, and the manager writes nothing else for it.
TEST_F(StartUpMachine, AnOrdinaryAccountWritesOnlyTheSettingThroughTheManager) {
  // The object lives to the end of the test, so each check below is made as this account.
  qvplat::RunAs visitor(u"visitor");
  EXPECT_TRUE(qvstatprov::SetMachineRunAtStartUp(false));
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, qvstatus::kPspKey, u"PSPAutoRun"), 0u);
  // The key the manager made is the machine's: this account reads it and
  // cannot write it itself.
  HKEY psp = nullptr;
  // Only KEY_SET_VALUE is asked for. The refusal shows that the 0 read above cannot have been
  // written by this account directly.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kPspKey, 0, KEY_SET_VALUE, &psp),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  DWORD v = 1;
  // A start-up entry for the whole machine is refused; the size 2 is "x" and its terminator, as
  // this call takes narrow text.
  EXPECT_NE(qvstatprov::Manager().regSetHklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "QVSTATPROV",
                                             REG_SZ, "x", 2),
            0);
  // Type and size are those of a proper DWORD here, so it is the value's name that has to be
  // turned down.
  EXPECT_NE(qvstatprov::Manager().regSetHklm("SOFTWARE\\Quorvel\\Status Monitor\\PSP", "Other", REG_DWORD, &v, 4), 0);
}

// Printers' web servers, one port per answer: the answer chooses the scheme.
class WebServers {
 public:
  // Starts the script with one argument per wanted status and reads back a single line of port
  // numbers. If the script cannot start, the line stays empty and so does ports(), which the test
  // checks first.
  explicit WebServers(std::vector<std::string> statuses) {
    std::string script = std::string(std::getenv("QV_SOURCE_DIR")) + "/programs/qvstatprov/tests/fixture/web_server.py";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child must not keep the writing end of its own input, or it would never see that input
    // end when the destructor closes stdin_.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv = {const_cast<char*>("python3"), script.data()};
    // The strings are the constructor's own copies, so the pointers stay valid and writable until
    // the spawn is done.
    for (auto& s : statuses) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With the parent's copy closed, the read below ends if the child dies without printing;
    // otherwise it would wait for ever.
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // For "8001 8002" the first round takes 0 to 4 and goes on at 5; the second finds no space,
    // and substr cuts the huge length down to what is left.
    for (size_t at = 0; at < line.size();) {
      size_t end = line.find(' ', at);
      ports_.push_back(std::stoi(line.substr(at, end - at)));
      at = end == std::string::npos ? line.size() : end + 1;
    }
  }
  // The end of its input tells the script to stop. It gets 200 waits of 10 ms, about two seconds,
  // before it is killed.
  ~WebServers() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
      // A child already collected in the loop gives -1 here, not 0, so no signal goes to a process
      // number that may have been reused.
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }
  const std::vector<int>& ports() const { return ports_; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  std::vector<int> ports_;
};

// A port on 127.0.0.1 where nobody listens.
int ClosedPort() {
  // Binding to port 0 lets the system pick a free port, which getsockname then tells. The socket
  // never listens, and once it is closed a connection to that port is refused.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  close(s);
  return ntohs(addr.sin_port);
}

// No status manager is bound: finding and probing web pages does without it.
class WebPageMachine : public qvtest::FreshMachine {};

TEST_F(WebPageMachine, TheServersAnswerChoosesHttpOrHttps) {
  WebServers servers({"200", "302", "400"});
  ASSERT_EQ(servers.ports().size(), 3u);
  const char16_t* expected[] = {u"http:", u"http:", u"https:"};
  for (size_t i = 0; i < 3; ++i) {
    std::u16string address = qvstatprov::WebPageAddress(u"127.0.0.1", static_cast<DWORD>(servers.ports()[i]));
    // The probe needs an address that has no scheme yet. WebPageAddress gives one for ports other
    // than 80 and 443; the 12 characters are "//", the nine of the host and the colon.
    ASSERT_EQ(address.substr(0, 12), u"//127.0.0.1:");
    EXPECT_EQ(qvstatprov::ProbeScheme(address), expected[i]) << servers.ports()[i];
  }
  // Nobody listens: the page is taken to be plain http.
  EXPECT_EQ(qvstatprov::ProbeScheme(qvstatprov::WebPageAddress(u"127.0.0.1", static_cast<DWORD>(ClosedPort()))),
            u"http:");
}

// A WSD printer's page is opened at the host of its device's location, and
// only when that is a plain host.
TEST_F(WebPageMachine, AWsdDevicesLocationGivesItsHostOrNothing) {
  const GUID wsdPrinters = {0xC30ECEA0, 0x11EF, 0x4EF9, {0xB0, 0x2E, 0x6A, 0xF8, 0x1E, 0x6E, 0x65, 0xC0}};
  struct Case {
    const char16_t* port;
    const char16_t* id;
    const char16_t* location;
    const char16_t* page;
  } cases[] = {
      {u"WSD-1", u"uuid:00000000-0000-0000-0000-000000000001", u"http://192.168.7.9:5357/x", u"http://192.168.7.9/"},
      {u"WSD-2", u"uuid:00000000-0000-0000-0000-000000000002", u"https://[fe80::7]:5358/x", u"http://[fe80::7]/"},
      {u"WSD-3", u"uuid:00000000-0000-0000-0000-000000000003", u"http://evil\" --kiosk file:/x", u""},
      {u"WSD-4", u"uuid:00000000-0000-0000-0000-000000000004", u"ftp://192.168.7.9/", u""},
  };
  for (const Case& c : cases) {
    // The port's DeviceID and the device interface carry the same id, which is what leads from a
    // port name to a location.
    WriteText(HKEY_LOCAL_MACHINE,
              (u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\WSD Port\\Ports\\" + std::u16string(c.port)).c_str(),
              u"DeviceID", c.id);
    ASSERT_TRUE(qvplat::AddDeviceInterface(wsdPrinters, u"SWD\\DAFWSDProvider\\" + std::u16string(c.id), c.location));
  }
  // All four devices are there before the first lookup, so each port has to find its own. From a
  // good location only the host is kept: port 5357 and the path go, https turns into http, and an
  // IPv6 host keeps its brackets.
  for (const Case& c : cases) EXPECT_EQ(qvstatprov::PrinterWebPage(c.port, false), c.page) << qvplat::ToUtf8(c.location);
}

}  // namespace
