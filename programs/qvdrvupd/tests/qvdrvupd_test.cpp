// The driver update library as the installation package uses it: an older
// driver installed from earlier media under a queue whose settings were
// changed; the update names the older variant, installs the media's, and the
// queue keeps its settings.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include "buffer_calls.h"
#include "qvplat/files.h"
#include "qvplat/wow64.h"
#include "install_host.h"
#include "pace_setting.h"
#include "qvinst/DrvupdExports.h"
#include "win/devmode.h"
#include "win/winspool.h"

namespace {

namespace fs = std::filesystem;
using namespace qvlinsttest;

using qvinst::IsExistPrinterDriverFn;
using qvinst::RegisterINFFileFn;
using qvinst::RegisterPrinterDriverFn;
using qvinst::UpdatePrinterDriverFn;

constexpr const char* kUpdateIni = "C:\\Media\\qvdrvupd.ini";

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Drvupd {
  HMODULE module = LoadLibraryA(qvinst::kDrvupdLibrary);
  IsExistPrinterDriverFn isExist =
      module ? reinterpret_cast<IsExistPrinterDriverFn>(GetProcAddress(module, "IsExistPrinterDriver")) : nullptr;
  UpdatePrinterDriverFn update =
      module ? reinterpret_cast<UpdatePrinterDriverFn>(GetProcAddress(module, "UpdatePrinterDriver")) : nullptr;
  RegisterINFFileFn registerInf =
      module ? reinterpret_cast<RegisterINFFileFn>(GetProcAddress(module, "RegisterINFFile")) : nullptr;
  RegisterPrinterDriverFn registerDriver =
      module ? reinterpret_cast<RegisterPrinterDriverFn>(GetProcAddress(module, "RegisterPrinterDriver")) : nullptr;
  ~Drvupd() {
    if (module) FreeLibrary(module);
  }
  bool Bound() const { return isExist && update && registerInf && registerDriver; }
};

class DrvupdTest : public InstallHost {
 protected:
  void TearDown() override {
    qvplat::SetWow64Self(false);
    InstallHost::TearDown();
  }
  void UpdateAnOlderDriverKeepingItsSettings(bool wow64);
  // A Windows NT 4.0 machine (x86) whose update route's waits for the
  // spooler are paced down.
  void WindowsNt4Machine() {
    qvplat::SetMachineSetting("winver", "4.0.1381");
    qvplat::SetMachineSetting("processor", "x86");
    ASSERT_TRUE(qvtest::SetPacePercent(u"SOFTWARE\\Quorvel\\Driver Update", 5));
  }
  // The media with the kernel-mode variant ("x862") taken from the 32-bit
  // folder in the update INI; the INI's path.
  fs::path WindowsNt4Media() {
    LayOutMedia(false, {"x863"});
    const fs::path ini = root() / "c/Media/qvdrvupd.ini";
    std::ofstream(ini, std::ios::binary | std::ios::app)
        << "PCLx862=x863\nPCLx862INF=p7410.inf,Quorvel\nPCLx862VER=6.7.2.2,kzrender.dll\n";
    return ini;
  }
  // The driver of the first media installed under "P7410" on LPT1:, its
  // settings then changed: the duplex default and a value of its own.
  void InstallOlderDriverWithSettings() {
    const std::string ini = LayOutMedia();
    Linst linst;
    ASSERT_EQ(Install(linst, {Found("P7410 on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P7410", 0)}, ini),
              std::vector<int>{0});
    HANDLE h = nullptr;
    char name[] = "P7410";
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(name, &h, &all));
    auto info = qvtest::Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(h, 2, b, n, needed); });
    auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    DEVMODEW dm{};
    std::u16string device = u"P7410";
    std::copy(device.begin(), device.end(), dm.dmDeviceName);
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_DUPLEX;
    dm.dmDuplex = DMDUP_HORIZONTAL;
    p2->pDevMode = &dm;
    p2->pSecurityDescriptor = nullptr;
    ASSERT_TRUE(SetPrinterW(h, 2, info.data(), 0)) << GetLastError();
    DWORD kept = 7;
    ASSERT_EQ(SetPrinterDataExW(h, u"QvTest", u"Kept", REG_DWORD, reinterpret_cast<BYTE*>(&kept), 4),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(h);
  }
  // The media again with rebuilt modules, newer than the installed ones,
  // and a newer version in the update INI.
  void NewerMedia() {
    LayOutMedia();
    const fs::path built = root() / "built";
    for (const char* module : {"kzrender.so", "kzp7410s.so"}) {
      const fs::path media = root() / "c/Media/x643" / (fs::path(module).stem().string() + ".dll");
      fs::remove(media);
      std::ofstream(media, std::ios::binary) << "the module " << module << ", rebuilt for the update test";
      fs::last_write_time(media, fs::last_write_time(built / module) + std::chrono::seconds(5));
    }
    const fs::path ini = root() / "c/Media/qvdrvupd.ini";
    std::string text = Read(ini);
    for (size_t at = 0; (at = text.find("VER=6.7.2.2", at)) != std::string::npos;) text.replace(at, 11, "VER=7.0.0.0");
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  }
  DEVMODEW QueueDevmode() {
    HANDLE h = nullptr;
    char name[] = "P7410";
    EXPECT_TRUE(OpenPrinterA(name, &h, nullptr));
    auto info = qvtest::Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(h, 2, b, n, needed); });
    ClosePrinter(h);
    DEVMODEW dm{};
    auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    if (p2 && p2->pDevMode) dm = *p2->pDevMode;
    return dm;
  }
  DWORD KeptValue() {
    HANDLE h = nullptr;
    char name[] = "P7410";
    EXPECT_TRUE(OpenPrinterA(name, &h, nullptr));
    DWORD type = 0, value = 0, needed = 0;
    GetPrinterDataExW(h, u"QvTest", u"Kept", &type, reinterpret_cast<BYTE*>(&value), 4, &needed);
    ClosePrinter(h);
    return value;
  }
};

