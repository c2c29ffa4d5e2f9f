// The bookkeeping of scratch files: booked while they exist, swept when a
// process left them behind (only the renderer's own), and the folders of a
// path made one by one.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "SpoolOutput.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace kzrtest {
namespace {

using namespace kzr;

const std::u16string kBase = u"Software\\Quorvel Test\\Renderer\\";

class TempFilesTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    SetTempFileBasePath(kBase);
  }
  static std::u16string Booking(const std::u16string& path) {
    std::u16string key = path;
    for (char16_t& c : key)
      if (c == u'\\') c = u'/';
    return kBase + u"TempFile\\" + key;
  }
  static bool Booked(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Booking(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  static bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  static void Touch(const std::u16string& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  static std::u16string TempFolder() {
    WCHAR folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return folder;
  }
};

TEST_F(TempFilesTest, ScratchFilesAreBookedWhileTheyExist) {
  TempSpoolFile file{};
  TempSpoolFileInit(&file, 0, nullptr);
  ASSERT_EQ(TempSpoolFileCreate(&file), 0);
  const std::u16string name = file.name;
  EXPECT_TRUE(Booked(name));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Booking(name).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  WCHAR value[64] = {};
  DWORD size = sizeof(value), type = 0;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  const std::u16string text(value);
  ASSERT_EQ(text.size(), 21u);  // [yyyy,mm/dd,hh:mm:ss]
  EXPECT_EQ(text[0], u'[');
  EXPECT_EQ(text[5], u',');
  EXPECT_EQ(text[8], u'/');
  EXPECT_EQ(text[14], u':');
  EXPECT_EQ(size, 22u * sizeof(WCHAR));
  ASSERT_EQ(TempSpoolFileDelete(&file), 0);
  EXPECT_FALSE(Booked(name));
}

// A print killed right after its scratch file came to be: the file is
// booked already, so the next sweep deletes it; a name booked already
// (a file another print left) is passed by, its booking kept.
TEST_F(TempFilesTest, AScratchFileIsBookedFromBeforeItExists) {
  WCHAR name[MAX_PATH] = {};
  ASSERT_EQ(MakeTempFileName(name), 1);
  const std::u16string made = name;
  EXPECT_TRUE(Exists(made));
  EXPECT_TRUE(Booked(made));
  EXPECT_EQ(BookTempFile(made.c_str()), 0);
  WCHAR other[MAX_PATH] = {};
  ASSERT_EQ(MakeTempFileName(other), 1);
  EXPECT_NE(std::u16string(other), made);
  EXPECT_EQ(SweepTempFiles(), 0);
  for (const std::u16string& path : {made, std::u16string(other)}) {
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Booked(path));
  }
}

TEST_F(TempFilesTest, SweepDeletesOnlyTheRenderersOwnFiles) {
  const std::u16string temp = TempFolder();
  const std::u16string leftOver = temp + u"KZP1A2B.tmp";
  const std::u16string gone = temp + u"KZP00FF.tmp";
  const std::u16string foreign = temp + u"report.docx";
  const std::u16string elsewhere = u"C:\\Data\\KZP0001.tmp";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  for (const std::u16string& path : {leftOver, foreign, elsewhere}) Touch(path);
  for (const std::u16string& path : {leftOver, gone, foreign, elsewhere})
    ASSERT_EQ(RegisterTempFile(path.c_str()), 0);
  EXPECT_EQ(SweepTempFiles(), 0);
  EXPECT_FALSE(Exists(leftOver));
  // Bookings of files the renderer does not make go; the files stay.
  EXPECT_TRUE(Exists(foreign));
  EXPECT_TRUE(Exists(elsewhere));
  for (const std::u16string& path : {leftOver, gone, foreign, elsewhere}) EXPECT_FALSE(Booked(path));
}

TEST_F(TempFilesTest, DirectoriesOfAPathAreMadeOneByOne) {
  EXPECT_EQ(CreateDirectories(nullptr, u"C:\\Ostel Brenlow\\form\\"), 0);
  EXPECT_TRUE(Exists(u"C:\\Ostel Brenlow\\form"));
  EXPECT_EQ(CreateDirectories(nullptr, u"C:\\a\xA5" u"b/c"), 0);
  EXPECT_TRUE(Exists(u"C:\\a\\b\\c"));
  EXPECT_EQ(CreateDirectories(nullptr, u""), 0);
  WCHAR path[] = u"C:\\x\\y";
  PathSlashesToSlash(path);
  EXPECT_EQ(std::u16string(path), u"C:/x/y");
}

}  // namespace
}  // namespace kzrtest
