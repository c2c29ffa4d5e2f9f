// The installer object's driver file copies: compressed twins expanded, a
// target in use replaced at the next restart (and the host told so), plain
// copies of compressed files, temporary files and the replace test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compressed_media.h"
#include "fresh_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/InfFiles.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

class EzCopy : public qvtest::FreshMachine {
 protected:
  std::string Get(const std::string& winPath) {
    std::ifstream in(qvplat::ToHostPath(qvplat::FromAnsi(winPath)), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Put(const std::string& winPath, const std::string& text) {
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(qvplat::FromAnsi(winPath), &ok);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
};

TEST_F(EzCopy, CompressedTwinsAndTemporaryTargets) {
  const std::string content(2500, 'd');
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\DRV.BIN", content), "");
  ASSERT_TRUE(KZEz_MkDir("C:\\Drivers"));
  CKZEzInst inst;
  inst.SetSilentMode(1);
  EXPECT_EQ(inst.CopyFiles("C:\\Media", "C:\\Drivers", "DRV.BIN", nullptr), "C:\\Drivers\\DRV.BIN");
  EXPECT_EQ(Get("C:\\Drivers\\DRV.BIN"), content);
  const std::string temp = inst.CopyFiles("C:\\Media", "", "DRV.BIN", nullptr);
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.find("KZ$"), std::string::npos) << temp;
  EXPECT_EQ(Get(temp), content);
  KZEz_SetExitCode(0);
  EXPECT_EQ(inst.CopyFiles("C:\\Media", "C:\\Drivers", "NONE.DLL", nullptr), "");
  EXPECT_EQ(KZEz_GetExitCode(), 2);

  // A plain copy keeps the compressed file as it is, under its own name.
  ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
  ASSERT_TRUE(inst.CopyExistFile("DRV.BIN", "C:\\Media", "C:\\Disk"));
  EXPECT_EQ(Get("C:\\Disk\\DRV.BI_"), Get("C:\\Media\\DRV.BI_"));
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Disk\\DRV.BIN"));
}

TEST_F(EzCopy, ATargetInUseIsReplacedAtRestartAndTheHostIsTold) {
  Put("C:\\Drivers\\kzrender.dll", "old driver");
  Put("C:\\Media\\kzrender.dll", "new driver, a little longer");
  HANDLE busy = CreateFileA("C:\\Drivers\\kzrender.dll", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  CKZEzInst inst;
  inst.SetSilentMode(1);
  KZEz_SetRebootFlag(0);
  std::vector<std::string> before;
  qvinst::ReadPendingRenames(&before);
  EXPECT_EQ(inst.CopyFiles("C:\\Media", "C:\\Drivers", "kzrender.dll", nullptr), "C:\\Drivers\\kzrender.dll");
  CloseHandle(busy);
  EXPECT_EQ(Get("C:\\Drivers\\kzrender.dll"), "old driver");  // until the restart
  EXPECT_TRUE(qvinst::RenamesQueuedSince(before));
  EXPECT_EQ(KZEz_GetRebootFlag(), 1);
}

TEST_F(EzCopy, SizesAndTheReplaceTest) {
  struct Case {
    unsigned long bytes, kilobytes;
  } cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}};
  for (const Case& c : cases) EXPECT_EQ(CKZEzInst::ByteToKiro(c.bytes), c.kilobytes) << c.bytes;
  CKZEzInst inst;
  EXPECT_TRUE(inst.IsDriverFileWritable("C:\\Drivers", "missing.dll"));
  EXPECT_TRUE(inst.IsDriverFileWritable("C:\\Drivers", ""));
  Put("C:\\Drivers\\P7410.icm", "profile");
  ASSERT_TRUE(SetFileAttributesA("C:\\Drivers\\P7410.icm", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(inst.IsDriverFileWritable("C:\\Drivers", "P7410.icm"));
  EXPECT_EQ(GetFileAttributesA("C:\\Drivers\\P7410.icm") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  char folder[MAX_PATH];
  ASSERT_TRUE(inst.CreateTempDir(folder));
  EXPECT_TRUE(KZEz_IsExistDir(folder));
}

}  // namespace
