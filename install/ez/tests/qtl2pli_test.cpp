// The PLI and QTL2 families' data files: the QTL2 stamps counted by whole
// records, one QTL2 user setting's files, and the PLI font list, user
// information and private environment across a driver update.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

constexpr char kPliDriver[] = "Quorvel Printer P7410 PCL6";
constexpr char kPliQueue[] = "PLI Q";
constexpr char kStampKey[] = "SOFTWARE\\Quorvel\\KZ QTL2 Printer Driver\\QV Q200\\Stamps";

struct QpInst : CKZEzInst {
  QpInst(int kind, int os) {
    SetSilentMode(1);
    SetDrvKind(kind);
    osKind_ = os;
    std::strcpy(modelName_, "QV Q200");
  }
};

class EzQtl2Pli : public qvez_test::EzMachine {
 protected:
  void SetUp() override {
    EzMachine::SetUp();
    InstallDriver(kPliDriver);
    AddQueue(kPliQueue, kPliDriver, nullptr);
    ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
  }
  static HKEY Key(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    return key;
  }
  static HKEY DriverData() {
    HKEY key = nullptr;
    EXPECT_TRUE(KZEz_OpenRegPrinterDriverData(kPliQueue, &key));
    return key;
  }
  static void Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& bytes) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  }
  static void SetDword(HKEY key, const char* name, DWORD v) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  }
  static std::vector<BYTE> Text(const char* t) { return std::vector<BYTE>(t, t + std::strlen(t) + 1); }
  static std::vector<BYTE> Value(HKEY key, const char* name) {
    DWORD size = 0;
    std::vector<BYTE> bytes;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != 0) return bytes;
    bytes.resize(size);
    RegQueryValueExA(key, name, nullptr, nullptr, bytes.data(), &size);
    return bytes;
  }
};

TEST_F(EzQtl2Pli, Qtl2StampsAreCountedByWholeRecords) {
  HKEY stamps = Key(HKEY_LOCAL_MACHINE, kStampKey);
  SetDword(stamps, "RegStampNum", 2);
  Set(stamps, "RegStamp01", REG_BINARY, std::vector<BYTE>(100, 1));
  Set(stamps, "RegStamp02", REG_BINARY, std::vector<BYTE>(100, 2));
  RegCloseKey(stamps);
  QpInst inst(12, 3);
  ASSERT_TRUE(inst.SaveStampsQTL2("C:\\Disk"));
  EXPECT_EQ(inst.FileSizes()[16], 204u);
  const std::string file = Get("C:\\Disk\\STAMPS");
  ASSERT_EQ(file.size(), 204u);
  EXPECT_EQ(file.substr(0, 4), std::string("d\0\0\0", 4));

  ASSERT_TRUE(KZEz_DelRegKey(HKEY_LOCAL_MACHINE, kStampKey));
  ASSERT_TRUE(inst.LoadStampsQTL2("C:\\Disk"));
  stamps = Key(HKEY_LOCAL_MACHINE, kStampKey);
  EXPECT_EQ(Value(stamps, "RegStampNum")[0], 2);  // (204 - 4) / 100
  EXPECT_EQ(Value(stamps, "RegStamp02"), std::vector<BYTE>(100, 2));
  RegCloseKey(stamps);

  // A record length of 0, or a rest that is not whole stamps, is refused.
  Put("C:\\Disk\\STAMPS", std::string(8, '\0'));
  inst.FileSizes()[16] = 8;
  EXPECT_FALSE(inst.LoadStampsQTL2("C:\\Disk"));
  Put("C:\\Disk\\STAMPS", std::string("d\0\0\0", 4) + std::string(150, 'x'));
  inst.FileSizes()[16] = 154;
  EXPECT_FALSE(inst.LoadStampsQTL2("C:\\Disk"));
  // A stamp of another length than the first is not saved.
  stamps = Key(HKEY_LOCAL_MACHINE, kStampKey);
  Set(stamps, "RegStamp02", REG_BINARY, std::vector<BYTE>(90, 2));
  RegCloseKey(stamps);
  EXPECT_FALSE(inst.SaveStampsQTL2("C:\\Disk"));
}

