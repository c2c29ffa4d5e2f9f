/*
 * Checks the calls that read and write ini files, both by what they return and by the exact bytes
 * they leave on disk. Most tests put raw bytes into one file through the fixture, call the profile
 * functions on it, and compare the value, the returned length or the whole file. Reading and
 * writing are thus tested apart, and layout, line ends and encoding count as well as values. The
 * last tests turn to writers that run at the same time and to copies left by a process that has
 * ended.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/ini.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::u16string>;

// A Windows path, as the calls under test expect it. The helpers turn it into a host path before
// they touch the file directly.
constexpr const char16_t* kFile = u"C:\\ProgramData\\Quorvel\\setup.ini";

// The helpers are static and keep no state, so what a test builds up lives in the files.
// WriteBytes and ReadBytes go around the profile calls, so a mistake shared by reader and writer
// can't cancel itself out.
class IniTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The folder has to be there first: a write into a missing folder fails with
    // ERROR_PATH_NOT_FOUND, as a later test checks.
    fs::create_directories(qvplat::ToHostPath(u"C:\\ProgramData\\Quorvel"));
  }
  static void WriteBytes(const char16_t* file, const std::string& bytes) {
    // Binary mode keeps \r\n and encoded bytes as given, and trunc drops the old contents. The
    // stream is a temporary, so the file is flushed and closed by the end of the statement, before
    // a profile call opens it.
    std::ofstream(qvplat::ToHostPath(file), std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string ReadBytes(const char16_t* file) {
    std::ifstream in(qvplat::ToHostPath(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The value and what the call returned, with a buffer of `size` characters.
  static std::pair<DWORD, std::u16string> Get(const char16_t* section, const char16_t* key,
                                              const char16_t* fallback = u"", DWORD size = 256,
                                              const char16_t* file = kFile) {
    // The buffer starts out full of '#', so the NUL that ends the result has to come from the
    // call. It is one character longer than the call is told.
    std::vector<char16_t> buffer(size + 1, u'#');
    DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file);
    return {n, std::u16string(buffer.data())};
  }
  // A double-NUL list split into its strings.
  static Names Split(const char16_t* list) {
    Names names;
    // Each step skips a string and its NUL, and an empty string ends the list. For "One\0Two\0\0"
    // p stands at 0, 4 and 8, and stops there.
    for (const char16_t* p = list; *p; p += names.back().size() + 1) names.emplace_back(p);
    return names;
  }
};

TEST_F(IniTest, ValuesAreTrimmedUnquotedAndFoundWithoutRegardToCase) {
  WriteBytes(kFile,
             "; the installer's settings\r\n"
             "[Setup]\r\n"
             "  Lang =  en  \r\n"
             "Quoted=\"  spaced  \"\r\n"
             "Single='x'\r\n"
             "Half=\"open\r\n"
             "Mixed=\"a'\r\n"
             "Empty=\r\n"
             "Bare\r\n"
             " Spaced Key =v\r\n"
             "Eq=a=b\r\n"
             ";Commented=1\r\n"
             "[Other]\r\n"
             "Lang=de\r\n");
  // Quotes come off just as a matching pair, so Half and Mixed keep theirs, and blanks inside the
  // pair stay. Empty and Bare do exist, so they give an empty value and not the default. Eq is
  // split at its first equals sign. Lang stands in two sections, which shows that the section is
  // respected.
  struct Case {
    const char16_t *section, *key, *fallback, *expected;
  } cases[] = {
      {u"SETUP", u"lang", u"", u"en"},
      {u"Setup", u"Quoted", u"", u"  spaced  "},
      {u"Setup", u"Single", u"", u"x"},
      {u"Setup", u"Half", u"", u"\"open"},
      {u"Setup", u"Mixed", u"", u"\"a'"},
      {u"Setup", u"Empty", u"dflt", u""},
      {u"Setup", u"Bare", u"dflt", u""},
      {u"setup", u"spaced key", u"", u"v"},
      {u"Setup", u"Eq", u"", u"a=b"},
      {u"Setup", u";Commented", u"dflt", u"dflt"},
      {u"Other", u"LANG", u"", u"de"},
      {u"Setup", u"Missing", u"dflt  ", u"dflt"},  // trailing blanks of the default go
      {u"Setup", u"Missing", u"  lead", u"  lead"},
      {u"Nowhere", u"Lang", nullptr, u""},
  };
  for (auto& c : cases) {
    auto [n, value] = Get(c.section, c.key, c.fallback);
    EXPECT_EQ(value, c.expected) << qvplat::ToUtf8(c.section) << "/" << qvplat::ToUtf8(c.key);
    // The returned count is in characters and leaves out the NUL.
    EXPECT_EQ(n, value.size()) << qvplat::ToUtf8(c.key);
  }
}

TEST_F(IniTest, MissingFileGivesDefaultsAndEmptyLists) {
  const char16_t* missing = u"C:\\ProgramData\\Quorvel\\none.ini";
  // Cleared first, so that the code checked below must come from this read.
  SetLastError(0);
  EXPECT_EQ(Get(u"S", u"K", u"fallback", 256, missing), std::make_pair(DWORD{8}, std::u16string(u"fallback")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The x characters make it visible that the call itself writes the two NULs of an empty list.
  char16_t list[8] = {u'x', u'x', u'x'};
  EXPECT_EQ(GetPrivateProfileSectionNamesW(list, 8, missing), 0u);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 0);
  // The default is handed back as the same bits in an unsigned type, so -3 is compared after a
  // cast.
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"K", -3, missing), static_cast<UINT>(-3));
  BYTE data[2];
  EXPECT_FALSE(GetPrivateProfileStructW(u"S", u"K", data, 2, missing));
  // None of the reads above may create the file.
  EXPECT_FALSE(fs::exists(qvplat::ToHostPath(missing)));
}

TEST_F(IniTest, TruncatedResultsEndInNulsAndReturnTheSizeLessOneOrTwo) {
  WriteBytes(kFile, "[One]\r\nValue=abcdef\r\nk1=1\r\nk2=2\r\n[Two]\r\n[Three]\r\n");
  // "abcdef" needs 7 characters with its NUL. With 6 the last letter is cut and 5 is returned, and
  // with 1 there is room for the NUL alone. A default is cut in the same way.
  EXPECT_EQ(Get(u"One", u"Value", u"", 7), std::make_pair(DWORD{6}, std::u16string(u"abcdef")));
  EXPECT_EQ(Get(u"One", u"Value", u"", 6), std::make_pair(DWORD{5}, std::u16string(u"abcde")));
  EXPECT_EQ(Get(u"One", u"Value", u"", 1), std::make_pair(DWORD{0}, std::u16string()));
  EXPECT_EQ(Get(u"One", u"Missing", u"default", 4), std::make_pair(DWORD{3}, std::u16string(u"def")));
  EXPECT_EQ(GetPrivateProfileStringW(u"One", u"Value", u"", nullptr, 0, kFile), 0u);

  char16_t list[32];
  std::fill(std::begin(list), std::end(list), u'#');
  // The count takes in the NUL after each name but not the one that closes the list: 4 + 4 + 6 =
  // 14, so the closing NUL stands at index 14.
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, u"", list, 32, kFile), 14u);  // "One\0Two\0Three\0\0"
  EXPECT_EQ(Split(list), (Names{u"One", u"Two", u"Three"}));
  EXPECT_EQ(list[14], 0);
  // A size of 15 just fits. Below that the last two places go to NULs, so the result is the size
  // less two: with 14, 12 characters remain, "One\0Two\0Thre". A name may be cut in the middle,
  // and at size 2 nothing is left but the NULs.
  struct Cut {
    DWORD size, returned;
    Names names;
  } cuts[] = {
      {15, 14, {u"One", u"Two", u"Three"}},
      {14, 12, {u"One", u"Two", u"Thre"}},
      {10, 8, {u"One", u"Two"}},
      {7, 5, {u"One", u"T"}},
      {2, 0, {}},
  };
  for (auto& cut : cuts) {
    std::fill(std::begin(list), std::end(list), u'#');
    EXPECT_EQ(GetPrivateProfileSectionNamesW(list, cut.size, kFile), cut.returned) << cut.size;
    EXPECT_EQ(Split(list), cut.names) << cut.size;
    EXPECT_EQ(list[cut.size - 1], 0) << cut.size;
    EXPECT_EQ(list[cut.size - 2], 0) << cut.size;
  }
  std::fill(std::begin(list), std::end(list), u'#');
  // The same cut applies to the lines of a section: 12 less 2 leaves 10 characters, "Value=abcd".
  EXPECT_EQ(GetPrivateProfileSectionW(u"one", list, 12, kFile), 10u);
  EXPECT_EQ(Split(list), (Names{u"Value=abcd"}));
}

TEST_F(IniTest, SectionAndKeyListsSkipCommentsAndRepeats) {
  WriteBytes(kFile,
             "top=ignored\r\n"
             "[Models]\r\n"
             "; comment\r\n"
             "P7410 = \"PCL XL\"\r\n"
             "P7420=PJL\r\n"
             "\r\n"
             "[Ports]\r\n"
             "Usb=1\r\n"
             "[models]\r\n"
             "P7430=more\r\n"
             "p7410=shadowed\r\n");
  char16_t list[128];
  // A null section asks for the section names, and the key is then not looked at. The line above
  // the first header belongs to no section and shows up in none of the lists.
  ASSERT_GT(GetPrivateProfileStringW(nullptr, u"ignored", nullptr, list, 128, kFile), 0u);
  EXPECT_EQ(Split(list), (Names{u"Models", u"Ports"}));
  ASSERT_GT(GetPrivateProfileStringW(u"MODELS", nullptr, nullptr, list, 128, kFile), 0u);
  // Both sections named Models are read as one, in file order. The second p7410 differs just in
  // case, so it is dropped as a repeat.
  EXPECT_EQ(Split(list), (Names{u"P7410", u"P7420", u"P7430"}));
  ASSERT_GT(GetPrivateProfileSectionW(u"Models", list, 128, kFile), 0u);
  // Reading the section gives its lines and not its names, so the repeated key stays. The quotes
  // stay too, while the blanks around the equals sign, the comment and the empty line are gone.
  EXPECT_EQ(Split(list), (Names{u"P7410=\"PCL XL\"", u"P7420=PJL", u"P7430=more", u"p7410=shadowed"}));
  EXPECT_EQ(Get(u"Models", u"P7430").second, u"more");   // a repeated section still answers
  EXPECT_EQ(Get(u"Models", u"P7410").second, u"PCL XL");  // the first one wins
  EXPECT_EQ(GetPrivateProfileSectionW(u"Absent", list, 128, kFile), 0u);
}

TEST_F(IniTest, WritesKeepTheOtherLinesCommentsAndOrder) {
  WriteBytes(kFile,
             "; header comment\r\n"
             "[Setup]\r\n"
             "Lang = en ; not a comment\r\n"
             "Mode=1\r\n"
             "\r\n"
             "; about ports\r\n"
             "[Ports]\r\n"
             "Usb=1\r\n");
  // The line is found without regard to case and keeps its old spelling, Lang. Everything after
  // the equals sign is replaced, including the part behind the semicolon.
  EXPECT_TRUE(WritePrivateProfileStringW(u"setup", u"LANG", u"fr", kFile));
  // A new key goes after the last key of its section, ahead of the blank line and the comment that
  // follow. Its blanks are written as given and trimmed when the value is read.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Setup", u"Added", u" spaced ", kFile));
  EXPECT_TRUE(WritePrivateProfileStringW(u"New", u"Key", u"v", kFile));
  // A null value deletes the key, and the emptied [Ports] header stays.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Ports", u"usb", nullptr, kFile));
  EXPECT_EQ(ReadBytes(kFile),
            "; header comment\r\n"
            "[Setup]\r\n"
            "Lang=fr\r\n"
            "Mode=1\r\n"
            "Added= spaced \r\n"
            "\r\n"
            "; about ports\r\n"
            "[Ports]\r\n"
            "[New]\r\n"
            "Key=v\r\n");
  EXPECT_EQ(Get(u"Setup", u"Added").second, u"spaced");
  // A null key deletes the section up to the next header. The comment about ports stands above
  // [Ports] and so still belongs to [Setup], which is why it goes too.
  EXPECT_TRUE(WritePrivateProfileStringW(u"SETUP", nullptr, nullptr, kFile));
  EXPECT_EQ(ReadBytes(kFile),
            "; header comment\r\n"
            "[Ports]\r\n"
            "[New]\r\n"
            "Key=v\r\n");

  // A file with bare line feeds keeps them.
  WriteBytes(kFile, "[A]\nx=1\n");
  EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"y", u"2", kFile));
  EXPECT_EQ(ReadBytes(kFile), "[A]\nx=1\ny=2\n");
}

TEST_F(IniTest, DeletionAndSectionWrites) {
  const char16_t* missing = u"C:\\ProgramData\\Quorvel\\absent.ini";
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", nullptr, missing));
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", nullptr, nullptr, missing));
  EXPECT_FALSE(fs::exists(qvplat::ToHostPath(missing)));  // nothing to delete makes no file
  // A write needs a section name, so both calls fail, with or without a key.
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, nullptr, nullptr, kFile));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"K", u"v", kFile));

  WriteBytes(kFile, "[Job]\r\nold=1\r\n; note\r\n\r\n[Next]\r\nn=1\r\n");
  // The literal's own NUL supplies the second one that ends the list. The old key and the note are
  // replaced, while the header's spelling and the blank line before [Next] stay. Lines are written
  // as given, so "b = 2" keeps its blanks.
  EXPECT_TRUE(WritePrivateProfileSectionW(u"job", u"a=1\0b = 2\0", kFile));
  EXPECT_EQ(ReadBytes(kFile), "[Job]\r\na=1\r\nb = 2\r\n\r\n[Next]\r\nn=1\r\n");
  EXPECT_TRUE(WritePrivateProfileSectionW(u"Added", u"x=9\0", kFile));
  EXPECT_EQ(Get(u"Added", u"x").second, u"9");
  // Null in place of the lines removes the section, header and blank line included.
  EXPECT_TRUE(WritePrivateProfileSectionW(u"Job", nullptr, kFile));
  EXPECT_EQ(ReadBytes(kFile), "[Next]\r\nn=1\r\n[Added]\r\nx=9\r\n");

  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"v", u"C:\\No\\Such\\Folder\\x.ini"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(IniTest, LineBreaksCannotAddLinesOfTheirOwn) {
  WriteBytes(kFile, "[Setup]\r\nName=a\r\n");
  // Written as it stands, the first text would open a section [Admin] with a key of its own; the
  // second shows that a bare line feed is refused too. Each is tried as a value and as a key.
  for (auto* bad : {u"x\r\n[Admin]\r\nPassword=1", u"x\ny"}) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(u"Setup", u"Name", bad, kFile));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(WritePrivateProfileStringW(u"Setup", bad, u"v", kFile));
  }
  EXPECT_FALSE(WritePrivateProfileSectionW(u"Setup", u"a=1\r\n[Admin]\0", kFile));
  // The refused writes must not have changed a byte.
  EXPECT_EQ(ReadBytes(kFile), "[Setup]\r\nName=a\r\n");
}

TEST_F(IniTest, IntegersReadTheLeadingNumber) {
  WriteBytes(kFile,
             "[N]\r\ndec=42\r\nneg=-5\r\nhex=0x1F\r\nbig=0XfF\r\ntail=12abc\r\nword=abc\r\nempty=\r\n"
             "quoted=\"7\"\r\nspaced=  8  \r\n");
  // Reading stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives 0.
  // The default of 1234 is used when the key is missing or its value is empty. Quotes and blanks
  // go before the number is read, and the 0x prefix works in either case.
  struct Case {
    const char16_t* key;
    UINT expected;
  } cases[] = {
      {u"dec", 42},     {u"neg", static_cast<UINT>(-5)}, {u"hex", 31}, {u"big", 255}, {u"tail", 12}, {u"word", 0},
      {u"empty", 1234}, {u"missing", 1234},              {u"quoted", 7}, {u"spaced", 8},
  };
  for (auto& c : cases) EXPECT_EQ(GetPrivateProfileIntW(u"N", c.key, 1234, kFile), c.expected) << qvplat::ToUtf8(c.key);
  EXPECT_EQ(GetPrivateProfileIntA("n", "DEC", 0, "C:\\ProgramData\\Quorvel\\setup.ini"), 42u);
}

TEST_F(IniTest, StructsCarryAChecksumThatReadingChecks) {
  BYTE data[3] = {0x01, 0x02, 0xAB};
  ASSERT_TRUE(WritePrivateProfileStructW(u"Bin", u"Blob", data, 3, kFile));
  // The value is the bytes in hex followed by one byte for their sum.
  EXPECT_EQ(Get(u"Bin", u"Blob").second, u"0102ABAE");  // 01 + 02 + AB = AE
  BYTE back[3] = {};
  EXPECT_TRUE(GetPrivateProfileStructW(u"Bin", u"Blob", back, 3, kFile));
  EXPECT_EQ(std::vector<BYTE>(back, back + 3), std::vector<BYTE>(data, data + 3));
  BYTE wrongSize[2];
  // The size asked for has to match what is stored: three bytes don't fit a request for two.
  EXPECT_FALSE(GetPrivateProfileStructW(u"Bin", u"Blob", wrongSize, 2, kFile));
  // In turn a wrong sum, a character that is no hex digit, and data with its last byte missing.
  // The lower-case form tried afterwards is accepted, so case is not what fails here.
  for (auto* tampered : {u"0102ABAF", u"0102ABZE", u"0102ab"}) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"Bin", u"Blob", tampered, kFile));
    EXPECT_FALSE(GetPrivateProfileStructW(u"Bin", u"Blob", back, 3, kFile)) << qvplat::ToUtf8(tampered);
  }
  ASSERT_TRUE(WritePrivateProfileStringW(u"Bin", u"Blob", u"0102abae", kFile));
  EXPECT_TRUE(GetPrivateProfileStructW(u"Bin", u"Blob", back, 3, kFile));
  // Once null data has been written, the read that worked before has to fail.
  EXPECT_TRUE(WritePrivateProfileStructW(u"Bin", u"Blob", nullptr, 0, kFile));
  EXPECT_FALSE(GetPrivateProfileStructW(u"Bin", u"Blob", back, 3, kFile));
}

TEST_F(IniTest, FilesKeepTheirEncoding) {
  // Builds the expected file: the byte order mark FF FE, then each unit with its low byte first,
  // so U+20AC becomes AC 20.
  auto utf16 = [](std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    return bytes;
  };
  WriteBytes(kFile, utf16(u"[S]\r\nName=Gr\u00fc\u00dfe \u20ac\r\n"));
  EXPECT_EQ(Get(u"S", u"Name").second, u"Gr\u00fc\u00dfe \u20ac");
  // The added line has to be in the encoding of the rest; single-byte text here would make the
  // file unreadable as UTF-16.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Model", u"\u65e5\u672c", kFile));
  EXPECT_EQ(ReadBytes(kFile), utf16(u"[S]\r\nName=Gr\u00fc\u00dfe \u20ac\r\nModel=\u65e5\u672c\r\n"));

  WriteBytes(kFile, "\xEF\xBB\xBF[S]\r\nName=\xE2\x82\xAC\r\n");
  EXPECT_EQ(Get(u"S", u"Name").second, u"\u20ac");
  // The mark EF BB BF stays and decides the encoding: U+00E9 is written as the two bytes C3 A9. In
  // the file without a mark below, the same letter is the single byte E9.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Name", u"\u00e9", kFile));
  EXPECT_EQ(ReadBytes(kFile), "\xEF\xBB\xBF[S]\r\nName=\xC3\xA9\r\n");

  // Anything else is in the ANSI code page (Windows-1252 here).
  WriteBytes(kFile, "[S]\r\nName=Gr\xFC\xDF" "e\r\n");
  EXPECT_EQ(Get(u"S", u"Name").second, u"Gr\u00fc\u00dfe");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Name", u"caf\u00e9", kFile));
  EXPECT_EQ(ReadBytes(kFile), "[S]\r\nName=caf\xE9\r\n");
}

TEST_F(IniTest, NamesWithoutAPathAreInTheWindowsFolder) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Quorvel", u"Installed", u"1", u"qvsetup.ini"));
  // Comparing the whole file also shows that it held nothing else before the write.
  EXPECT_EQ(ReadBytes(u"C:\\Windows\\qvsetup.ini"), "[Quorvel]\r\nInstalled=1\r\n");
  // This form takes no file name and goes to win.ini in the Windows folder.
  ASSERT_TRUE(WriteProfileStringW(u"Devices", u"P7410", u"winspool,Ne00:"));
  EXPECT_EQ(ReadBytes(u"C:\\Windows\\win.ini"), "[Devices]\r\nP7410=winspool,Ne00:\r\n");
  char16_t buffer[64];
  EXPECT_EQ(GetProfileStringW(u"devices", u"p7410", u"", buffer, 64), 14u);
  EXPECT_EQ(std::u16string(buffer), u"winspool,Ne00:");
}

TEST_F(IniTest, AnsiFormsConvertThroughTheCodePage) {
  ASSERT_TRUE(WritePrivateProfileStringA("S", "Name", "caf\xE9", "C:\\ProgramData\\Quorvel\\setup.ini"));
  EXPECT_EQ(Get(u"S", u"Name").second, u"caf\u00e9");
  char buffer[16];
  // The A forms count bytes of the code page: "caf\xE9" is 4. With a buffer of 3, two bytes and
  // the NUL fit.
  EXPECT_EQ(GetPrivateProfileStringA("s", "name", "", buffer, 16, "C:\\ProgramData\\Quorvel\\setup.ini"), 4u);
  EXPECT_EQ(std::string(buffer), "caf\xE9");
  EXPECT_EQ(GetPrivateProfileStringA("s", "name", "", buffer, 3, "C:\\ProgramData\\Quorvel\\setup.ini"), 2u);
  EXPECT_EQ(std::string(buffer), "ca");
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 16, "C:\\ProgramData\\Quorvel\\setup.ini"), 2u);
  // Built with a length, since a plain conversion would stop at the first NUL and miss the one
  // that closes the list.
  EXPECT_EQ(std::string(buffer, 3), std::string("S\0\0", 3));
}

TEST_F(IniTest, WritersInParallelLoseNothing) {
  // The threads use different keys, such as t3k39, in one section, so 4 * 40 = 160 names must be
  // there at the end. If two writers started from the same contents, the later one would drop the
  // other's key and the count would fall short.
  constexpr int kThreads = 4, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        std::u16string key = qvplat::FromUtf8("t" + std::to_string(t) + "k" + std::to_string(i));
        EXPECT_TRUE(WritePrivateProfileStringW(u"Race", key.c_str(), u"1", kFile));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Names have at most 5 characters, so 160 of them with their NULs take under 1000 and the list
  // can't be cut short.
  std::vector<char16_t> list(8192);
  GetPrivateProfileStringW(u"Race", nullptr, nullptr, list.data(), static_cast<DWORD>(list.size()), kFile);
  EXPECT_EQ(Split(list.data()).size(), static_cast<size_t>(kThreads * kEach));
  // No temporary file is left behind.
  size_t files = 0;
  for (auto& entry : fs::directory_iterator(qvplat::ToHostPath(u"C:\\ProgramData\\Quorvel"))) {
    (void)entry;
    ++files;
  }
  // Just the ini file itself may be left, which relies on the folder being empty when the test
  // starts.
  EXPECT_EQ(files, 1u);
}

// A writer killed between its copy and the rename leaves that copy beside
// the file: the next write of the file takes it away, and leaves the copy of
// a writer still running.
TEST_F(IniTest, ACopyAKilledWriterLeftGoesWithTheNextWrite) {
  // The file exists before the copies are laid beside it, so the second write replaces a file that
  // is already there.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"1", kFile));
  const fs::path folder = qvplat::ToHostPath(u"C:\\ProgramData\\Quorvel");
  const std::string name = fs::path(qvplat::ToHostPath(kFile)).filename().string();
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  // The child ends at once with _exit, which skips the exit handlers and buffered output it
  // inherited from the test.
  if (gone == 0) _exit(0);
  // Until it is waited for, an ended child still holds its process number. After this the number
  // in gone belongs to no running process.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  // The name has to follow the writer's pattern for its copies, down to the process number, since
  // that number tells a dead writer from a running one. The second name uses the test's parent
  // process, which is still alive.
  const fs::path killed = folder / ("." + name + ".qvtmp-" + std::to_string(gone) + "-0");
  const fs::path running = folder / ("." + name + ".qvtmp-" + std::to_string(getppid()) + "-0");
  for (const fs::path& copy : {killed, running}) std::ofstream(copy) << "[S]\r\nK=half\r\n";
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"2", kFile));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
  // The value comes from the new write, not from the half-finished copies.
  EXPECT_EQ(Get(u"S", u"K").second, u"2");
}

}  // namespace
