// The removals on fresh machines, where they could delete more than the
// suite installed or pass outside text into a command: the hardware-ID
// folder, files shared with another driver, the per-user key, printer names
// for printui, device IDs for the device console, decorated models sections
// and precompiled INF names of any case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Uninst.h"
#include "uninst_machine.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDriverDir[] = "C:\\Windows\\System32\\spool\\drivers\\x64";

class UninstRemoval : public uninsttest::UninstMachine {
 protected:
  void SetUp() override {
    UninstMachine::SetUp();
    qvplat::SetMachineSetting("winver", "6.1.7601");  // Windows 7: each driver removed at once
    qvuninst::ResetState();
  }
  // A version-3 x64 driver of staged files; `dependent` lists further files.
  void AddDriver(std::string name, std::string file, std::string help = "", std::string dependent = "") {
    for (const std::string& f : {file, help, dependent})
      if (!f.empty()) Put(std::string(kDriverDir) + "\\" + f, name + " " + f);
    std::string env = "Windows x64";
    std::vector<char> list(dependent.begin(), dependent.end());
    list.push_back('\0');
    list.push_back('\0');
    DRIVER_INFO_3A d{};
    d.cVersion = 3;
    d.pName = name.data();
    d.pEnvironment = env.data();
    d.pDriverPath = file.data();
    d.pDataFile = file.data();
    d.pConfigFile = file.data();
    d.pHelpFile = help.empty() ? nullptr : help.data();
    d.pDependentFiles = dependent.empty() ? nullptr : list.data();
    ASSERT_TRUE(AddPrinterDriverExA(nullptr, 3, reinterpret_cast<LPBYTE>(&d), APD_COPY_ALL_FILES)) << GetLastError();
  }
  void SetHardwareId(const std::string& driver, const std::string& id) {
    HKEY key = nullptr;
    const std::string path =
        "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\" + driver;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegSetValueExA(key, "HardwareID", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                   static_cast<DWORD>(id.size() + 1));
    RegCloseKey(key);
  }
  void AddQueue(std::string name, std::string driver, std::string port = "LPT1:") {
    std::string processor = "WinPrint";
    PRINTER_INFO_2A p{};
    p.pPrinterName = name.data();
    p.pPortName = port.data();
    p.pDriverName = driver.data();
    p.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(h, nullptr) << name << " " << GetLastError();
    ClosePrinter(h);
  }
  static bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }
};

// The hardware-ID folder is the driver folder plus a plain name: a tail of
// nothing, "." or ".." names no folder, so the driver folder (every other
// driver's files) is never walked and recorded.
TEST_F(UninstRemoval, OnlyAPlainHardwareIdTailNamesAFolderToDelete) {
  Put(std::string(kDriverDir) + "\\QVP7410\\sub\\cache.bin");
  Put(std::string(kDriverDir) + "\\QVP7410\\readme.txt");
  Put(std::string(kDriverDir) + "\\othermaker.dll");
  struct Case {
    const char* id;
    bool folder;
  } cases[] = {{"USBPRINT\\QVP7410", true}, {"USBPRINT\\", false}, {"USBPRINT\\..", false},
               {"USBPRINT\\.", false},      {"QVP7410", false}};
  for (const Case& c : cases) {
    qvuninst::ResetState();
    ASSERT_NO_FATAL_FAILURE(AddDriver("Hw Driver", "hwdrv.dll"));
    SetHardwareId("Hw Driver", c.id);
    ASSERT_EQ(qvuninst::UninstallPrinterDriver("Hw Driver"), 0) << c.id;
    const auto& lib = qvuninst::Lib();
    EXPECT_FALSE(Has(lib.usedFolders, kDriverDir)) << c.id;
    EXPECT_FALSE(Has(lib.usedFiles, std::string(kDriverDir) + "\\othermaker.dll")) << c.id;
    if (c.folder) {
      const std::string hw = std::string(kDriverDir) + "\\QVP7410";
      EXPECT_EQ(lib.usedFolders, (std::vector<std::string>{hw, hw + "\\sub"})) << "each folder before its subfolders";
      EXPECT_TRUE(Has(lib.usedFiles, hw + "\\sub\\cache.bin"));
      EXPECT_TRUE(Has(lib.usedFiles, hw + "\\readme.txt"));
    } else {
      EXPECT_TRUE(lib.usedFolders.empty()) << c.id;
    }
  }
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 0);
  EXPECT_TRUE(Exists(std::string(kDriverDir) + "\\othermaker.dll"));
}

