// The uninstaller's shared services on fresh machines: the classification,
// the recorded deletions with files in use deferred to the restart (the NT
// family's delayed moves, Windows 98's WININIT.INI), the file and backslash
// tests, the registry tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Uninst.h"
#include "uninst_machine.h"
#include "qvinst/InfFiles.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "win/registry.h"
#include "win/winspool.h"
#include "win/winsvc.h"

namespace {

namespace fs = std::filesystem;

class UninstServices : public uninsttest::UninstMachine {
 protected:
  // A service that needs the spooler, running or stopped.
  void AddDependant(const char16_t* name, bool running) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    const char16_t dependencies[] = u"Spooler\0";
    SC_HANDLE service =
        CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                       SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\qvsvc.exe", nullptr, nullptr, dependencies,
                       nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    if (running) {
      EXPECT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
  }
  // A running service whose program (this process) accepts no stop.
  void MakeStubborn(const char16_t* name) {
    const std::u16string key = std::u16string(u"SYSTEM\\CurrentControlSet\\Services\\") + name;
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    const DWORD running = SERVICE_RUNNING, pid = GetCurrentProcessId();
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, 0, 0, 0, 0};
    RegSetValueExW(k, u"QvCurrentState", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&running), 4);
    RegSetValueExW(k, u"QvProcessId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pid), 4);
    RegSetValueExW(k, u"QvStatus", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&status), sizeof status);
    RegCloseKey(k);
  }
  DWORD State(const char16_t* name) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    if (service) QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return status.dwCurrentState;
  }
};

