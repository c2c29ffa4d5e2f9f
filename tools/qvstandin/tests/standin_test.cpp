// The stand-in status services: registered, started by the service manager
// as real processes, their named events set as the status programs expect,
// the printer watch telling of added and deleted printers, stopped on request.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "windows.h"

namespace {

constexpr char16_t kProgram[] = u"C:\\Program Files\\Quorvel\\Status Monitor\\qvstandin.exe";

class StandInTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The program has to be in place before Run, which starts it from this path.
    ASSERT_TRUE(qvplat::InstallProgram(kProgram, "qvstandin"));
    ASSERT_EQ(Run(u"install"), 0u);
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr);
  }
  void TearDown() override {
    // QVPWD comes first because the service manager refuses to stop QVSDB while the service
    // depending on it runs.
    for (const char16_t* name : {u"QVPWD", u"QVSDB"}) {
      SC_HANDLE s = OpenServiceW(scm_, name, SERVICE_ALL_ACCESS);
      ASSERT_NE(s, nullptr);
      SERVICE_STATUS_PROCESS sp{};
      DWORD needed = 0;
      ASSERT_TRUE(QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&sp), sizeof sp, &needed));
      // A service the test stopped itself is skipped. QVSDB usually still runs here, since
      // stopping QVPWD does not stop the service it depends on.
      if (sp.dwCurrentState != SERVICE_STOPPED) {
        // Its program must be gone before the machine is.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, sp.dwProcessId);
        // A service still starting (a dependency the watch started, on a
        // loaded machine) takes no control yet: ask again until it does.
        SERVICE_STATUS st{};
        bool stopping = false;
        DWORD error = 0;
        // Asks about every 100 ms for at most 30 seconds, on a clock that changes of the system
        // time do not move.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             !stopping && std::chrono::steady_clock::now() < until;) {
          stopping = ControlService(s, SERVICE_CONTROL_STOP, &st);
          // The error is read right after the call, before another call can replace it, and is
          // kept for the message below.
          error = stopping ? 0 : GetLastError();
          // Only the refusal of a service not yet ready is worth another try; a different error
          // would just use up the 30 seconds.
          if (!stopping && error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) break;
          if (!stopping) Sleep(100);
        }
        EXPECT_TRUE(stopping) << qvplat::ToUtf8(name) << " " << error;
        EXPECT_EQ(WaitFor(s, SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
        // A service reports itself stopped before its process has quite ended, so the process is
        // waited for separately. The handle was opened before the stop, while the id still named
        // that process; it is null if the process could not be opened.
        if (process) {
          EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
          CloseHandle(process);
        }
      }
      CloseServiceHandle(s);
    }
    CloseServiceHandle(scm_);
    FreshMachine::TearDown();
  }
  // Gives the program's exit code, or the Windows error if it could not be started, so 0 means it
  // both ran and succeeded. A program still running after 10 seconds yields STILL_ACTIVE (259),
  // which also fails the check in SetUp.
  static DWORD Run(const char16_t* args) {
    // The path holds spaces, so it is quoted to keep it one argument. The line is a local string
    // because CreateProcessW needs a buffer it may write to.
    std::u16string line = u"\"" + std::u16string(kProgram) + u"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return GetLastError();
    WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }
  // Polls up to 200 times 50 ms, about 10 seconds, and returns the last state read rather than a
  // yes or no, so a failed expectation shows where the service got stuck.
  static DWORD WaitFor(SC_HANDLE s, DWORD state) {
    SERVICE_STATUS st{};
    for (int i = 0; i < 200 && QueryServiceStatus(s, &st) && st.dwCurrentState != state; ++i) Sleep(50);
    return st.dwCurrentState;
  }
  // A printer of a test driver, its handle with full access.
  static HANDLE AddTestPrinter(const char16_t* printerName) {
    DWORD needed = 0;
    char16_t dir[MAX_PATH];
    // The spooler counts this buffer in bytes, not characters: 260 characters are 520 bytes.
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed))
      return nullptr;
    // The driver files must lie in the driver directory before the driver is registered, as the
    // structure below gives them by bare name.
    for (const char16_t* file : {u"render.dll", u"ui.dll", u"main.dxd"})
      std::ofstream(qvplat::ToHostPath(std::u16string(dir) + u"\\" + file)) << "driver file";
    std::u16string driver = u"Test Driver", env = u"Windows x64", render = u"render.dll", ui = u"ui.dll",
                   data = u"main.dxd";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pEnvironment = env.data();
    di.pDriverPath = render.data();
    di.pDataFile = data.data();
    di.pConfigFile = ui.data();
    // The result is not looked at here: without the driver AddPrinterW returns null, and the tests
    // assert on that handle. The jobs test comes through here twice with the same driver.
    AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&di), APD_COPY_NEW_FILES);
    std::u16string name = printerName, port = u"LPT1:", processor = u"winprint";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pPortName = port.data();
    pi.pDriverName = driver.data();
    pi.pPrintProcessor = processor.data();
    return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  }
  SC_HANDLE scm_ = nullptr;
};