// Windows 8: the named drivers go together, with their printers, on the
// call with the empty name; a further empty call works on an empty list.
TEST_F(UninstRemoval, Windows8RemovesTheNamedDriversAndTheirPrintersTogether) {
  qvplat::SetMachineSetting("winver", "6.2.9200");
  qvuninst::ResetState();
  // The first queue and another maker's print to WSD ports of their own.
  for (const char* port : {"WSD-First", "WSD-Kept"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              (std::string("SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\WSD Port\\Ports\\") + port)
                                  .c_str(),
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "DeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>("uuid:1"), 7);
    RegCloseKey(key);
  }
  ASSERT_NO_FATAL_FAILURE(AddDriver("First Driver", "first.dll"));
  ASSERT_NO_FATAL_FAILURE(AddDriver("Second Driver", "second.dll"));
  ASSERT_NO_FATAL_FAILURE(AddDriver("Kept Driver", "kept.dll"));
  ASSERT_NO_FATAL_FAILURE(AddQueue("First Queue", "First Driver", "WSD-First"));
  ASSERT_NO_FATAL_FAILURE(AddQueue("Second Queue", "second driver"));
  ASSERT_NO_FATAL_FAILURE(AddQueue("Kept Queue", "Kept Driver", "WSD-Kept"));
  {
    // A job the WSD port cannot take keeps the port open in the spooler
    // until the spooler stops: its clean-up answers busy until then.
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>("First Queue"), &printer, nullptr));
    DOC_INFO_1A doc{const_cast<char*>("doc"), nullptr, const_cast<char*>("RAW")};
    ASSERT_NE(StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    DWORD written = 0;
    WritePrinter(printer, const_cast<char*>("%!PS\n"), 5, &written);
    EndDocPrinter(printer);
    bool failed = false;
    for (int i = 0; i < 500 && !failed; ++i) {
      DWORD needed = 0, count = 0;
      EnumJobsW(printer, 0, 10, 1, nullptr, 0, &needed, &count);
      std::vector<BYTE> jobs(needed + 64);
      if (EnumJobsW(printer, 0, 10, 1, jobs.data(), static_cast<DWORD>(jobs.size()), &needed, &count))
        for (DWORD j = 0; j < count; ++j)
          failed = failed || (reinterpret_cast<JOB_INFO_1W*>(jobs.data())[j].Status & JOB_STATUS_ERROR);
      if (!failed) Sleep(20);
    }
    ClosePrinter(printer);
    ASSERT_TRUE(failed) << "the job waits on its port";
  }
  EXPECT_EQ(qvuninst::UninstallPrinterDriver("First Driver"), 0);
  EXPECT_EQ(qvuninst::UninstallPrinterDriver("Second Driver"), 0);
  EXPECT_EQ(qvuninst::CheckDriverInstalled("First Driver"), 1) << "named only";
  EXPECT_EQ(qvuninst::UninstallPrinterDriver(""), 0);
  EXPECT_EQ(qvuninst::CheckDriverInstalled("First Driver"), 0);
  EXPECT_EQ(qvuninst::CheckDriverInstalled("Second Driver"), 0);
  EXPECT_EQ(qvuninst::CheckDriverInstalled("Kept Driver"), 1);
  EXPECT_EQ(qvuninst::GetNumberOfPrinters("First Driver") + qvuninst::GetNumberOfPrinters("Second Driver"), 0);
  EXPECT_EQ(qvuninst::GetNumberOfPrinters("Kept Driver"), 1);
  const auto ports = [] {
    std::vector<std::string> names;
    DWORD needed = 0, count = 0;
    EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &count))
      for (DWORD i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<PORT_INFO_1A*>(buffer.data())[i].pName);
    return names;
  }();
  EXPECT_FALSE(Has(ports, "WSD-First")) << "the removed queue's WSD port is cleaned up";
  EXPECT_EQ(qvplat::RecordedCalls("WSD CleanupPort"), (std::vector<std::string>{"WSD-First", "WSD-First"}))
      << "busy, then once more after a spooler restart, and no third time";
  EXPECT_TRUE(Has(ports, "WSD-Kept"));
  EXPECT_EQ(qvuninst::UninstallPrinterDriver(""), 0);
  EXPECT_EQ(qvuninst::UninstallPrinterDriver(nullptr), -1);
}

