// The remote installer's module as the installation package drives it: the
// master procedure over the media, the destination check, and the PC check
// on PCs of the test's own network namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qvinst/discovery_records.h"
#include "PrinterSim.h"
#include "qvplat/machine.h"
#include "qvupd/Programs.h"
#include "remote_media.h"
#include "remote_pcs.h"
#include "status_window.h"
#include "road_pcs.h"
#include "win/devmode.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using qvinst::DiscoveredPrinterInfo;
using qvinst::LogicalPrinterInfo;
using qvinst::RecordVector;

struct Exports {
  HMODULE module = nullptr;
  int(WINAPI* InitializeAllInfo)() = nullptr;
  int(WINAPI* SetSetupMode)(int) = nullptr;
  int(WINAPI* SetDefaultDuplexMode)(int) = nullptr;
  int(WINAPI* StartMasterProc)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, int, const RecordVector* const*,
                               const RecordVector* const*) = nullptr;
  int(WINAPI* RunningMasterProc)(int) = nullptr;
  int(WINAPI* EndMasterProc)() = nullptr;
  int(WINAPI* CheckRemotePc)(LPCSTR, LPCSTR, LPCSTR, LPSTR, LPCSTR) = nullptr;
  int(WINAPI* CheckValidityPath)(LPCSTR) = nullptr;
  int(WINAPI* StartRemotePCProc)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, int) = nullptr;
  int(WINAPI* RunningRemotePCProc)(int) = nullptr;
  int(WINAPI* EndRemotePCProc)() = nullptr;
  int(WINAPI* RebootRemotePCProc)() = nullptr;
  int(WINAPI* SetStatusWindowHook)() = nullptr;
  int(WINAPI* UnStatusWindowHook)() = nullptr;
  int(WINAPI* IsStatusWindowExit)() = nullptr;

  bool Load() {
    module = LoadLibraryA("qvrinst.dll");
    if (!module) return false;
    auto bind = [&](auto*& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(module, name));
      return slot != nullptr;
    };
    return bind(InitializeAllInfo, "InitializeAllInfo") && bind(SetSetupMode, "SetSetupMode") &&
           bind(SetDefaultDuplexMode, "SetDefaultDuplexMode") &&
           bind(StartMasterProc, "StartMasterProc") && bind(RunningMasterProc, "RunningMasterProc") &&
           bind(EndMasterProc, "EndMasterProc") && bind(CheckRemotePc, "CheckRemotePc") &&
           bind(CheckValidityPath, "CheckValidityPath") && bind(StartRemotePCProc, "StartRemotePCProc") &&
           bind(RunningRemotePCProc, "RunningRemotePCProc") && bind(EndRemotePCProc, "EndRemotePCProc") &&
           bind(RebootRemotePCProc, "RebootRemotePCProc") && bind(SetStatusWindowHook, "SetStatusWindowHook") &&
           bind(UnStatusWindowHook, "UnStatusWindowHook") && bind(IsStatusWindowExit, "IsStatusWindowExit");
  }
  ~Exports() {
    if (module) FreeLibrary(module);
  }
};

template <class Record>
using Vector = qvtest::RecordVectorOf<Record>;

LogicalPrinterInfo Queue(const char* name, uint32_t install) { return qvtest::QueueRecord(name, install); }
DiscoveredPrinterInfo Model(const char* name) { return qvtest::ModelRecord(name); }
const char* const kSetupIni = qvtest::kRemoteSetupIni;

// The module on a machine of the test's own; PC checks need PCs of the
// network namespace (and root), the rest a fresh machine.
template <class Machine>
class ModuleTest : public Machine {
 protected:
  using Machine::root;
  void SetUp() override {
    Machine::SetUp();
    if (::testing::Test::IsSkipped()) return;
    media_ = root() / "c" / "Media";
    qvtest::MakeRemoteMedia(media_);
    ASSERT_TRUE(dll_.Load()) << "qvrinst.dll and its exports";
    dll_.InitializeAllInfo();
  }
  void Put(const std::string& name, const std::string& text) { qvtest::PutSetupFile(media_, name, text); }
  int Start(int selection) {
    return dll_.StartMasterProc("C:\\Media\\Setup", "qvrisetup.ini", "qvrimon.ini", "%ProgramFiles%\\Quorvel",
                                selection, models_.get(), printers_.get());
  }
  static fs::path TempFolder(int n) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string t = std::string(temp) + "TEMP" + std::to_string(n);
    return qvplat::ToHostPath(std::u16string(t.begin(), t.end()));
  }
  fs::path media_;
  Exports dll_;
  Vector<DiscoveredPrinterInfo> models_;
  Vector<LogicalPrinterInfo> printers_;
};

class MasterProcTest : public ModuleTest<qvtest::FreshMachine> {};
class RemoteCheckTest : public ModuleTest<qvtest::RemotePcTest> {};

