// The start-up tool core's file, folder and media helpers: exact names,
// sizes in kilobytes, whole reads, compressed copies, media kinds (a floppy
// disk among them) and the operations left for the next restart.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compressed_media.h"
#include "ez_machine.h"
#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/records.h"
#include "qvinst/InfFiles.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

class EzFiles : public qvez_test::EzMachine {
 protected:
  void UseOs(const char* platform, const char* version) {
    qvplat::SetMachineSetting("platform", platform);
    qvplat::SetMachineSetting("winver", version);
  }
};

TEST_F(EzFiles, ExactNamesAndSizesInKilobytes) {
  Put("C:\\Data\\LongFileName.dat", "x");
  EXPECT_TRUE(KZEz_IsExistFile("C:\\Data\\LongFileName.dat"));
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Data"));         // a folder
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Data\\Long*"));  // a wildcard match
  EXPECT_FALSE(KZEz_IsExistFile(("C:\\" + std::string(300, 'n')).c_str()));
  EXPECT_NE(KZEz_GetPathAttributes("C:\\Data") & FILE_ATTRIBUTE_DIRECTORY, 0u);

  struct Case {
    size_t bytes;
    unsigned long kilobytes;
  } cases[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {5000, 5}};
  for (const Case& c : cases) {
    Put("C:\\Data\\sized.bin", std::string(c.bytes, 's'));
    unsigned long kb = 99;
    ASSERT_TRUE(KZEz_GetFileSize("C:\\Data\\sized.bin", &kb));
    EXPECT_EQ(kb, c.kilobytes) << c.bytes;
  }
  EXPECT_TRUE(KZEz_RmFile("C:\\Data\\sized.bin"));
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Data\\sized.bin"));
  EXPECT_TRUE(KZEz_RmFile("C:\\Data\\sized.bin"));  // already gone
}

TEST_F(EzFiles, ReadsAreWholeOrFail) {
  ASSERT_TRUE(KZEz_MkDir("C:\\Data"));
  HANDLE file = KZEz_OpenFile("C:\\Data\\DEVMODE", 1, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(KZEz_WriteFile(file, "abcd", 4));
  EXPECT_TRUE(KZEz_CloseFile(file));
  file = KZEz_OpenFile("C:\\Data\\DEVMODE", 0, 1);  // appending at the end
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(KZEz_WriteFile(file, "ef", 2));
  char buffer[16];
  std::memset(buffer, 'g', sizeof buffer);
  EXPECT_TRUE(KZEz_ReadFile(file, buffer, 6));  // from the start, whatever the pointer
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  // A recorded size beyond the file: refused, not passed on with the rest
  // of the buffer as it was.
  EXPECT_FALSE(KZEz_ReadFile(file, buffer, 10));
  EXPECT_TRUE(KZEz_CloseFile(file));
  EXPECT_FALSE(KZEz_CloseFile(nullptr));
  EXPECT_FALSE(KZEz_ReadFile(nullptr, buffer, 1));
  EXPECT_EQ(KZEz_OpenFile("C:\\Data\\none", 0, 0), nullptr);
}

TEST_F(EzFiles, CompressedTwinsExpandOnEveryOsKind) {
  const std::string content(3000, 'p');
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\P7410.gpd", content), "");
  struct Os {
    const char* platform;
    const char* version;
  } kinds[] = {{"nt", "6.2.9200"}, {"9x", "4.10.67766446"}};
  ASSERT_TRUE(KZEz_MkDir("C:\\Out"));
  for (const Os& os : kinds) {
    UseOs(os.platform, os.version);
    KZEz_SetExitCode(0);
    ASSERT_TRUE(KZEz_CopyFile("C:\\Media\\P7410.gpd", "C:\\Out\\P7410.gpd", 1)) << os.platform;
    EXPECT_EQ(Get("C:\\Out\\P7410.gpd"), content);
    unsigned long kb = 0;
    EXPECT_TRUE(KZEz_GetExpandFileSize("C:\\Media\\P7410.gp_", &kb));
    EXPECT_EQ(kb, 3u);
    KZEz_RmFile("C:\\Out\\P7410.gpd");
    // Neither the file nor its twin: exit code 2, nothing shown.
    EXPECT_FALSE(KZEz_CopyFile("C:\\Media\\none.dll", "C:\\Out\\none.dll", 1));
    EXPECT_EQ(KZEz_GetExitCode(), 2);
  }
  // Not silent: the file's own name in an error box.
  qvplat::ScriptedMessageBoxes boxes;
  EXPECT_FALSE(KZEz_CopyFile("C:\\Media\\none.dll", "C:\\Out\\none.dll", 0));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].text, u"The file none.dll cannot be found.");
  EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(EzFiles, MediaKindsFoldersAndSpace) {
  // A drive's medium is its folder in the machine; B: has none.
  fs::create_directories(root() / "a");
  fs::create_directories(root() / "e" / "Disk");
  qvplat::SetMachineSetting("drive.b", "removable");
  qvplat::SetMachineSetting("drive.a", "removable");
  qvplat::SetMachineSetting("drive.a.size", "1457664");  // a 1.44 MB disk
  qvplat::SetMachineSetting("drive.a.free", "1457664");
  qvplat::SetMachineSetting("drive.e", "removable");
  qvplat::SetMachineSetting("drive.e.size", "8000000000");
  qvplat::SetMachineSetting("drive.e.free", "6000000000");
  struct Case {
    const char* path;
    int kind;
  } kinds[] = {
      {"\\\\srv\\share\\disk", KZEZ_DRIVE_REMOTE}, {"relative\\path", KZEZ_DRIVE_UNKNOWN},
      {"C:\\", KZEZ_DRIVE_FIXED},                  {"A:\\", KZEZ_DRIVE_FLOPPY},
      {"E:\\Disk", KZEZ_DRIVE_REMOVABLE},         {"B:\\", KZEZ_DRIVE_UNKNOWN},
  };
  for (const Case& c : kinds) EXPECT_EQ(KZEz_CheckMedia(c.path), c.kind) << c.path;
  unsigned long kb = 0;
  ASSERT_TRUE(KZEz_GetDiskFreeSpace("E:\\Disk", &kb));
  EXPECT_GT(kb, 4ul * 1024 * 1024);  // past 4 GB, in full
  ASSERT_TRUE(KZEz_GetDiskTotalSpace("A:\\", &kb));
  EXPECT_LE(kb, 1423u);

  struct Form {
    const char* path;
    int valid;
  } forms[] = {{"C:\\Quorvel\\Disk", 1}, {"\\\\srv\\share", 1}, {"relative", 0}, {"C:", 0}, {"C:\\A\\  \\B", 0}};
  for (const Form& f : forms) EXPECT_EQ(KZEz_IsValidDir(f.path), f.valid) << f.path;
  EXPECT_TRUE(KZEz_IsExistDir("C:\\"));
  EXPECT_TRUE(KZEz_IsDriveReady("\\\\srv\\share"));
  EXPECT_TRUE(KZEz_IsDriveReady("not a path"));

  EXPECT_FALSE(KZEz_IsExistDir("C:\\Work\\One\\Two\\Three"));
  ASSERT_TRUE(KZEz_MkDir("C:\\Work\\One\\Two\\Three"));
  EXPECT_TRUE(KZEz_IsExistDir("C:\\Work\\One\\Two\\Three"));
  EXPECT_TRUE(KZEz_MkDir("C:\\Work\\One\\Two\\Three"));
  EXPECT_TRUE(KZEz_RmDir("C:\\Work\\One\\Two\\Three"));
  EXPECT_FALSE(KZEz_IsExistDir("C:\\Work\\One\\Two\\Three"));

  // A program on a floppy disk gets its own prefix; a hard disk's or a
  // share's the other.
  struct Temp {
    const char* programFolder;
    const char* prefix;
  } temps[] = {{"C:\\Program Files\\Quorvel", "KZE"}, {"A:\\", "KZZ"}, {"\\\\srv\\disk", "KZE"}};
  for (const Temp& t : temps) {
    char temp[MAX_PATH];
    ASSERT_TRUE(qvez::TempDirFor(t.programFolder, temp)) << t.programFolder;
    const char* leaf = KZEz_Strrchr(temp, '\\');
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(std::string(leaf + 1, 3), t.prefix) << t.programFolder;
    EXPECT_TRUE(KZEz_IsExistDir(temp));
    EXPECT_FALSE(KZEz_IsExistFile((std::string(temp) + ".tmp").c_str()));
  }
}

