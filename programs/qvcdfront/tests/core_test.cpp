// The front end's logic: the system's class, the command line, the INI
// readers, the language INI's offer and filter, what an entry starts and how
// it is quoted, the licence text, the string tables and the installer's
// mutex.
#include <gtest/gtest.h>

#include "FrontEnd.h"
#include "LanguageIni.h"
#include "LauncherFile.h"
#include "LicenseText.h"
#include "Texts.h"
#include "media.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/wow64.h"
#include "shellapi.h"

namespace {

// The languages whose string tables the program carries.
constexpr LANGID kOwnTables[] = {1030, 1031, 1033, 1035, 1036, 1040, 1041, 1043, 1044,
                                 1045, 1046, 1049, 1053, 1055, 2052, 2070, 3082};

using namespace qvcdfront;
using namespace qvcdfront_test;

class FrontEndCore : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    MakeMedia();
  }
};

TEST(FrontEndOs, TheSystemsAreClassedByPlatformVersionProductAndSuite) {
  const struct {
    DWORD platform, major, minor, build;
    BYTE product;
    WORD suite;
    bool extended;
    BYTE code;
  } cases[] = {
      {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, 0, 0, true, 1},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, 0, 0, true, 2},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0x045A0000 | 2222, 0, 0, true, 3},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, 0, 0, true, 3},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 20, 0, 0, 0, true, 0},
      {VER_PLATFORM_WIN32_NT, 3, 51, 1057, VER_NT_WORKSTATION, 0, false, 11},
      {VER_PLATFORM_WIN32_NT, 4, 0, 1381, VER_NT_WORKSTATION, 0, true, 12},
      {VER_PLATFORM_WIN32_NT, 5, 0, 2195, VER_NT_WORKSTATION, 0, true, 13},
      {VER_PLATFORM_WIN32_NT, 5, 0, 2195, VER_NT_SERVER, 0, true, 14},
      {VER_PLATFORM_WIN32_NT, 5, 1, 2600, VER_NT_WORKSTATION, VER_SUITE_PERSONAL, true, 15},
      {VER_PLATFORM_WIN32_NT, 5, 1, 2600, VER_NT_WORKSTATION, 0, true, 16},
      {VER_PLATFORM_WIN32_NT, 5, 2, 3790, VER_NT_SERVER, 0, true, 17},
      // 64-bit Windows XP is a 5.2 workstation.
      {VER_PLATFORM_WIN32_NT, 5, 2, 3790, VER_NT_WORKSTATION, 0, true, 16},
      {VER_PLATFORM_WIN32_NT, 5, 3, 0, VER_NT_WORKSTATION, 0, true, 255},
      {VER_PLATFORM_WIN32_NT, 6, 1, 7601, VER_NT_WORKSTATION, 0, true, 18},
      {VER_PLATFORM_WIN32_NT, 6, 1, 7601, VER_NT_SERVER, 0, true, 19},
      {VER_PLATFORM_WIN32_NT, 10, 0, 19045, VER_NT_WORKSTATION, 0, true, 0},
  };
  for (const auto& c : cases) {
    OSVERSIONINFOEXW v{};
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    v.dwBuildNumber = c.build;
    v.wProductType = c.product;
    v.wSuiteMask = c.suite;
    EXPECT_EQ(ClassifyOs(v, c.extended), c.code) << c.major << "." << c.minor << " product " << int(c.product);
  }
}

