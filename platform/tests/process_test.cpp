// Processes: CreateProcessW runs a program of the machine as a real process,
// which is handed its command line, environment, folder and account; exit
// codes, waits, termination, the toolhelp and process status views.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <fstream>
#include <sstream>

#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "win/processes.h"
#include "win/psapi.h"
#include "win/securitybase.h"
#include "win/sysinfo.h"
#include "win/tlhelp32.h"
#include "windows.h"

namespace {

constexpr char16_t kChild[] = u"C:\\Program Files\\Quorvel\\child.exe";

class ProcessTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(qvplat::InstallProgram(kChild, "qvplat_process_child"));
  }

  // Starts the child with `args` after its quoted path; false when refused.
  bool Start(const std::u16string& args, PROCESS_INFORMATION* pi, LPVOID env = nullptr, DWORD flags = 0,
             const char16_t* dir = nullptr) {
    std::u16string line = u"\"" + std::u16string(kChild) + u"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, env, dir, &si, pi);
  }

  DWORD RunToEnd(const std::u16string& args) {
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(Start(args, &pi)) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 12345;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  std::vector<std::string> ReadLines(const char16_t* file) {
    std::ifstream in(qvplat::ToHostPath(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(ProcessTest, AProgramWrittenAsDataRunsAsAnyWindowsFileDoes) {
  // A copy of a built program made through the file calls has no host
  // permission to run: it runs all the same.
  std::error_code ec;
  std::ifstream in(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "qvplat_process_child",
                   std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(image.empty());
  HANDLE file = CreateFileW(u"C:\\copied.exe", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr));
  CloseHandle(file);
  std::u16string line = u"C:\\copied.exe return 7";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, 10000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, ExitCodesReachTheParent) {
  EXPECT_EQ(RunToEnd(u"return 3"), 3u);
  EXPECT_EQ(RunToEnd(u"exit 0"), 0u);
  // ExitProcess's code keeps all 32 bits, beyond what the host passes on.
  EXPECT_EQ(RunToEnd(u"exit 3221225794"), 3221225794u);
  // From another thread: the process ends there, its main thread not left
  // running among statics being destroyed.
  EXPECT_EQ(RunToEnd(u"exit-from-thread 9"), 9u);
  // Ended and their handles closed, the children leave no record behind.
  auto records = [&] {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(root() / "processes", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  };
  for (int i = 0; i < 200 && records() > 0; ++i) Sleep(10);
  EXPECT_EQ(records(), 0u);
}

TEST_F(ProcessTest, RunningProcessReportsStillActiveUntilTerminated) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start(u"sleep", &pi));
  EXPECT_NE(pi.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 259u);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), WAIT_TIMEOUT);

  // A handle of another opening without the right cannot end it.
  HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId);
  ASSERT_NE(query, nullptr);
  EXPECT_FALSE(TerminateProcess(query, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  ASSERT_TRUE(TerminateProcess(pi.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(query, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(query, &code));
  EXPECT_EQ(code, 42u);
  // Ending it again is refused as Windows refuses it.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(query);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, ChildIsHandedCommandLineEnvironmentFolderAndAccount) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\work", nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(u"QVTEST", u"from parent"));
  std::u16string args = u"report C:\\work\\r1.txt \"two words\" a\\\\\\\"b \"c\\\\\" d";
  PROCESS_INFORMATION pi{};
  {
    qvplat::RunAs as(u"Operator");
    ASSERT_TRUE(Start(args, &pi, nullptr, 0, u"C:\\work"));
  }
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  auto lines = ReadLines(u"C:\\work\\r1.txt");
  std::vector<std::string> want = {
      qvplat::ToUtf8(u"\"" + std::u16string(kChild) + u"\" " + args),
      "arg:report", "arg:C:\\work\\r1.txt", "arg:two words", "arg:a\\\"b", "arg:c\\", "arg:d",
      "QVTEST=from parent", "cwd=C:\\work", "account=Operator", "program=" + qvplat::ToUtf8(kChild)};
  EXPECT_EQ(lines, want);

  // An environment block of its own replaces the parent's.
  const char16_t block[] = u"QVTEST=given\0Other=1\0";
  ASSERT_TRUE(Start(u"report C:\\work\\r2.txt", &pi, const_cast<char16_t*>(block), CREATE_UNICODE_ENVIRONMENT));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  lines = ReadLines(u"C:\\work\\r2.txt");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "QVTEST=given");
  EXPECT_EQ(lines[4], "cwd=C:\\");
}

// A console program started with no window of its own writes nothing to the
// console of the program that started it (the expand tool's progress lines);
// started plainly it shares that console.
TEST_F(ProcessTest, AProgramStartedWithoutAWindowKeepsOffItsParentsConsole) {
  for (const DWORD flags : {0u, static_cast<DWORD>(CREATE_NO_WINDOW)}) {
    SCOPED_TRACE(flags);
    std::fflush(stdout);
    std::fflush(stderr);
    char name[] = "/tmp/qv-console-XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    const int out = dup(1), err = dup(2);
    dup2(file, 1);
    dup2(file, 2);
    PROCESS_INFORMATION pi{};
    const bool started = Start(u"print progress", &pi, nullptr, flags);
    if (started) WaitForSingleObject(pi.hProcess, 10000);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    close(file);
    ASSERT_TRUE(started) << GetLastError();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::ifstream in(name);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    std::remove(name);
    EXPECT_EQ(written, flags ? "" : "progress\nprogress\n");
  }
}

TEST_F(ProcessTest, ProgramIsFoundAsWindowsFindsIt) {
  auto imageOf = [](std::u16string line) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return std::u16string(u"<refused>");
    char16_t path[MAX_PATH];
    DWORD size = MAX_PATH;
    std::u16string image = QueryFullProcessImageNameW(pi.hProcess, 0, path, &size) ? path : u"<unknown>";
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return image;
  };
  // Unquoted with a blank: each longer run of words is tried, the shortest first.
  std::u16string line = std::u16string(kChild) + u" return 5";
  EXPECT_EQ(imageOf(line), kChild);
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Program.exe", "qvplat_process_child"));
  EXPECT_EQ(imageOf(line), u"C:\\Program.exe");

  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  DWORD code = 0;
  // A bare name without ".exe" is searched in System32 (among others).
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Windows\\System32\\qvtool.exe", "qvplat_process_child"));
  std::u16string bare = u"qvtool return 6";
  ASSERT_TRUE(CreateProcessW(nullptr, bare.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, 10000);
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 6u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // The application name is taken as it stands; the command line is its argv.
  std::u16string args = u"ignored return 8";
  ASSERT_TRUE(CreateProcessW(kChild, args.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, 10000);
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 8u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, RefusalsCarryTheWindowsErrors) {
  std::ofstream(qvplat::ToHostPath(u"C:\\Windows\\notes.exe")) << "just text\n";
  std::ofstream(qvplat::ToHostPath(u"C:\\Windows\\gone.exe")) << "#qvprogram qvplat_no_such_program\n";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\work", nullptr));
  struct Case {
    const char16_t* app;
    const char16_t* line;
    const char16_t* dir;
    DWORD error;
  } cases[] = {
      {nullptr, u"nosuch.exe", nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, u"\"C:\\No Folder\\a.exe\" x", nullptr, ERROR_PATH_NOT_FOUND},
      {nullptr, u"C:\\Windows\\notes.exe", nullptr, ERROR_BAD_EXE_FORMAT},
      {nullptr, u"C:\\Windows\\gone.exe", nullptr, ERROR_FILE_NOT_FOUND},
      {u"C:\\Windows\\child", nullptr, nullptr, ERROR_FILE_NOT_FOUND},  // no ".exe" added
      {kChild, nullptr, u"C:\\work\\missing", ERROR_DIRECTORY},
      {nullptr, u"", nullptr, ERROR_INVALID_PARAMETER},
      {nullptr, nullptr, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    std::u16string line = c.line ? c.line : u"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(c.app, c.line ? line.data() : nullptr, nullptr, nullptr, FALSE, 0, nullptr, c.dir, &si,
                                &pi))
        << qvplat::ToUtf8(line);
    EXPECT_EQ(GetLastError(), c.error) << qvplat::ToUtf8(line);
  }
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0x7FFFFFF0u), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x4242), &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessTest, AProgramAskingForAnAdministratorStartsOnlyForOne) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Tools\\admin.exe", "qvplat_process_admin_child"));
  qvplat::SetMachineSetting("user", "Clerk");
  qvplat::SetMachineSetting("administrators", "Admin");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::u16string line = u"C:\\Tools\\admin.exe return 4";
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ELEVATION_REQUIRED));
  EXPECT_EQ(RunToEnd(u"return 5"), 5u);  // a program without that manifest starts

  qvplat::SetMachineSetting("administrators", "Admin, clerk");
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 4u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, AShutDownIsRecordedOnlyWithItsPrivilegeEnabled) {
  char reason[] = "";
  EXPECT_FALSE(InitiateSystemShutdownExA(nullptr, reason, 0, FALSE, TRUE, SHTDN_REASON_FLAG_PLANNED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &p.Privileges[0].Luid));
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(InitiateSystemShutdownExA(nullptr, reason, 0, FALSE, TRUE,
                                        SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_SOFTWARE |
                                            SHTDN_REASON_MINOR_INSTALLATION));
  char other[] = "\\\\ELSEWHERE";
  EXPECT_FALSE(InitiateSystemShutdownExA(other, reason, 0, FALSE, TRUE, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_NETPATH));
  EXPECT_EQ(qvplat::RecordedShutdowns(),
            std::vector<std::string>{"restart=1 force=0 timeout=0 reason=0x80030002 message="});
  LUID unknown{};
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &unknown));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
  ASSERT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(InitiateSystemShutdownExA(nullptr, reason, 0, FALSE, FALSE, 0));
  CloseHandle(token);
  EXPECT_FALSE(AdjustTokenPrivileges(GetCurrentProcess(), FALSE, &p, 0, nullptr, nullptr));  // no token
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessTest, WaitForInputIdleWaitsForTheMessageLoop) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start(u"idle", &pi));
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, 10000), 0u);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // A program that never takes messages keeps the caller waiting its time.
  ASSERT_TRUE(Start(u"sleep", &pi));
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, SnapshotsAndProcessStatusListTheMachinesPrograms) {
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start(u"sleep", &pi));

  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  bool sawChild = false, sawSelf = false;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (e.th32ProcessID == pi.dwProcessId) {
      sawChild = true;
      EXPECT_EQ(std::u16string(e.szExeFile), u"child.exe");
      EXPECT_EQ(e.th32ParentProcessID, GetCurrentProcessId());
    }
    if (e.th32ProcessID == GetCurrentProcessId()) sawSelf = true;
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(sawChild && sawSelf);
  PROCESSENTRY32 a{};
  a.dwSize = sizeof(PROCESSENTRY32W);  // the wrong size is refused
  EXPECT_FALSE(Process32First(snap, &a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  CloseHandle(snap);

  DWORD ids[256];
  DWORD bytes = 0;
  ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &bytes));
  EXPECT_NE(std::find(ids, ids + bytes / 4, pi.dwProcessId), ids + bytes / 4);

  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pi.dwProcessId);
  ASSERT_NE(h, nullptr);
  HMODULE first = nullptr;
  ASSERT_TRUE(EnumProcessModules(h, &first, sizeof first, &bytes));
  char16_t path[MAX_PATH];
  DWORD n = GetModuleFileNameExW(h, first, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path, n), kChild);
  n = GetModuleBaseNameW(h, nullptr, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path, n), u"child.exe");
  CloseHandle(h);
  h = OpenProcess(SYNCHRONIZE, FALSE, pi.dwProcessId);
  EXPECT_FALSE(EnumProcessModules(h, &first, sizeof first, &bytes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);

  // Through the library the callers load by name.
  HMODULE psapi = LoadLibraryW(u"PSAPI.DLL");
  ASSERT_NE(psapi, nullptr);
  EXPECT_NE(GetProcAddress(psapi, "GetModuleFileNameExW"), nullptr);
  FreeLibrary(psapi);

  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, JobObjectsKeepLimitsAndEndTheirProcesses) {
  EXPECT_EQ(OpenJobObjectW(JOB_OBJECT_ALL_ACCESS, FALSE, u"ARP Job"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE job = CreateJobObjectW(nullptr, u"Test Job");
  ASSERT_NE(job, nullptr);
  HANDLE same = OpenJobObjectW(JOB_OBJECT_ALL_ACCESS, FALSE, u"Test Job");
  ASSERT_NE(same, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  DWORD got = 0;
  ASSERT_TRUE(QueryInformationJobObject(same, JobObjectExtendedLimitInformation, &info, sizeof info, &got));
  EXPECT_EQ(got, 144u);
  info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ASSERT_TRUE(SetInformationJobObject(same, JobObjectExtendedLimitInformation, &info, sizeof info));
  EXPECT_FALSE(SetInformationJobObject(same, JobObjectExtendedLimitInformation, &info, 112));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  CloseHandle(same);

  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start(u"sleep", &pi));
  ASSERT_TRUE(AssignProcessToJobObject(job, pi.hProcess));
  BOOL in = FALSE;
  ASSERT_TRUE(IsProcessInJob(pi.hProcess, job, &in));
  EXPECT_TRUE(in);
  CloseHandle(job);  // the last handle: the job's processes end
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace
