// Driver file versions: the dotted rule, the version-check folder of each
// OS kind, the version word, and whether a file must be copied.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fresh_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

class EzVersions : public qvtest::FreshMachine {
 protected:
  void Put(const std::string& winPath, const std::string& text) {
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(qvplat::FromAnsi(winPath), &ok);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  void Age(const std::string& winPath, DWORD daysBack) {
    HANDLE h = CreateFileA(winPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME now{};
    SYSTEMTIME st{};
    GetSystemTime(&st);
    SystemTimeToFileTime(&st, &now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= static_cast<ULONGLONG>(daysBack) * 864000000000ull;
    FILETIME old{t.LowPart, t.HighPart};
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
  }
};

TEST_F(EzVersions, DottedRuleAndVersionWord) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"1.5", "1.05", 0}, {"1.10", "1.9", 1}, {"2", "2.0.1", -1}, {"6,1", "6.1", 0}, {"a.3", "0.3", 0},
               {"1.05.0", "1.5", 0}};
  for (const Case& c : cases) {
    const int r = CKZEzInst::CompareFileVersion(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  EXPECT_EQ(CKZEzInst::VersionWord("2.15"), 215);
  EXPECT_EQ(CKZEzInst::VersionWord("3.00"), 300);
}

TEST_F(EzVersions, CheckFolderAndCopyNeed) {
  struct Case {
    const char* version;
    const char* folder;
    const char* check;
  } cases[] = {{"6.1.7601", "C:\\Drv", "C:\\Drv\\3"},       {"6.1.7601", "C:\\Drv\\COLOR", "C:\\Drv\\COLOR"},
               {"4.0.1381", "C:\\Drv\\color", "C:\\Drv\\color\\2"}, {"7.0.1", "C:\\Drv", "C:\\Drv"}};
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("winver", c.version);
    CKZEzInst inst;
    char out[MAX_PATH];
    inst.GetVersionCheckPath(c.folder, out);
    EXPECT_STREQ(out, c.check) << c.version;
  }
  qvplat::SetMachineSetting("winver", "6.1.7601");
  CKZEzInst inst;
  int kind = -1;
  EXPECT_TRUE(inst.CanIGetDriverVersion("C:\\nowhere\\VerUp.exe", &kind));  // an .exe has one
  EXPECT_EQ(kind, 1);
  EXPECT_TRUE(inst.CanIGetDriverVersion("C:\\nowhere\\P7410.icm", &kind));
  EXPECT_EQ(kind, 0);

  // Files without versions: the later one wins; a missing target is always copied.
  Put("C:\\Media\\P7410.gpd", "media");
  Put("C:\\Drv\\3\\P7410.gpd", "installed");
  Age("C:\\Media\\P7410.gpd", 10);
  int need = -1;
  ASSERT_TRUE(inst.GetNeedDriverFileCopy("C:\\Media", "C:\\Drv", "P7410.gpd", nullptr, &need));
  EXPECT_EQ(need, 0);  // the installed file was written after the media's
  Age("C:\\Drv\\3\\P7410.gpd", 30);
  ASSERT_TRUE(inst.GetNeedDriverFileCopy("C:\\Media", "C:\\Drv", "P7410.gpd", nullptr, &need));
  EXPECT_EQ(need, 1);
  ASSERT_TRUE(inst.GetNeedDriverFileCopy("C:\\Media", "C:\\Drv", "P7410.gpd", "Other.gpd", &need));
  EXPECT_EQ(need, 1);
  int comparison = 7;
  ASSERT_TRUE(inst.GetDriverVersionComp("C:\\Media", "C:\\Drv", "P7410.gpd", &comparison));
  EXPECT_EQ(comparison, 0);  // neither has version information

  KZEzVersionUpRecord record;
  EXPECT_EQ(KZEzCurrentRecord(), nullptr);
  KZEzCurrentRecord() = &record;
  EXPECT_EQ(KZEzCurrentRecord()->files[0], "");
  KZEzCurrentRecord() = nullptr;
}

}  // namespace
