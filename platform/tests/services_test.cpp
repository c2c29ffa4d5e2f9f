// The service control manager: the spooler and services an installer adds,
// starting with dependencies, stopping with dependents, the dependents'
// list in stopping order, deletion, and the rights of a standard account.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "windows.h"

namespace {

// Drives the service control manager through one fixture whose manager handle, opened in SetUp
// with full rights, serves Create and State until TearDown closes it. Tests create services,
// start, stop or delete them, and read the outcome back through status queries. A refused call is
// followed at once by a GetLastError check, because a later API call may overwrite the code.
// Create hands its service handle to the caller, who closes it, while State opens and closes its
// own.
class ServicesTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    // The base goes first here and last in TearDown, so scm_ is opened and closed while the base
    // fixture is set up.
    FreshMachine::SetUp();
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use scm_ unchecked.
    ASSERT_NE(scm_, nullptr) << GetLastError();
  }
  void TearDown() override {
    CloseServiceHandle(scm_);
    FreshMachine::TearDown();
  }
  // deps is a list of names, each ended by a null, with one more null closing the list. Callers
  // write the inner nulls and the literal's own terminator supplies the last. On failure the
  // result is null and the error code is left for the caller to read.
  SC_HANDLE Create(const char16_t* name, const char16_t* deps = nullptr, DWORD start = SERVICE_DEMAND_START) {
    return CreateServiceW(scm_, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                          SERVICE_ERROR_NORMAL, u"C:\\Program Files\\Quorvel\\svc.exe", nullptr, nullptr, deps,
                          nullptr, nullptr);
  }
  // Returns 0 when the service cannot be opened, which no real state equals, since SERVICE_STOPPED
  // is 1.
  DWORD State(const char16_t* name) {
    SC_HANDLE s = OpenServiceW(scm_, name, SERVICE_QUERY_STATUS);
    if (!s) return 0;
    SERVICE_STATUS st{};
    EXPECT_TRUE(QueryServiceStatus(s, &st));
    CloseServiceHandle(s);
    return st.dwCurrentState;
  }
  SC_HANDLE scm_ = nullptr;
};