TEST_F(StandInTest, TheWatchStartsAfterTheDatabaseAndSetsTheirEvents) {
  // The events as the status programs make them before the services run.
  HANDLE dbStarted = CreateEventW(nullptr, FALSE, FALSE, u"Global\\QVSDB:START_STATUS");
  // Both flags are manual-reset, so they stay set after a wait. The name without a prefix belongs
  // to the session, the Global one is shared by all sessions, and they are two separate events.
  HANDLE initialised = CreateEventW(nullptr, TRUE, FALSE, u"QVPWD:INITIALIZED");
  HANDLE initialisedGlobal = CreateEventW(nullptr, TRUE, FALSE, u"Global\\QVPWD:INITIALIZED");
  SC_HANDLE watch = OpenServiceW(scm_, u"QVPWD", SERVICE_ALL_ACCESS);
  SC_HANDLE db = OpenServiceW(scm_, u"QVSDB", SERVICE_QUERY_STATUS);
  ASSERT_TRUE(watch && db);
  // Only the watch is started by hand; that QVSDB reaches the running state below shows that the
  // dependency was registered.
  ASSERT_TRUE(StartServiceW(watch, 0, nullptr)) << GetLastError();
  EXPECT_EQ(WaitFor(db, SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(WaitFor(watch, SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(WaitForSingleObject(dbStarted, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(initialised, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(initialisedGlobal, 10000), WAIT_OBJECT_0);  // set just after the session one

  // The database is not stopped while the watch runs; the watch stops when told.
  SERVICE_STATUS st{};
  // A second handle is needed: the one above has only the right to query, and a stop through it
  // would fail for lack of access instead of for the dependent service.
  SC_HANDLE dbControl = OpenServiceW(scm_, u"QVSDB", SERVICE_ALL_ACCESS);
  EXPECT_FALSE(ControlService(dbControl, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
  SERVICE_STATUS_PROCESS sp{};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(watch, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&sp), sizeof sp, &needed));
  // Opened while the service still runs, because its process id may lead nowhere once it has
  // stopped.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, sp.dwProcessId);
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(ControlService(watch, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(WaitFor(watch, SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);  // its program has ended
  CloseHandle(process);
  CloseServiceHandle(dbControl);
  CloseServiceHandle(watch);
  CloseServiceHandle(db);
  for (HANDLE h : {dbStarted, initialised, initialisedGlobal}) CloseHandle(h);
}

// A program started after the services (the console a person starts) still
// finds the watch's flag set: the service holds it, nobody else need.
TEST_F(StandInTest, TheWatchsFlagStaysSetForAProgramThatComesLater) {
  SC_HANDLE watch = OpenServiceW(scm_, u"QVPWD", SERVICE_ALL_ACCESS);
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(StartServiceW(watch, 0, nullptr)) << GetLastError();
  EXPECT_EQ(WaitFor(watch, SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  bool set = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !set && std::chrono::steady_clock::now() < until;) {
    // The event is opened, never created, so the test cannot pass on an event of its own making.
    // The call gives null until the event exists, and the handle is closed on each turn so that
    // the test does not keep the event alive for the service.
    HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\QVPWD:INITIALIZED");
    set = e && WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
    if (e) CloseHandle(e);
    if (!set) Sleep(20);
  }
  EXPECT_TRUE(set);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(watch, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(WaitFor(watch, SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
  CloseServiceHandle(watch);
}

TEST_F(StandInTest, TheWatchTellsOfAddedAndDeletedPrinters) {
  // Manual-reset, so the signal of the added printer stays until the ResetEvent below. Without
  // that reset the wait after the deletion would pass on the old signal.
  HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, u"QVPWD:ADD_DEL_PRN_TSE");
  HANDLE initialised = CreateEventW(nullptr, TRUE, FALSE, u"QVPWD:INITIALIZED");
  SC_HANDLE watch = OpenServiceW(scm_, u"QVPWD", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(StartServiceW(watch, 0, nullptr));
  // Printers are changed only once the watch says it is ready, so the addition falls within its
  // watching.
  ASSERT_EQ(WaitForSingleObject(initialised, 10000), WAIT_OBJECT_0);

  HANDLE printer = AddTestPrinter(u"Office P7410");
  ASSERT_NE(printer, nullptr) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(changed, 10000), WAIT_OBJECT_0);
  ResetEvent(changed);

  // The printer's own status thread waits on its deletion event.
  HANDLE deleted = CreateEventW(nullptr, FALSE, FALSE, u"QVPWD:DEL_PRN:Office P7410");
  ASSERT_TRUE(DeletePrinter(printer));
  ClosePrinter(printer);
  EXPECT_EQ(WaitForSingleObject(changed, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(deleted, 10000), WAIT_OBJECT_0);
  for (HANDLE h : {changed, initialised, deleted}) CloseHandle(h);
  CloseServiceHandle(watch);
}

TEST_F(StandInTest, TheWatchTellsAPrintersStatusThreadOfItsJobs) {
  // Both printers exist before the watch starts, so this covers printers it finds at its start,
  // not ones it is told of later.
  HANDLE printer = AddTestPrinter(u"Office P7410");
  HANDLE other = AddTestPrinter(u"Other");
  ASSERT_TRUE(printer && other) << GetLastError();
  HANDLE initialised = CreateEventW(nullptr, TRUE, FALSE, u"QVPWD:INITIALIZED");
  SC_HANDLE watch = OpenServiceW(scm_, u"QVPWD", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(StartServiceW(watch, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(initialised, 10000), WAIT_OBJECT_0);

  // The event as the printer's status thread makes it.
  HANDLE jobEvent = CreateEventW(nullptr, FALSE, FALSE, u"Global\\PWDJOBEVENT:Office P7410");
  ASSERT_NE(jobEvent, nullptr);
  ASSERT_NE(qvplat::SubmitJob(other, u"not this printer's"), 0u);
  // The silent case comes first, while the event has not yet been set by the printer's own job.
  // Proving silence costs the full second.
  EXPECT_EQ(WaitForSingleObject(jobEvent, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
  const DWORD job = qvplat::SubmitJob(printer, u"letter");
  ASSERT_NE(job, 0u);
  EXPECT_EQ(WaitForSingleObject(jobEvent, 10000), WAIT_OBJECT_0);  // added
  // The wait above used up one signal of this auto-reset event, but later writes of the same job
  // may set it again. They get 300 ms to arrive and are then cleared, so that the next wait is
  // answered by the pause.
  Sleep(300);
  ResetEvent(jobEvent);  // the rest of its writes
  ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_EQ(WaitForSingleObject(jobEvent, 10000), WAIT_OBJECT_0);  // changed
  for (HANDLE h : {initialised, jobEvent}) CloseHandle(h);
  ClosePrinter(other);
  ClosePrinter(printer);
  CloseServiceHandle(watch);
}

}  // namespace
