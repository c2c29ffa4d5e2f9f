// The version-up check: the media's driver file against the installed one
// (two built modules of different file versions stand in for them), the
// media that cannot be used, and a printer's settings kept in temporary
// files across a driver update.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvplat/machine.h"
#include "windows.h"

namespace {

constexpr char kNewer[] = "qvresfix.so";  // FileVersion 3.1.4.15
constexpr char kOlder[] = "qvdpumon.so";  // FileVersion 1.0.0.1

class EzVerUp : public qvez_test::EzMachine {
 protected:
  static std::string Module(const char* name) {
    std::ifstream in(qvplat::ModuleOutputDir() / name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void Media(const char* driverModule) {
    Put("C:\\Media\\m.inf",
        "[Version]\r\nSignature=\"$Windows NT$\"\r\n[QUORVEL]\r\n\"Model 25\"=INSTALL\r\n"
        "[INSTALL]\r\nCopyFiles=FILES\r\nDataSection=DATA\r\nDataFile=m25.gpd\r\n"
        "[DATA]\r\nDriverFile=kz25.dll\r\n[FILES]\r\nkz25.dll\r\nm25.gpd\r\n");
    Put("C:\\Media\\kz25.dll", Module(driverModule));
    Put("C:\\Media\\m25.gpd", "data");
  }
  void Installed(const char* driverModule) {
    Put(DriverFolder() + "\\kz25.dll", Module(driverModule));
    Put(DriverFolder() + "\\m25.gpd", "data");
    InstallDriver("Model 25", "kz25.dll", "kz25.dll", "m25.gpd");
  }
  void Prepare(CKZEzInst& inst) {
    inst.SetSilentMode(1);
    const KZEzStringList models{"Model 25"};
    inst.SetSupportModelList(25, &models);
    ASSERT_TRUE(inst.SetDriverPathIn("C:\\Media", 1, nullptr));
    inst.GetModelNameList();
  }
};

TEST_F(EzVerUp, TheMediasDriverAgainstTheInstalledOne) {
  ASSERT_FALSE(Module(kNewer).empty());
  ASSERT_FALSE(Module(kOlder).empty());
  Media(kNewer);
  CKZEzInst inst;
  Prepare(inst);
  int result = 0;
  ASSERT_TRUE(inst.CheckVerUp(25, &result, nullptr));
  EXPECT_EQ(result, 2);  // nothing installed

  Installed(kOlder);
  ASSERT_TRUE(inst.CheckVerUp(25, &result, nullptr));
  EXPECT_EQ(result, 1);
  char media[MAX_PATH] = {}, installed[MAX_PATH] = {};
  ASSERT_TRUE(inst.SelectModelName("Model 25"));
  ASSERT_TRUE(inst.GetDriverVersionForVerUp(media, installed));
  EXPECT_STREQ(media, "3.1.4.15");
  EXPECT_STREQ(installed, "1.0.0.1");
  KZEzStringList models{"kept"};
  ASSERT_TRUE(inst.GetVerupModels(25, &models));
  EXPECT_EQ(models, (KZEzStringList{"kept", "Model 25"}));

  // A file of the driver missing on the media: the media cannot be used.
  ASSERT_TRUE(KZEz_RmFile("C:\\Media\\m25.gpd"));
  ASSERT_TRUE(inst.CheckVerUp(25, &result, nullptr));
  EXPECT_EQ(result, 4);

  // An iDPF kind asked about a model it does not support: no difference.
  const KZEzStringList idpf{"Quorvel Printer P7410 PCL6"};
  inst.SetSupportModelList(36, &idpf);
  ASSERT_TRUE(inst.CheckVerUp(36, &result, "Model 25"));
  EXPECT_EQ(result, 4);  // the kind's first model is not on these media
}

TEST_F(EzVerUp, AnInstalledDriverNewerThanTheMedias) {
  Media(kOlder);
  Installed(kNewer);
  CKZEzInst inst;
  Prepare(inst);
  int result = 0;
  ASSERT_TRUE(inst.CheckVerUp(25, &result, nullptr));
  EXPECT_EQ(result, 3);
  KZEzStringList models;
  ASSERT_TRUE(inst.GetVerupModels(25, &models));
  EXPECT_TRUE(models.empty());
}

// Two installed models the media serve, one with an older driver than the
// media's and one with the same: an update, whichever the spooler lists
// first.
TEST_F(EzVerUp, AnyInstalledModelWithAnOlderDriverMakesItAnUpdate) {
  Media(kNewer);
  Put("C:\\Media\\m.inf",
      "[Version]\r\nSignature=\"$Windows NT$\"\r\n[QUORVEL]\r\n\"Model 25\"=INSTALL\r\n\"Model 26\"=INSTALL26\r\n"
      "[INSTALL]\r\nCopyFiles=FILES\r\nDataSection=DATA\r\nDataFile=m25.gpd\r\n"
      "[DATA]\r\nDriverFile=kz25.dll\r\n[FILES]\r\nkz25.dll\r\nm25.gpd\r\n"
      "[INSTALL26]\r\nCopyFiles=FILES26\r\nDataSection=DATA26\r\nDataFile=m25.gpd\r\n"
      "[DATA26]\r\nDriverFile=kz26.dll\r\n[FILES26]\r\nkz26.dll\r\nm25.gpd\r\n");
  Put("C:\\Media\\kz26.dll", Module(kNewer));
  Installed(kOlder);
  Put(DriverFolder() + "\\kz26.dll", Module(kNewer));
  InstallDriver("Model 26", "kz26.dll", "kz26.dll", "m25.gpd");
  CKZEzInst inst;
  Prepare(inst);
  const KZEzStringList models{"Model 25", "Model 26"};
  inst.SetSupportModelList(25, &models);
  inst.GetModelNameList();
  // Which of the two has the older driver, by the installed files.
  std::map<std::string, std::string> installedFile;
  DWORD needed = 0, count = 0;
  EnumPrinterDriversA(nullptr, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(EnumPrinterDriversA(nullptr, nullptr, 2, buffer.data(), needed, &needed, &count));
  for (DWORD i = 0; i < count; ++i) {
    const auto& d = reinterpret_cast<const DRIVER_INFO_2A*>(buffer.data())[i];
    installedFile[d.pName] = d.pDriverPath;
  }
  ASSERT_EQ(installedFile.size(), 2u);
  for (const char* older : {"Model 25", "Model 26"}) {
    for (const auto& [model, file] : installedFile) Put(file, Module(model == older ? kOlder : kNewer));
    int result = 0;
    ASSERT_TRUE(inst.CheckVerUp(25, &result, nullptr));
    EXPECT_EQ(result, 1) << older << " older";
    KZEzStringList update;
    ASSERT_TRUE(inst.GetVerupModels(25, &update));
    EXPECT_EQ(update, KZEzStringList{older});
  }
}

TEST_F(EzVerUp, SettingsKeptInTemporaryFilesAcrossAnUpdate) {
  InstallDriver("Quorvel Printer P7410 PCL6");
  AddQueue("Kept", "Quorvel Printer P7410 PCL6", nullptr);
  AddQueue("Empty", "Quorvel Printer P7410 PCL6", nullptr);
  HKEY key = nullptr;
  ASSERT_TRUE(KZEz_OpenRegPrinter("Empty", &key));
  RegDeleteValueA(key, "Default DevMode");
  RegCloseKey(key);
  CKZEzInst inst;
  inst.SetSilentMode(1);
  inst.SetDrvKind(36);
  EXPECT_FALSE(inst.SavePropertiesForVerUp("Empty", "1.00", nullptr));
  EXPECT_EQ(KZEzCurrentRecord(), nullptr);
  ASSERT_TRUE(KZEz_OpenRegPrinter("Kept", &key));
  const std::string devmode(sizeof(DEVMODEW), '\0');
  ASSERT_EQ(RegSetValueExA(key, "Default DevMode", 0, REG_BINARY, reinterpret_cast<const BYTE*>(devmode.data()),
                           static_cast<DWORD>(devmode.size())),
            0);
  RegCloseKey(key);
  ASSERT_TRUE(inst.SavePropertiesForVerUp("Kept", "1.00", nullptr));
  ASSERT_NE(KZEzCurrentRecord(), nullptr);
  const std::string temp = KZEzCurrentRecord()->files[0];
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(KZEz_IsExistFile(temp.c_str()));
  // The same driver version on both sides: written back as it was.
  ASSERT_TRUE(inst.LoadPropertiesForVerUp("Kept", "1.00", "1.00"));
  EXPECT_FALSE(inst.LoadPropertiesForVerUp("Never saved", "1.00", "1.00"));
  inst.DeleteTmpInfoForVerUp();
  EXPECT_FALSE(KZEz_IsExistFile(temp.c_str()));
  EXPECT_EQ(KZEzCurrentRecord(), nullptr);
}

}  // namespace