// The spooler's restart leaves a stopped dependant stopped; a dependant that
// does not stop leaves nothing stopped behind it, and nothing is deleted.
TEST_F(UninstServices, ASpoolerRestartLeavesEveryServiceAsItWas) {
  ASSERT_NO_FATAL_FAILURE(AddDependant(u"QvFax", true));
  ASSERT_NO_FATAL_FAILURE(AddDependant(u"QvIdle", false));
  EXPECT_EQ(qvuninst::RebootSpooler(), 1);
  EXPECT_EQ(State(u"Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(State(u"QvFax"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(State(u"QvIdle"), static_cast<DWORD>(SERVICE_STOPPED)) << "not started when it was not running";

  ASSERT_NO_FATAL_FAILURE(AddDependant(u"QvStubborn", false));
  ASSERT_NO_FATAL_FAILURE(MakeStubborn(u"QvStubborn"));
  Put("C:\\Windows\\System32\\QvLm.dll");
  qvuninst::Lib().usedFiles = {"C:\\Windows\\System32\\QvLm.dll"};
  EXPECT_EQ(qvuninst::DeleteUsedFile(), -1);
  EXPECT_TRUE(Exists("C:\\Windows\\System32\\QvLm.dll")) << "nothing deleted without the spooler stopped";
  EXPECT_EQ(qvuninst::RebootSpooler(), 0);
  EXPECT_EQ(State(u"QvFax"), static_cast<DWORD>(SERVICE_RUNNING)) << "started again after the failed stop";
  EXPECT_EQ(State(u"Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
}

// A spooler a run left stopped: found stopped it counts as stopped (the
// deletions go on and it runs afterwards); stopped by a run that was killed
// then, the next load starts it, with its dependants, before its first work.
TEST_F(UninstServices, AStoppedSpoolerIsStartedAgainByTheNextRun) {
  ASSERT_NO_FATAL_FAILURE(AddDependant(u"QvFax", true));
  auto stopSpooler = [] {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    for (const char16_t* name : {u"QvFax", u"Spooler"}) {
      SC_HANDLE service = OpenServiceW(manager, name, SERVICE_ALL_ACCESS);
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  };
  // The run is killed with the spooler stopped: only the machine remains.
  std::vector<std::string> stopped;
  ASSERT_TRUE(qvuninst::StopSpooler(&stopped));
  ASSERT_EQ(stopped, (std::vector<std::string>{"QvFax", "Spooler"}));
  qvuninst::ResetState();
  qvuninst::FinishUnfinishedWork();
  EXPECT_EQ(State(u"Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(State(u"QvFax"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(qvuninst::RegistryKeyExists(HKEY_LOCAL_MACHINE, qvuninst::journal::kKey)) << "nothing left to do";

  // Stopped by someone else, the spooler counts as stopped.
  stopSpooler();
  ASSERT_EQ(State(u"Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
  Put("C:\\Windows\\System32\\QvLm.dll");
  qvuninst::Lib().usedFiles = {"C:\\Windows\\System32\\QvLm.dll"};
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 0);
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\QvLm.dll"));
  EXPECT_EQ(State(u"Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(UninstServices, TheSystemIsClassifiedOnceAtLoad) {
  struct Case {
    const char *winver, *platform, *producttype;
    int generation, release;
  } cases[] = {
      {"4.0.950", "9x", "1", 0, 0},      {"4.10.2222", "9x", "1", 0, 1},   {"4.90.3000", "9x", "1", 0, 2},
      {"3.51.1057", "nt", "1", 1, 3},    {"3.10.511", "nt", "1", -1, -1},  {"4.0.1381", "nt", "1", 2, 4},
      {"5.0.2195", "nt", "1", 3, 5},     {"5.1.2600", "nt", "1", 3, 6},    {"5.2.3790", "nt", "3", 3, 7},
      {"6.0.6002", "nt", "1", 4, 8},     {"6.0.6002", "nt", "3", 4, 9},    {"6.1.7601", "nt", "1", 4, 10},
      {"6.1.7601", "nt", "3", 4, 11},    {"6.2.9200", "nt", "1", 4, 12},   {"6.2.9200", "nt", "3", 4, 13},
      {"6.3.9600", "nt", "1", 4, 14},    {"6.4.9841", "nt", "3", 4, 15},   {"10.0.19045", "nt", "1", 4, -1},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("winver", c.winver);
    qvplat::SetMachineSetting("platform", c.platform);
    qvplat::SetMachineSetting("producttype", c.producttype);
    qvuninst::ResetState();
    EXPECT_EQ(qvuninst::Lib().generation, c.generation) << c.winver << " " << c.producttype;
    EXPECT_EQ(qvuninst::Lib().release, c.release) << c.winver << " " << c.producttype;
    // Taken once: a later change of the system is not seen by the loaded library.
    qvplat::SetMachineSetting("winver", "5.0.2195");
    EXPECT_EQ(qvuninst::Lib().release, c.release) << c.winver;
  }
}

// The recorded files go now, a missing one counts as gone, one held open is
// deferred to the restart (result 1) and gone after it; folders go from the
// last recorded to the first, so subfolders before their parents.
TEST_F(UninstServices, RecordedFilesAndFoldersGoAndFilesInUseWaitForTheRestart) {
  const std::string dir = "C:\\Windows\\System32\\spool\\drivers\\x64\\QVHW";
  Put(dir + "\\sub\\a.dat");
  Put(dir + "\\b.dat");
  Put("C:\\Windows\\System32\\QvLm.dll", "module");
  auto& lib = qvuninst::Lib();
  lib.usedFiles = {dir + "\\sub\\a.dat", dir + "\\b.dat", "C:\\Windows\\System32\\gone.dll",
                   "C:\\Windows\\System32\\QvLm.dll"};
  lib.usedFolders = {dir, dir + "\\sub", "C:\\Windows\\System32\\never-made"};
  HANDLE held = CreateFileA("C:\\Windows\\System32\\QvLm.dll", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 1);
  EXPECT_FALSE(Exists(dir)) << "the subfolder went first, then its parent";
  EXPECT_TRUE(Exists("C:\\Windows\\System32\\QvLm.dll")) << "held open: it waits";
  std::vector<std::string> pending;
  ASSERT_TRUE(qvinst::ReadPendingRenames(&pending));
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0], "\\??\\C:\\Windows\\System32\\QvLm.dll");
  EXPECT_EQ(pending[1], "");
  CloseHandle(held);
  qvplat::RunPendingFileMoves();
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\QvLm.dll"));

  // The lists stay: a second run goes through them again and finds nothing left.
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 0);
  qvuninst::ResetState();
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 0) << "empty lists still stop and start the spooler";
}

// A monitor's module the spooler has loaded goes with the spooler's stop;
// a module a program still has loaded waits for the restart.
TEST_F(UninstServices, TheSpoolersMonitorsGoAtItsStopAndALoadedModuleWaits) {
  const fs::path built = fs::path(qvplat::ModuleOutputDir()) / "qvfixmon.so";
  ASSERT_TRUE(fs::exists(built)) << built;
  for (const char16_t* file : {u"C:\\Windows\\System32\\qvfixmon.dll", u"C:\\Windows\\System32\\QvHeld.dll"})
    fs::copy_file(built, qvplat::ToHostPath(file), fs::copy_options::overwrite_existing);
  std::u16string name = u"Fixture Port", module = u"qvfixmon.dll";
  MONITOR_INFO_2W info{name.data(), nullptr, module.data()};
  ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  ASSERT_TRUE(AddPortW(nullptr, reinterpret_cast<HWND>(0x1234), name.data())) << GetLastError();  // loads it
  HMODULE held = LoadLibraryA("C:\\Windows\\System32\\QvHeld.dll");
  ASSERT_NE(held, nullptr) << GetLastError();
  auto& lib = qvuninst::Lib();
  lib.usedFiles = {"C:\\Windows\\System32\\qvfixmon.dll", "C:\\Windows\\System32\\QvHeld.dll"};
  lib.usedFolders = {};
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 1);
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\qvfixmon.dll")) << "unloaded by the spooler's stop";
  EXPECT_TRUE(Exists("C:\\Windows\\System32\\QvHeld.dll"));
  std::vector<std::string> pending;
  ASSERT_TRUE(qvinst::ReadPendingRenames(&pending));
  EXPECT_EQ(pending, (std::vector<std::string>{"\\??\\C:\\Windows\\System32\\QvHeld.dll", ""}));
  EXPECT_EQ(State(u"Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
  FreeLibrary(held);
  qvplat::RunPendingFileMoves();
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\QvHeld.dll"));
  qvplat::ShutdownSpoolerMonitors();
}

// Windows 98 keeps the deferred deletion as a "NUL=" line after the
// [Rename] lines already there, also when they hold more than the 32767
// bytes one profile read returns.
TEST_F(UninstServices, Windows98DefersThroughWininitKeepingEveryEarlierLine) {
  qvplat::SetMachineSetting("winver", "4.10.2222");
  qvplat::SetMachineSetting("platform", "9x");
  qvuninst::ResetState();
  for (size_t lines : {size_t{2}, size_t{900}}) {
    std::ostringstream ini;
    ini << "[Rename]\r\n";
    for (size_t i = 0; i < lines; ++i) ini << "C:\\WINDOWS\\SYSTEM\\OLD" << i << ".DLL=C:\\WINDOWS\\TEMP\\NEW" << i
                                           << "_with_a_longer_name.DLL\r\n";
    Put("C:\\Windows\\WININIT.INI", ini.str());
    Put("C:\\Windows\\System32\\QvLm.dll");
    ASSERT_TRUE(qvuninst::DeleteFileAtRestart("C:\\Windows\\System32\\QvLm.dll")) << lines;
    std::vector<char> section(1 << 20);
    const DWORD n =
        GetPrivateProfileSectionA("Rename", section.data(), static_cast<DWORD>(section.size()), "C:\\Windows\\WININIT.INI");
    std::vector<std::string> entries;
    for (const char* at = section.data(); at < section.data() + n && *at; at += std::strlen(at) + 1)
      entries.emplace_back(at);
    ASSERT_EQ(entries.size(), lines + 1) << lines;
    EXPECT_EQ(entries.front().rfind("C:\\WINDOWS\\SYSTEM\\OLD0.DLL=", 0), 0u);
    EXPECT_EQ(entries.back(), "NUL=C:\\Windows\\System32\\QvLm.dll");
  }
}

TEST_F(UninstServices, FileExistsTakesTheSystemsAnswer) {
  Put("C:\\Data\\Report.txt");
  std::string long259 = "C:\\Data\\" + std::string(259 - 8 - 4, 'n') + ".txt";
  std::string long260 = "C:\\Data\\" + std::string(260 - 8 - 4, 'n') + ".txt";
  ASSERT_EQ(long259.size(), 259u);
  Put(long259);
  Put(long260);
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {"C:\\Data\\Report.txt", true}, {"C:\\DATA\\REPORT.TXT", true}, {"C:\\Data\\Rep*.txt", false},
      {"C:\\Data\\Report.tx?", false}, {"C:\\Data", false},          {"C:\\Data\\Other.txt", false},
      {long259, true},                {long260, false},             {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qvuninst::FileExists(c.path), c.exists) << c.path;
}

// The trail byte of a double-byte character may be 0x5C; which bytes lead
// depends on the active code page, not on fixed ranges.
TEST_F(UninstServices, TheLastBackslashFollowsTheActiveCodePage) {
  const std::string text = "C:\\Drv\\\x95\x5C";  // Japanese "hyou" in Shift-JIS
  qvplat::SetMachineSetting("acp", "932");
  EXPECT_EQ(qvuninst::FindLastBackslash(text), 6u);
  qvplat::SetMachineSetting("acp", "1252");
  EXPECT_EQ(qvuninst::FindLastBackslash(text), 8u) << "in code page 1252 0x95 is a character of its own";
  qvplat::SetMachineSetting("acp", "936");
  EXPECT_EQ(qvuninst::FindLastBackslash("A\\\xE9\x5C"), 1u) << "GBK leads reach beyond Shift-JIS's 0xE0-0xFC";
  EXPECT_EQ(qvuninst::FindLastBackslash("none"), std::string::npos);
}

TEST_F(UninstServices, RegistryTreesGoWholeAndAMissingOneCountsAsGone) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QvTree\\a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QvTree\\c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(qvuninst::RegistryKeyExists(HKEY_CURRENT_USER, "Software\\QvTree\\a\\b"));
  EXPECT_TRUE(qvuninst::DeleteRegistryTree(HKEY_CURRENT_USER, "Software\\QvTree"));
  EXPECT_FALSE(qvuninst::RegistryKeyExists(HKEY_CURRENT_USER, "Software\\QvTree"));
  EXPECT_TRUE(qvuninst::DeleteRegistryTree(HKEY_CURRENT_USER, "Software\\QvTree"));
  EXPECT_FALSE(qvuninst::RegistryKeyExists(HKEY_CURRENT_USER, ""));
}

TEST_F(UninstServices, OnlyPlainPathsInsideAFolderCount) {
  const std::string folder = "C:\\Windows\\System32\\spool\\drivers\\x64";
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {folder + "\\3\\kzrender.dll", true}, {"c:\\windows\\system32\\SPOOL\\drivers\\x64\\a.dll", true},
      {folder + "\\..\\x64\\a.dll", false}, {folder + "\\3\\.\\a.dll", false},
      {folder, false},                      {folder + "\\", false},
      {folder + "64\\a.dll", false},        {"C:\\Windows\\a.dll", false},
      {folder + "\\a.dll:stream", false},   {folder + "\\3\\\\a.dll", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qvuninst::PathInside(c.path, folder), c.inside) << c.path;
}

}  // namespace