TEST(FrontEndStart, OptionsAreFoundWithoutRegardToCaseButNeverAtTheLineStart) {
  const struct {
    const char16_t* line;
    bool hasLanguage;
    LANGID language;
    const char16_t* mode;
  } cases[] = {
      {u"D:\\qvcdfront.exe /LANGID:1041", true, 1041, u"noMode"},
      {u"D:\\qvcdfront.exe /langid:17", true, 1041, u"noMode"},
      {u"D:\\qvcdfront.exe /langid:12", true, 1036, u"noMode"},
      {u"D:\\qvcdfront.exe /langid:2052x", true, 2052, u"noMode"},
      {u"/langid:1041", false, 0, u"noMode"},
      {u"D:\\qvcdfront.exe /INST_MODE\"lot4_on\" /x", false, 0, u"/inst_mode\"lot4_on\" "},
      {u"D:\\qvcdfront.exe /inst_mode", false, 0, u"/inst_mode"},
  };
  for (const auto& c : cases) {
    const StartOptions o = ParseStartOptions(c.line);
    EXPECT_EQ(o.hasLanguage, c.hasLanguage) << qvplat::ToUtf8(c.line);
    if (c.hasLanguage) {
      EXPECT_EQ(o.language, c.language) << qvplat::ToUtf8(c.line);
    }
    EXPECT_EQ(o.installMode, c.mode) << qvplat::ToUtf8(c.line);
  }
  EXPECT_EQ(MainIniName(u"qvcdfront.exe"), u"qvcdfront.ini");
  EXPECT_EQ(MainIniName(u"setup.menu.exe"), u"setup.menu.ini");
  EXPECT_EQ(MainIniName(u"qvcdfront"), u"ini");
}

TEST_F(FrontEndCore, AnIniValueSpelledErrorIsMissingAndKeysComeInFileOrder) {
  WriteText(std::u16string(kMedia) + u"t.ini",
            "[S]\r\nzeta=1\r\nalpha=error\r\nmid=" + std::string(300, 'x') + "\r\n[E]\r\n");
  CIniFile ini;
  ASSERT_TRUE(ini.Open(kMedia, u"t.ini"));
  std::u16string value;
  EXPECT_FALSE(ini.GetString(u"S", u"alpha", value));
  EXPECT_TRUE(value.empty());
  EXPECT_FALSE(ini.GetString(u"S", u"none", value));
  ASSERT_TRUE(ini.GetString(u"s", u"MID", value)) << "names are matched without regard to case";
  EXPECT_EQ(value.size(), 300u) << "a value is never cut short";
  std::u16string key, keys;
  for (BOOL more = ini.GetFirstKey(u"S", key); more; more = ini.GetNextKey(key)) keys += key + u",";
  EXPECT_EQ(keys, u"zeta,alpha,mid,");
  EXPECT_FALSE(ini.GetFirstKey(u"E", key));
  CIniFile missing;
  EXPECT_FALSE(missing.Open(kMedia, u"none.ini"));
  EXPECT_EQ(missing.GetInt(u"SETTING", u"Wireless", 1), 1u);
  EXPECT_FALSE(missing.GetString(u"VERSION_INFO", u"PRINTER", value));
}

TEST_F(FrontEndCore, TheSystemClassPicksTheOfferedLanguages) {
  const struct {
    BYTE os;
    LANGID system;
    std::vector<LANGID> offered;
  } cases[] = {
      {16, 1033, {1033, 2052}},        // Windows XP: Japanese needs Vista
      {18, 1033, {1033, 1041, 2052}},  // Windows 7
      {13, 1033, {1033}},              // Windows 2000: Chinese needs XP too
      {16, 1041, {1033, 1041, 2052}},  // the Japanese system's own filter section lets it in
      {16, 1036, {1033, 2052}},        // an unlisted system language takes [1033]'s
  };
  for (const auto& c : cases) {
    LanguageIni ini;
    ASSERT_TRUE(ini.Open(kMedia, c.os, false, c.system));
    EXPECT_EQ(ini.OfferedLanguages(1033), c.offered) << int(c.os) << " " << c.system;
  }
  LanguageIni ini;
  ini.Open(kMedia, 18, false, 1033);
  EXPECT_TRUE(ini.IsLanguageListed(1041));
  EXPECT_FALSE(ini.IsLanguageListed(1031));
  EXPECT_EQ(ini.ResourceId(2052), 106u);
  EXPECT_EQ(ini.GetInstallShieldCode(1041), u"0x0411");
  EXPECT_EQ(ini.GetInstallShieldCode(1031), u"");

  LanguageIni none;
  EXPECT_FALSE(none.Open(u"C:\\Elsewhere\\", 18, false, 1033));
  EXPECT_EQ(none.CountLanguages(1033), 0);
  EXPECT_EQ(none.GetInstallShieldCode(1033), u"");
}