// A file another driver of the version lists stays; a help file brings its
// ".gid" and the copy in the driver folder itself along.
TEST_F(UninstRemoval, FilesOfAnotherDriverStayAndHelpFilesBringTheirCompanions) {
  ASSERT_NO_FATAL_FAILURE(AddDriver("Other Driver", "otherdrv.dll", "", "shared.dat"));
  ASSERT_NO_FATAL_FAILURE(AddDriver("Qv Driver", "qvdrv.dll", "qvdrv.hlp", "shared.dat"));
  ASSERT_EQ(qvuninst::UninstallPrinterDriver("Qv Driver"), 0);
  const auto& files = qvuninst::Lib().usedFiles;
  const std::string v3 = std::string(kDriverDir) + "\\3\\";
  EXPECT_TRUE(Has(files, v3 + "qvdrv.dll"));
  EXPECT_TRUE(Has(files, v3 + "qvdrv.hlp"));
  EXPECT_TRUE(Has(files, v3 + "qvdrv.gid"));
  EXPECT_TRUE(Has(files, std::string(kDriverDir) + "\\qvdrv.hlp"));
  EXPECT_FALSE(Has(files, v3 + "shared.dat"));
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 0);
  EXPECT_FALSE(Exists(v3 + "qvdrv.dll"));
  EXPECT_TRUE(Exists(v3 + "shared.dat"));
  EXPECT_TRUE(Exists(v3 + "otherdrv.dll"));
  EXPECT_EQ(qvuninst::CheckDriverInstalled("QV DRIVER"), 0);
  EXPECT_EQ(qvuninst::CheckDriverInstalled("other driver"), 1);
}

