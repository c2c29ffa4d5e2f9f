// The remote installer's path texts, file primitives and INF line reader on
// a fresh machine.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PathText.h"
#include "RemoteAccess.h"
#include "RemoteFiles.h"
#include "TextFileReader.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvrinst {
namespace {

TEST(PathTextTest, BackslashesSplitAndJoin) {
  std::string p;
  EXPECT_EQ(AddTrailingBackslash(p), "");
  p = "C:\\a\\";
  EXPECT_EQ(AddTrailingBackslash(p), "C:\\a\\");
  p = "C:\\a\\\\";
  EXPECT_EQ(RemoveTrailingBackslash(p), "C:\\a\\");
  std::string folder, name;
  SplitFolderAndName("driver.dll", &folder, &name);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(name, "driver.dll");
  SplitFolderAndName("C:\\x\\driver.dll", &folder, &name);
  EXPECT_EQ(folder, "C:\\x\\");
  EXPECT_EQ(name, "driver.dll");
  JoinFolderAndName("", "n", &p);
  EXPECT_EQ(p, "n");
  JoinFolderAndName("C:\\x", "n", &p);
  EXPECT_EQ(p, "C:\\x\\n");
}

TEST(PathTextTest, ParentReferencesClimbOnlyFromTheFront) {
  struct Case {
    const char *base, *relative, *result;
  } cases[] = {
      {"A\\B\\C", "..\\..\\D", "A\\D"},
      {"A\\B\\C\\", "D\\", "A\\B\\C\\D"},
      {"A\\B\\C", "..\\", "A\\B\\C\\.."},
      // A "..\" inside the relative folder stays where it is.
      {"A\\B\\C", "D\\..\\E", "A\\B\\C\\D\\..\\E"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ResolveParentReferences(c.base, c.relative, &out), c.result) << c.relative;
    EXPECT_EQ(out, c.result);
  }
}

TEST(PathTextTest, EnclosingAndNumbers) {
  std::string out = "untouched";
  EXPECT_EQ(StripEnclosing("  \"C:\\a b\"  ", '"', &out), 0);
  EXPECT_EQ(out, "C:\\a b");
  out = "untouched";
  EXPECT_EQ(StripEnclosing("\"", '"', &out), -1);
  EXPECT_EQ(StripEnclosing("\"open", '"', &out), -1);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(StripEnclosing("%%x%%", '%', &out), 0);
  EXPECT_EQ(out, "%x%");
  Enclose("x", '%', &out);
  EXPECT_EQ(out, "%x%");
  EXPECT_EQ(TextToUnsigned("0x1F", 16), 31u);
  EXPECT_EQ(TextToUnsigned("12abc", 10), 12u);
  EXPECT_EQ(NumberToText(-5, 10), "-5");
  EXPECT_EQ(NumberToText(-1, 16), "ffffffff");
  EXPECT_EQ(NumberToText(255, 2), "11111111");
}

TEST(PathTextTest, FolderTextsAUserMayType) {
  struct Case {
    const char* text;
    int driveRoot, valid;
  } cases[] = {
      {"c:", 1, 1},
      {"C:\\Windows", 1, 1},
      {"1:\\", 0, 1},  // three characters: the drive is the other check's business
      {"C", 0, 1},
      {"C:\\Program Files\\Driver", 1, 1},
      {"C:\\", 1, 1},
      {"C:\\\\a", 1, 0},
      {"C:\\a\\\\b", 1, 0},
      {"C:\\a.\\b", 1, 0},
      {"C:\\.a", 1, 0},
      {"C:\\a \\b", 1, 0},
      {"C:\\a\\ b", 1, 0},
      {"C:\\a|b", 1, 0},
      {"C:\\a/b", 1, 0},
      {"C:\\a:b", 1, 0},
      {"   ", 0, 0},
      {"", 0, 0},
      {"\\\\server\\share", 0, 0},
      {"CD\\folder", 0, 1},  // the drive is the other check's business
      // The folder goes into the set-up's response file and the job line of
      // its INI: no control character (a line feed would add lines), and no
      // device's name as a part (with an extension or without).
      {"C:\\a\tb", 1, 0},
      {"C:\\Quorvel\nTools", 1, 0},
      {"C:\\Quorvel\r", 1, 0},
      {"C:\\Q\x01", 1, 0},
      {"C:\\Con\\x", 1, 0},
      {"C:\\x\\nul", 1, 0},
      {"C:\\AUX.txt", 1, 0},
      {"C:\\Tools\\com1", 1, 0},
      {"C:\\LPT9\\x", 1, 0},
      {"C:\\prn.", 1, 0},
      {"C:\\Console\\com10\\lpt\\nullify", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDriveRootText(c.text), c.driveRoot) << c.text;
    EXPECT_EQ(IsValidFolderText(c.text), c.valid) << c.text;
  }
}

// What a PC answers as a folder of its own (its spooler's driver folder) is
// taken only as a folder of that PC's shares: its own UNC path, or a path of
// its drives through their administrative shares; never a path of this
// computer or another's, nor one that climbs out of its share.
TEST(PathOnPcTest, APcsFoldersStayOnItsShares) {
  const struct {
    const char* answer;
    int taken;
    const char* path;
  } cases[] = {
      {"\\\\PC-A\\print$\\W32X86", 1, "\\\\PC-A\\print$\\W32X86"},
      {"\\\\pc-a\\print$\\x64", 1, "\\\\PC-A\\print$\\x64"},
      {"C:\\Windows\\System32\\spool\\drivers\\W32X86", 1,
       "\\\\PC-A\\C$\\Windows\\System32\\spool\\drivers\\W32X86"},
      {"d:\\Drivers", 1, "\\\\PC-A\\D$\\Drivers"},
      {"\\\\BUILDPC\\C$\\Windows\\System32", 0, ""},
      {"\\\\PC-A\\print$\\..\\..\\C$", 0, ""},
      {"C:\\Windows\\..\\..", 0, ""},
      {"\\\\PC-A", 0, ""},
      {"\\\\PC-A\\", 0, ""},
      {"Windows\\System32", 0, ""},
      {"C:", 0, ""},
      {"\\\\PC-A\\print$\\W32\nX86", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    std::string path = "unchanged";
    EXPECT_EQ(PathOnPc("\\\\PC-A", c.answer, &path), c.taken) << c.answer;
    if (c.taken) {
      EXPECT_EQ(path, c.path) << c.answer;
    }
  }
}

class RemoteFilesTest : public qvtest::FreshMachine {
 protected:
  static void Write(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(h);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(qvplat::ToHostPath(qvplat::FromAnsi(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(RemoteFilesTest, FolderTrees) {
  EXPECT_EQ(CreateFolderTree("C:"), -1);
  EXPECT_EQ(CreateFolderTree("C:\\"), -1);
  EXPECT_EQ(CreateFolderTree(""), -2);
  EXPECT_EQ(CreateFolderTree("no|where"), -2);
  ASSERT_EQ(CreateFolderTree("C:\\one\\two\\three\\"), 0);
  EXPECT_EQ(IsFolder("C:\\one\\two\\three\\"), 1);
  EXPECT_EQ(CreateFolderTree("C:\\one\\two"), 0);
  Write("C:\\one\\file.txt", "x");
  EXPECT_EQ(CreateFolderTree("C:\\one\\file.txt"), -3);
  EXPECT_EQ(IsPlainFile("C:\\one\\file.txt"), 1);
  EXPECT_EQ(IsPlainFile("C:\\one"), 0);

  // One empty subfolder keeps its parent.
  EXPECT_EQ(RemoveFolderIfEmpty("C:\\one\\two"), -1);
  EXPECT_EQ(RemoveFolderIfEmpty("C:\\one\\two\\three"), 0);

  // Read-only files and folders go with the tree.
  Write("C:\\one\\two\\ro.txt", "r");
  SetFileAttributesA("C:\\one\\two\\ro.txt", FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA("C:\\one\\two", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(DeleteFolderTree("C:\\one"), 0);
  EXPECT_EQ(FileExists("C:\\one"), 0);
  EXPECT_EQ(DeleteFolderTree("C:\\one"), -1);
  EXPECT_EQ(ForceDeleteFile("C:\\one\\file.txt"), 0);
}

TEST_F(RemoteFilesTest, FindsByNameDeepestFirstFoldersToo) {
  ASSERT_EQ(CreateFolderTree("C:\\m\\Driver\\sub"), 0);
  Write("C:\\m\\Driver\\sub\\DRIVER", "1");
  Write("C:\\m\\other", "2");
  std::vector<std::string> found;
  EXPECT_EQ(FindFilesByName("C:\\m", "driver", &found), 0);
  EXPECT_EQ(found, (std::vector<std::string>{"C:\\m\\Driver\\sub\\DRIVER", "C:\\m\\Driver"}));
}

TEST_F(RemoteFilesTest, NumberedNamesAndInstalledFiles) {
  ASSERT_EQ(CreateFolderTree("C:\\t"), 0);
  Write("C:\\t\\driver.000", "old copy");
  std::string numbered;
  ASSERT_TRUE(MakeNumberedName("C:\\t\\driver.dll", &numbered));
  EXPECT_EQ(numbered, "C:\\t\\driver.001");
  ASSERT_TRUE(MakeNumberedName("C:\\t.d\\README", &numbered));
  EXPECT_EQ(numbered, "C:\\t.d\\README.000");

  Write("C:\\new.dll", "new");
  EXPECT_EQ(InstallFile("C:\\new.dll", "C:\\t\\sub\\driver.dll"), 0);  // a free target, its folder made
  Write("C:\\t\\driver.dll", "old");
  EXPECT_EQ(InstallFile("C:\\new.dll", "C:\\t\\driver.dll"), 1);
  EXPECT_EQ(Read("C:\\t\\driver.dll"), "new");
  EXPECT_EQ(FileExists("C:\\t\\driver.001"), 0);
  EXPECT_EQ(InstallFile("", "C:\\t\\driver.dll"), -5);
  EXPECT_EQ(InstallFile("C:\\none.dll", "C:\\t\\x.dll"), -2);

  // A target in use stays as it was, and no numbered copy is left.
  HANDLE held = CreateFileA("C:\\t\\driver.dll", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Write("C:\\newer.dll", "newer");
  EXPECT_EQ(InstallFile("C:\\newer.dll", "C:\\t\\driver.dll"), -2);
  CloseHandle(held);
  EXPECT_EQ(Read("C:\\t\\driver.dll"), "new");
  EXPECT_EQ(FileExists("C:\\t\\driver.001"), 0);

  // With every numbered name taken there is no free one, and no install.
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "driver.%03d", n);
    std::ofstream(root() / "c" / "t" / name).put('\n');
  }
  EXPECT_FALSE(MakeNumberedName("C:\\t\\driver.dll", &numbered));
  EXPECT_EQ(InstallFile("C:\\newer.dll", "C:\\t\\driver.dll"), -2);
  EXPECT_EQ(Read("C:\\t\\driver.999"), "\n");
}

TEST(FileStampsTest, VersionsAreUnsignedTimesBreakTies) {
  EXPECT_EQ(CompareVersionNumbers({0x80000000u, 0}, {0x7FFFFFFFu, 0xFFFFFFFFu}), 1);
  EXPECT_EQ(CompareVersionNumbers({1, 2}, {1, 3}), 2);
  EXPECT_EQ(CompareVersionNumbers({1, 2}, {1, 2}), 0);
  const FILETIME early{1, 0}, late{2, 0};
  EXPECT_EQ(CompareFileStamps({1, 0}, early, {1, 0}, late), 2);
  EXPECT_EQ(CompareFileStamps({2, 0}, early, {1, 0}, late), 1);
  EXPECT_EQ(CompareFileStamps({}, late, {}, late), 0);
}

class TextFileReaderTest : public qvtest::FreshMachine {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    std::ofstream(root() / "c" / name, std::ios::binary) << bytes;
    return "C:\\" + name;
  }
  static std::string Utf16(const std::u16string& text, bool little) {
    std::string out = little ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
    for (char16_t c : text) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  }
  static std::vector<std::string> Lines(CTextFileReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.ReadLine(&line)) lines.push_back(line);
    EXPECT_EQ(line, "");
    return lines;
  }
};

TEST_F(TextFileReaderTest, Utf16InEitherOrderAndLongLines) {
  const std::string longLine(300, 'x');
  for (bool little : {true, false}) {
    CTextFileReader reader;
    ASSERT_TRUE(reader.Open(Put("u.inf", Utf16(u"[Version]\r\nSignature=\"$Windows NT$\"\r\n" +
                                                   std::u16string(longLine.begin(), longLine.end()) + u"\r\nlast",
                                               little))));
    EXPECT_EQ(reader.encoding(), CTextFileReader::kUtf16);
    EXPECT_EQ(Lines(reader),
              (std::vector<std::string>{"[Version]", "Signature=\"$Windows NT$\"", longLine, "last"}));
    reader.Rewind();
    std::string first;
    EXPECT_EQ(reader.ReadLine(&first), 1);
    EXPECT_EQ(first, "[Version]");
  }
}

TEST_F(TextFileReaderTest, EightBitTextAsItIs) {
  CTextFileReader reader;
  const std::string path = Put("a.inf", "\xEF\xBB\xBF[Strings]\r\nA=\xE9\nB");
  ASSERT_TRUE(reader.Open(path));
  EXPECT_EQ(reader.encoding(), CTextFileReader::kEightBit);
  // Already open: the open file stays.
  EXPECT_EQ(reader.Open(Put("other.inf", "other")), 0);
  EXPECT_EQ(Lines(reader), (std::vector<std::string>{"\xEF\xBB\xBF[Strings]", "A=\xE9", "B"}));
  reader.Close();

  CTextFileReader one;
  ASSERT_TRUE(one.Open(Put("one.inf", "\xFF")));
  EXPECT_EQ(one.encoding(), CTextFileReader::kEightBit);
  EXPECT_EQ(Lines(one), (std::vector<std::string>{"\xFF"}));

  CTextFileReader missing;
  DWORD error = 0;
  EXPECT_EQ(missing.Open("C:\\missing.inf", &error), 0);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace qvrinst