TEST_F(EzQtl2Pli, AQtl2UserSettingsFilesComeBack) {
  HKEY setting = Key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\KZ QTL2 Printer Driver\\QV Q200\\UserSetting\\1.0\\Mine");
  Set(setting, "PrintName", REG_SZ, Text("Booklet"));
  Set(setting, "Comment", REG_SZ, Text("A5"));
  SetDword(setting, "ReadOnly", 1);
  Set(setting, "DevMode", REG_BINARY, std::vector<BYTE>(50, 7));
  Set(setting, "PrinterData", REG_BINARY, {});
  QpInst inst(12, 3);
  ASSERT_TRUE(inst.SaveUserSettingQTL2(setting, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.SaveUserDefaultDevModeQTL2(setting, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.SaveUserPrinterDataQTL2_NT(setting, 0, "C:\\Disk"));
  RegCloseKey(setting);
  EXPECT_EQ(Get("C:\\Disk\\USERSETTING_01"), std::string("Booklet\0A5\0\1\0\0\0", 15));
  EXPECT_EQ(inst.FileSizes()[29], 50u);
  EXPECT_EQ(inst.FileSizes()[30], 0u);  // an empty PrinterData is no file

  HKEY copy = Key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\KZ QTL2 Printer Driver\\QV Q200\\UserSetting\\1.0\\flag01");
  ASSERT_TRUE(inst.LoadUserSettingQTL2(copy, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.LoadUserDefaultDevModeQTL2(copy, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.LoadUserPrinterDataQTL2_NT(copy, 0, "C:\\Disk"));
  EXPECT_EQ(Value(copy, "Comment"), Text("A5"));
  EXPECT_EQ(Value(copy, "DevMode"), std::vector<BYTE>(50, 7));
  EXPECT_TRUE(Value(copy, "PrinterData").empty());
  Put("C:\\Disk\\USERSETTING_01", std::string("Booklet\0A5", 10));
  inst.FileSizes()[28] = 10;
  EXPECT_FALSE(inst.LoadUserSettingQTL2(copy, 0, "C:\\Disk"));
  RegCloseKey(copy);
}

TEST_F(EzQtl2Pli, PliFontListAndUserInformationOnWindows9x) {
  HKEY data = DriverData();
  HKEY sub = Key(data, "sub");
  Set(sub, "Arial", REG_SZ, Text("SimSun"));
  Set(sub, "Times", REG_SZ, Text("SimHei"));
  RegCloseKey(sub);
  SetDword(data, "USERINFO_NUM", 3);
  Set(data, "USERINFO", REG_BINARY, std::vector<BYTE>(900, 4));
  RegCloseKey(data);
  QpInst inst(0, 1);
  ASSERT_TRUE(inst.SaveSubPLI_95(kPliQueue, "C:\\Disk"));
  ASSERT_TRUE(inst.SaveUserInfoPLI_95(kPliQueue, "C:\\Disk"));
  EXPECT_EQ(Get("C:\\Disk\\FONT"), std::string("Arial\0SimSun\0Times\0SimHei\0", 26));
  EXPECT_EQ(inst.FileSizes()[14], 900u);

  data = DriverData();
  ASSERT_TRUE(KZEz_DelRegKey(data, "sub"));
  RegDeleteValueA(data, "USERINFO_NUM");
  RegCloseKey(data);
  ASSERT_TRUE(inst.LoadSubPLI_95(kPliQueue, "C:\\Disk"));
  ASSERT_TRUE(inst.LoadUserInfoPLI_95(kPliQueue, "C:\\Disk"));
  data = DriverData();
  sub = Key(data, "sub");
  EXPECT_EQ(Value(sub, "Times"), Text("SimHei"));
  RegCloseKey(sub);
  EXPECT_EQ(Value(data, "USERINFO_NUM")[0], 3);
  Set(data, "USERINFO", REG_BINARY, std::vector<BYTE>(899, 4));
  RegCloseKey(data);
  EXPECT_FALSE(inst.SaveUserInfoPLI_95(kPliQueue, "C:\\Disk"));
  // A font list ending inside a text is refused.
  Put("C:\\Disk\\FONT", std::string("Arial\0Sim", 9));
  inst.FileSizes()[11] = 9;
  EXPECT_FALSE(inst.LoadSubPLI_95(kPliQueue, "C:\\Disk"));
}

TEST_F(EzQtl2Pli, ThePrivateEnvironmentAcrossADriverUpdate) {
  HKEY data = DriverData();
  SetDword(data, "FAX_FIX", 1);
  RegCloseKey(data);
  QpInst inst(0, 1);
  ASSERT_TRUE(inst.SavePropertiesForVerUp(kPliQueue, "4.80", nullptr));
  EXPECT_EQ(inst.FileSizes()[12], 38u);
  ASSERT_TRUE(inst.LoadPropertiesForVerUp(kPliQueue, "4.80", "5.00"));
  data = DriverData();
  const std::vector<BYTE> env = Value(data, "PrivateEnv");
  ASSERT_EQ(env.size(), 38u);
  EXPECT_EQ(env[0], 1);
  EXPECT_EQ(env[2], 0xFF);
  EXPECT_EQ(env[3], 0xFF);
  EXPECT_STREQ(reinterpret_cast<const char*>(env.data() + 6), "UnknownUser");
  RegCloseKey(data);
  inst.DeleteTmpInfoForVerUp();

  // From 4.55 nothing of it is kept.
  QpInst old(0, 1);
  old.SavePropertiesForVerUp(kPliQueue, "4.55", nullptr);
  EXPECT_EQ(old.FileSizes()[12], 0u);
  old.DeleteTmpInfoForVerUp();
}

TEST_F(EzQtl2Pli, PliUserInformationOnNtWithoutAFaxBook) {
  HKEY user = Key(HKEY_CURRENT_USER, std::string("Software\\Quorvel\\") + kPliDriver);
  SetDword(user, "TxsenderDataSize", 10);
  Set(user, "TxsenderData", REG_BINARY, std::vector<BYTE>(10, 3));
  RegCloseKey(user);
  QpInst inst(0, 3);
  ASSERT_TRUE(inst.SaveUserInfoPLI_NT(kPliQueue, "C:\\Disk", 0));
  EXPECT_EQ(inst.FileSizes()[14], 10u);
  EXPECT_EQ(inst.FileSizes()[15], 0u);  // no FaxBookPath: no USERINFO2
  user = Key(HKEY_CURRENT_USER, std::string("Software\\Quorvel\\") + kPliDriver);
  Set(user, "FaxBookPath", REG_SZ, Text("C:\\Fax\\book.dat"));
  Set(user, "Version", REG_SZ, Text("2.30"));
  RegCloseKey(user);
  ASSERT_TRUE(inst.SaveUserInfoPLI_NT(kPliQueue, "C:\\Disk", 0));
  EXPECT_EQ(Get("C:\\Disk\\USERINFO2"), std::string("C:\\Fax\\book.dat\0" "2.30\0", 21));
  ASSERT_TRUE(KZEz_DelRegKey(HKEY_CURRENT_USER, (std::string("Software\\Quorvel\\") + kPliDriver).c_str()));
  ASSERT_TRUE(inst.LoadUserInfoPLI_NT(kPliQueue, "C:\\Disk", nullptr));
  ASSERT_TRUE(inst.LoadUserInfo2PLI_NT(kPliQueue, "C:\\Disk", nullptr));
  user = Key(HKEY_CURRENT_USER, std::string("Software\\Quorvel\\") + kPliDriver);
  EXPECT_EQ(Value(user, "TxsenderData"), std::vector<BYTE>(10, 3));
  EXPECT_EQ(Value(user, "Version"), Text("2.30"));
  RegCloseKey(user);
}

}  // namespace