TEST_F(DrvupdTest, AnOlderDriverIsUpdatedAndItsQueueKeepsItsSettings) { UpdateAnOlderDriverKeepingItsSettings(false); }

// The installation package is a 32-bit program: on 64-bit Windows it runs
// under WOW64, and the update still goes to the system's own x64 driver.
TEST_F(DrvupdTest, The32BitPackageOn64BitWindowsUpdatesTheX64Driver) { UpdateAnOlderDriverKeepingItsSettings(true); }

void DrvupdTest::UpdateAnOlderDriverKeepingItsSettings(bool wow64) {
  qvplat::SetWow64Self(wow64);
  ASSERT_NO_FATAL_FAILURE(InstallOlderDriverWithSettings());
  NewerMedia();
  Drvupd upd;
  ASSERT_TRUE(upd.Bound());
  int32_t older = -1;
  EXPECT_EQ(upd.isExist(kUpdateIni, "PCL", &older), 1);
  EXPECT_EQ(older, 8) << "the installed x64 variant has no version: older than 7.0.0.0";

  int32_t done = -1;
  EXPECT_EQ(upd.update(kUpdateIni, "PCL", 8, &done), 0);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(Read(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzrender.dll")),
            "the module kzrender.so, rebuilt for the update test");
  EXPECT_EQ(Read(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzp7410s.dll")),
            "the module kzp7410s.so, rebuilt for the update test");
  const DEVMODEW dm = QueueDevmode();
  EXPECT_EQ(dm.dmDuplex, DMDUP_HORIZONTAL) << "the queue keeps its settings";
  EXPECT_EQ(KeptValue(), 7u);
}

// The main job run on this machine (p7410-main --machine), its output and
// its exit status.
int RunMainJob(const fs::path& machine, const std::string& args, std::string* output) {
  const std::string command = std::string(P7410_MAIN) + " --machine '" + machine.string() + "' " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output->append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The settings a user gave the queue of the older driver through the main
// job are what the main job shows once the update library has brought the
// driver up to date.
TEST_F(DrvupdTest, TheMainJobShowsTheSettingsTheUpdatedQueueKept) {
  const std::string modelIni = LayOutMedia(false, {"x643"}, /*builtModules=*/true);
  {
    Linst linst;
    ASSERT_EQ(Install(linst, {Found("P7410 on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P7410", 0)}, modelIni),
              std::vector<int>{0});
  }
  std::string out;
  ASSERT_EQ(RunMainJob(root(), "--set PaperSize=A4 --set Duplex=DuplexShortEdge", &out), 0) << out;
  const fs::path ini = root() / "c/Media/qvdrvupd.ini";
  std::string text = Read(ini);
  for (size_t at = 0; (at = text.find("VER=6.7.2.2", at)) != std::string::npos;) text.replace(at, 11, "VER=7.0.0.0");
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;

  Drvupd upd;
  ASSERT_TRUE(upd.Bound());
  int32_t older = -1, done = -1;
  EXPECT_EQ(upd.isExist(kUpdateIni, "PCL", &older), 1);
  EXPECT_EQ(older, 8);
  EXPECT_EQ(upd.update(kUpdateIni, "PCL", older, &done), 0);
  EXPECT_EQ(done, 8);
  out.clear();
  ASSERT_EQ(RunMainJob(root(), "", &out), 0) << out;
  EXPECT_NE(out.find("the queue's saved DEVMODE"), std::string::npos) << out;
  EXPECT_NE(out.find("    Paper Size: A4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    2-Sided Printing: 2-Sided, Flip on Short Edge\n"), std::string::npos) << out;
  EXPECT_EQ(QueueDevmode().dmDuplex, DMDUP_HORIZONTAL);
}

TEST_F(DrvupdTest, TheQueriesAndRegistrationsFollowTheUpdateIni) {
  NewerMedia();
  Drvupd upd;
  ASSERT_TRUE(upd.Bound());
  int32_t bits = -1, done = -1;
  EXPECT_EQ(upd.isExist(kUpdateIni, "PCL", &bits), 0) << "nothing installed yet";
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(upd.update(kUpdateIni, "PCL", 0, &done), 0) << "no flags, no step";
  EXPECT_EQ(done, 0);
  EXPECT_EQ(upd.update("C:\\Media\\missing.ini", "PCL", 8, &done), -1) << "no Setting 0";

  // The INF into the system's store, then the native driver by name.
  EXPECT_EQ(upd.registerInf(kUpdateIni, "Quorvel Printer P7410 PCL6"), 1);
  EXPECT_EQ(upd.registerDriver(kUpdateIni, 0), 1);
  EXPECT_EQ(upd.isExist(kUpdateIni, "PCL", &bits), 1);
  EXPECT_EQ(bits, 8);

  // A driver name that differs in case is no installed driver; a kind the
  // INI does not name, no driver; a folder outside the media, no INF.
  const fs::path ini = root() / "c/Media/qvdrvupd.ini";
  std::string text = Read(ini);
  const std::string original = text;
  const size_t name = text.find("PCL=Quorvel Printer P7410 PCL6");
  ASSERT_NE(name, std::string::npos);
  text.replace(name, 30, "PCL=quorvel printer p7410 pcl6");
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(upd.isExist(kUpdateIni, "PCL", &bits), 0) << "the name's case counts";
  EXPECT_EQ(upd.isExist(kUpdateIni, "XPS", &bits), 0);
  text = original;
  const size_t at = text.find("PCLx643=x643");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 12, "PCLx643=..\\x643");
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(upd.update(kUpdateIni, "PCL", 8, &done), -19) << "the variant's INF is outside the media";
  EXPECT_EQ(done, 0);
}

// XP x64: the 32-bit variant through printui as a foreign driver, the
// 64-bit one as the native driver with the redirection off.
TEST_F(DrvupdTest, WindowsXpX64UpdatesBothVariantsThroughPrintUi) {
  qvplat::SetMachineSetting("winver", "5.2.3790");
  qvplat::SetMachineSetting("processor", "x64");
  NewerMedia();
  Drvupd upd;
  ASSERT_TRUE(upd.Bound());
  int32_t done = -1;
  EXPECT_EQ(upd.update(kUpdateIni, "PCL", 4 | 8, &done), 0);
  EXPECT_EQ(done, 12);
  DWORD needed = 0, count = 0;
  char x86[] = "Windows NT x86", x64[] = "Windows x64";
  for (char* env : {x86, x64}) {
    EnumPrinterDriversA(nullptr, env, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> list(needed ? needed : 1);
    ASSERT_TRUE(EnumPrinterDriversA(nullptr, env, 2, list.data(), needed, &needed, &count)) << env;
    EXPECT_EQ(count, 1u) << env;
  }
}

// Windows NT 4.0: a driver INF of the system's own forms. The data section
// is the third field of CoreDriverSections, read from the INF folder's
// ntprint.inf, or the DataSection of the INF an Include names there; a third
// LanguageMonitor field is the monitor's file. A file name with a NUL inside
// is no file name.
TEST_F(DrvupdTest, WindowsNt4ReadsTheDataSectionWhereTheInfSaysAndTheMonitorFilesThirdField) {
  ASSERT_NO_FATAL_FAILURE(WindowsNt4Machine());
  WindowsNt4Media();
  // The media carry the language monitor too, as the INF's one named file.
  const fs::path inf = root() / "c/Media/x863/p7410.inf";
  fs::copy_file(qvplat::ModuleOutputDir() / "qvlangmon.so", root() / "c/Media/x863/qvlangmon.dll");
  const std::string shipped = Read(inf);
  const std::string data = "DataSection=P7410.Data\r\n", named = "@P7410.gpd";
  ASSERT_NE(shipped.find(data), std::string::npos);
  ASSERT_NE(shipped.find(named), std::string::npos);
  // The system's INFs: the core driver's data section, and an INF to include.
  fs::create_directories(root() / "c/Windows/INF");
  std::ofstream(root() / "c/Windows/INF/ntprint.inf", std::ios::binary)
      << "[Version]\r\nSignature=\"$Windows NT$\"\r\n[QV_CORE_DATA]\r\nDriverFile=kzrender.dll\r\n"
         "ConfigFile=kzdrvui.dll\r\nDefaultDataType=NT EMF 1.008\r\n";
  std::ofstream(root() / "c/Windows/INF/qvcore.inf", std::ios::binary)
      << "[Version]\r\nSignature=\"$Windows NT$\"\r\n[P7410.Data]\r\nDriverFile=kzrender.dll\r\n"
         "ConfigFile=kzdrvui.dll\r\nDefaultDataType=RAW [FF appended]\r\n";
  // The monitor's file is the third field; the second names none on the media.
  const std::string threeFields =
      "LanguageMonitor=\"Status Monitor Language Monitor for Quorvel Printer P7410 PCL6,nomonitor.dll,qvlangmon.dll\"\r\n";
  const struct {
    const char* name;
    std::string data;  // what stands where the INF had its DataSection line
    std::string dataType;
  } cases[] = {
      {"CoreDriverSections", "CoreDriverSections={D20EA372-DD35-4950-9ED8-A6335AFE79F0},UNIDRV.OEM,QV_CORE_DATA\r\n",
       "NT EMF 1.008"},
      {"Include", "DataSection=P7410.Data\r\nInclude=qvcore.inf\r\nNeeds=P7410.Data\r\n", "RAW [FF appended]"},
  };
  Drvupd upd;
  ASSERT_TRUE(upd.Bound());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = shipped;
    text.replace(text.find(data), data.size(), c.data + threeFields);
    text.replace(text.find(named), named.size(), named + ",@qvlangmon.dll");
    std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;
    int32_t done = -1;
    ASSERT_EQ(upd.update(kUpdateIni, "PCL", 2, &done), 0);
    EXPECT_EQ(done, 2);
    char name[] = "Quorvel Printer P7410 PCL6";
    char environment[] = "Windows NT x86";
    auto drivers = qvtest::Fetch([&](LPBYTE b, DWORD n, LPDWORD need) {
      DWORD count = 0;
      return EnumPrinterDriversA(nullptr, environment, 3, b, n, need, &count);
    });
    const auto* d = reinterpret_cast<const DRIVER_INFO_3A*>(drivers.data());
    ASSERT_FALSE(drivers.empty());
    EXPECT_STREQ(d->pName, name);
    EXPECT_EQ(d->cVersion, 2u);
    EXPECT_NE(std::string(d->pDriverPath).find("kzrender.dll"), std::string::npos) << d->pDriverPath;
    EXPECT_NE(std::string(d->pConfigFile).find("kzdrvui.dll"), std::string::npos) << d->pConfigFile;
    EXPECT_EQ(std::string(d->pDefaultDataType ? d->pDefaultDataType : ""), c.dataType);
    EXPECT_STREQ(d->pMonitorName, "Status Monitor Language Monitor for Quorvel Printer P7410 PCL6");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "System\\CurrentControlSet\\Control\\Print\\Monitors\\Status Monitor Language Monitor "
                            "for Quorvel Printer P7410 PCL6",
                            0, KEY_READ, &key),
              ERROR_SUCCESS);
    char file[MAX_PATH] = {};
    DWORD size = sizeof file - 1;
    EXPECT_EQ(RegQueryValueExA(key, "Driver", nullptr, nullptr, reinterpret_cast<BYTE*>(file), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(file, "qvlangmon.dll");
  }
  // A file name that a NUL cuts ("@a" of "@a\0b.dll") refuses the INF's
  // file list before anything is stopped or copied.
  std::string text = shipped;
  text.replace(text.find(named), named.size(), std::string("@P7410.gpd\0b.dll", 17));
  std::ofstream(inf, std::ios::binary | std::ios::trunc) << text;
  int32_t done = -1;
  EXPECT_EQ(upd.update(kUpdateIni, "PCL", 2, &done), -5);
}

// Windows NT 4.0: a file-copy update that ends while the spooler is stopped
// (a file that cannot be copied, one that cannot be compared) starts it
// again with what it had stopped.
TEST_F(DrvupdTest, WindowsNt4FileCopyFailuresStartTheServicesAgain) {
  ASSERT_NO_FATAL_FAILURE(WindowsNt4Machine());
  // A dependent of the spooler that runs: it is stopped and started with it.
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE dependent =
      CreateServiceW(manager, u"QvFax", u"QvFax", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                     SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\qvfax.exe", nullptr, nullptr, u"Spooler\0",
                     nullptr, nullptr);
  ASSERT_NE(dependent, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(dependent, 0, nullptr));
  WindowsNt4Media();
  const fs::path media = root() / "c/Media/x863";
  const fs::path hidden = root() / "P7410_Paper.dxi";
  auto state = [](SC_HANDLE service) {
    SERVICE_STATUS status{};
    QueryServiceStatus(service, &status);
    return status.dwCurrentState;
  };
  SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_QUERY_STATUS);
  const struct {
    const char* name;
    std::function<void()> before, after;
    int code;
  } cases[] = {
      {"a media file missing: nothing to copy (-9)", [&] { fs::rename(media / "P7410_Paper.dxi", hidden); },
       [&] { fs::rename(hidden, media / "P7410_Paper.dxi"); }, -9},
      {"the whole driver copied", [] {}, [] {}, 0},
      {"a media file missing beside an installed one: nothing to compare (-8)",
       [&] { fs::rename(media / "P7410_Paper.dxi", hidden); }, [&] { fs::rename(hidden, media / "P7410_Paper.dxi"); },
       -8},
  };
  Drvupd upd;
  ASSERT_TRUE(upd.Bound());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    int32_t done = -1;
    EXPECT_EQ(upd.update(kUpdateIni, "PCL", 2, &done), c.code);
    c.after();
    EXPECT_EQ(state(spooler), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(state(dependent), static_cast<DWORD>(SERVICE_RUNNING));
  }
  CloseServiceHandle(spooler);
  CloseServiceHandle(dependent);
  CloseServiceHandle(manager);
}

// Windows NT 4.0: the kernel-mode variant ("x862", here from the 32-bit
// folder) installed and updated by copying its files with the spooler
// stopped; a file the spooler holds is replaced at the next start.
TEST_F(DrvupdTest, WindowsNt4UpdatesByFileCopyAndAFileInUseIsReplacedAtTheRestart) {
  ASSERT_NO_FATAL_FAILURE(WindowsNt4Machine());
  const fs::path ini = WindowsNt4Media();
  Drvupd upd;
  ASSERT_TRUE(upd.Bound());
  int32_t done = -1;
  ASSERT_EQ(upd.update(kUpdateIni, "PCL", 2, &done), 0) << "the first copy installs the driver";
  EXPECT_EQ(done, 2);
  const std::u16string versionFolder = u"C:\\Windows\\System32\\spool\\drivers\\W32X86\\2\\";
  ASSERT_EQ(Read(qvplat::ToHostPath(versionFolder + u"kzrender.dll")), "the module kzrender.so, built for the media test");

  // Its queue, its settings changed.
  char name[] = "P7410", port[] = "LPT1:", driver[] = "Quorvel Printer P7410 PCL6", processor[] = "WinPrint";
  PRINTER_INFO_2A add{};
  add.pPrinterName = name;
  add.pPortName = port;
  add.pDriverName = driver;
  add.pPrintProcessor = processor;
  HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&add));
  ASSERT_NE(h, nullptr) << GetLastError();
  DWORD kept = 7;
  ASSERT_EQ(SetPrinterDataExW(h, u"QvTest", u"Kept", REG_DWORD, reinterpret_cast<BYTE*>(&kept), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(h);

  // Newer media, made after the install; the spooler holds one of the
  // driver's modules.
  for (const char* module : {"kzrender.dll", "kzp7410s.dll"}) {
    const fs::path media = root() / "c/Media/x863" / module;
    fs::remove(media);
    std::ofstream(media, std::ios::binary) << "the module " << module << ", rebuilt for the update test";
    fs::last_write_time(media, fs::file_time_type::clock::now() + std::chrono::hours(1));
  }
  std::string text = Read(ini);
  for (size_t at = 0; (at = text.find("VER=6.7.2.2", at)) != std::string::npos;) text.replace(at, 11, "VER=7.0.0.0");
  std::ofstream(ini, std::ios::binary | std::ios::trunc) << text;
  int32_t older = -1;
  EXPECT_EQ(upd.isExist(kUpdateIni, "PCL", &older), 1);
  EXPECT_EQ(older, 2) << "the version-2 driver is older than 7.0.0.0";

  const std::string held = "C:\\Windows\\System32\\spool\\drivers\\W32X86\\2\\kzp7410s.dll";
  HANDLE inUse = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(inUse, INVALID_HANDLE_VALUE);
  EXPECT_EQ(upd.update(kUpdateIni, "PCL", 2, &done), qvinst::kLinstRestartPending);
  EXPECT_EQ(done, 2);
  CloseHandle(inUse);
  EXPECT_EQ(Read(qvplat::ToHostPath(versionFolder + u"kzrender.dll")), "the module kzrender.dll, rebuilt for the update test");
  EXPECT_EQ(Read(qvplat::ToHostPath(versionFolder + u"kzp7410s.dll")), "the module kzp7410s.so, built for the media test")
      << "the file in use waits for the restart";
  EXPECT_EQ(KeptValue(), 7u) << "the queue keeps its settings";
  SERVICE_STATUS_PROCESS spooler{};
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceA(manager, "Spooler", SERVICE_QUERY_STATUS);
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&spooler), sizeof spooler,
                                   &needed));
  EXPECT_EQ(spooler.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << "the spooler runs again";
  CloseServiceHandle(service);
  CloseServiceHandle(manager);

  qvplat::RunPendingFileMoves();
  EXPECT_EQ(Read(qvplat::ToHostPath(versionFolder + u"kzp7410s.dll")), "the module kzp7410s.dll, rebuilt for the update test");
}

}  // namespace