std::string WininitRenames() {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  std::vector<char> section(32767);
  const DWORD got = GetPrivateProfileSectionA("rename", section.data(), 32767,
                                              (std::string(windows) + "\\WININIT.INI").c_str());
  std::string lines(section.data(), got);
  for (char& c : lines)
    if (!c) c = '|';
  return lines;
}

std::string PendingRenames() {
  std::vector<std::string> entries;
  qvinst::ReadPendingRenames(&entries);
  std::string joined;
  for (const auto& e : entries) joined += e + "|";
  return joined;
}

TEST_F(EzFiles, RestartOperationsTakeTheOsKindsWay) {
  Put("C:\\Drv\\kzrender.dll", "old");
  Put("C:\\Media\\kzrender.dll", "new-new-new-new-new");
  EXPECT_TRUE(KZEz_MoveFileOnReboot("C:\\Media\\kzrender.dll", "C:\\Drv\\missing.dll"));  // nothing to replace
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Drv\\missing.001"));

  // NT: the delayed moves, never WININIT.INI (which these systems ignore).
  Put("C:\\Drv\\kzrender.001", "taken");
  Put("C:\\Drv\\kzrender.002", "taken");
  ASSERT_TRUE(KZEz_MoveFileOnReboot("C:\\Media\\kzrender.dll", "C:\\Drv\\kzrender.dll"));
  EXPECT_EQ(Get("C:\\Drv\\kzrender.003"), "new-new-new-new-new");
  EXPECT_EQ(Get("C:\\Drv\\kzrender.dll"), "old");
  EXPECT_NE(PendingRenames().find("kzrender.003"), std::string::npos) << PendingRenames();
  EXPECT_EQ(WininitRenames(), "");

  Put("C:\\Drv\\inuse.dll", "x");
  ASSERT_TRUE(KZEz_RmFileOnReboot("C:\\Drv\\inuse.dll"));
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Drv\\inuse.dll"));  // off its name at once
  EXPECT_NE(PendingRenames().find("inuse.dll."), std::string::npos) << PendingRenames();
  EXPECT_TRUE(KZEz_RmFileOnReboot("C:\\Drv\\inuse.dll"));  // missing: nothing to do

  // 9x: lines in WININIT.INI's [Rename].
  UseOs("9x", "4.10.67766446");
  Put("C:\\Drv\\old9x.dll", "x");
  ASSERT_TRUE(KZEz_RmFileOnReboot("C:\\Drv\\old9x.dll"));
  ASSERT_TRUE(KZEz_MoveFileOnReboot("C:\\Media\\kzrender.dll", "C:\\Drv\\kzrender.dll"));
  EXPECT_EQ(WininitRenames(), "NUL=C:\\Drv\\old9x.dll|C:\\Drv\\kzrender.dll=C:\\Drv\\kzrender.004|");
}

}  // namespace
