// The driver installed from the P7410's media by the installer object, a
// printer made for it, and the registry lines an INF may write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/Services.h"
#include "windows.h"

namespace {

constexpr char kModel[] = "Quorvel Printer P7410 PCL6";

class EzInstall : public qvez_test::EzMachine {
 protected:
  // The shipped INF with a small stand-in for every file it names.
  void LayOutMedia(const std::string& addReg = "") {
    std::ifstream in(std::filesystem::path(std::getenv("QV_DATA_DIR")) / "P7410" / "p7410.inf", std::ios::binary);
    std::string inf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!addReg.empty()) {
      const std::string data = "DataFile=P7410.gpd";
      inf.replace(inf.find(data), data.size(), data + "\r\nAddReg=P7410.Reg");
      inf += "\r\n[P7410.Reg]\r\n" + addReg + "\r\n";
    }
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