TEST_F(FrontEndCore, A64BitXpReadsItsOwnLanguageFileWhenTheMediaHasOne) {
  WriteText(std::u16string(kMedia) + u"LaXP64.ini", "[1033]\r\n1033=0\r\n");
  LanguageIni xp64;
  xp64.Open(kMedia, 16, true, 1033);
  EXPECT_EQ(xp64.OfferedLanguages(1033), std::vector<LANGID>{1033});
  LanguageIni server64;  // no La200364.ini: Language.ini
  server64.Open(kMedia, 17, true, 1033);
  EXPECT_EQ(server64.Path(), std::u16string(kMedia) + u"Language.ini");
  EXPECT_EQ(server64.OfferedLanguages(1033).size(), 2u);
  LanguageIni xp32;
  xp32.Open(kMedia, 16, false, 1033);
  EXPECT_EQ(xp32.OfferedLanguages(1033).size(), 2u);
}

// The command lines of the entries: the program is the media's folder plus
// Path, quoted, so a folder with blanks names no other program.
TEST_F(FrontEndCore, AnEntrysCommandLineQuotesItsProgramInTheMediaFolder) {
  const struct {
    const char16_t* section;
    LANGID language;
    const char16_t* mode;
    const char16_t* application;
    const char16_t* line;
    bool waits;
  } cases[] = {
      {u"IDC_INSTALL_PERSONAL", 1033, u"noMode", u"C:\\Media Disc\\Setup\\setup.exe",
       u"\"C:\\Media Disc\\Setup\\setup.exe\" /usb /l0x0409", true},
      {u"IDC_INSTALL_NETWORK", 1033, u"/inst_mode\"lot4_on\"", u"C:\\Media Disc\\Setup\\setup.exe",
       u"\"C:\\Media Disc\\Setup\\setup.exe\" /network /l0x0409 //inst_mode\"lot4_on\"", true},
      {u"IDC_INSTALL_UTILITY", 1033, u"noMode", u"C:\\Media Disc\\Tools\\tools.exe",
       u"\"C:\\Media Disc\\Tools\\tools.exe\" /all", false},
      {u"IDC_INSTALL_UTILITY", 1041, u"noMode", u"C:\\Media Disc\\Tools\\tools_ja.exe",
       u"\"C:\\Media Disc\\Tools\\tools_ja.exe\" /all", false},
  };
  for (const auto& c : cases) {
    CLauncherFile entry(kMedia, u"qvcdfront.ini", c.section);
    entry.SetLaunchContext(c.language == 1041 ? u"0x0411" : u"0x0409", c.language, c.mode);
    const auto command = entry.BuildCommand();
    ASSERT_TRUE(command) << qvplat::ToUtf8(c.section);
    EXPECT_EQ(command->application, c.application);
    EXPECT_EQ(command->commandLine, c.line);
    EXPECT_EQ(command->waitForEnd, c.waits);
  }
  // An empty Switch keeps its blank: two blanks before the language switch.
  WriteText(std::u16string(kMedia) + u"plain.ini", "[E]\r\nStyle=InstallShield\r\nPath=Setup\\setup.exe\r\n");
  CLauncherFile plain(kMedia, u"plain.ini", u"E");
  plain.SetLaunchContext(u"0x0409", 1033, u"noMode");
  EXPECT_EQ(plain.BuildCommand()->commandLine, u"\"C:\\Media Disc\\Setup\\setup.exe\"  /l0x0409");
  // The links' empty mode text ends an InstallShield line in " /".
  plain.SetLaunchContext(u"0x0409", 1033, u"");
  EXPECT_EQ(plain.BuildCommand()->commandLine, u"\"C:\\Media Disc\\Setup\\setup.exe\"  /l0x0409 /");
}