// What a removal leaves to delete, its language monitor and the per-user
// key of a queue it deleted are kept on the machine: a run killed after the
// spooler deleted the driver loses none of it, and the next load, which no
// longer finds the driver, finishes the work.
TEST_F(UninstRemoval, ARunKilledAfterTheDriverWentLeavesItsWorkToTheNext) {
  ASSERT_NO_FATAL_FAILURE(AddDriver("Other Driver", "otherdrv.dll"));
  ASSERT_NO_FATAL_FAILURE(AddDriver("Qv Driver", "qvdrv.dll", "qvdrv.hlp", "qvdrv.dxd"));
  Put("C:\\Windows\\System32\\QvLm.dll", "the language monitor");
  std::string monitor = "Qv Language Monitor", module = "QvLm.dll";
  MONITOR_INFO_2A info{monitor.data(), nullptr, module.data()};
  ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\Qv Driver",
                          0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Monitor", 0, REG_SZ, reinterpret_cast<const BYTE*>(monitor.c_str()),
                 static_cast<DWORD>(monitor.size() + 1));
  RegCloseKey(key);
  const std::string v3 = std::string(kDriverDir) + "\\3\\";
  // The driver's removal as the killed run had it: the spooler deleted the
  // driver, nothing was deleted yet and the monitor is still there.
  const std::string user = "Software\\Quorvel\\Quorvel Printer Driver Data\\0AFF";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, user.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_FALSE(qvuninst::journal::Add({qvuninst::journal::kPrinter, "Qv Gone", user}).empty());
  qvuninst::journal::Fields entry{qvuninst::journal::kDriver, "Qv Driver", "Windows x64", "3",
                                  qvuninst::journal::kFiles, v3 + "qvdrv.dll", v3 + "qvdrv.hlp", v3 + "qvdrv.dxd",
                                  qvuninst::journal::kFolders, qvuninst::journal::kMonitors, monitor,
                                  "C:\\Windows\\System32\\QvLm.dll", module};
  ASSERT_FALSE(qvuninst::journal::Add(entry).empty());
  // Before the spooler deletes the driver, its entry is dropped at the next load.
  qvuninst::ResetState();
  qvuninst::FinishUnfinishedWork();
  EXPECT_TRUE(qvuninst::Lib().usedFiles.empty()) << "the driver is there: nothing of it is deleted";
  EXPECT_FALSE(qvuninst::RegistryKeyExists(HKEY_CURRENT_USER, user)) << "its queue is gone";
  EXPECT_EQ(qvuninst::journal::Entries().size(), 0u);
  // Killed as it climbed: the key and its parent gone, the grandparent left empty.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_FALSE(qvuninst::journal::Add({qvuninst::journal::kPrinter, "Qv Gone", user}).empty());
  qvuninst::ResetState();
  qvuninst::FinishUnfinishedWork();
  EXPECT_FALSE(qvuninst::RegistryKeyExists(HKEY_CURRENT_USER, "Software\\Quorvel"));

  ASSERT_FALSE(qvuninst::journal::Add(entry).empty());
  char env[] = "Windows x64", name[] = "Qv Driver";
  ASSERT_TRUE(DeletePrinterDriverExA(nullptr, env, name, DPD_DELETE_SPECIFIC_VERSION, 3));
  qvuninst::ResetState();
  qvuninst::FinishUnfinishedWork();
  EXPECT_FALSE(qvuninst::RegistryKeyExists(
      HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Qv Language Monitor"));
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 0);
  for (const char* file : {"qvdrv.dll", "qvdrv.hlp", "qvdrv.dxd"}) EXPECT_FALSE(Exists(v3 + file)) << file;
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\QvLm.dll"));
  EXPECT_TRUE(Exists(v3 + "otherdrv.dll"));
  EXPECT_FALSE(qvuninst::RegistryKeyExists(HKEY_LOCAL_MACHINE, qvuninst::journal::kKey)) << "nothing left to do";
}

// The description cache the driver compiled beside its description goes
// with the driver; a driver without a description records none.
TEST_F(UninstRemoval, TheDescriptionCacheGoesWithItsDriver) {
  ASSERT_NO_FATAL_FAILURE(AddDriver("Other Driver", "otherdrv.dll"));
  ASSERT_NO_FATAL_FAILURE(AddDriver("Qv Driver", "qvdrv.dll", "", "qvdrv.dxd"));
  const std::string v3 = std::string(kDriverDir) + "\\3\\";
  Put(v3 + "Qv Driver.dxdc", "compiled");
  ASSERT_EQ(qvuninst::UninstallPrinterDriver("Qv Driver"), 0);
  ASSERT_EQ(qvuninst::UninstallPrinterDriver("Other Driver"), 0);
  const auto& files = qvuninst::Lib().usedFiles;
  EXPECT_TRUE(Has(files, v3 + "Qv Driver.dxdc"));
  EXPECT_FALSE(Has(files, v3 + "Other Driver.dxdc"));
  EXPECT_EQ(qvuninst::DeleteUsedFile(), 0);
  EXPECT_FALSE(Exists(v3 + "Qv Driver.dxdc"));
  EXPECT_FALSE(Exists(v3 + "qvdrv.dxd"));
}

