// The remote installer's module as the installation package drives it: the
// master procedure over the media, the destination check, and the PC check
// on PCs of the test's own network namespace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvinst/discovery_records.h"
#include "qvplat/machine.h"
#include "remote_pcs.h"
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
  int(WINAPI* StartMasterProc)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, int, const RecordVector* const*,
                               const RecordVector* const*) = nullptr;
  int(WINAPI* RunningMasterProc)(int) = nullptr;
  int(WINAPI* EndMasterProc)() = nullptr;
  int(WINAPI* CheckRemotePc)(LPCSTR, LPCSTR, LPCSTR, LPSTR, LPCSTR) = nullptr;
  int(WINAPI* CheckValidityPath)(LPCSTR) = nullptr;

  bool Load() {
    module = LoadLibraryA("qvrinst.dll");
    if (!module) return false;
    auto bind = [&](auto*& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(module, name));
      return slot != nullptr;
    };
    return bind(InitializeAllInfo, "InitializeAllInfo") && bind(SetSetupMode, "SetSetupMode") &&
           bind(StartMasterProc, "StartMasterProc") && bind(RunningMasterProc, "RunningMasterProc") &&
           bind(EndMasterProc, "EndMasterProc") && bind(CheckRemotePc, "CheckRemotePc") &&
           bind(CheckValidityPath, "CheckValidityPath");
  }
  ~Exports() {
    if (module) FreeLibrary(module);
  }
};

// The package's record vectors: its own records, handed over by address.
template <class Record>
struct Vector {
  std::vector<Record> records;
  RecordVector header{};
  const RecordVector* pointer = &header;
  const RecordVector* const* get() {
    header.first = records.empty() ? nullptr : records.data();
    header.last = records.empty() ? nullptr : records.data() + records.size();
    header.capacityEnd = header.last;
    return &pointer;
  }
};

LogicalPrinterInfo Queue(const char* name, uint32_t install) {
  LogicalPrinterInfo p{};
  std::strcpy(p.queueName, name);
  p.driverKind = qvinst::kDriverMain;
  p.install = install;
  p.installWord = 0xFF;
  return p;
}

DiscoveredPrinterInfo Model(const char* name) {
  DiscoveredPrinterInfo m{};
  std::strcpy(m.modelName, name);
  std::strcpy(m.portName, "IP_10.0.0.5");
  m.selected = 1;
  return m;
}

const char kSetupIni[] =
    "[Setting]\nPrinter=P7410,Other\nP7410=P7410\nOther=\n"
    "[P7410]\nPDL=PCL,HB\nPCL=Quorvel Printer P7410 PCL6\nHB=Quorvel Printer P7410 HB\n"
    "PCLx643=..\\Drivers\\x64\nPCLx643INF=p7410.inf,\nPCLx643SIZE=30\n"
    "HBx643=..\\Drivers\\x64\nHBx643INF=p7410.inf,\nHBx643SIZE=30\n"
    "UTILITY=1\nUTILITY1=StatusMonitor\nUTILITY1SIZE=40\nUTILITY1SYSTEMSIZE=5\n"
    "[On Remote PC Install]\nSIZE=100\n";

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
    fs::create_directories(media_ / "Setup");
    fs::create_directories(media_ / "Drivers" / "x64");
    fs::create_directories(media_ / "Monitor");
    const fs::path inf = media_ / "Drivers" / "x64" / "p7410.inf";
    fs::copy_file(fs::path(QV_DATA_DIR_VALUE) / "P7410" / "p7410.inf", inf);
    // Every file the INF lists, so that the packages can be measured.
    std::ifstream in(inf);
    bool files = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("[SourceDisksFiles]", 0) == 0) files = true;
      else if (!line.empty() && line[0] == '[') files = false;
      else if (files && line.find('=') != std::string::npos)
        std::ofstream(media_ / "Drivers" / "x64" / line.substr(0, line.find('='))) << "contents of " << line;
    }
    std::ofstream(media_ / "Monitor" / "QvDPUmon.dll") << "monitor";
    Put("qvrisetup.ini", kSetupIni);
    Put("qvrimon.ini", "[QV TCP/IP DPU Port]\n3=..\\Monitor,QV DPU Port,QvDPUmon.dll,1,QvDPUmon.dll\n3SIZE=1\n");
    ASSERT_TRUE(dll_.Load()) << "qvrinst.dll and its exports";
    dll_.InitializeAllInfo();
  }
  void Put(const std::string& name, const std::string& text) { std::ofstream(media_ / "Setup" / name) << text; }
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
               {"\\\\server\\share\\x", -2},              {"%ProgramFiles%\\Q?", -3}};
  for (const Case& c : cases) EXPECT_EQ(dll_.CheckValidityPath(c.path), c.result) << c.path;
}

TEST_F(RemoteCheckTest, APcIsCheckedForItsNameSystemAndAdministratorsLogon) {
  qvtest::PcDescription a;
  qvtest::PcDescription b;
  b.name = "PC-B";
  b.address = "127.0.0.3";
  b.administratorPassword = "Other-B2";
  qvtest::RemotePc* pcA = StartPc(a);
  qvtest::RemotePc* pcB = StartPc(b);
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

}  // namespace