TEST_F(FrontEndCore, APathLeavingTheMediaFolderStartsNothing) {
  EXPECT_TRUE(StaysInFolder(u"Setup\\setup.exe"));
  EXPECT_TRUE(StaysInFolder(u"Setup Files\\set..up.exe"));
  for (const char16_t* path : {u"..\\evil.exe", u"Setup\\..\\..\\evil.exe", u"Setup\\...\\evil.exe", u"C:\\evil.exe",
                               u"c:evil.exe", u"\\evil.exe", u"\\\\server\\share\\evil.exe", u"/evil.exe",
                               u"Setup/../../evil.exe", u"Setup\\. .\\evil.exe", u"a\" b.exe", u""})
    EXPECT_FALSE(StaysInFolder(path)) << qvplat::ToUtf8(path);
  WriteText(std::u16string(kMedia) + u"bad.ini", "[E]\r\nStyle=Application\r\nPath=..\\Setup\\setup.exe\r\n");
  CLauncherFile entry(kMedia, u"bad.ini", u"E");
  entry.SetLaunchContext(u"", 1033, u"noMode");
  EXPECT_FALSE(entry.BuildCommand());
  EXPECT_FALSE(entry.Launch());
  EXPECT_TRUE(qvplat::RecordedCalls("started").empty());
  // A document or folder entry is opened in the media too: neither one
  // that leaves the folder nor a bare name the shell would look for
  // elsewhere starts a program planted in the Windows folder.
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Windows\\planted.exe", "qvcdfront_recorder"));
  WriteText(std::u16string(kMedia) + u"open.ini",
            "[A]\r\nStyle=OpenFile\r\nPath=..\\Windows\\planted.exe\r\n"
            "[B]\r\nStyle=OpenFile\r\nPath=C:\\Windows\\planted.exe\r\n"
            "[C]\r\nStyle=OpenFolder\r\nPath=\\Windows\r\n"
            "[D]\r\nStyle=OpenFile\r\nPath=planted.exe\r\n");
  for (const char16_t* section : {u"A", u"B", u"C"}) {
    CLauncherFile outside(kMedia, u"open.ini", section);
    EXPECT_FALSE(outside.Launch()) << qvplat::ToUtf8(section);
  }
  qvplat::ClearRecordedShellCalls();
  CLauncherFile bare(kMedia, u"open.ini", u"D");
  bare.Launch();
  ASSERT_EQ(qvplat::RecordedShellCalls().size(), 1u);
  EXPECT_EQ(qvplat::RecordedShellCalls()[0].args[1], std::u16string(kMedia) + u"planted.exe");
  EXPECT_TRUE(qvplat::RecordedCalls("started").empty());
}

// A media folder with a blank in its name, and a program standing where the
// unquoted line's first word would point: only the entry's own program runs.
TEST_F(FrontEndCore, ThePackageStartsWithItsCommandLineAndNoOtherProgramDoes) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Media.exe", "qvcdfront_recorder"));
  CLauncherFile entry(kMedia, u"qvcdfront.ini", u"IDC_INSTALL_PERSONAL");
  entry.SetLaunchContext(u"0x0409", 1033, u"noMode");
  ASSERT_TRUE(entry.Launch());
  EXPECT_TRUE(entry.Started());
  const auto started = qvplat::RecordedCalls("started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], "\"C:\\Media Disc\\Setup\\setup.exe\" /usb /l0x0409");
  EXPECT_EQ(qvplat::RecordedCalls("ended").size(), 1u) << "an InstallShield package is waited for to its end";
}

TEST_F(FrontEndCore, DocumentsAndFoldersGoToTheShellInTheMediaFolder) {
  WriteText(std::u16string(kMedia) + u"docs.ini",
            "[F]\r\nStyle=OpenFolder\r\nPath=Manual\r\n[X]\r\nStyle=openfile\r\nPath=Manual\\guide.pdf\r\n");
  qvplat::ClearRecordedShellCalls();
  CLauncherFile folder(kMedia, u"docs.ini", u"F");
  folder.SetLaunchContext(u"", 1033, u"");
  EXPECT_TRUE(folder.Launch());
  EXPECT_FALSE(folder.Started());
  CLauncherFile wrongCase(kMedia, u"docs.ini", u"X");
  EXPECT_FALSE(wrongCase.Launch()) << "styles are compared with their case";
  const auto calls = qvplat::RecordedShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_GE(calls[0].args.size(), 4u);
  EXPECT_EQ(calls[0].args[0], u"open");
  EXPECT_EQ(calls[0].args[1], std::u16string(kMedia) + u"Manual");
  EXPECT_EQ(calls[0].args[3], kMedia);
}