TEST_F(ServicesTest, SpoolerRunsAndStartsAndStopsWithItsDependents) {
  // The lower-case name finds the service because names compare without regard to case.
  EXPECT_EQ(State(u"spooler"), static_cast<DWORD>(SERVICE_RUNNING));
  // The status database depends on the spooler, the printer watch on both.
  SC_HANDLE db = Create(u"QVSDB", u"Spooler\0");
  // Two names here: QVSDB, null, Spooler, null, then the literal's terminator as the closing null.
  SC_HANDLE watch = Create(u"QVPWD", u"QVSDB\0Spooler\0");
  ASSERT_TRUE(db && watch);
  SC_HANDLE spooler = OpenServiceA(scm_, "Spooler", SERVICE_ALL_ACCESS);
  ASSERT_NE(spooler, nullptr);

  // Starting the watch starts the database first.
  EXPECT_TRUE(StartServiceW(watch, 0, nullptr));
  // Only the watch was started by hand, so a running database shows that the dependency was
  // followed.
  EXPECT_EQ(State(u"QVSDB"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(StartServiceA(watch, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  // Dependents come farthest first, the order to stop them in.
  DWORD needed = 0, count = 0;
  // A sizing call: with no buffer it fails but leaves the required byte count in needed.
  EXPECT_FALSE(EnumDependentServicesA(spooler, SERVICE_STATE_ALL, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  std::vector<BYTE> buffer(needed);
  // needed is passed by value as the buffer size and by address as an output, so the size is taken
  // before the call can rewrite it.
  ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_STATE_ALL, reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data()),
                                     needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  // The name pointers in the entries point into buffer as well, so it must outlive every use of
  // list.
  auto* list = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.data());
  // The watch depends on the spooler both directly and through the database, yet it is listed
  // once.
  EXPECT_STREQ(list[0].lpServiceName, "QVPWD");
  EXPECT_STREQ(list[1].lpServiceName, "QVSDB");
  EXPECT_EQ(list[1].ServiceStatus.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  SERVICE_STATUS st{};
  EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
  // List order matters: QVPWD stops first, after which nothing running depends on QVSDB. The other
  // way round, QVSDB would be refused as the spooler was above.
  for (int i = 0; i < 2; ++i) {
    SC_HANDLE s = OpenServiceA(scm_, list[i].lpServiceName, SERVICE_STOP);
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    CloseServiceHandle(s);
  }
  EXPECT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &st));
  EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  EXPECT_TRUE(StartServiceA(spooler, 0, nullptr));

  SERVICE_STATUS_PROCESS sp{};
  // Eight bytes cannot hold the structure's nine DWORDs, 36 bytes, so the call fails and reports
  // the full size.
  EXPECT_FALSE(QueryServiceStatusEx(spooler, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&sp), 8, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, sizeof sp);
  ASSERT_TRUE(QueryServiceStatusEx(spooler, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&sp), sizeof sp, &needed));
  EXPECT_EQ(sp.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  for (SC_HANDLE h : {db, watch, spooler}) CloseServiceHandle(h);
}

TEST_F(ServicesTest, RefusalsCarryTheServiceErrors) {
  SC_HANDLE off = Create(u"Off", nullptr, SERVICE_DISABLED);
  // Creation accepts a dependency that does not exist; it is only missed when the service is
  // started.
  SC_HANDLE orphan = Create(u"Orphan", u"Missing\0");
  ASSERT_TRUE(off && orphan);
  EXPECT_FALSE(StartServiceW(off, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));
  EXPECT_FALSE(StartServiceW(orphan, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DEPENDENCY_FAIL));
  EXPECT_EQ(OpenServiceW(scm_, u"Nothing", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // Differs from the existing "Off" only in case, so it counts as a duplicate.
  EXPECT_EQ(Create(u"off"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  // A leading plus sign names a load-order group instead of a service, and creation refuses it
  // here.
  EXPECT_EQ(Create(u"Grouped", u"+Print\0"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenSCManagerW(u"\\\\FARAWAY", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(OpenSCManagerW(nullptr, u"ServicesFailed", SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));

  // Once enabled it starts; deleting a running service waits for its stop.
  EXPECT_TRUE(ChangeServiceConfigW(off, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, u"Now On"));
  // The handle dates from when the service was disabled, so the start type is looked up at each
  // start, not kept in the handle.
  EXPECT_TRUE(StartServiceW(off, 0, nullptr));
  EXPECT_TRUE(DeleteService(off));
  EXPECT_FALSE(DeleteService(off));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  // A service marked for deletion can still be opened by name while it runs; otherwise State would
  // give 0.
  EXPECT_EQ(State(u"Off"), static_cast<DWORD>(SERVICE_RUNNING));
  SERVICE_STATUS st{};
  // The stop completes the deletion: the name is gone on the next line although the handle off is
  // still open.
  EXPECT_TRUE(ControlService(off, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(OpenServiceW(scm_, u"Off", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_TRUE(DeleteService(orphan));  // stopped: gone at once
  EXPECT_EQ(OpenServiceW(scm_, u"Orphan", SERVICE_QUERY_STATUS), nullptr);
  CloseServiceHandle(off);
  CloseServiceHandle(orphan);
}

TEST_F(ServicesTest, StandardAccountMayQueryButNotControl) {
  // Created before the switch to Guest, who is refused a manager handle with full rights.
  SC_HANDLE db = Create(u"QVSDB");
  ASSERT_NE(db, nullptr);
  CloseServiceHandle(db);
  qvplat::RunAs guest(u"Guest");
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Guest opens a handle of its own, since scm_ already carries the full rights it was opened
  // with.
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  EXPECT_EQ(OpenServiceW(scm, u"QVSDB", SERVICE_START), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE s = OpenServiceW(scm, u"QVSDB", SERVICE_QUERY_STATUS);
  ASSERT_NE(s, nullptr);
  SERVICE_STATUS st{};
  EXPECT_TRUE(QueryServiceStatus(s, &st));
  EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // The handle's rights hold, whoever calls.
  EXPECT_FALSE(StartServiceW(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(s);
  CloseServiceHandle(scm);
}

// A service whose image is a program of the machine runs as that program:
// start-pending until it reports, running with its named event set, stopped
// when it has handled the stop; its end without a stop is an abort.
TEST_F(ServicesTest, AServiceProgramRunsReportsItsStatesAndStopsWhenTold) {
  constexpr char16_t kChild[] = u"C:\\Program Files\\Quorvel\\child.exe";
  ASSERT_TRUE(qvplat::InstallProgram(kChild, "qvplat_process_child"));
  struct Case {
    // The path is quoted because it contains a space; what follows the closing quote is passed as
    // arguments.
    const char16_t* image;
    bool crashes;
  };
  const Case cases[] = {
      {u"\"C:\\Program Files\\Quorvel\\child.exe\" service", false},
      {u"\"C:\\Program Files\\Quorvel\\child.exe\" service crash", true},
  };
  // Both cases reuse one service name and one event name, so each pass has to delete the service
  // and close the event before the next begins.
  for (const Case& c : cases) {
    SC_HANDLE svc = CreateServiceW(scm_, u"QVPWD", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, c.image, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(svc, nullptr) << GetLastError();
    // Manual-reset and initially unset, and created before the start, so a signal given before the
    // wait begins is not lost.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"QVPWD:INITIALIZED");
    LPCWSTR args[] = {u"QVPWD:INITIALIZED"};
    ASSERT_TRUE(StartServiceW(svc, 1, args)) << GetLastError();
    // The first start may still be pending here, and that too is reported as already running.
    EXPECT_FALSE(StartServiceW(svc, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);

    // Polled as callers do, until the state settles.
    auto waitFor = [&](DWORD state) {
      SERVICE_STATUS_PROCESS st{};
      DWORD needed = 0;
      // Gives up after 200 polls 50 ms apart, about 10 seconds, and returns the last status read,
      // so callers check the state themselves.
      for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&st), sizeof st,
                                         &needed));
        if (st.dwCurrentState == state) break;
        Sleep(50);
      }
      return st;
    };
    if (c.crashes) {
      SERVICE_STATUS_PROCESS st = waitFor(SERVICE_STOPPED);
      EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
      EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
      EXPECT_EQ(st.dwProcessId, 0u);
    } else {
      SERVICE_STATUS_PROCESS st = waitFor(SERVICE_RUNNING);
      EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
      EXPECT_EQ(st.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP));
      EXPECT_NE(st.dwProcessId, 0u);
      // Opened while the service still runs, because a stopped service reports process id 0.
      // SYNCHRONIZE is the only right the wait below needs.
      HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, st.dwProcessId);
      ASSERT_NE(process, nullptr);
      SERVICE_STATUS stop{};
      ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &stop)) << GetLastError();
      // A successful control call does not mean the service has finished stopping, so the state is
      // polled.
      st = waitFor(SERVICE_STOPPED);
      EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
      EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
      // The dispatcher returns once the service has stopped, and the program ends.
      EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
      CloseHandle(process);
      EXPECT_FALSE(ControlService(svc, SERVICE_CONTROL_STOP, &stop));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
    }
    CloseHandle(ready);
    EXPECT_TRUE(DeleteService(svc));
    CloseServiceHandle(svc);
  }
}

TEST_F(ServicesTest, TheDispatcherRefusesAProgramTheManagerDidNotStart) {
  // The null entry ends the table. The empty service main is never entered, as the dispatcher
  // refuses first.
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"QvChild"), [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  EXPECT_EQ(RegisterServiceCtrlHandlerExW(u"QvChild", [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; },
                                          nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  // The status itself is plausible, running with its own process, so the refusal comes from the
  // null handle.
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, 0, 0, 0, 0};
  EXPECT_FALSE(SetServiceStatus(nullptr, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
