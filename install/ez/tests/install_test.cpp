// The driver installed from the P7410's media by the installer object, a
// printer made for it, and the registry lines an INF may write.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ez_media.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/InfFiles.h"
#include "qvinst/Services.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "windows.h"

namespace {

constexpr char kModel[] = "Quorvel Printer P7410 PCL6";

class EzInstall : public qvez_test::EzMedia {
 protected:
  // The shipped INF (changed by `edit`) with a small stand-in for every
  // file it names.
  void LayOutMedia(const std::function<void(std::string&)>& edit = nullptr) {
    std::string inf = ShippedInf();
    if (edit) edit(inf);
    Put("C:\\Media\\p7410.inf", inf);
    for (size_t at = inf.find("[SourceDisksFiles]"); at != std::string::npos;) {
      const size_t line = inf.find('\n', at) + 1;
      const size_t equals = inf.find('=', line);
      if (line == 0 || equals == std::string::npos || inf[line] == '[' || inf[line] == '\r') break;
      const std::string name = inf.substr(line, equals - line);
      Put("C:\\Media\\" + name, "contents of " + name);
      at = line;
    }
  }
  void Select(CKZEzInst& inst) {
    const KZEzStringList models{kModel};
    inst.SetSupportModelList(36, &models);
    ASSERT_TRUE(inst.SetDriverPathIn("C:\\Media", 1, nullptr));
    inst.GetModelNameList();
    ASSERT_TRUE(inst.SelectModelName(kModel));
  }
};

TEST_F(EzInstall, TheP7410sDriverAndAPrinterForIt) {
  LayOutMedia();
  CKZEzInst inst;
  inst.SetSilentMode(1);
  Select(inst);
  ASSERT_TRUE(inst.InstallDriver()) << KZEz_GetExitCode() << " " << GetLastError();
  EXPECT_TRUE(qvinst::DriverListed(kModel, "Windows x64"));
  EXPECT_TRUE(inst.IsExistPrinterDriver(kModel));
  // The driver's own files are where the spooler names them: a queue's
  // driver reads its data file as it loads its driver and settings modules.
  DWORD needed = 0, count = 0;
  EnumPrinterDriversA(nullptr, const_cast<char*>("Windows x64"), 3, nullptr, 0, &needed, &count);
  std::vector<BYTE> drivers(needed ? needed : 1);
  ASSERT_TRUE(EnumPrinterDriversA(nullptr, const_cast<char*>("Windows x64"), 3, drivers.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3A*>(drivers.data());
  for (const char* own : {driver->pDriverPath, driver->pDataFile, driver->pConfigFile})
    EXPECT_NE(GetFileAttributesA(own), INVALID_FILE_ATTRIBUTES) << own;
  // The system keeps the INF as one of its own.
  KZEzStringList infs;
  CKZEzInst::GetFileInDirectory("C:\\Windows\\INF", "oem*.inf", infs);
  EXPECT_EQ(infs.size(), 1u);

  ASSERT_TRUE(inst.CreatePrinter("QV Disk", "LPT1:", "from the set-up disk"));
  EXPECT_TRUE(inst.IsExistPrinter("QV Disk"));
  char defaultPrinter[MAX_PATH] = {};
  inst.GetDefaultPrinterKZ(defaultPrinter);
  EXPECT_STREQ(defaultPrinter, "QV Disk");  // the machine's first printer
  char comment[MAX_PATH] = {};
  ASSERT_TRUE(inst.GetPrinterComment("QV Disk", comment));
  EXPECT_STREQ(comment, "from the set-up disk");

  // A queue of that name is the user's: silently it is refused, not replaced.
  KZEz_SetExitCode(0);
  EXPECT_FALSE(inst.CreatePrinter("QV Disk", "LPT1:", "again"));
  EXPECT_EQ(KZEz_GetExitCode(), 5);
  ASSERT_TRUE(inst.GetPrinterComment("QV Disk", comment));
  EXPECT_STREQ(comment, "from the set-up disk");
  // Asked, the user keeps it or has it replaced.
  inst.SetSilentMode(0);
  const struct {
    int answer;
    const char* comment;
  } answers[] = {{IDNO, "from the set-up disk"}, {IDYES, "replaced"}};
  for (const auto& a : answers) {
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(a.answer);
    EXPECT_EQ(inst.CreatePrinter("QV Disk", "LPT1:", "replaced"), a.answer == IDYES ? 1 : 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"The printer QV Disk already exists. Do you want to replace it?");
    ASSERT_TRUE(inst.GetPrinterComment("QV Disk", comment));
    EXPECT_STREQ(comment, a.comment);
  }
}

namespace {

// A file the system is using: open to read (others may read it, and with
// `renamable` rename or delete it), and with `image` also loaded as a
// module, which keeps it from being deleted.
class InUse {
 public:
  InUse(const char* path, bool renamable, bool image)
      : h_(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | (renamable ? FILE_SHARE_DELETE : 0), nullptr,
                       OPEN_EXISTING, 0, nullptr)),
        module_(image ? LoadLibraryA(path) : nullptr) {}
  ~InUse() {
    if (module_) FreeLibrary(module_);
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool held(bool image) const { return h_ != INVALID_HANDLE_VALUE && (!image || module_); }

 private:
  HANDLE h_;
  HMODULE module_;
};

// The file made older than any copy of the media: the media's is newer.
void MakeOlder(const char* path) {
  HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  FILETIME old{};
  old.dwHighDateTime = 0x01C00000;  // 1997
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
  CloseHandle(h);
}

std::string Module(const char* name) {
  std::ifstream in(qvplat::ModuleOutputDir() / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr char kLanguageMonitor[] = "Status Monitor Language Monitor for Quorvel Printer P7410 PCL6";

bool MonitorListed(const char* name) {
  DWORD needed = 0, count = 0;
  EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumMonitorsA(nullptr, 1, buffer.data(), needed, &needed, &count)) return false;
  const auto* monitors = reinterpret_cast<const MONITOR_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (lstrcmpiA(monitors[i].pName, name) == 0) return true;
  return false;
}

}  // namespace

// An installed file the system is using goes so that the media's newer one
// can take its name: deleted, or renamed aside and deleted at the restart
// when it is a loaded module; under the name the INF gives the copy, not
// its source's. One that can be neither deleted nor renamed fails the
// install (the driver-in-use message, also silently), and the language
// monitor other printers use stays.
TEST_F(EzInstall, AnInstalledFileInUseMakesWayForTheNewOne) {
  constexpr char kMonitorFile[] = "C:\\Windows\\System32\\qvlangmon.dll";
  constexpr char kProfile[] = "C:\\Windows\\System32\\spool\\drivers\\color\\P7410.icm";
  const std::string older = Module("qvdpumon.so"), newer = Module("qvresfix.so");  // 1.0.0.1, 3.1.4.15
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());
  // The colour profile copied from a source of another name; the language
  // monitor a module of its own version.
  LayOutMedia([](std::string& inf) {
    const std::string profile = "[P7410.Color]\r\nP7410.icm";
    inf.replace(inf.find(profile), profile.size(), profile + ",P7410_new.icm");
    inf.replace(inf.find("P7410.icm=1"), 11, "P7410_new.icm=1");
  });
  Put("C:\\Media\\P7410_new.icm", "the first profile");
  Put("C:\\Media\\qvlangmon.dll", older);
  CKZEzInst inst;
  inst.SetSilentMode(1);
  Select(inst);
  ASSERT_TRUE(inst.InstallDriver()) << KZEz_GetExitCode();
  ASSERT_TRUE(MonitorListed(kLanguageMonitor));
  ASSERT_EQ(Get(kProfile), "the first profile");
  ASSERT_EQ(Get(kMonitorFile), older);

  // The profile in use, deleted at once: the new one under the INF's name.
  Put("C:\\Media\\P7410_new.icm", "the second profile");
  MakeOlder(kProfile);
  {
    InUse profile(kProfile, true, false);
    ASSERT_TRUE(profile.held(false));
    ASSERT_TRUE(inst.InstallDriver()) << KZEz_GetExitCode() << " " << GetLastError();
  }
  EXPECT_EQ(Get(kProfile), "the second profile");

  // The loaded monitor module: renamed aside, gone at the restart.
  Put("C:\\Media\\qvlangmon.dll", newer);
  {
    InUse monitor(kMonitorFile, true, true);
    ASSERT_TRUE(monitor.held(true));
    ASSERT_TRUE(inst.InstallDriver()) << KZEz_GetExitCode() << " " << GetLastError();
    EXPECT_EQ(Get(kMonitorFile), newer);
  }
  std::vector<std::string> pending;
  ASSERT_TRUE(qvinst::ReadPendingRenames(&pending));
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].rfind("\\??\\C:\\Windows\\System32\\qvlangmon.dll.", 0), 0u) << pending[0];
  EXPECT_EQ(pending[1], "");  // deleted
  EXPECT_EQ(qvplat::RunPendingFileMoves(), 1u);
  EXPECT_EQ(Get(kMonitorFile), newer);

  // A profile that can be neither deleted nor renamed.
  Put("C:\\Media\\P7410_new.icm", "the third profile");
  MakeOlder(kProfile);
  InUse profile(kProfile, false, false);
  ASSERT_TRUE(profile.held(false));
  qvplat::ScriptedMessageBoxes boxes;
  EXPECT_FALSE(inst.InstallDriver());
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"Unable to overwrite driver.\nRestart your computer and try again.");
  EXPECT_EQ(Get(kProfile), "the second profile");
  EXPECT_TRUE(MonitorListed(kLanguageMonitor));
}