TEST_F(MasterProcTest, TheMasterStepsDescribeTheMediaThroughAFreshTempFolderTheEndRemoves) {
  models_.records = {Model("P7410")};
  printers_.records = {Queue("P7410", 1)};
  EXPECT_EQ(Start(0), 0);
  EXPECT_EQ(printers_.records[0].installWord, 0u) << "the caller's flags word is cleared";

  // TEMP0 a folder, TEMP1 a file: the procedure takes TEMP2.
  fs::create_directories(TempFolder(0));
  std::ofstream(TempFolder(1)) << "taken";
  for (int step : {0, 1, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(dll_.RunningMasterProc(step), 0) << "step " << step;
  EXPECT_TRUE(fs::is_directory(TempFolder(2)));
  EXPECT_EQ(dll_.EndMasterProc(), 0);
  EXPECT_FALSE(fs::exists(TempFolder(2)));
  EXPECT_TRUE(fs::exists(TempFolder(0)) && fs::exists(TempFolder(1))) << "others' names are left alone";
}

TEST_F(MasterProcTest, EachFailingMasterStepNamesItself) {
  models_.records = {Model("P7410")};
  printers_.records = {Queue("P7410", 1)};
  ASSERT_EQ(Start(0), 0);
  ASSERT_EQ(dll_.RunningMasterProc(1), 0);
  Put("qvrimon.ini", "[QV TCP/IP DPU Port]\n3=..\\..\\..\\Windows,QV DPU Port,QvDPUmon.dll,1,QvDPUmon.dll\n");
  fs::remove(media_ / "Drivers" / "x64" / "p7410.inf");
  EXPECT_EQ(dll_.RunningMasterProc(2), 0);
  EXPECT_EQ(dll_.RunningMasterProc(3), -5) << "a monitor folder off the media";
  EXPECT_EQ(dll_.RunningMasterProc(4), -6) << "a missing INF";
  EXPECT_EQ(dll_.EndMasterProc(), 0);

  dll_.InitializeAllInfo();
  models_.records = {Model("P9999")};
  ASSERT_EQ(Start(0), 0);
  EXPECT_EQ(dll_.RunningMasterProc(2), -4) << "a model the set-up INI lacks";
}

TEST_F(MasterProcTest, UtilitiesWithoutAQueueBringTheTemporaryPrinterFromTheSetupIni) {
  EXPECT_EQ(Start(0), 3) << "nothing to install";
  EXPECT_EQ(dll_.RunningMasterProc(2), -4) << "and nothing was stored";

  models_.records = {Model("P7410")};
  printers_.records = {Queue("Chosen", 0)};
  ASSERT_EQ(Start(1), 0);
  ASSERT_EQ(dll_.RunningMasterProc(1), 0);
  // The temporary printer's model is the set-up INI's first, which step 2
  // finds there: the procedure goes on with it alone.
  EXPECT_EQ(dll_.RunningMasterProc(2), 0);
  EXPECT_EQ(printers_.records[0].installWord, 0u);
  EXPECT_EQ(dll_.EndMasterProc(), 0);

  struct Case {
    const char* setting;
  } refused[] = {{"[Setting]\nP7410=P7410\n"}, {"[Setting]\nPrinter=Other,P7410\nP7410=P7410\n"}};
  for (const Case& c : refused) {
    dll_.InitializeAllInfo();
    Put("qvrisetup.ini", c.setting);
    EXPECT_EQ(Start(1), -2) << c.setting;
  }
  dll_.InitializeAllInfo();
  fs::remove(media_ / "Setup" / "qvrisetup.ini");
  EXPECT_EQ(Start(1), -2) << "no set-up INI";
}

TEST_F(MasterProcTest, ADestinationMustBeAFolderOnADriveAfterItsProgramFilesIsExpanded) {
  EXPECT_EQ(dll_.CheckValidityPath("%ProgramFiles%\\Quorvel"), -1) << "a machine that names no such folder";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Program Files"), 17);
  RegCloseKey(key);
  struct Case {
    const char* path;
    int result;
  } cases[] = {{"C:\\", 0},          {"D:", 0},           {"C:\\Quorvel\\Tools", 0},
               {"%ProgramFiles%\\Quorvel", 0},            {"C:\\Quorvel\\.hidden", -3},
               {"C:\\Quorvel\\name.", -3},                {"C:\\Quorvel\\ lead", -3},
               {"C:\\Quorvel\\trail \\x", -3},            {"C:\\Que?", -3},
               {"C:\\a\\\\b", -3},   {"C", -2},           {"Cx\\Quorvel", -2},
               {"\\\\server\\share\\x", -2},              {"%ProgramFiles%\\Q?", -3},
               {"C:\\Quorvel\nTools", -3},              {"C:\\Quorvel\tTools", -3},
               {"C:\\Con\\x", -3},                       {"%ProgramFiles%\\LPT1", -3}};
  for (const Case& c : cases) EXPECT_EQ(dll_.CheckValidityPath(c.path), c.result) << c.path;
}

TEST_F(RemoteCheckTest, APcIsCheckedForItsNameSystemAndAdministratorsLogon) {
  qvtest::RemotePc* pcA = StartPc(qvtest::PcDescription());
  qvtest::RemotePc* pcB = StartPc(qvtest::PcB("Other-B2"));
  ASSERT_TRUE(pcA && pcB);
  const std::string ini = "C:\\Media\\Setup\\qvrisetup.ini";
  char resolved[MAX_PATH];
  std::memset(resolved, 'x', sizeof resolved);
  ASSERT_EQ(dll_.CheckRemotePc("PC-A", "Administrator", "Admin-A1", resolved, ini.c_str()), 0);
  EXPECT_STREQ(resolved, "PC-A");
  EXPECT_EQ(dll_.CheckRemotePc("\\\\127.0.0.2", "Administrator", "Admin-A1", resolved, ini.c_str()), 0);
  EXPECT_STREQ(resolved, "PC-A");

  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string lower = host;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string pc, password;
    int result;
  } cases[] = {{"PC-B", "Admin-A1", -1},           // the password given is not PC-B's
               {host, "Admin-A1", -3},            // this PC
               {"\\\\" + lower, "Admin-A1", -3},  // this PC by another spelling
               {"PC-NONE", "Admin-A1", -1},       // a name nothing resolves
               {"PC-A\\C$", "Admin-A1", -1}};     // not a host name
  for (const Case& c : cases) {
    std::memset(resolved, 'x', sizeof resolved);
    EXPECT_EQ(dll_.CheckRemotePc(c.pc.c_str(), "Administrator", c.password.c_str(), resolved, ini.c_str()), c.result)
        << c.pc;
    EXPECT_STREQ(resolved, "") << c.pc;
  }
  // The passwords given reach neither the PCs' files nor their servers' logs.
  for (qvtest::RemotePc* pc : {pcA, pcB}) {
    EXPECT_EQ(pc->Logs().find("Admin-A1"), std::string::npos) << pc->description().name;
    for (const auto& entry : fs::recursive_directory_iterator(pc->root())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(bytes.find("Admin-A1"), std::string::npos) << entry.path();
    }
  }
  // A set-up INI without a driver for the PC's system: not supported.
  Put("x86only.ini", "[Setting]\nPrinter=P7410\nP7410=P7410\n[P7410]\nPDL=PCL\nPCLx863=..\\Drivers\\x86\n");
  EXPECT_EQ(dll_.CheckRemotePc("PC-A", "Administrator", "Admin-A1", resolved, "C:\\Media\\Setup\\x86only.ini"), -2);
}

TEST_F(RemoteCheckTest, APcOfAnUnsupportedWindowsIsRefusedBeforeItsLogon) {
  struct Case {
    const char* winver;
    int result;
  } cases[] = {{"6.2.9200", -2}, {"5.0.2195", -2}, {"4.0.1381", -2}};
  for (const Case& c : cases) {
    qvtest::PcDescription pc;
    pc.winver = c.winver;
    ASSERT_TRUE(StartPc(pc));
    char resolved[MAX_PATH] = {};
    EXPECT_EQ(dll_.CheckRemotePc("PC-A", "Administrator", "Admin-A1", resolved, "C:\\Media\\Setup\\qvrisetup.ini"),
              c.result)
        << c.winver;
    StopPcs();
  }
}

// Every file of a PC's folders, to show what a step wrote there. The PC's
// file server keeps its own state beside them (pc/: a lock file per client
// connection that comes and goes); `withServer` takes that in too.
std::vector<std::string> FilesOf(const fs::path& root, bool withServer = true) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!withServer && it->is_directory() && it->path() == root / "pc") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool Contains(const fs::path& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

const char kDriverKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\"
    "Quorvel Printer P7410 PCL6";
const char kUserKey[] = "S-1-5-21-7-1001\\Software\\Microsoft\\Windows NT\\CurrentVersion";

// A value of the PC's registry (HKLM, or HKU for a user's key), as its own programs read it.
std::string Value(qvtest::RemotePc* pc, const std::string& key, const char* name) {
  char text[300] = {};
  pc->OnMachine([&] {
    HKEY hive = key.rfind("S-1-", 0) == 0 ? HKEY_USERS : HKEY_LOCAL_MACHINE;
    HKEY k = nullptr;
    DWORD size = sizeof text - 1;
    if (RegOpenKeyExA(hive, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return;
    RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(k);
  });
  return text;
}

// The duplex of a queue's default settings on another PC; -1 unread.
int Duplex(const char* printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterA(const_cast<LPSTR>(printer), &h, nullptr)) return -1;
  DWORD needed = 0;
  GetPrinterW(h, 8, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : 1);
  int duplex = -1;
  if (needed && GetPrinterW(h, 8, buffer.data(), needed, &needed)) {
    const DEVMODEW* dm = reinterpret_cast<PRINTER_INFO_8W*>(buffer.data())->pDevMode;
    if (dm && (dm->dmFields & DM_DUPLEX)) duplex = dm->dmDuplex;
  }
  ClosePrinter(h);
  return duplex;
}

std::vector<std::string> DriverNames(const char* pc, const char* environment) {
  DWORD needed = 0, count = 0;
  EnumPrinterDriversA(const_cast<LPSTR>(pc), const_cast<LPSTR>(environment), 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  std::vector<std::string> names;
  if (EnumPrinterDriversA(const_cast<LPSTR>(pc), const_cast<LPSTR>(environment), 1, buffer.data(), needed, &needed,
                          &count))
    for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<DRIVER_INFO_1A*>(buffer.data())[i].pName);
  return names;
}

// The print processor a PC's spooler keeps for a driver, which only a
// driver of level 8 names ("(none)" for no such driver).
std::string DriverProcessor(const char* pc, const char* environment, const std::string& name) {
  DWORD needed = 0, count = 0;
  EnumPrinterDriversA(const_cast<LPSTR>(pc), const_cast<LPSTR>(environment), 8, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPrinterDriversA(const_cast<LPSTR>(pc), const_cast<LPSTR>(environment), 8, buffer.data(), needed, &needed,
                           &count))
    return "unread " + std::to_string(GetLastError());
  for (DWORD i = 0; i < count; ++i) {
    const auto& d = reinterpret_cast<DRIVER_INFO_8A*>(buffer.data())[i];
    if (d.pName == name) return d.pszPrintProcessor ? d.pszPrintProcessor : "";
  }
  return "(none)";
}

// The port monitors a PC's spooler lists.
std::vector<std::string> MonitorNames(const char* pc) {
  DWORD needed = 0, count = 0;
  EnumMonitorsA(const_cast<LPSTR>(pc), 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  std::vector<std::string> names;
  if (!EnumMonitorsA(const_cast<LPSTR>(pc), 1, buffer.data(), needed, &needed, &count))
    return {"unread " + std::to_string(GetLastError())};
  for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<MONITOR_INFO_1A*>(buffer.data())[i].pName);
  return names;
}

class RemoteRoadTest : public ModuleTest<qvtest::RemotePcTest> {
 protected:
  static DWORD ConnectAdminShareForTest() {
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpRemoteName = const_cast<LPSTR>("\\\\PC-A\\ADMIN$");
    return WNetAddConnection2A(&resource, "Admin-A1", "Administrator", 0);
  }
  void SetUp() override {
    ModuleTest<qvtest::RemotePcTest>::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The remote waits (services, the result's poll) at a tenth of their pace.
    HKEY key = nullptr;
    const DWORD percent = 10;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Remote Install", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    RegSetValueExA(key, "PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent), sizeof percent);
    RegCloseKey(key);
    DiscoveredPrinterInfo m = Model("P7410");
    m.source = qvinst::kSourceTcpIp;
    std::strcpy(m.ipAddress, "10.0.0.5");
    models_.records = {m};
    LogicalPrinterInfo office = Queue("Office", 1);
    // The colour mode a user may pick on the discovery's settings page for
    // any model; the suite's own model has no colour access (no row of the
    // colour models), and its queue is made as its driver makes it.
    office.colourMode = qvinst::kColourWithPassword;
    std::strcpy(office.colourPassword, "Colour-1");
    office.share = 1;
    std::strcpy(office.shareName, "Office");
    printers_.records = {office};
  }
  // The media's utilities: the helper, and the set-up with its script (this
  // product, English and German, and the result it leaves).
  void PutUtilities(const std::string& result) {
    ASSERT_TRUE(qvplat::InstallProgram32(u"C:\\Media\\Setup\\qvriluh.exe", "qvriluh"));
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Media\\Setup\\setup.exe", "qvrinst_setup_standin"));
    Put("standin.ini", "[Script]\nProduct={P7410}\nLanguages=0409,0407\n" + result);
  }
  // A key of an INI file on a PC, read as text.
  static std::string Ini(const fs::path& file, const std::string& section, const std::string& key) {
    std::ifstream in(file);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '[') inside = line == "[" + section + "]";
      else if (inside && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "(none)";
  }
  // The master's description of the media, steps 1 to 6.
  void Describe(int selection) {
    ASSERT_EQ(Start(selection), 0);
    for (int step = 1; step <= 6; ++step) ASSERT_EQ(dll_.RunningMasterProc(step), 0) << "master step " << step;
  }
  // The remote steps up to `last`; each result kept.
  std::vector<int> Steps(int first, int last) {
    std::vector<int> results;
    for (int step = first; step <= last; ++step) results.push_back(dll_.RunningRemotePCProc(step));
    return results;
  }
  static std::vector<std::string> PrinterNames(const char* pc) {
    DWORD needed = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>(pc), 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    std::vector<std::string> names;
    if (!EnumPrintersA(PRINTER_ENUM_NAME, const_cast<LPSTR>(pc), 2, buffer.data(), needed, &needed, &count))
      return names;
    for (DWORD i = 0; i < count; ++i) {
      const auto& p = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data())[i];
      names.push_back(std::string(p.pPrinterName) + "|" + (p.pShareName ? p.pShareName : "") + "|" + p.pPortName +
                      "|" + p.pDriverName);
    }
    return names;
  }
};

TEST_F(RemoteRoadTest, TheRoadOnPcAMakesItsPortDriverAndQueueAndPcBsWrongLogonWritesNothing) {
  qvtest::RemotePc* pcA = StartPc(qvtest::PcDescription());
  qvtest::RemotePc* pcB = StartPc(qvtest::PcB("Other-B2"));
  ASSERT_TRUE(pcA && pcB);
  // The media's x86 driver too, which a shared queue's x86 clients take from an x64 PC.
  std::string setupIni = kSetupIni;
  setupIni.replace(setupIni.find("HBx643="), 0, "PCLx863=..\\Drivers\\x64\nPCLx863INF=p7410.inf,\nPCLx863SIZE=30\n");
  Put("qvrisetup.ini", setupIni);
  dll_.SetDefaultDuplexMode(3);
  Describe(0);
  pcA->OnMachine([] {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_USERS, (kUserKey + std::string("\\Devices")).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    RegSetValueExA(key, "Office", 0, REG_SZ, reinterpret_cast<const BYTE*>("winspool,IP_10.0.0.5"), 21);
    RegCloseKey(key);
  });
  const std::string ini = "C:\\Media\\Setup\\qvrisetup.ini";
  char resolved[MAX_PATH] = {};
  EXPECT_EQ(dll_.CheckRemotePc("PC-A", "Administrator", "Admin-A1", resolved, ini.c_str()), 0);
  EXPECT_EQ(dll_.CheckRemotePc("PC-B", "Administrator", "Admin-A1", resolved, ini.c_str()), -1);

  const std::vector<std::string> before = FilesOf(pcB->root(), false);
  ASSERT_EQ(dll_.StartRemotePCProc("PC-B", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  EXPECT_EQ(dll_.RunningRemotePCProc(1), -11);
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  EXPECT_EQ(FilesOf(pcB->root(), false), before) << "nothing is written on a PC whose logon failed";

  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  const std::vector<int> results = Steps(1, 24);
  for (size_t i = 0; i < results.size(); ++i)
    EXPECT_TRUE(results[i] == 0 || (i + 1 == 19 && results[i] == 1)) << "step " << i + 1 << ": " << results[i];
  const std::vector<std::string> queues = PrinterNames("\\\\PC-A");
  ASSERT_EQ(queues.size(), 1u);
  EXPECT_EQ(queues[0], "\\\\PC-A\\Office|Office|IP_10.0.0.5|Quorvel Printer P7410 PCL6");
  EXPECT_EQ(Duplex("\\\\PC-A\\Office"), DMDUP_HORIZONTAL) << "the installation's default duplex";
  EXPECT_EQ(Value(pcA, "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office\\PrinterDriverData\\DriverSettings",
                  "CACMode"),
            "")
      << "no colour access for a model without it";
  EXPECT_EQ(Value(pcA, kDriverKey, "Manufacturer"), "Quorvel");
  EXPECT_EQ(DriverNames("\\\\PC-A", "Windows NT x86"), std::vector<std::string>{"Quorvel Printer P7410 PCL6"})
      << "the shared queue's other Windows";
  for (const char* environment : {"Windows x64", "Windows NT x86"})
    EXPECT_EQ(DriverProcessor("\\\\PC-A", environment, "Quorvel Printer P7410 PCL6"), "winprint")
        << environment << ": registered at level 8, which the PC's Windows 7 takes";
  EXPECT_EQ(Value(pcA, "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office\\PnPData", "Manufacturer"),
            "Quorvel");
  EXPECT_EQ(Value(pcA, "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office\\CopyFiles\\ICM", "Module"),
            "mscms.dll")
      << "the queue's colour profile";
  EXPECT_EQ(Value(pcA, kUserKey + std::string("\\Windows"), "Device"), "Office,winspool,IP_10.0.0.5")
      << "the first queue on the PC is its users' default";
  EXPECT_FALSE(fs::exists(pcA->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\P7410.dxd")))
      << "the copy in the environment root is removed once the spooler has the driver";
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);

  // The same installation again: the driver is there, the names are taken.
  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  for (int step = 1; step <= 24; ++step) EXPECT_EQ(dll_.RunningRemotePCProc(step), 0) << "again, step " << step;
  EXPECT_EQ(PrinterNames("\\\\PC-A").size(), 2u);
  EXPECT_EQ(PrinterNames("\\\\PC-A").back(),
            "\\\\PC-A\\Office (2)|Office(2)|IP_10.0.0.5|Quorvel Printer P7410 PCL6");
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  EXPECT_EQ(dll_.EndMasterProc(), 0);
  for (qvtest::RemotePc* pc : {pcA, pcB}) {
    EXPECT_EQ(pc->Logs().find("Admin-A1"), std::string::npos) << pc->description().name;
    for (const std::string& file : FilesOf(pc->root())) EXPECT_FALSE(Contains(file, "Admin-A1")) << file;
  }
  // Nor this PC's: no connection remembered with it, no temporary file.
  for (const std::string& file : FilesOf(root())) EXPECT_FALSE(Contains(file, "Admin-A1")) << file;
}

// The allowing entries of a file's or folder's access list, as
// "SID:rights"; "no list" without one.
std::vector<std::string> AllowedOn(const char* path) {
  DWORD needed = 0;
  GetFileSecurityA(path, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<BYTE> descriptor(needed);
  if (!needed || !GetFileSecurityA(path, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
    return {"unread " + std::to_string(GetLastError())};
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted) || !present || !acl) return {"no list"};
  std::vector<std::string> entries;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(&allowed->SidStart, &text)) continue;
    const std::u16string sid(reinterpret_cast<const char16_t*>(text));
    LocalFree(text);
    char rights[16];
    std::snprintf(rights, sizeof rights, "%08lx", static_cast<unsigned long>(allowed->Mask));
    entries.push_back(std::string(sid.begin(), sid.end()) + ":" + rights);
  }
  return entries;
}

TEST_F(RemoteRoadTest, UtilitiesLeaveTheHelpersJobTheResultAsksARestartAndThePcRestartsWithItsRenames) {
  qvtest::PcDescription x86;
  x86.processor = "x86";  // its spooler takes the media's port monitor
  qvtest::RemotePc* pc = StartPc(x86);
  ASSERT_TRUE(pc);
  pc->OnMachine([] {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "ProgramFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\Program Files"), 17);
    RegCloseKey(key);
  });
  // The PC's starter runs the helper, which runs the set-up; the set-up's
  // script accepts this product and language and asks for a restart.
  ASSERT_EQ(pc->RunService("QvJobStarter", "qvrinst_jobstarter"), "");
  PutUtilities("[Install]\nStatusMonitor=1\n[Reboot]\nReboot=1\n");
  // The port monitor's module, older than the media's and held by another
  // program: in use through every copy, it is put in at the restart.
  const fs::path held = pc->HostPath(u"C:\\Windows\\System32\\QvDPUmon.dll");
  fs::create_directories(held.parent_path());
  std::ofstream(held) << "old";
  fs::last_write_time(held, fs::last_write_time(held) - std::chrono::hours(24 * 400));
  printers_.records = {Queue("Chosen", 0)};  // utilities alone: the temporary printer carries the driver
  std::string ini = kSetupIni;
  ini.replace(ini.find("HB=Quorvel Printer P7410 HB"), 27, "HB=Quorvel Printer P7410 PCL6");
  ini.replace(ini.find("UTILITY="), 0, "HBx863=..\\Drivers\\x64\nHBx863INF=p7410.inf,\nHBx863SIZE=30\n");
  Put("qvrisetup.ini", ini);  // its host-based queue with the driver the media's INF has, for x86 too
  Describe(1);

  ASSERT_EQ(dll_.StartRemotePCProc("\\\\PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  HANDLE holding = INVALID_HANDLE_VALUE;
  for (int step = 1; step <= 23; ++step) {
    if (step == 14) {
      holding = CreateFileA("\\\\PC-A\\ADMIN$\\system32\\QvDPUmon.dll", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holding, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(dll_.RunningRemotePCProc(step), step == 19 ? 1 : 0) << "step " << step;
  }
  CloseHandle(holding);
  EXPECT_EQ(PrinterNames("\\\\PC-A").size(), 1u) << "the temporary printer";
  const std::vector<std::string> monitors = MonitorNames("\\\\PC-A");
  EXPECT_NE(std::find(monitors.begin(), monitors.end(), "QV DPU Port"), monitors.end())
      << "the PC's spooler lists the media's port monitor:" << ::testing::PrintToString(monitors);
  // The working folder, and what was put in it, is kept for SYSTEM and
  // the administrators alone.
  const std::vector<std::string> administratorsOnly = {"S-1-5-18:001f01ff", "S-1-5-32-544:001f01ff"};
  EXPECT_EQ(AllowedOn("\\\\PC-A\\C$\\Program Files\\Quorvel\\TEMP"), administratorsOnly);
  EXPECT_EQ(AllowedOn("\\\\PC-A\\C$\\Program Files\\Quorvel\\TEMP\\setup.exe"), administratorsOnly);

  // The set-up's result, left by the set-up the helper ran from its job.
  EXPECT_EQ(dll_.RunningRemotePCProc(24), 2) << "the set-up asks for a restart";
  EXPECT_TRUE(PrinterNames("\\\\PC-A").empty()) << "the temporary printer is deleted again";
  const fs::path work = pc->HostPath(u"C:\\Program Files\\Quorvel\\TEMP");
  EXPECT_EQ(Ini(work / "setup.log", "ResponseResult", "ResultCode"), "0") << "its response file and language";
  EXPECT_FALSE(fs::exists(work / "qvriinf.ini")) << "the helper consumed its job";
  EXPECT_TRUE(fs::exists(work / "qvriiss.iss"));

  EXPECT_EQ(dll_.RebootRemotePCProc(), 0);
  ASSERT_TRUE(pc->WaitForRestarts(1, std::chrono::seconds(120))) << pc->Logs();
  std::ifstream in(held, std::ios::binary);
  const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(now, "old") << "the media's copy replaced it at the restart";
  EXPECT_FALSE(fs::exists(work)) << "the working folder is removed";
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  EXPECT_EQ(dll_.EndMasterProc(), 0);
  EXPECT_EQ(pc->Logs().find("Admin-A1"), std::string::npos);
  for (const std::string& file : FilesOf(pc->root())) EXPECT_FALSE(Contains(file, "Admin-A1")) << file;
}

// The state of the PC's spooler as its service manager tells it; 0 unread.
DWORD SpoolerState(const char* pc) {
  SC_HANDLE manager = OpenSCManagerA(pc, "ServicesActive", GENERIC_READ);
  if (!manager) return 0;
  SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  const DWORD state = spooler && QueryServiceStatus(spooler, &status) ? status.dwCurrentState : 0;
  if (spooler) CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
  return state;
}

TEST_F(RemoteRoadTest, TheSmallDiskFailsItsStepAndTheEndStartsWhatAFailedStepLeftStopped) {
  qvtest::PcDescription small;
  small.freeBytes = 1 << 20;
  ASSERT_TRUE(StartPc(small));
  DiscoveredPrinterInfo broken = Model("P7410");
  broken.portName[0] = '\0';
  broken.selected = 0;
  models_.records.push_back(broken);
  Describe(0);
  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  for (int step = 1; step <= 6; ++step) ASSERT_EQ(dll_.RunningRemotePCProc(step), 0) << "step " << step;
  EXPECT_EQ(dll_.RunningRemotePCProc(7), -16) << "30 MB of drivers on a disk of 1 MB";
  // Each step works on what the earlier ones left: the caller may go on.
  for (int step = 8; step <= 15; ++step) ASSERT_EQ(dll_.RunningRemotePCProc(step), 0) << "step " << step;
  EXPECT_EQ(dll_.RunningRemotePCProc(16), -25) << "a record without a port name";
  EXPECT_EQ(SpoolerState("\\\\PC-A"), static_cast<DWORD>(SERVICE_STOPPED)) << "stopped for the ports";
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  ASSERT_EQ(ConnectAdminShareForTest(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(SpoolerState("\\\\PC-A"), static_cast<DWORD>(SERVICE_RUNNING)) << "started again by the end";
  WNetCancelConnection2A(const_cast<LPSTR>("\\\\PC-A\\ADMIN$"), 0, FALSE);
  EXPECT_EQ(dll_.EndMasterProc(), 0);
}

// The state of one of a PC's services as its service manager tells it; 0 unread.
DWORD ServiceState(const char* pc, const char* name) {
  SC_HANDLE manager = OpenSCManagerA(pc, "ServicesActive", GENERIC_READ);
  if (!manager) return 0;
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  const DWORD state = service && QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return state;
}

// The package hooks its status window and reads the exit flag between two
// steps; Cancel does not wait for the step's end: clicked while the step
// that stops the PC's spooler and status database waits for the database
// to stop, it ends the step at once, the flag is read before the next
// step, and the end starts again what the step asked to stop and closes
// the connection.
TEST_F(RemoteRoadTest, CancelInTheStatusWindowEndsTheStepAndTheEndStartsThePcsServicesAgain) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  // The PC's status database stops only once the test lets it: the step
  // that stops it waits on until Cancel ends its wait.
  const fs::path hold = pc->HostPath(u"C:\\QvTest\\hold-stop");
  fs::create_directories(hold.parent_path());
  std::ofstream(hold) << "hold";
  ASSERT_EQ(pc->RunService("QVSDB", "qvrinst_slowstop"), "");
  Describe(0);
  qvtest::StatusWindow status;
  ASSERT_EQ(dll_.SetStatusWindowHook(), 1);

  std::atomic<bool> clicked{false};
  std::chrono::steady_clock::time_point clickedAt;
  std::thread user([&] {
    // Once the PC's status database is on its way down, the user clicks Cancel.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ServiceState("\\\\PC-A", "QVSDB") != SERVICE_STOP_PENDING && std::chrono::steady_clock::now() < deadline)
      Sleep(20);
    clickedAt = std::chrono::steady_clock::now();
    clicked = ServiceState("\\\\PC-A", "QVSDB") == SERVICE_STOP_PENDING && status.Post(status.ClickOnCancel());
  });
  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  int stoppedBefore = 0;
  double afterClick = -1;
  for (int step = 1; step <= 24; ++step) {
    if (dll_.IsStatusWindowExit()) {
      stoppedBefore = step;
      break;
    }
    const int result = dll_.RunningRemotePCProc(step);
    if (step == 16) {
      user.join();
      afterClick = std::chrono::duration<double>(std::chrono::steady_clock::now() - clickedAt).count();
    }
    EXPECT_EQ(result, step == 16 ? -25 : 0) << "step " << step;
  }
  if (user.joinable()) user.join();
  ASSERT_TRUE(clicked) << "Cancel clicked while step 16 stopped the PC's services";
  // Without Cancel in the step, it waits out its minute (6 s at this pace).
  EXPECT_LT(afterClick, 2.0) << "the step ended at the click";
  EXPECT_EQ(stoppedBefore, 17) << "the click during step 16 is read before step 17";
  EXPECT_EQ(status.commands(), 0) << "the window never heard its Cancel command";
  EXPECT_TRUE(IsWindowVisible(status.window()));
  EXPECT_EQ(ServiceState("\\\\PC-A", "Spooler"), static_cast<DWORD>(SERVICE_STOPPED)) << "stopped before the click";
  // The database stops once it may; the end starts it again.
  std::error_code ec;
  fs::remove(hold, ec);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ServiceState("\\\\PC-A", "QVSDB") != SERVICE_STOPPED && std::chrono::steady_clock::now() < deadline) Sleep(20);
  ASSERT_EQ(ServiceState("\\\\PC-A", "QVSDB"), static_cast<DWORD>(SERVICE_STOPPED));

  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  EXPECT_EQ(dll_.UnStatusWindowHook(), 1);
  EXPECT_EQ(ServiceState("\\\\PC-A", "Spooler"), 0u) << "the connection is closed: the PC's services are not this PC's to ask";
  ASSERT_EQ(ConnectAdminShareForTest(), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(ServiceState("\\\\PC-A", "Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(ServiceState("\\\\PC-A", "QVSDB"), static_cast<DWORD>(SERVICE_RUNNING)) << "started again by the end";
  WNetCancelConnection2A(const_cast<LPSTR>("\\\\PC-A\\ADMIN$"), 0, FALSE);
  EXPECT_EQ(dll_.EndMasterProc(), 0);
}

// A PC that stops answering (its agent stopped) fails the step's call
// within the workstation's bound of one call (here 2 s), not after minutes;
// with a bound no user would wait for, Cancel ends the step at once.
TEST_F(RemoteRoadTest, AHungPcFailsItsStepWithinTheCallsBoundAndCancelEndsItAtOnce) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  auto bound = [](DWORD seconds) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\LanmanWorkstation\\Parameters", 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExA(key, "SessTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds), sizeof seconds);
    RegCloseKey(key);
  };
  bound(2);
  Describe(0);
  qvtest::StatusWindow status;
  ASSERT_EQ(dll_.SetStatusWindowHook(), 1);
  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  ASSERT_EQ(dll_.RunningRemotePCProc(1), 0);
  pc->Freeze();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dll_.RunningRemotePCProc(2), -12) << "the PC's system is not learnt";
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 6.0);

  bound(120);
  std::atomic<int> result{1};
  std::thread steps([&] { result = dll_.RunningRemotePCProc(2); });
  start = std::chrono::steady_clock::now();
  // The user clicks Cancel until the step has ended.
  while (result == 1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    status.Post(status.ClickOnCancel());
    Sleep(100);
  }
  steps.join();
  EXPECT_EQ(result, -12);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0)
      << "Cancel ended the call the step waited in";
  EXPECT_EQ(dll_.IsStatusWindowExit(), 1) << "the flag is the package's to read";
  pc->Thaw();
  bound(30);
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  EXPECT_EQ(dll_.UnStatusWindowHook(), 1);
  EXPECT_EQ(dll_.EndMasterProc(), 0);
}

TEST_F(RemoteRoadTest, AnXpPcTakesPrintersByTheirIpv4AddressOnly) {
  qvtest::PcDescription xp;
  xp.winver = "5.1.2600";
  ASSERT_TRUE(StartPc(xp));
  std::strcpy(models_.records[0].ipAddress, "fe80::1");
  Describe(0);
  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  EXPECT_EQ(dll_.RunningRemotePCProc(1), 0);
  EXPECT_EQ(dll_.RunningRemotePCProc(2), 0);
  EXPECT_EQ(dll_.RunningRemotePCProc(3), -36);
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  EXPECT_EQ(dll_.EndMasterProc(), 0);
}

TEST_F(RemoteRoadTest, ASetupThatRefusesItsLanguageNeverAnswersAndLeavesItsWorkingFolderInPlace) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(qvtest::ReadyForUtilities(*pc), "");
  PutUtilities("[Reboot]\nReboot=0\n");
  Describe(1);
  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x40c), 0);  // French
  for (int step = 1; step <= 23; ++step) ASSERT_EQ(dll_.RunningRemotePCProc(step), 0) << "step " << step;
  EXPECT_EQ(dll_.RunningRemotePCProc(24), -33) << "no result in time";
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);
  const fs::path work = pc->HostPath(u"C:\\Program Files (x86)\\Quorvel\\TEMP");
  EXPECT_TRUE(fs::exists(work / "setup.exe")) << "the set-up may still use its files";
  EXPECT_EQ(Ini(work / "setup.log", "ResponseResult", "Reason"), "language 040c not available");
  EXPECT_EQ(dll_.EndMasterProc(), 0);
}

