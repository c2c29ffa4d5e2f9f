// The driver install library as the installation package uses it, on fresh
// machines of each Windows it installs on differently: Windows 7 x64 (driver
// packages), XP x64 (printui with the file-system redirection off), 2000 x86
// (printui), from plain and compressed media.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "buffer_calls.h"
#include "install_host.h"
#include "lpr_printer.h"
#include "pace_setting.h"
#include "qvinst/Ports.h"
#include "qvinst/Services.h"
#include "qvplat/wow64.h"
#include "win/processes.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

namespace fs = std::filesystem;
using namespace qvlinsttest;
using qvtest::Fetch;

constexpr const char* kDriver = "Quorvel Printer P7410 PCL6";

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string A(const char* s) { return s ? s : "(null)"; }

class LinstTest : public InstallHost {
 protected:
  void TearDown() override {
    qvplat::SetWow64Self(false);
    InstallHost::TearDown();
  }
  // The queue's level-2 record (empty when there is no such queue).
  std::vector<BYTE> Printer(const std::string& name) {
    std::vector<char> n(name.begin(), name.end());
    n.push_back('\0');
    HANDLE h = nullptr;
    if (!OpenPrinterA(n.data(), &h, nullptr)) return {};
    auto info = Fetch([&](LPBYTE b, DWORD size, LPDWORD needed) { return GetPrinterA(h, 2, b, size, needed); });
    ClosePrinter(h);
    return info;
  }
  std::vector<BYTE> Driver(const std::string& queue, const char* environment) {
    std::vector<char> n(queue.begin(), queue.end());
    n.push_back('\0');
    HANDLE h = nullptr;
    if (!OpenPrinterA(n.data(), &h, nullptr)) return {};
    std::vector<char> env(environment, environment + std::strlen(environment) + 1);
    auto info = Fetch(
        [&](LPBYTE b, DWORD size, LPDWORD needed) { return GetPrinterDriverA(h, env.data(), 3, b, size, needed); });
    ClosePrinter(h);
    return info;
  }
  static std::string RegString(HKEY root, const char* path, const char* value) {
    char data[1024] = {};
    DWORD size = sizeof data - 1, type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    const LONG rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "(no value)";
    if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(data));
    return std::string(data, strnlen(data, size));
  }
  std::string DefaultPrinter() {
    char name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    return GetDefaultPrinterA(name, &size) ? std::string(name) : std::string();
  }
  std::string DdmLog() { return Read(root() / "c/Media/qvddm.log"); }
  // The queue's jobs (level 1, their texts in `buffer`). The spooler may
  // change a job between the size query and the read: the read is asked again.
  static std::vector<JOB_INFO_1W> Jobs(const char* queue, std::vector<BYTE>* buffer) {
    std::vector<char> name(queue, queue + std::strlen(queue) + 1);
    HANDLE h = nullptr;
    std::vector<JOB_INFO_1W> jobs;
    if (!OpenPrinterA(name.data(), &h, nullptr)) return jobs;
    for (int attempt = 0; attempt < 10; ++attempt) {
      DWORD needed = 0, count = 0;
      EnumJobsW(h, 0, 16, 1, nullptr, 0, &needed, &count);
      buffer->assign(needed + 256, 0);
      if (!EnumJobsW(h, 0, 16, 1, buffer->data(), static_cast<DWORD>(buffer->size()), &needed, &count)) continue;
      for (DWORD i = 0; i < count; ++i) jobs.push_back(reinterpret_cast<JOB_INFO_1W*>(buffer->data())[i]);
      break;
    }
    ClosePrinter(h);
    return jobs;
  }
};