TEST_F(UninstRemoval, ThePerUserKeyIsNamedOnlyByAValueThatFitsIt) {
  ASSERT_NO_FATAL_FAILURE(AddDriver("Qv Driver", "qvdrv.dll"));
  ASSERT_NO_FATAL_FAILURE(AddQueue("Qv Queue", "Qv Driver"));
  HANDLE h = nullptr;
  char name[] = "Qv Queue";
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterA(name, &h, &all));
  char key[] = "PrinterDriverData", prnId[] = "PrnID", oemId[] = "OEMPrinterID";
  auto setBytes = [&](const std::vector<BYTE>& bytes) {
    SetPrinterDataExA(h, key, prnId, REG_BINARY, const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  };
  auto setOem = [&](std::string text) {
    SetPrinterDataExA(h, key, oemId, REG_SZ, reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size() + 1));
  };
  setBytes({0x0A, 0xFF});
  EXPECT_EQ(qvuninst::UserDataKeyPath("Qv Queue"), "Software\\Quorvel\\Quorvel Printer Driver Data\\0AFF");
  setBytes(std::vector<BYTE>(129, 0x11));
  EXPECT_EQ(qvuninst::UserDataKeyPath("Qv Queue"), "Software\\Quorvel\\Quorvel Printer Driver Data\\" +
                                                       std::string(258, '1'));
  setBytes(std::vector<BYTE>(130, 0x11));
  EXPECT_EQ(qvuninst::UserDataKeyPath("Qv Queue"), "") << "no longer a key of ours: nothing is cut to another one";
  DeletePrinterDataExW(h, u"PrinterDriverData", u"PrnID");
  setOem("PS-42");
  EXPECT_EQ(qvuninst::UserDataKeyPath("Qv Queue"),
            "Software\\Quorvel\\Quorvel PostScript Printer Driver\\PrinterDriverData\\PS-42");
  setOem("..\\..\\..\\Microsoft");
  EXPECT_EQ(qvuninst::UserDataKeyPath("Qv Queue"), "") << "a value with a backslash names no key below ours";
  // The P7410's driver: a text "PRNID" and the path of its key beside it.
  std::string text = "Qv Driver:1b61f630";
  SetPrinterDataExA(h, key, prnId, REG_SZ, reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size() + 1));
  const struct {
    const char* entry;
    const char* path;
  } kEntries[] = {
      {"Software\\Quorvel\\Quorvel Print Driver Data\\Qv Driver:1b61f630",
       "Software\\Quorvel\\Quorvel Print Driver Data\\Qv Driver:1b61f630"},
      {"Software\\Quorvel\\..\\Microsoft", ""},
      {"Software\\Quorvel\\Data\\\\Run", ""},
      {"Software\\Microsoft\\Windows", ""},
      {"Software\\Quorvel\\", ""},
  };
  char entryName[] = "UserEntrySubPath";
  for (const auto& e : kEntries) {
    std::string value = e.entry;
    SetPrinterDataExA(h, key, entryName, REG_SZ, reinterpret_cast<BYTE*>(value.data()),
                      static_cast<DWORD>(value.size() + 1));
    EXPECT_EQ(qvuninst::UserDataKeyPath("Qv Queue"), e.path) << e.entry;
  }
  ClosePrinter(h);
}