TEST_F(RemoteRoadTest, TheHelperRefusesAJobInAFolderEveryoneMayWrite) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(pc->RunService("QvJobStarter", "qvrinst_jobstarter"), "");
  ASSERT_EQ(ConnectAdminShareForTest(), static_cast<DWORD>(NO_ERROR));
  PutUtilities("[Reboot]\nReboot=0\n");
  // A job left in a folder of the PC whose access list lets every account
  // write, set through the PC's share.
  ASSERT_TRUE(CreateDirectoryA("\\\\PC-A\\C$\\Work", nullptr));
  PSID everyone = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &everyone));
  std::vector<BYTE> list(256);
  auto* acl = reinterpret_cast<PACL>(list.data());
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION) &&
              AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, everyone) &&
              InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION) &&
              SetSecurityDescriptorDacl(&open, TRUE, acl, FALSE));
  LocalFree(everyone);
  ASSERT_TRUE(SetFileSecurityA("\\\\PC-A\\C$\\Work", DACL_SECURITY_INFORMATION, &open)) << GetLastError();
  EXPECT_EQ(AllowedOn("\\\\PC-A\\C$\\Work"), std::vector<std::string>{"S-1-1-0:001f01ff"});
  ASSERT_TRUE(CopyFileA("C:\\Media\\Setup\\qvriluh.exe", "\\\\PC-A\\C$\\Work\\qvriluh.exe", FALSE));
  ASSERT_TRUE(CopyFileA("C:\\Media\\Setup\\setup.exe", "\\\\PC-A\\C$\\Work\\setup.exe", FALSE));
  ASSERT_TRUE(WritePrivateProfileStringA("CreateProcess", "Command", "\"C:\\Work\\setup.exe\" -s", "C:\\job.ini"));
  ASSERT_TRUE(CopyFileA("C:\\job.ini", "\\\\PC-A\\C$\\Work\\qvriinf.ini", FALSE));
  // The set-up's hash recorded as the installer does: only the folder's
  // list can turn the job away.
  HANDLE setup = CreateFileA("C:\\Media\\Setup\\setup.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  ASSERT_NE(setup, INVALID_HANDLE_VALUE);
  const std::u16string digest = qvupd::FileSha256(setup);
  CloseHandle(setup);
  const std::string hash(digest.begin(), digest.end());
  ASSERT_EQ(hash.size(), 64u);
  pc->OnMachine([&hash] {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\Quorvel Printer Driver", 0, nullptr, 0,
                    KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    RegSetValueExA(key, "CreateProcessHash", 0, REG_SZ, reinterpret_cast<const BYTE*>(hash.c_str()),
                   static_cast<DWORD>(hash.size() + 1));
    const char value[] = "\"C:\\Work\\qvriluh.exe\"";
    RegSetValueExA(key, "CreateProcess", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    RegCloseKey(key);
  });
  // The PC's starter runs the helper and keeps its exit code.
  DWORD code = 0xFFFFFFFF;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (code == 0xFFFFFFFF && std::chrono::steady_clock::now() < deadline) {
    pc->OnMachine([&code] {
      HKEY key = nullptr;
      DWORD size = sizeof code;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvTest\\Job Starter", 0, KEY_READ | KEY_WOW64_64KEY, &key) ==
          ERROR_SUCCESS) {
        if (RegQueryValueExA(key, "LastExitCode", nullptr, nullptr, reinterpret_cast<BYTE*>(&code), &size) != ERROR_SUCCESS)
          code = 0xFFFFFFFF;
        RegCloseKey(key);
      }
    });
    if (code == 0xFFFFFFFF) Sleep(100);
  }
  EXPECT_EQ(code, 9u) << "refused" << pc->Logs();
  EXPECT_FALSE(fs::exists(pc->HostPath(u"C:\\Work\\qvriinf.ini"))) << "the job is consumed";
  EXPECT_FALSE(fs::exists(pc->HostPath(u"C:\\Work\\setup.log"))) << "the set-up never started";
}