// A 32-bit Windows: the driver goes into its own environment.
TEST_F(EzInstall, On32BitWindowsTheDriverIsTheX86Environments) {
  qvplat::SetMachineSetting("processor", "x86");
  LayOutMedia();
  CKZEzInst inst;
  inst.SetSilentMode(1);
  Select(inst);
  ASSERT_TRUE(inst.InstallDriver()) << KZEz_GetExitCode() << " " << GetLastError();
  EXPECT_TRUE(qvinst::DriverListed(kModel, "Windows NT x86"));
  EXPECT_FALSE(qvinst::DriverListed(kModel, "Windows x64"));
  EXPECT_TRUE(MonitorListed(kLanguageMonitor));
  ASSERT_TRUE(inst.CreatePrinter("QV Disk", "LPT1:", ""));
  EXPECT_TRUE(inst.IsExistPrinter("QV Disk"));
}

TEST_F(EzInstall, RegistryLinesOfTheInf) {
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"HKLM,\"Software\\Quorvel\\P7410\",\"Count\",0x00010001,5", true},
      {"HKCU,\"Software\\Quorvel\\P7410\",\"Path\",0x00020000,\"%SystemRoot%\\x\"", true},
      {"HKLM,\"System\\CurrentControlSet\\Services\\Evil\",\"ImagePath\",0,\"C:\\evil.exe\"", false},
      {"HKLM,\"Software\\Quorvel\\..\\Microsoft\\Windows\\CurrentVersion\\Run\",\"x\",0,\"y\"", false},
      {"HKLM,\"Software\\Microsoft\\Windows\\CurrentVersion\\Run\",\"x\",0,\"y\"", false},
  };
  for (const Case& c : cases) {
    Put("C:\\Small\\s.inf", std::string("[Version]\r\nSignature=\"$Windows NT$\"\r\n[QUORVEL]\r\n\"Model 25\"=INSTALL\r\n"
                             "[INSTALL]\r\nCopyFiles=FILES\r\nDataSection=DATA\r\nDataFile=s.gpd\r\nAddReg=REG\r\n"
                             "[DATA]\r\nDriverFile=s.dll\r\n[FILES]\r\ns.dll\r\ns.gpd\r\n[REG]\r\n") +
                                 c.line + "\r\n");
    Put("C:\\Small\\s.dll", "driver");
    Put("C:\\Small\\s.gpd", "data");
    CKZEzInst inst;
    inst.SetSilentMode(1);
    const KZEzStringList models{"Model 25"};
    inst.SetSupportModelList(25, &models);
    ASSERT_TRUE(inst.SetDriverPathIn("C:\\Small", 1, nullptr));
    inst.GetModelNameList();
    ASSERT_TRUE(inst.SelectModelName("Model 25"));
    KZEz_SetExitCode(0);
    EXPECT_EQ(inst.InstallDriver(), c.ok ? 1 : 0) << c.line;
    if (!c.ok) {
      EXPECT_EQ(KZEz_GetExitCode(), 2) << c.line;
    }
  }
  unsigned long count = 0;
  ASSERT_TRUE(KZEz_GetRegDword(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\P7410", "Count", &count));
  EXPECT_EQ(count, 5u);
  EXPECT_FALSE(KZEz_IsExistRegKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\Evil"));
  EXPECT_FALSE(KZEz_IsExistRegValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "x"));
}

}  // namespace