// printui's command quotes the name: a name holding a quote is refused and
// the queue stays, as does one too long for the command.
TEST_F(UninstRemoval, PrintUiIsGivenOnlyNamesItsQuotesHold) {
  ASSERT_NO_FATAL_FAILURE(AddDriver("Qv Driver", "qvdrv.dll"));
  const std::string quoted = "Qv \"Queue\" /q", longName = "Qv " + std::string(200, 'L'), plain = "Qv Queue";
  for (const std::string& name : {quoted, longName, plain}) ASSERT_NO_FATAL_FAILURE(AddQueue(name, "Qv Driver"));
  EXPECT_EQ(qvuninst::GetNumberOfPrinters("QV DRIVER"), 3);
  EXPECT_EQ(qvuninst::DeleteLogicalPrinter(quoted.c_str()), 0);
  EXPECT_EQ(qvuninst::DeleteLogicalPrinter(longName.c_str()), 0);
  EXPECT_EQ(qvuninst::DeleteLogicalPrinter(plain.c_str()), 1);
  qvuninst::ResetState();
  EXPECT_EQ(qvuninst::GetNumberOfPrinters("Qv Driver"), 2);
  char buffer[MAX_PATH];
  std::vector<std::string> left;
  for (int i = -1; i <= 2; ++i)
    if (qvuninst::GetPrinterName(i, "Qv Driver", buffer)) left.emplace_back(buffer);
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{quoted, longName};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// The device console gets each ID by its full path; an ID with a blank or a
// quote is refused, an empty one (a list ending in a comma) does nothing, and
// the last ID waits while the named key exists.
TEST_F(UninstRemoval, DeviceIdsReachTheDeviceConsoleOneByOneOrNotAtAll) {
  Put("C:\\Program Files\\Qv Setup\\qvdevc64.exe", "#qvprogram qvdevcon\n");
  struct Case {
    const char *ids, *key;
    std::vector<std::string> calls;
  } cases[] = {
      {"USB\\A,USB\\B", "SOFTWARE\\QvKeep", {"remove USB\\A"}},
      {"USB\\A,USB\\B", "", {"remove USB\\A", "remove USB\\B"}},
      {"USB\\A,USB\\B,", "SOFTWARE\\QvKeep", {"remove USB\\A", "remove USB\\B"}},
      {"USB\\A B,USB\\\"C\",USB\\D,x", "SOFTWARE\\QvMissing", {"remove USB\\D", "remove x"}},
  };
  HKEY keep = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvKeep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &keep,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(keep);
  size_t seen = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(qvuninst::DeletePnPRegistryKey("", c.ids, "C:\\Program Files\\Qv Setup\\", c.key), 0) << c.ids;
    const auto calls = qvplat::RecordedCalls("qvdevcon");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(std::min(seen, calls.size())), calls.end()),
              c.calls)
        << c.ids << " / " << c.key;
    seen = calls.size();
  }
  EXPECT_EQ(qvuninst::DeletePnPRegistryKey("", nullptr, "C:\\", ""), 1);
}

// An INF's models are read from every models section its manufacturer line
// names; the precompiled file is found whatever the case of the name.
TEST_F(UninstRemoval, DecoratedModelsSectionsAndUpperCaseNamesAreFound) {
  qvplat::SetMachineSetting("winver", "5.0.2195");  // Windows 2000: the files themselves are deleted
  qvuninst::ResetState();
  const std::string inf =
      "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n"
      "[Manufacturer]\r\n%Maker%=Mk,NTamd64\r\n"
      "[Mk]\r\n\"Model A\"=A.Install\r\n"
      "[Mk.NTamd64]\r\n\"Model B\"=B.Install\r\n\"Model A\"=A.Install\r\n"
      "[CoInst.CopyFile]\r\nqvcoinst.dll\r\n"
      "[Strings]\r\nMaker=\"Maker\"\r\n";
  Put("C:\\Windows\\inf\\OEM7.INF", inf);
  Put("C:\\Windows\\inf\\OEM7.PNF");
  std::vector<std::string> models;
  ASSERT_TRUE(qvuninst::InfModels("OEM7.INF", &models));
  EXPECT_EQ(models, (std::vector<std::string>{"Model A", "Model B"}));
  EXPECT_EQ(qvuninst::PrecompiledName("OEM7.INF"), "OEM7.pnf");
  EXPECT_EQ(qvuninst::PrecompiledName("oem12.inf"), "oem12.pnf");

  // A driver of one of its models keeps the package.
  ASSERT_NO_FATAL_FAILURE(AddDriver("Model A", "moda.dll"));
  EXPECT_EQ(qvuninst::DeleteOemInfFile("Model B"), 0);
  EXPECT_TRUE(Exists("C:\\Windows\\inf\\OEM7.INF"));
  ASSERT_EQ(qvuninst::UninstallPrinterDriver("Model A"), 0);
  qvuninst::Lib().usedFiles.clear();
  EXPECT_EQ(qvuninst::DeleteOemInfFile("Model B"), 0) << "found in the decorated section only";
  EXPECT_FALSE(Exists("C:\\Windows\\inf\\OEM7.PNF"));
  EXPECT_FALSE(Exists("C:\\Windows\\inf\\OEM7.INF"));
  EXPECT_EQ(qvuninst::Lib().usedFiles, (std::vector<std::string>{"C:\\Windows\\System32\\qvcoinst.dll"}));
}

}  // namespace