TEST_F(RemoteRoadTest, AJobPrintedOnThePcsQueueReachesThePrinter) {
  // The printer of the chosen model, taking LPD jobs as the PC's new
  // standard TCP/IP port sends them, and answering the driver's language
  // monitor on its SNMP and raw ports as a P7410 does.
  qvsim::SimulatorOptions options;
  options.address = "127.0.0.7";
  options.lpdPort = 515;
  qvsim::PrinterSimulator printer(options);
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  std::strcpy(models_.records[0].ipAddress, "127.0.0.7");
  Describe(0);
  ASSERT_EQ(dll_.StartRemotePCProc("PC-A", "Admin-A1", "Administrator", "{P7410}", 0x409), 0);
  for (int step = 1; step <= 24; ++step) {
    const int result = dll_.RunningRemotePCProc(step);
    ASSERT_TRUE(result == 0 || (step == 19 && result == 1)) << "step " << step << ": " << result;
  }
  EXPECT_EQ(dll_.EndRemotePCProc(), 0);

  // A user's document, printed on the PC's queue from this computer.
  ASSERT_EQ(ConnectAdminShareForTest(), static_cast<DWORD>(NO_ERROR));
  HANDLE queue = nullptr;
  ASSERT_TRUE(OpenPrinterA(const_cast<LPSTR>("\\\\PC-A\\Office"), &queue, nullptr)) << GetLastError();
  const std::string data = "\x1b%-12345X@PJL JOB NAME=\"remote\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n" +
                           std::string(2000, 'x') + "\x1b%-12345X";
  DOC_INFO_1A doc{const_cast<LPSTR>("remote"), nullptr, const_cast<LPSTR>("RAW")};
  EXPECT_NE(StartDocPrinterA(queue, 1, reinterpret_cast<LPBYTE>(&doc)), 0u) << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(queue, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(EndDocPrinter(queue)) << GetLastError();
  ClosePrinter(queue);
  ASSERT_TRUE(printer.WaitForPrinted(1, std::chrono::seconds(120))) << "the PC's spooler sent it\n" << pc->Logs();
  const std::vector<qvsim::ReceivedJob> jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].channel, "lpd");
  EXPECT_NE(jobs[0].bytes.find(data), std::string::npos) << "every byte of it";
  WNetCancelConnection2A(const_cast<LPSTR>("\\\\PC-A\\ADMIN$"), 0, FALSE);
  EXPECT_EQ(dll_.EndMasterProc(), 0);
}

}  // namespace
