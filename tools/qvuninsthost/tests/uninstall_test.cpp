// The whole uninstallation, as a user's runs it: a Windows 8 x64 machine with
// another maker's printer, onto which the driver install put the P7410 (its
// language monitor, a shared default queue on a network port and a queue on
// a DPU port beside an unused one, the x64 and x86 drivers' packages in the
// driver store, a device, per-user data); the host plays the package's
// script, a driver module a process has loaded waits for the restart.
// Afterwards the registry and the files are as they were before the install,
// but for the default printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>

#include "fresh_machine.h"
#include "machine_snapshot.h"
#include "UninstallScript.h"
#include "install_host.h"
#include "qvplat/devices.h"
#include "qvplat/files.h"
#include "qvplat/recorded_calls.h"
#include "win/registry.h"
#include "win/setupapi_inf.h"
#include "win/shelllink.h"
#include "win/winsvc.h"
#include "win/winspool.h"

namespace {

namespace fs = std::filesystem;
using namespace qvlinsttest;

constexpr char kDriver[] = "Quorvel Printer P7410 PCL6";
constexpr char16_t kLangMon[] = u"Status Monitor Language Monitor for Quorvel Printer P7410 PCL6";
constexpr char kDpuPorts[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports\\";
constexpr char kDesktop[] = "C:\\Users\\Public\\Desktop";
constexpr char kStartMenu[] = "C:\\ProgramData\\Programs";
constexpr char kSuiteMenu[] = "C:\\ProgramData\\Programs\\Quorvel P7410";
constexpr char16_t kDeviceInstance[] = u"USBPRINT\\QuorvelP7410\\7&1A2B&0&USB001";

class UninstallTest : public InstallHost {
 protected:
  void SetUp() override {
    InstallHost::SetUp();
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    InstallHost::TearDown();
  }
  using Snapshot = qvtest::MachineSnapshot;

  void Put(const std::u16string& path, const std::string& text) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(path, &ok);
    ASSERT_TRUE(ok);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  static std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void SetKey(HKEY root, const std::string& path, const char* value, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    if (value)
      RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
  }
  // The registry and the files of drive C:, without what the machine itself
  // keeps for its running processes (the registry's own files, logs,
  // temporary folders).
  Snapshot Take() {
    // Line by line win.ini, so that only the default printer's line may differ.
    return qvtest::TakeMachineSnapshot(qvplat::MachineRoot(), {"Media/qvddm.log"}, {"Windows/win.ini"});
  }
  static std::string Differences(const Snapshot& before, const Snapshot& after) {
    std::string out;
    int shown = 0;
    auto note = [&](const std::string& line) {
      if (shown++ < 200) out += line + "\n";
    };
    for (const auto& [k, v] : before) {
      auto it = after.find(k);
      if (it == after.end()) note("gone:    " + k);
      else if (it->second != v) note("changed: " + k + " (" + v + " -> " + it->second + ")");
    }
    for (const auto& [k, v] : after)
      if (!before.count(k)) note("new:     " + k + " = " + v);
    return out;
  }

  // Another maker's driver, with a file of its own, and its queue, the
  // machine's default printer.
  void InstallOtherMaker() {
    Put(u"C:\\Windows\\System32\\spool\\drivers\\x64\\othrdrv.dll", "another maker's driver");
    std::string name = "Other Maker Laser", env = "Windows x64", file = "othrdrv.dll";
    DRIVER_INFO_3A d{};
    d.cVersion = 3;
    d.pName = name.data();
    d.pEnvironment = env.data();
    d.pDriverPath = file.data();
    d.pDataFile = file.data();
    d.pConfigFile = file.data();
    ASSERT_TRUE(AddPrinterDriverExA(nullptr, 3, reinterpret_cast<LPBYTE>(&d), APD_COPY_ALL_FILES)) << GetLastError();
    std::string queue = "Other Laser", port = "LPT2:", processor = "WinPrint";
    PRINTER_INFO_2A p{};
    p.pPrinterName = queue.data();
    p.pPortName = port.data();
    p.pDriverName = name.data();
    p.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    ASSERT_TRUE(SetDefaultPrinterA("Other Laser"));
  }

  // The installation media, as the package hands them over (they stay).
  void LayOutSuiteMedia() {
    qvdrvinst::MediaOptions options;
    options.dataDir = DataDir();
    const fs::path built = root() / "built";
    fs::create_directories(built);
    for (const char* name : {"kzdrvui.so", "kzp7410s.so"}) {
      std::ofstream(built / name, std::ios::binary) << "the module " << name;
      options.modules.push_back(built / name);
    }
    // The renderer is a module a process can load (any of ours will do).
    fs::copy_file(qvplat::ModuleOutputDir() / "qvddm.so", built / "kzrender.so", fs::copy_options::overwrite_existing);
    options.modules.push_back(built / "kzrender.so");
    options.deviceDataLibrary = qvplat::ModuleOutputDir() / "qvddm.so";
    options.monitorName = kLangMon;
    // A 64-bit installation with the 32-bit additional driver for the shared queue.
    options.variants = {"x643", "x863"};
    bool ok = false;
    media_ = qvdrvinst::LayOutMedia(options, qvplat::ToHostPathForWriting(u"C:\\Media", &ok));
    ASSERT_TRUE(ok);
  }

  // What the installation package and the driver install put on the machine.
  void InstallSuite() {
    for (const char16_t* folder : {u"C:\\Windows\\System32\\", u"C:\\Windows\\SysWOW64\\"})
      Put(std::u16string(folder) + u"qvlangmon.dll", "the language monitor");
    MONITOR_INFO_2W langmon{const_cast<LPWSTR>(kLangMon), nullptr, const_cast<LPWSTR>(u"qvlangmon.dll")};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&langmon))) << GetLastError();
    Put(u"C:\\Windows\\System32\\QvDPUmon.dll", "the DPU port monitor");
    Put(u"C:\\Windows\\System32\\QvDPUmon.hlp", "its help");
    std::string dpu = "QV TCP/IP DPU Port", dpuDll = "QvDPUmon.dll";
    MONITOR_INFO_2A dpuMonitor{dpu.data(), nullptr, dpuDll.data()};
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&dpuMonitor))) << GetLastError();
    SetKey(HKEY_LOCAL_MACHINE, std::string(kDpuPorts) + "DPU_10.0.0.5", "IPAddress", "10.0.0.5");
    SetKey(HKEY_LOCAL_MACHINE, std::string(kDpuPorts) + "DPU_10.0.0.6", "IPAddress", "10.0.0.6");

    Linst linst;
    auto results = Install(linst,
                           {Found("P7410 at 10.1.2.3", "IP_10.1.2.3", qvinst::kSourceTcpIp, "10.1.2.3"),
                            Found("P7410 on DPU", "DPU_10.0.0.5", qvinst::kSourceExistingPort, "", true)},
                           {Queue("P7410 Office", 0, true, "P7410Office"), Queue("P7410 Desk", 1)},
                           "C:\\Media\\qvlinst.ini");
    ASSERT_EQ(results, (std::vector<int>{0, 0}));
    ASSERT_TRUE(SetDefaultPrinterA("P7410 Office"));
    // A connection to a colleague's shared P7410, through the driver here.
    ASSERT_TRUE(qvplat::AddPrinterConnectionForDriver(u"\\\\office\\P7410", u"Quorvel Printer P7410 PCL6"));
    HKEY connection = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Printers\\Connections\\,,office,P7410", 0, KEY_WRITE, &connection),
              ERROR_SUCCESS);
    const DWORD shared = PRINTER_ATTRIBUTE_SHARED;  // as the server says of its printer
    RegSetValueExA(connection, "Attributes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&shared), sizeof shared);
    RegCloseKey(connection);
    // The driver's per-user data of the office queue.
    HANDLE h = nullptr;
    char office[] = "P7410 Office";
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(office, &h, &all));
    const BYTE id[] = {0x0A, 0xFF};
    char key[] = "PrinterDriverData", value[] = "PrnID";
    ASSERT_EQ(SetPrinterDataExA(h, key, value, REG_BINARY, const_cast<BYTE*>(id), sizeof id),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(h);
    SetKey(HKEY_CURRENT_USER, "Software\\Quorvel\\Quorvel Printer Driver Data\\0AFF", "Favorites", "1");
    // The printer's device, and the device-console program the package brings.
    const GUID printerClass = {0x4D36E979, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    ASSERT_TRUE(qvplat::AddDeviceNode({kDeviceInstance, printerClass, u"Printer", u"Quorvel P7410"}));
    // The package's programs and its shortcuts to them.
    Put(u"C:\\Program Files\\Quorvel\\qvstatprov.exe", "the status console");
    ASSERT_NO_FATAL_FAILURE(Link(kSuiteMenu + std::string("\\Status.lnk"), "C:\\Program Files\\Quorvel\\qvstatprov.exe"));
    ASSERT_NO_FATAL_FAILURE(
        Link(kDesktop + std::string("\\Quorvel P7410 - Status.lnk"), "C:\\Program Files\\Quorvel\\qvstatprov.exe"));
  }
  static bool DriverListedIn(const char* environment) {
    DWORD needed = 0, count = 0;
    EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>(environment), 1, buffer.data(), needed, &needed, &count))
      return false;
    const auto* drivers = reinterpret_cast<const DRIVER_INFO_1A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if (std::string(drivers[i].pName) == kDriver) return true;
    return false;
  }
  void Link(const std::string& shortcut, const std::string& target) {
    CreateDirectoryA(shortcut.substr(0, shortcut.rfind('\\')).c_str(), nullptr);
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    link->SetPath(qvplat::FromUtf8(target).c_str());
    IPersistFile* persist = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    EXPECT_EQ(persist->Save(qvplat::FromUtf8(shortcut).c_str(), TRUE), S_OK) << shortcut;
    persist->Release();
    link->Release();
  }

  // The machine as every Windows has it before the install (the spooler's
  // keys and folders, the service, the Session Manager, the user's
  // Software), another maker's default printer, the media laid out, the
  // waits of the uninstaller at a hundredth of their pace; its snapshot.
  Snapshot PrepareMachine(const char* winver) {
    qvplat::SetMachineSetting("winver", winver);
    SetKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Uninstaller", nullptr, "");
    HKEY pace = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Uninstaller", 0, KEY_ALL_ACCESS, &pace),
              ERROR_SUCCESS);
    const DWORD percent = 1;
    RegSetValueExA(pace, "PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
    RegCloseKey(pace);
    InstallOtherMaker();
    LayOutSuiteMedia();
    Put(u"C:\\Program Files\\Quorvel Setup\\qvdevc64.exe", "#qvprogram qvdevcon\n");
    // The user's own shortcut to a share, out of reach now, beside where the suite's go.
    Link(kDesktop + std::string("\\Team share.lnk"), "\\\\office\\tools\\scan.exe");
    EXPECT_TRUE(CreateDirectoryA(kStartMenu, nullptr));
    DWORD needed = 0, count = 0;
    EnumPortsA(nullptr, 2, nullptr, 0, &needed, &count);
    EnumMonitorsA(nullptr, 2, nullptr, 0, &needed, &count);
    // A 64-bit Windows's spooler has the x86 environment, its keys and its driver folder.
    char x86[] = "Windows NT x86";
    const std::string x86Key = "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows NT x86";
    SetKey(HKEY_LOCAL_MACHINE, x86Key, "Directory", "W32X86");
    SetKey(HKEY_LOCAL_MACHINE, x86Key + "\\Drivers\\Version-3", nullptr, "");
    char x86Folder[MAX_PATH] = {};
    GetPrinterDriverDirectoryA(nullptr, x86, 1, reinterpret_cast<LPBYTE>(x86Folder), sizeof x86Folder, &needed);
    CreateDirectoryA((std::string(x86Folder) + "\\3").c_str(), nullptr);
    if (SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
      if (SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_QUERY_STATUS)) CloseServiceHandle(spooler);
      CloseServiceHandle(manager);
    }
    SetKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", nullptr, "");
    SetKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum", nullptr, "");
    SetKey(HKEY_CURRENT_USER, "Software", nullptr, "");
    SetKey(HKEY_CURRENT_USER, "Printers\\Connections", nullptr, "");
    SetKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ProfileAssociations", nullptr,
           "");
    SetKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports",
           nullptr, "");
    // The driver store's folder, which every Windows of driver packages has.
    EXPECT_TRUE(CreateDirectoryA("C:\\Windows\\System32\\DriverStore", nullptr));
    EXPECT_TRUE(CreateDirectoryA("C:\\Windows\\System32\\DriverStore\\FileRepository", nullptr));
    return Take();
  }

  // The install, then a reinstall that stages the same media again, media
  // whose UI module changed and the media as they were, as the driver update
  // library does: the store keeps one package of the driver, the one it came
  // from last. `oemInfs` gets pnputil's arguments for the INFs the packages
  // left in the INF folder.
  void InstallAndStageAgain(std::vector<std::string>* oemInfs) {
    ASSERT_NO_FATAL_FAILURE(InstallSuite());
    auto packages = [] {
      size_t n = 0;
      for (auto& f : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\System32\\DriverStore\\FileRepository")))
        n += f.path().filename().string().rfind("p7410.inf_amd64_", 0) == 0;
      return n;
    };
    ASSERT_EQ(packages(), 1u);
    const fs::path module = qvplat::ToHostPath(u"C:\\Media\\x643\\kzdrvui.dll");
    const std::string shipped = ReadBytes(module);
    for (const std::string& ui : {std::string(), shipped + ", updated", shipped}) {
      SCOPED_TRACE(ui.empty() ? "the same media" : ui == shipped ? "the media as they were" : "the changed module");
      if (!ui.empty()) {
        fs::remove(module);
        std::ofstream(module, std::ios::binary) << ui;
      }
      char copied[MAX_PATH] = {};
      ASSERT_TRUE(SetupCopyOEMInfA("C:\\Media\\x643\\p7410.inf", nullptr, SPOST_PATH, 0, copied, MAX_PATH, nullptr,
                                   nullptr))
          << GetLastError();
      ASSERT_EQ(InstallPrinterDriverFromPackageA(nullptr, nullptr, kDriver, "Windows x64", 0), S_OK);
      EXPECT_EQ(packages(), 1u);
    }
    // Each driver's package left its INF in the INF folder.
    WIN32_FIND_DATAA found{};
    HANDLE oem = FindFirstFileA("C:\\Windows\\inf\\oem*.inf", &found);
    ASSERT_NE(oem, INVALID_HANDLE_VALUE) << "the driver install left its packages' INFs";
    do oemInfs->push_back("-d " + std::string(found.cFileName));
    while (FindNextFileA(oem, &found));
    FindClose(oem);
    std::sort(oemInfs->begin(), oemInfs->end());
    ASSERT_EQ(oemInfs->size(), 2u) << "the x64 and the x86 driver's";
    ASSERT_TRUE(DriverListedIn("Windows NT x86"));
    // The package has removed its programs before it tidies the shortcuts.
    fs::remove_all(qvplat::MachineRoot() / "c/Program Files/Quorvel");
  }

  static qvuninsthost::ScriptOptions Options() {
    qvuninsthost::ScriptOptions options;
    options.driverName = kDriver;
    options.modelName = kDriver;
    options.deviceIds = "USBPRINT\\QuorvelP7410";
    options.deviceConsoleFolder = "C:\\Program Files\\Quorvel Setup\\";
    options.shortcutFolder = kSuiteMenu;
    options.modelShortcutFolder = kDesktop;
    options.shortcutSuffix = "Status";
    return options;
  }

  // The snapshot without the default printer's lines, which the uninstall
  // moves to the other maker's queue again, with its port as the profile
  // writes it.
  static Snapshot WithoutDefaultPrinter(Snapshot s) {
    for (auto it = s.begin(); it != s.end();)
      it = it->first.find("Windows NT\\CurrentVersion\\Windows : Device") != std::string::npos ||
                   it->first.rfind("I Windows/win.ini device=", 0) == 0
               ? s.erase(it)
               : std::next(it);
    return s;
  }
};