TEST_F(FrontEndCore, TheLicenceIsReadWholeWithItsMarkLeftOutAndNoNulEndingIt) {
  const std::u16string body = std::u16string(u"Licence.\r\n") + std::u16string(200, u'x') + u"\r\nEnd.";
  std::u16string withNul = u"First part";
  withNul.push_back(u'\0');
  withNul += u"second part";
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {Utf16Bytes(body, true), body},
      {Utf16Bytes(u"Plain", false), u"Plain"},  // no mark: the first character is kept
      {Utf16Bytes(withNul, true), u"First partsecond part"},
      {Utf16Bytes(u"Odd", true) + "!", u"Odd"},
      {"", u""},
  };
  for (const auto& c : cases) {
    WriteBytes(std::u16string(kMedia) + u"l.txt", c.bytes);
    EXPECT_EQ(LoadLicenseText(std::u16string(kMedia) + u"l.txt"), c.text);
  }
  EXPECT_EQ(LoadLicenseText(std::u16string(kMedia) + u"none.txt"), u"");
}

TEST(FrontEndTexts, ALanguagesMissingTextComesFromTheNeutralTable) {
  HMODULE module = GetModuleHandleW(nullptr);
  for (LANGID l : kOwnTables) EXPECT_TRUE(HasStringBlock(module, l)) << l;
  EXPECT_FALSE(HasStringBlock(module, 1029)) << "Czech has no table of its own";
  EXPECT_EQ(LoadText(module, 1033, 7), u"Quorvel Printer Easy Install");
  EXPECT_EQ(LoadText(module, 1041, 8), u"Language") << "the Japanese table has no id 8";
  EXPECT_EQ(LoadText(module, 1033, 13), u"Version %s");
  EXPECT_EQ(LoadText(module, 1029, 20), u"Next >");
  EXPECT_EQ(LoadText(module, 1033, 106), u"Simplified Chinese");
  EXPECT_EQ(LoadText(module, 1033, 99), u"");
}

// Every text the menu shows, in every language with a table of its own, is a
// text of that language: the neutral table's placeholders ("IDS_...") never
// reach a user, with the parallel-cable label (the default) among them.
TEST(FrontEndTexts, EveryOwnTableCarriesTheMenusTexts) {
  HMODULE module = GetModuleHandleW(nullptr);
  for (LANGID l : kOwnTables)
    for (UINT id : {4u, 5u, 6u, 7u, 10u, 20u, 25u, 26u, 27u, 28u, 29u, 30u}) {
      const std::u16string text = LoadText(module, l, id);
      EXPECT_FALSE(text.empty()) << l << " " << id;
      EXPECT_NE(text.rfind(u"IDS_", 0), 0u) << l << " " << id << " " << qvplat::ToUtf8(text);
    }
  EXPECT_EQ(LoadText(module, 1049, 100), u"Английский") << "a full table names the languages itself";
  EXPECT_EQ(LoadText(module, 1040, 100), u"English") << "a short one takes the neutral names";
}

TEST_F(FrontEndCore, TheInstallersMutexIsHeldAndOthersMayOnlyWaitOnIt) {
  HANDLE held = CreateSharedMutex(kInstallerMutex, 18);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(CreateSharedMutex(kInstallerMutex, 18), nullptr) << "a second holder";
  {
    qvplat::RunAs other(u"another-user");
    HANDLE wait = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\QVINST_WIRELESS_WAKEUP_2012");
    EXPECT_NE(wait, nullptr) << "another user sees that the menu is open";
    if (wait) CloseHandle(wait);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Global\\QVINST_WIRELESS_WAKEUP_2012"), nullptr)
        << "but can neither take nor change it";
  }
  ReleaseMutex(held);
  CloseHandle(held);
  HANDLE local = CreateSharedMutex(kInstallerMutex, 12);
  EXPECT_NE(local, nullptr) << "Windows NT 4 has no global name space";
  if (local) CloseHandle(local);
}

}  // namespace
