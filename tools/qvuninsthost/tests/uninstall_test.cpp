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
    return qvtest::TakeMachineSnapshot(root(), {"Media/qvddm.log"}, {"Windows/win.ini"});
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
    fs::copy_file(qvplat::ModuleOutputDir() / "qvddm.so", built / "kzrender.so");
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
};

TEST_F(UninstallTest, NothingOfTheSuiteRemainsAndEverythingElseStays) {
  SetKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Uninstaller", nullptr, "");
  HKEY pace = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Uninstaller", 0, KEY_ALL_ACCESS, &pace), ERROR_SUCCESS);
  const DWORD percent = 1;
  RegSetValueExA(pace, "PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
  RegCloseKey(pace);
  InstallOtherMaker();
  LayOutSuiteMedia();
  Put(u"C:\\Program Files\\Quorvel Setup\\qvdevc64.exe", "#qvprogram qvdevcon\n");
  // The user's own shortcut to a share, out of reach now, beside where the suite's go.
  ASSERT_NO_FATAL_FAILURE(Link(kDesktop + std::string("\\Team share.lnk"), "\\\\office\\tools\\scan.exe"));
  ASSERT_TRUE(CreateDirectoryA(kStartMenu, nullptr));
  // What every Windows has and the machine makes on first use: the spooler's
  // keys and folders, the service, the Session Manager, the user's Software.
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
  SetKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ProfileAssociations", nullptr, "");
  SetKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports", nullptr,
         "");
  // The driver store's folder, which every Windows of driver packages has.
  ASSERT_TRUE(CreateDirectoryA("C:\\Windows\\System32\\DriverStore", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\Windows\\System32\\DriverStore\\FileRepository", nullptr));
  const Snapshot before = Take();

  InstallSuite();
  ASSERT_FALSE(HasFatalFailure());
  // A reinstall stages the same media again, then media whose UI module
  // changed and the media as they were, as the driver update library does:
  // the store keeps one package of the driver, the one it came from last.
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
  std::vector<std::string> oemInfs;
  WIN32_FIND_DATAA found{};
  HANDLE oem = FindFirstFileA("C:\\Windows\\inf\\oem*.inf", &found);
  ASSERT_NE(oem, INVALID_HANDLE_VALUE) << "the driver install left its packages' INFs";
  do oemInfs.push_back("-d " + std::string(found.cFileName));
  while (FindNextFileA(oem, &found));
  FindClose(oem);
  std::sort(oemInfs.begin(), oemInfs.end());
  ASSERT_EQ(oemInfs.size(), 2u) << "the x64 and the x86 driver's";
  ASSERT_TRUE(DriverListedIn("Windows NT x86"));
  // A module of the driver a process has loaded: deleted at the restart.
  HMODULE held = LoadLibraryA("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzrender.dll");
  ASSERT_NE(held, nullptr) << GetLastError();

  qvuninsthost::ScriptOptions options;
  options.driverName = kDriver;
  options.modelName = kDriver;
  options.deviceIds = "USBPRINT\\QuorvelP7410";
  options.deviceConsoleFolder = "C:\\Program Files\\Quorvel Setup\\";
  options.shortcutFolder = kSuiteMenu;
  options.modelShortcutFolder = kDesktop;
  options.shortcutSuffix = "Status";
  // The package has removed its programs before it tidies the shortcuts.
  fs::remove_all(root() / "c/Program Files/Quorvel");
  const auto result = qvuninsthost::RunUninstallScript(options);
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
  EXPECT_EQ(pnputil, oemInfs);
  EXPECT_FALSE(DriverListedIn("Windows NT x86"));
  EXPECT_FALSE(DriverListedIn("Windows x64"));
  EXPECT_EQ(qvplat::RecordedCalls("qvdevcon"), (std::vector<std::string>{"remove USBPRINT\\QuorvelP7410"}));
  EXPECT_TRUE(fs::exists(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzrender.dll")))
      << "loaded, it waits for the restart";

  FreeLibrary(held);
  qvplat::RunPendingFileMoves();
  const Snapshot after = Take();
  Snapshot beforeBut = before, afterBut = after;
  // The default printer: the other maker's queue again, with its port as the
  // profile writes it.
  for (Snapshot* s : {&beforeBut, &afterBut})
    for (auto it = s->begin(); it != s->end();)
      it = it->first.find("Windows NT\\CurrentVersion\\Windows : Device") != std::string::npos ||
                   it->first.rfind("I Windows/win.ini device=", 0) == 0
               ? s->erase(it)
               : std::next(it);
  EXPECT_EQ(Differences(beforeBut, afterBut), "");
  char name[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, "Other Laser");
}

}  // namespace
