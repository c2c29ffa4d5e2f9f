#include <gtest/gtest.h>
#include <windows.h>

#include "FileSearch.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour = 0) {
  SYSTEMTIME t{};
  t.wYear = year, t.wMonth = month, t.wDay = day, t.wHour = hour;
  return t;
}

TEST(LocalNames, AStampBeforeTheFirstDotAndOnlyPlainNames) {
  SYSTEMTIME t = At(2014, 11, 7, 9);
  t.wMinute = 32, t.wSecond = 43;
  EXPECT_EQ(qvsupplies::StampedName(u"list.xml", t), u"list_20141107093243.xml");
  EXPECT_EQ(qvsupplies::StampedName(u"a.b.xml", t), u"a_20141107093243.b.xml");
  EXPECT_EQ(qvsupplies::StampedName(u"list", t), u"list");
  for (const char16_t* bad : {u"", u"..", u"..\\x.xml", u"sub/x.xml", u"C:x.xml", u"x\n.xml"})
    EXPECT_EQ(qvsupplies::StampedName(bad, t), std::nullopt);

  // A listing an hour ahead of now is last year's.
  SYSTEMTIME back = qvsupplies::NotInTheFuture(At(2026, 12, 17, 13), At(2026, 12, 17, 12));
  EXPECT_EQ(back.wYear, 2025);
  EXPECT_EQ(back.wHour, 13);
  EXPECT_EQ(qvsupplies::NotInTheFuture(At(2026, 12, 17, 11), At(2026, 12, 17, 12)).wYear, 2026);
  SYSTEMTIME leap = qvsupplies::NotInTheFuture(At(2028, 2, 29), At(2028, 2, 1));
  EXPECT_EQ(leap.wYear, 2027);
  EXPECT_EQ(leap.wDay, 28);
}

class Files : public qvtest::FreshMachine {
 protected:
  void Make(const std::u16string& path, WORD year) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SYSTEMTIME t = At(year, 1, 1);
    FILETIME f{};
    SystemTimeToFileTime(&t, &f);
    SetFileTime(h, nullptr, nullptr, &f);
    CloseHandle(h);
  }
};

TEST_F(Files, TheNewestListIsFoundAndTheOthersGo) {
  const std::u16string folder = u"C:\\Lists";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  qvsupplies::FileSearch search(folder + u"\\", u"*.xml");
  EXPECT_TRUE(search.FolderExists());
  EXPECT_FALSE(search.HasMatchingFile());
  EXPECT_EQ(search.FindNewestFile(), std::nullopt);
  EXPECT_FALSE(search.KeepNewestFileOnly());
  ASSERT_TRUE(CreateDirectoryW((folder + u"\\dir.xml").c_str(), nullptr));
  EXPECT_FALSE(search.HasMatchingFile());
  Make(folder + u"\\a.xml", 2020);
  Make(folder + u"\\b.xml", 2024);
  Make(folder + u"\\c.xml", 2022);
  Make(folder + u"\\d.txt", 2030);
  EXPECT_TRUE(search.HasMatchingFile());
  EXPECT_EQ(search.FindNewestFile(), u"b.xml");
  EXPECT_TRUE(search.KeepNewestFileOnly());
  EXPECT_EQ(GetFileAttributesW((folder + u"\\a.xml").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((folder + u"\\c.xml").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((folder + u"\\b.xml").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW((folder + u"\\d.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(qvsupplies::FileSearch(u"C:\\Gone", u"*.xml").FolderExists());
}

}  // namespace