// Windows 7 x64: the driver from its package in the driver store; a network
// printer on a Standard TCP/IP port the library makes (the spooler stopped
// while its keys are written), shared; a printer on LPT1:; the first queue
// the default; the duplex default in the queue's settings; the colour
// profile associated; the Device Stage data written.
TEST_F(LinstTest, Windows7x64InstallsFromTheDriverStoreWithPortsSharesAndSettings) {
  const std::string ini = LayOutMedia(false, {"x643", "x863"}, /*builtModules=*/true);
  Linst linst;
  int driver = 0;
  auto results = Install(linst,
                         {Found("P7410 at 10.1.2.3", "IP_10.1.2.3", qvinst::kSourceTcpIp, "10.1.2.3"),
                          Found("P7410 on LPT1", "LPT1:", qvinst::kSourceParallel)},
                         {Queue("P7410 Office", 0, true, "P7410Office"), Queue("P7410 Desk", 1)}, ini, &driver,
                         /*setupMode=*/1, /*duplex=*/2);
  EXPECT_EQ(driver, 0);
  ASSERT_EQ(results, (std::vector<int>{0, 0}));

  // The driver came from the store's package of the media's INF.
  auto d = Driver("P7410 Office", "Windows x64");
  ASSERT_FALSE(d.empty());
  auto* info = reinterpret_cast<DRIVER_INFO_3A*>(d.data());
  EXPECT_EQ(A(info->pName), kDriver);
  EXPECT_EQ(A(info->pDriverPath), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzrender.dll");
  EXPECT_EQ(fs::file_size(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzp7410s.dll")),
            fs::file_size(qvplat::ModuleOutputDir() / "kzp7410s.so"));
  const std::string infPath = RegString(
      HKEY_LOCAL_MACHINE,
      "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\Quorvel Printer P7410 PCL6",
      "InfPath");
  EXPECT_EQ(infPath.rfind("C:\\Windows\\System32\\DriverStore\\FileRepository\\p7410.inf_amd64_", 0), 0u) << infPath;
  // The queue is shared: its 32-bit clients get the x86 driver of the same name too.
  EXPECT_TRUE(qvinst::DriverListed(kDriver, "Windows NT x86"));

  // The network printer's port: LPR to the printer's address, listed by the monitor.
  const char* portKey = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.1.2.3";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, portKey, "HostName"), "10.1.2.3") << "a version-2 port names its host";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, portKey, "Protocol"), "2");
  auto office = Printer("P7410 Office");
  ASSERT_FALSE(office.empty());
  auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(office.data());
  EXPECT_EQ(A(p2->pPortName), "IP_10.1.2.3");
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_SHARED);
  EXPECT_EQ(A(p2->pShareName), "P7410Office");
  ASSERT_TRUE(p2->pDevMode);
  EXPECT_EQ(p2->pDevMode->dmDuplex, 2) << "the duplex default through the device-data library";
  auto desk = Printer("P7410 Desk");
  ASSERT_FALSE(desk.empty());
  p2 = reinterpret_cast<PRINTER_INFO_2A*>(desk.data());
  EXPECT_EQ(A(p2->pPortName), "LPT1:");
  EXPECT_FALSE(p2->Attributes & PRINTER_ATTRIBUTE_SHARED);

  // No printer before: the first queue is the default.
  EXPECT_EQ(DefaultPrinter(), "P7410 Office");

  // The colour profile: in the colour folder, installed and associated.
  EXPECT_TRUE(fs::is_regular_file(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\color\\P7410.icm")));
  HANDLE h = nullptr;
  char name[] = "P7410 Office";
  ASSERT_TRUE(OpenPrinterA(name, &h, nullptr));
  char16_t profiles[256] = {};
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"Color Profiles", &type, reinterpret_cast<BYTE*>(profiles),
                              sizeof profiles, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(profiles), u"P7410.icm");
  char16_t hardware[64] = {};
  EXPECT_EQ(GetPrinterDataExW(h, u"PnPData", u"HardwareID", &type, reinterpret_cast<BYTE*>(hardware), sizeof hardware,
                              &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(hardware), u"QuorvelP7410");
  // The spooler told the driver of its new queue (the initialise event):
  // the driver wrote its own printer data.
  char16_t entry[MAX_PATH] = {};
  EXPECT_EQ(GetPrinterDataExW(h, u"PrinterDriverData", u"UserEntrySubPath", &type, reinterpret_cast<BYTE*>(entry),
                              sizeof entry, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(h);

  // The device-data library was loaded from the media, by full path.
  const std::string log = DdmLog();
  EXPECT_NE(log.find("InitializeEx P7410 Office"), std::string::npos) << log;
  EXPECT_NE(log.find("SetValue 16 2"), std::string::npos) << log;
}

// From compressed media ("x.dl_" for "x.dll"), the store keeps the files
// expanded and the driver installs them as they were.
TEST_F(LinstTest, CompressedMediaInstallTheExpandedFiles) {
  const std::string ini = LayOutMedia(/*compressed=*/true);
  ASSERT_TRUE(fs::is_regular_file(root() / "c/Media/x643/kzp7410s.dl_"));
  ASSERT_FALSE(fs::exists(root() / "c/Media/x643/kzp7410s.dll"));
  Linst linst;
  auto results = Install(linst, {Found("P7410 on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P7410", 0)}, ini);
  ASSERT_EQ(results, (std::vector<int>{0}));
  EXPECT_EQ(Read(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzp7410s.dll")),
            "the module kzp7410s.so, built for the media test");
  EXPECT_EQ(Read(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\P7410.dxd")),
            Read(DataDir() / "P7410.dxd"));
}

// Names already taken get the next free number: P and P (1) are there, a
// third P becomes P (2); a second InitializePrinterInfo with the same
// records makes no further queue; with printers before, the default stays.
TEST_F(LinstTest, TakenNamesGetTheNextNumberAndRepeatedCallsMakeNoDuplicates) {
  const std::string ini = LayOutMedia();
  {
    Linst linst;
    auto results = Install(linst, {Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)},
                           {Queue("P", 0), Queue("P", 0, false, "second")}, ini);
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
  }
  EXPECT_FALSE(Printer("P").empty());
  EXPECT_FALSE(Printer("P (1)").empty());
  EXPECT_EQ(DefaultPrinter(), "P");
  {
    Linst linst;
    std::vector<qvinst::DiscoveredPrinterInfo> found{Found("P on LPT2", "LPT2:", qvinst::kSourceParallel)};
    std::vector<qvinst::LogicalPrinterInfo> queues{Queue("P", 0)};
    qvinst::RecordVector models = VectorOf(found), printers = VectorOf(queues);
    const qvinst::RecordVector* m = &models;
    const qvinst::RecordVector* p = &printers;
    ASSERT_TRUE(linst.Bound());
    EXPECT_EQ(linst.initialize(&m, &p, ini.c_str(), 0), 1);
    EXPECT_EQ(linst.initialize(&m, &p, ini.c_str(), 0), 1);
    EXPECT_EQ(linst.installNumber(), 1);
    EXPECT_EQ(linst.installNumber(), 1) << "the accepted list is made anew";
    EXPECT_GE(linst.installDriver(), 0);
    EXPECT_EQ(linst.createPrinter(0), 0);
    EXPECT_EQ(linst.createPrinter(1), static_cast<int>(0x80020000u)) << "no second record";
  }
  EXPECT_FALSE(Printer("P (2)").empty());
  EXPECT_TRUE(Printer("P (3)").empty());
  EXPECT_EQ(DefaultPrinter(), "P") << "a machine with printers keeps its default";
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> list(needed);
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 4, list.data(), needed, &needed, &count));
  EXPECT_EQ(count, 3u);
}

// A result names only what the run did: a rename another installer queued
// earlier makes no restart pending; a model INI without the queue's colour
// profile entry is a note on a queue that is made; a taken name as long as
// the spooler takes (220 characters) gets its number with the name cut to
// fit.
TEST_F(LinstTest, AResultNamesOnlyWhatTheRunDid) {
  const std::string ini = LayOutMedia();
  {
    std::ofstream(root() / "c/other.tmp", std::ios::binary) << "another installer's file";
    ASSERT_TRUE(MoveFileExA("C:\\other.tmp", "C:\\other.dat", MOVEFILE_DELAY_UNTIL_REBOOT));
    Linst linst;
    int driver = -1;
    const std::string longName(220, 'Q');
    auto results = Install(linst, {Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)},
                           {Queue(longName, 0), Queue(longName, 0, false, "second")}, ini, &driver);
    EXPECT_EQ(driver, 0) << "no restart pending for a rename this run did not queue";
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
    EXPECT_FALSE(Printer(longName).empty());
    EXPECT_FALSE(Printer(std::string(216, 'Q') + " (1)").empty()) << "the base cut to fit 220 characters";
  }
  const fs::path host = root() / "c/Media/qvlinst.ini";
  std::string text = Read(host);
  const size_t at = text.find("PrnICMName=");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("PrnICMName=").size(), "OtherName=");
  std::ofstream(host, std::ios::binary | std::ios::trunc) << text;
  Linst linst;
  auto results = Install(linst, {Found("P on LPT2", "LPT2:", qvinst::kSourceParallel)}, {Queue("No profile", 0)}, ini);
  EXPECT_EQ(results, (std::vector<int>{0x200})) << "a note, not a failure";
  EXPECT_FALSE(Printer("No profile").empty());
}

// The installation package is a 32-bit program: on Windows 7 x64 it runs
// under WOW64, and the driver store still installs the system's own x64
// driver, under which the queue is made.
TEST_F(LinstTest, The32BitPackageOn64BitWindowsInstallsTheX64Driver) {
  qvplat::SetWow64Self(true);
  const std::string ini = LayOutMedia();
  Linst linst;
  int driver = -1;
  auto results = Install(linst, {Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P", 0)}, ini, &driver);
  EXPECT_EQ(driver, 0);
  EXPECT_EQ(results, (std::vector<int>{0}));
  EXPECT_TRUE(qvinst::DriverListed("Quorvel Printer P7410 PCL6", "Windows x64"));
  EXPECT_FALSE(Printer("P").empty());
}

// What the package asks before it installs: the queues of the media's driver
// and how many of them have an older one; and the preparation for a printer
// still to be plugged in by USB (the INF in the system's store).
TEST_F(LinstTest, TheQueriesCountTheMediasQueuesAndTheOlderOnesAndUsbPreparationStoresTheInf) {
  const std::string ini = LayOutMedia(false, {"x643", "x863"}, /*builtModules=*/true);
  Linst linst;
  ASSERT_TRUE(linst.Bound());
  EXPECT_EQ(linst.printerNumber(ini.c_str(), "PCL"), 0) << "no printer yet";
  EXPECT_EQ(linst.freeInf(), 1) << "nothing held yet";
  EXPECT_EQ(linst.copyPnP(ini.c_str()), 1);
  bool stored = false;
  for (const auto& e : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\INF")))
    stored = stored || (e.path().filename().string().rfind("oem", 0) == 0 && e.path().extension() == ".inf" &&
                        Read(e.path()).find("P7410") != std::string::npos);
  EXPECT_TRUE(stored) << "the media's INF is in the system's store";
  EXPECT_EQ(linst.freeInf(), 1);

  ASSERT_EQ(Install(linst, {Found("P7410 on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P7410", 0)}, ini),
            (std::vector<int>{0}));
  EXPECT_EQ(linst.printerNumber(ini.c_str(), "PCL"), 1);
  EXPECT_EQ(linst.printerNumber(ini.c_str(), "FAX"), 0) << "a kind the model has not";
  EXPECT_EQ(linst.existPrinterNumber(ini.c_str(), "PCL"), -1) << "the queue has the media's version already";

  // Media of a newer driver beside them: the queue's driver is the older one.
  std::string text = Read(qvplat::ToHostPath(u"C:\\Media\\qvlinst.ini"));
  for (size_t at; (at = text.find("=6.7.2.2,")) != std::string::npos;) text.replace(at, 9, "=6.7.3.0,");
  bool ok = false;
  std::ofstream(qvplat::ToHostPathForWriting(u"C:\\Media\\newer.ini", &ok), std::ios::binary) << text;
  ASSERT_TRUE(ok);
  EXPECT_EQ(linst.existPrinterNumber("C:\\Media\\newer.ini", "PCL"), 1);
  EXPECT_EQ(linst.printerNumber("C:\\Media\\missing.ini", "PCL"), -1) << "no model list to read";
}

// XP x64: the 64-bit printui of the 64-bit system folder, run by the 32-bit
// host with the redirection off, installs the x64 variant; a queue shared in
// set-up mode 1 gets the x86 driver of the same name through printui too,
// here for a printer on a network share (its path the queue's local port).
TEST_F(LinstTest, WindowsXpX64InstallsThroughPrintUiWithTheRedirectionOff) {
  qvplat::SetMachineSetting("winver", "5.2.3790");
  qvplat::SetMachineSetting("processor", "x64");
  qvplat::SetWow64Self(true);
  const struct {
    const char* name;
    bool compressed;
    qvinst::DiscoveredPrinterInfo found;
    const char *queue, *port, *share;
  } cases[] = {
      {"plain media, a printer on LPT1", false, Found("P7410 on LPT1", "LPT1:", qvinst::kSourceParallel), "P7410",
       "LPT1:", ""},
      {"compressed media, a shared queue of a network share's printer", true,
       Found("P7410 on PRINTSRV", "\\\\PRINTSRV\\P7410", qvinst::kSourceNetworkPath), "P7410 shared",
       "\\\\PRINTSRV\\P7410", "P7410S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool shared = *c.share != 0;
    const std::string ini = LayOutMedia(c.compressed);
    Linst linst;
    int driver = -1;
    auto results = Install(linst, {c.found}, {Queue(c.queue, 0, shared, c.share)}, ini, &driver, /*setupMode=*/1);
    EXPECT_EQ(driver, 0) << std::hex << driver << ": the x86 driver for the share's clients too";
    ASSERT_EQ(results, (std::vector<int>{0}));
    auto d = Driver(c.queue, "Windows x64");
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(A(reinterpret_cast<DRIVER_INFO_3A*>(d.data())->pDriverPath),
              "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzrender.dll");
    EXPECT_EQ(Read(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzp7410s.dll")),
              "the module kzp7410s.so, built for the media test");
    auto printer = Printer(c.queue);
    ASSERT_FALSE(printer.empty());
    const auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(printer.data());
    EXPECT_EQ(A(p2->pPortName), c.port);
    EXPECT_TRUE(qvinst::PortExists(c.port));
    EXPECT_EQ((p2->Attributes & PRINTER_ATTRIBUTE_SHARED) != 0, shared);
    if (!shared) continue;
    EXPECT_EQ(A(p2->pShareName), c.share);
    auto x86 = Driver(c.queue, "Windows NT x86");
    ASSERT_FALSE(x86.empty()) << "the share's 32-bit clients' driver";
    EXPECT_EQ(A(reinterpret_cast<DRIVER_INFO_3A*>(x86.data())->pDriverPath),
              "C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\kzrender.dll");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", c.port), "")
        << "the share's path a local port";
  }
}

// Windows 2000 x86: printui's model install for "windows 2000".
TEST_F(LinstTest, Windows2000x86InstallsThroughPrintUi) {
  qvplat::SetMachineSetting("winver", "5.0.2195");
  qvplat::SetMachineSetting("processor", "x86");
  const std::string ini = LayOutMedia(/*compressed=*/true, {"x863"});
  Linst linst;
  auto results =
      Install(linst, {Found("P7410 at 10.0.0.7", "IP_10.0.0.7", qvinst::kSourceTcpIp, "10.0.0.7")}, {Queue("P7410", 0)},
              ini);
  ASSERT_EQ(results, (std::vector<int>{0}));
  auto d = Driver("P7410", "Windows NT x86");
  ASSERT_FALSE(d.empty());
  const std::string path = A(reinterpret_cast<DRIVER_INFO_3A*>(d.data())->pDriverPath);
  EXPECT_NE(path.find("\\spool\\drivers\\W32X86\\3\\kzrender.dll"), std::string::npos) << path;
  EXPECT_EQ(DefaultPrinter(), "P7410");
}

// Media for the older Windows: the variant of `suffix` ("x860" Windows 9x,
// "x862" NT 4.0) from the 32-bit folder, and the maker's TCP/IP DPU port
// monitor those systems' network printers go through (its module the
// platform's, in the media's "dpu" folder).
void AddOlderWindowsToMedia(const fs::path& media, const std::string& suffix) {
  std::ofstream(media / "qvlinst.ini", std::ios::binary | std::ios::app)
      << "\r\n[Quorvel P7410]\r\nPCL" << suffix << "=x863\r\nPCL" << suffix << "INF=p7410.inf,Quorvel\r\n"
      << "[QV TCP/IP DPU Port]\r\n0=dpu\r\n2=dpu\r\n";
  fs::create_directories(media / "dpu");
  fs::copy_file(qvplat::ModuleOutputDir() / "qvdpumon.so", media / "dpu/QvDPUmon.dll");
  std::ofstream(media / "dpu/QvDPUmon.hlp", std::ios::binary) << "the monitor's help";
}

// Windows 98: the driver by printui, a network printer's port one of the
// DPU monitor (installed from the media, the port handed over through the
// one-space key while AddPortA runs), and the Plug and Play preparation's
// own copies: the driver's files into the spooler's folder, the INF and
// usbprint.inf into INF\OTHER under the maker's name, the set-up's source
// path the driver folder.
TEST_F(LinstTest, Windows98MakesADpuPortAndPreCopiesThePlugAndPlayDriver) {
  qvplat::SetMachineSetting("winver", "4.10.2222");
  qvplat::SetMachineSetting("platform", "9x");
  qvplat::SetMachineSetting("processor", "x86");
  const std::string ini = LayOutMedia(false, {"x863"});
  const fs::path media = root() / "c/Media";
  AddOlderWindowsToMedia(media, "x860");
  std::ofstream(media / "x863/usbprint.inf", std::ios::binary) << "[Version]\r\nSignature=\"$CHICAGO$\"\r\n";
  Linst linst;
  // The media's modules are stand-ins that answer no settings, which
  // Windows 9x asks of a new queue's driver (bit 2); the queue is made.
  ASSERT_EQ(Install(linst, {Found("P7410 at 10.0.0.7", "DPU_10.0.0.7", qvinst::kSourceTcpIp, "10.0.0.7")},
                    {Queue("P7410", 0)}, ini),
            std::vector<int>{0x2});
  auto printer = Printer("P7410");
  ASSERT_FALSE(printer.empty());
  EXPECT_EQ(A(reinterpret_cast<PRINTER_INFO_2A*>(printer.data())->pPortName), "DPU_10.0.0.7");
  EXPECT_NE(Read(root() / "c/Windows/System32/QvDPUmon.log").find("AddPort DPU_10.0.0.7 10.0.0.7 protocol 3"),
            std::string::npos)
      << "the port handed over to the monitor";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, " ", "PortName"), "(no value)") << "the hand-over is gone";

  EXPECT_EQ(linst.copyPnP(ini.c_str()), 1);
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
  EXPECT_EQ(Read(qvplat::ToHostPath(qvplat::FromAnsi(std::string(folder) + "\\kzp7410s.dll"))),
            "the module kzp7410s.so, built for the media test");
  EXPECT_EQ(Read(qvplat::ToHostPath(u"C:\\Windows\\INF\\OTHER\\Quorvelp7410.inf")), Read(media / "x863/p7410.inf"));
  EXPECT_EQ(Read(qvplat::ToHostPath(u"C:\\Windows\\INF\\OTHER\\Quorvelusbprint.inf")),
            Read(media / "x863/usbprint.inf"));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "SourcePath"),
            folder);
  EXPECT_EQ(linst.freeInf(), 1);
  // A file name that a NUL cuts ("@P7410.gpd" of "@P7410.gpd\0b.dll") is no
  // file of the INF: the preparation is refused.
  std::string inf = Read(media / "x863/p7410.inf");
  inf.replace(inf.find("@P7410.gpd"), 10, std::string("@P7410.gpd\0b.dll", 16));
  std::ofstream(media / "x863/p7410.inf", std::ios::binary | std::ios::trunc) << inf;
  EXPECT_EQ(linst.copyPnP(ini.c_str()), 0);
}

// Windows NT 4.0: a network printer's port is one of the "LPR Port" monitor,
// written into its keys with the spooler stopped, to the printer's queue
// "lp".
TEST_F(LinstTest, WindowsNt4MakesANetworkPrintersLprPort) {
  qvplat::SetMachineSetting("winver", "4.0.1381");
  qvplat::SetMachineSetting("processor", "x86");
  const std::string ini = LayOutMedia(false, {"x863"});
  AddOlderWindowsToMedia(root() / "c/Media", "x862");
  // NT 4.0 has no printui install (its driver comes by the update library's
  // file copy): the driver's version-2 record is there already.
  std::u16string name = qvplat::FromUtf8(kDriver), env = u"Windows NT x86", file = u"kzrender.dll", data = u"P7410.gpd";
  DRIVER_INFO_3W d{};
  d.cVersion = 2;
  d.pName = name.data();
  d.pEnvironment = env.data();
  d.pDriverPath = file.data();
  d.pDataFile = data.data();
  d.pConfigFile = file.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
  Linst linst;
  int driver = 0;
  ASSERT_EQ(Install(linst, {Found("P7410 at 10.0.0.8", "LPR_10.0.0.8", qvinst::kSourceTcpIp, "10.0.0.8")},
                    {Queue("P7410", 0)}, ini, &driver),
            std::vector<int>{0});
  auto printer = Printer("P7410");
  ASSERT_FALSE(printer.empty());
  EXPECT_EQ(A(reinterpret_cast<PRINTER_INFO_2A*>(printer.data())->pPortName), "LPR_10.0.0.8");
  const char* key = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\LPR Port\\Ports\\LPR_10.0.0.8";
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Server Name"), "10.0.0.8");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "Printer Name"), "lp");
  EXPECT_TRUE(qvinst::PortExists("LPR_10.0.0.8"));
}

// Windows 8 makes a printer's port in its own time: the queue waits for it,
// asking after each of up to 19 (paced) waits of 3 s; a port that comes
// during the waits gets its queue, one that never comes ends the queue with
// 0x80040000 and no queue is added.
TEST_F(LinstTest, Windows8WaitsForAPortThatComesLateAndGivesUpOnOneThatNeverComes) {
  qvplat::SetMachineSetting("winver", "6.2.9200");
  qvplat::SetMachineSetting("processor", "x64");
  ASSERT_TRUE(qvtest::SetPacePercent(u"SOFTWARE\\Quorvel\\Driver Install", 2));
  const std::string ini = LayOutMedia(false, {"x643"});
  auto onUsb = [](const char* port) {
    auto found = Found("P7410 on USB", port, qvinst::kSourceParallel);
    found.hasPort = 1;
    return found;
  };
  {
    Linst linst;
    std::thread plug([] {
      Sleep(150);
      qvplat::AddLocalPort(u"USB003");
    });
    const auto results = Install(linst, {onUsb("USB003")}, {Queue("P7410 late", 0)}, ini);
    plug.join();
    EXPECT_EQ(results, std::vector<int>{0});
    EXPECT_FALSE(Printer("P7410 late").empty());
  }
  Linst linst;
  EXPECT_EQ(Install(linst, {onUsb("USB009")}, {Queue("P7410 never", 0)}, ini),
            std::vector<int>{static_cast<int>(0x80040000u)});
  EXPECT_TRUE(Printer("P7410 never").empty());
}

// printui's own failure is the driver's: an exit code (the model is not the
// INF's), or a clean end that leaves no driver in the spooler's list (here a
// rundll32 that does nothing), or no rundll32 to start.
TEST_F(LinstTest, APrintUiThatFailsOrInstallsNothingFailsTheDriverInstall) {
  qvplat::SetMachineSetting("winver", "5.0.2195");
  qvplat::SetMachineSetting("processor", "x86");
  const std::u16string rundll32 = u"C:\\Windows\\System32\\rundll32.exe";
  const struct {
    const char* name;
    const char* modelName;  // the model INI's driver name
    const char* program;    // what rundll32.exe is; null: none
    int result;
  } cases[] = {
      {"printui ends with an error", "Quorvel Printer P9999", "qvrundll32", static_cast<int>(0x80000400u)},
      {"printui ends well and installs nothing", kDriver, "qvfaxset", static_cast<int>(0x80000400u)},
      {"no rundll32 to run", kDriver, nullptr, static_cast<int>(0x88000000u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ini = LayOutMedia(false, {"x863"});
    const fs::path host = root() / "c/Media/qvlinst.ini";
    std::string text = Read(host);
    const std::string from = std::string("PCL=") + kDriver;
    text.replace(text.find(from), from.size(), std::string("PCL=") + c.modelName);
    std::ofstream(host, std::ios::binary | std::ios::trunc) << text;
    if (c.program) ASSERT_TRUE(qvplat::InstallProgram(rundll32.c_str(), c.program));
    else ASSERT_TRUE(DeleteFileW(rundll32.c_str()));
    Linst linst;
    int driver = 0;
    auto results =
        Install(linst, {Found("P7410 on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P7410", 0)}, ini, &driver);
    EXPECT_EQ(driver, c.result) << std::hex << driver;
    EXPECT_FALSE(qvinst::DriverListed(c.modelName, "Windows NT x86"));
    ASSERT_TRUE(qvplat::InstallProgram(rundll32.c_str(), "qvrundll32"));
  }
  EXPECT_NE(Read(root() / "c/Windows/System32/qvfaxset.log").find("printui.dll,PrintUIEntry /ia"), std::string::npos)
      << "the stand-in was started as printui";
}

// A model INI path over 259 characters is refused, never cut (a cut path
// names another file): no record is taken, no query answered.
TEST_F(LinstTest, AnOverLongModelIniPathIsRefused) {
  LayOutMedia();
  const std::string longPath = "C:\\Media\\" + std::string(250, 'm') + "\\qvlinst.ini";
  Linst linst;
  ASSERT_TRUE(linst.Bound());
  std::vector<qvinst::DiscoveredPrinterInfo> found{Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)};
  std::vector<qvinst::LogicalPrinterInfo> queues{Queue("P", 0)};
  qvinst::RecordVector models = VectorOf(found), printers = VectorOf(queues);
  const qvinst::RecordVector* m = &models;
  const qvinst::RecordVector* p = &printers;
  SetLastError(0);
  EXPECT_EQ(linst.initialize(&m, &p, longPath.c_str(), 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(linst.installNumber(), 0) << "no record taken";
  EXPECT_EQ(linst.printerNumber(longPath.c_str(), "PCL"), -1);
  EXPECT_EQ(linst.existPrinterNumber(longPath.c_str(), "PCL"), -1);
  EXPECT_EQ(linst.copyPnP(longPath.c_str()), 0);
  // The media's own path still serves.
  EXPECT_EQ(linst.initialize(&m, &p, "C:\\Media\\qvlinst.ini", 0), 1);
  EXPECT_EQ(linst.installNumber(), 1);
}

// What the library refuses: an INF folder or the device-data library
// outside the media, a driver name that cannot stand quoted on printui's
// command line; a failed printui is a failure.
TEST_F(LinstTest, PathsOutsideTheMediaAndNamesWithQuotesAreRefused) {
  const std::string ini = LayOutMedia();
  const fs::path host = root() / "c/Media/qvlinst.ini";
  std::string text = Read(host);
  auto replaced = [&](std::string from, std::string to) {
    std::string t = text;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  {
    std::ofstream(host, std::ios::binary | std::ios::trunc) << replaced("PCLx643=x643", "PCLx643=..\\x643");
    Linst linst;
    int driver = 0;
    Install(linst, {Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P", 0)}, ini, &driver);
    EXPECT_LT(driver, 0) << "an INF folder outside the media";
  }
  {
    qvplat::SetMachineSetting("winver", "5.2.3790");
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        << replaced("PCL=Quorvel Printer P7410 PCL6", "PCL=Quorvel \"Printer\" P7410");
    Linst linst;
    int driver = 0;
    Install(linst, {Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P", 0)}, ini, &driver);
    EXPECT_EQ(driver, static_cast<int>(0x80000001u)) << "a name that cannot stand quoted";
    qvplat::SetMachineSetting("winver", "6.1.7601");
  }
  {
    std::ofstream(host, std::ios::binary | std::ios::trunc) << replaced("DLLPATH=qvddm.dll", "DLLPATH=..\\qvddm.dll");
    fs::copy_file(qvplat::ModuleOutputDir() / "qvddm.so", root() / "c/qvddm.dll");
    Linst linst;
    auto results = Install(linst, {Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P", 0)}, ini,
                           nullptr, 1, /*duplex=*/2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], 0x10) << "the settings after creation failed: no device-data library inside the media";
    EXPECT_FALSE(fs::exists(root() / "c/qvddm.log"));
  }
}

// The finish page's test page: printui's "/k" prints it through each new
// main queue under the name the queue was made with ("P (1)" when P was
// taken), the driver rendering it.
TEST_F(LinstTest, TheTestPagePrintsThroughEachQueueMadeUnderItsName) {
  const std::string ini = LayOutMedia(false, {"x643"}, /*builtModules=*/true);
  {
    Linst linst;
    ASSERT_EQ(Install(linst, {Found("P on LPT1", "LPT1:", qvinst::kSourceParallel)}, {Queue("P", 0)}, ini),
              std::vector<int>{0});
  }
  Linst linst;
  ASSERT_EQ(Install(linst, {Found("P on LPT2", "LPT2:", qvinst::kSourceParallel)}, {Queue("P", 0)}, ini),
            std::vector<int>{0});
  EXPECT_EQ(linst.printTestPage(), 1);
  for (const char* queue : {"P", "P (1)"}) {
    std::vector<BYTE> buffer;
    const std::vector<JOB_INFO_1W> jobs = Jobs(queue, &buffer);
    if (std::string(queue) == "P") {
      EXPECT_TRUE(jobs.empty()) << "the queue the earlier run made gets no test page";
      continue;
    }
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(std::u16string(jobs[0].pDocument), u"Test Page");
  }
}

// The test page of a network printer's queue goes as the port was made:
// by LPR to the printer's queue "lp" on 515 (the printer takes no raw job).
class LprTestPage : public LinstTest {
 protected:
  void PrintsByLpr() {
    LprPrinter printer(41);
    ASSERT_TRUE(printer.started()) << printer.why();
    const std::string ini = LayOutMedia(false, {"x643"}, /*builtModules=*/true);
    Linst linst;
    ASSERT_EQ(Install(linst, {printer.Found()}, {Queue("P7410 by LPR", 0)}, ini), std::vector<int>{0});
    EXPECT_EQ(linst.printTestPage(), 1);
    printer.ExpectOneTestPageByLpr();
  }

};

TEST_F(LprTestPage, ANetworkPrintersTestPageGoesByLpr) { PrintsByLpr(); }

// The 32-bit package on Windows 7 x64: its 32-bit printui draws the page
// through the queue's x64 driver, as Windows' 64-bit print host serves a
// 32-bit program's printer DC.
TEST_F(LprTestPage, The32BitPackageOn64BitWindowsPrintsItToo) {
  qvplat::SetWow64Self(true);
  PrintsByLpr();
}

// The fax steps: the parameters as a RAW job to each main queue, and the
// set-up tool run by its full path (a folder with blanks) with the INI it
// reads beside it.
TEST_F(LinstTest, TheFaxParametersAndTheSetUpToolReachTheQueuesMade) {
  const std::string ini = LayOutMedia();
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Fax Tools\\qvfaxset.exe", "qvfaxset"));
  Linst linst;
  ASSERT_EQ(Install(linst, {Found("Fax on LPT1", "LPT1:", qvinst::kSourceParallel)},
                    {Queue("Fax One", 0), Queue("Fax Two", 0, false, "two")}, ini),
            (std::vector<int>{0, 0}));
  linst.sendFaxParams("FAXPARAM=1;LINE=2");
  std::vector<BYTE> buffer;
  const std::vector<JOB_INFO_1W> jobs = Jobs("Fax One", &buffer);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"Initilize date information for FAX");

  EXPECT_EQ(linst.faxSetupTool("C:\\Fax Tools", "setup"), 1);
  const std::string iniText = Read(root() / "c/Fax Tools/qvfaxset.ini");
  EXPECT_EQ(iniText, "[Logical Printer Name]\r1=Fax One\r2=Fax Two\rNumber=2\r");
  const std::string log = Read(root() / "c/Fax Tools/qvfaxset.log");
  EXPECT_NE(log.find("command: \"C:\\Fax Tools\\qvfaxset.exe\" /l:setup"), std::string::npos) << log;
  EXPECT_NE(log.find("1=Fax One"), std::string::npos) << log;
  // An option that would become a second argument is refused.
  EXPECT_EQ(linst.faxSetupTool("C:\\Fax Tools", "setup /other"), 0);
}

}  // namespace