// Each generation of Windows the driver packages know: Vista and 7 take
// the packages through the spooler's package deletion, 8 and later through
// pnputil, after the drivers named first.
class UninstallOnEachWindows : public UninstallTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UninstallOnEachWindows, NothingOfTheSuiteRemainsAndEverythingElseStays) {
  const bool windows8 = std::string(GetParam()) >= "6.2";
  const Snapshot before = PrepareMachine(GetParam());
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> oemInfs;
  ASSERT_NO_FATAL_FAILURE(InstallAndStageAgain(&oemInfs));
  // A module of the driver a process has loaded: deleted at the restart.
  HMODULE held = LoadLibraryA("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzrender.dll");
  ASSERT_NE(held, nullptr) << GetLastError();

  const auto result = qvuninsthost::RunUninstallScript(Options());
  std::string log;
  for (const auto& line : result.log) log += line + "\n";
  ASSERT_TRUE(result.loaded) << log;
  for (const char* expected :
       {"CheckDriverInstalled(Quorvel Printer P7410 PCL6) = 1", "GetNumberOfPrinters(Quorvel Printer P7410 PCL6) = 3",
        "DeleteLogicalPrinter(P7410 Office) = 1", "DeleteLogicalPrinter(P7410 Desk) = 1",
        "DeleteLogicalPrinter(\\\\office\\P7410) = 1",
        "UninstallPrinterDriver(Quorvel Printer P7410 PCL6) = 0", "UninstallPrinterDriver() = 0",
        "DeleteDPUPort() = 1", "DeleteUsedFile() = 1", "RemoveInvalidShortcuts2(C:\\Users\\Public\\Desktop) = 1",
        "RemoveInvalidShortcuts(C:\\ProgramData\\Programs\\Quorvel P7410) = 1"})
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  auto pnputil = qvplat::RecordedCalls("pnputil");
  std::sort(pnputil.begin(), pnputil.end());
  EXPECT_EQ(pnputil, windows8 ? oemInfs : std::vector<std::string>{});
  EXPECT_FALSE(DriverListedIn("Windows NT x86"));
  EXPECT_FALSE(DriverListedIn("Windows x64"));
  EXPECT_EQ(qvplat::RecordedCalls("qvdevcon"), (std::vector<std::string>{"remove USBPRINT\\QuorvelP7410"}));
  EXPECT_TRUE(fs::exists(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzrender.dll")))
      << "loaded, it waits for the restart";

  FreeLibrary(held);
  qvplat::RunPendingFileMoves();
  EXPECT_EQ(Differences(WithoutDefaultPrinter(before), WithoutDefaultPrinter(Take())), "");
  char name[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, "Other Laser");
}

INSTANTIATE_TEST_SUITE_P(Vista7And8, UninstallOnEachWindows, ::testing::Values("6.0.6002", "6.1.7601", "6.3.9600"),
                         [](const auto& info) {
                           return std::string(info.param).substr(0, 3) == "6.0"   ? std::string("Vista")
                                  : std::string(info.param).substr(0, 3) == "6.1" ? std::string("Windows7")
                                                                                  : std::string("Windows81");
                         });

// A run of the host as its own process on the machine `machine`: its
// output, how long it ran, and whether it was killed (with the programs it
// started) after `killAfterMs`.
struct HostRun {
  std::string output;
  double seconds = 0;
  bool killed = false;
  int code = -1;
};

HostRun RunHost(const fs::path& machine, const std::vector<std::string>& args, int killAfterMs = -1) {
  std::vector<std::string> a = {QVUNINSTHOST_PROGRAM};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("QV_MACHINE=", 0) != 0) env.emplace_back(*e);
  env.push_back("QV_MACHINE=" + machine.string());
  HostRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a kill takes pnputil and the device console too.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, a[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  auto elapsedMs = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  char buffer[4096];
  for (;;) {
    int wait = 1000;
    if (killAfterMs >= 0 && !run.killed) wait = std::max(0, killAfterMs - static_cast<int>(elapsedMs()));
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, wait) > 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<size_t>(n));
    }
    if (killAfterMs >= 0 && !run.killed && elapsedMs() >= killAfterMs) {
      kill(-pid, SIGKILL);
      run.killed = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The group's other programs too, before the next run looks at the machine.
  kill(-pid, SIGKILL);
  run.seconds = elapsedMs() / 1000;
  run.killed = run.killed && WIFSIGNALED(status);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> HostArguments(const qvuninsthost::ScriptOptions& o) {
  return {"--devices",   o.deviceIds,           "--devcon", o.deviceConsoleFolder, "--shortcuts", o.shortcutFolder,
          "--model-shortcuts", o.modelShortcutFolder, "--suffix", o.shortcutSuffix};
}

// The uninstall killed (with the programs it started) at moments spread over
// a whole run's time, on Windows 7 and 8.1 by turns: the second run leaves
// the PC as a run never killed leaves it.
TEST_F(UninstallTest, ASecondRunAfterAKillAtAnyMomentFinishesTheWork) {
  struct Installed {
    fs::path machine;
    Snapshot after;  // what a run never killed leaves
    double seconds = 0;
  };
  std::vector<Installed> installed;
  for (const char* winver : {"6.1.7601", "6.3.9600"}) {
    SCOPED_TRACE(winver);
    const fs::path machine = qvplat::CreateFreshMachine("uninstall-installed");
    ASSERT_FALSE(machine.empty());
    PrepareMachine(winver);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> oemInfs;
    ASSERT_NO_FATAL_FAILURE(InstallAndStageAgain(&oemInfs));
    const fs::path reference = qvplat::CreateFreshMachine("uninstall-reference");
    ASSERT_EQ(qvtest::CopyMachine(machine, reference), "");
    const HostRun run = RunHost(reference, HostArguments(Options()));
    ASSERT_EQ(run.code, 0) << run.output;
    qvplat::UseMachine(reference);
    installed.push_back({machine, WithoutDefaultPrinter(Take()), run.seconds});
    fs::remove_all(reference);
  }
  const int tries = 20;
  unsigned seed = static_cast<unsigned>(::getpid());
  for (int i = 0; i < tries; ++i) {
    const Installed& pc = installed[i % installed.size()];
    // The moments fall one in each twentieth of the run's time.
    const int killAt = static_cast<int>(pc.seconds * 1000 * (i + rand_r(&seed) % 1000 / 1000.0) / tries);
    SCOPED_TRACE("try " + std::to_string(i) + ", killed after " + std::to_string(killAt) + " ms");
    const fs::path machine = qvplat::CreateFreshMachine("uninstall-try");
    ASSERT_EQ(qvtest::CopyMachine(pc.machine, machine), "");
    const HostRun killed = RunHost(machine, HostArguments(Options()), killAt);
    const size_t last = killed.output.rfind('\n', killed.output.size() > 1 ? killed.output.size() - 2 : 0);
    std::printf("killed after %d ms of %.0f%s, after \"%s\"\n", killAt, pc.seconds * 1000,
                killed.killed ? "" : " (it had ended)",
                killed.output.empty() ? "" : killed.output.substr(last == std::string::npos ? 0 : last + 1).c_str());
    const HostRun second = RunHost(machine, HostArguments(Options()));
    EXPECT_EQ(second.code, 0) << "killed run:\n" << killed.output << "second run:\n" << second.output;
    qvplat::UseMachine(machine);
    const std::string differences = Differences(pc.after, WithoutDefaultPrinter(Take()));
    EXPECT_EQ(differences, "") << "killed run:\n" << killed.output << "second run:\n" << second.output;
    fs::remove_all(machine);
    if (HasFailure()) break;
  }
  for (const auto& pc : installed) fs::remove_all(pc.machine);
  qvplat::UseMachine(root());
}

}  // namespace
