// The updater's small helpers: the language choice and the string loaders,
// the registry wrapper, the scrambled data files, the update log and the
// version texts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/Registry.h"
#include "qvupd/Scramble.h"
#include "qvupd/UpdateLog.h"
#include "qvupd/Versions.h"

namespace {

using namespace qvupd;

class CoreTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    CRsrcEx::ResetCachedLanguage();
  }
  void TearDown() override {
    CRsrcEx::ResetCachedLanguage();
    FreshMachine::TearDown();
  }
  void SetLangId(DWORD value) {
    CReg key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kUpdaterKey, nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWordValue(value, u"LangID"), ERROR_SUCCESS);
  }
  // A host path in the machine's C: drive for a Windows path.
  std::u16string WinPath(const char16_t* name) { return std::u16string(u"C:\\") + name; }
  std::filesystem::path HostPath(const char* name) { return root() / "c" / name; }
};

TEST_F(CoreTest, LanguageComesFromTheSettingThenTheSystemThenEnglish) {
  struct Case {
    const char* locale;
    DWORD langId;  // 0: no value
    LANGID chosen;
  } cases[] = {
      {"1031", 0, 1031}, {"1033", 1049, 1049}, {"1036", 1042, 1036}, {"1036", 0x10000 | 1040, 1040},
      {"2057", 0, 1033},  // British English is no row of the table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    qvplat::SetMachineSetting("locale", c.locale);
    CReg key;
    key.Create(HKEY_LOCAL_MACHINE, kUpdaterKey, nullptr, 0, KEY_ALL_ACCESS);
    key.DeleteValue(u"LangID");
    if (c.langId) SetLangId(c.langId);
    CRsrcEx::ResetCachedLanguage();
    EXPECT_EQ(CRsrcEx().GetLangID(), c.chosen);
  }
  // Chosen once per process: a later change waits for the next start.
  SetLangId(1041);
  EXPECT_EQ(CRsrcEx().GetLangID(), 1033);
}

TEST_F(CoreTest, StringsLoadInTheLanguageWithTheirBufferRules) {
  qvplat::SetMachineSetting("locale", "1031");
  CRsrcEx r;
  char16_t buffer[260];
  ASSERT_EQ(r.LoadStringW(1020, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::u16string(buffer), u"Grüße");
  // Exactly (length + 1) * 2 bytes is enough; a byte less is not and leaves it zeroed.
  EXPECT_EQ(r.LoadStringW(1020, buffer, 12), 0);
  EXPECT_EQ(r.LoadStringW(1020, buffer, 11), -1);
  EXPECT_EQ(buffer[0], 0);
  // A missing id is an empty text; no buffer does nothing.
  EXPECT_EQ(r.LoadStringW(4242, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(r.LoadStringW(1020, nullptr, 10), 0);
  // A string the language lacks stays empty; a language the program ships no
  // table for takes the English one.
  char narrow[8];
  EXPECT_EQ(r.LoadStringA(1020, narrow, sizeof narrow), 5);  // code page 1252: one byte a letter
  EXPECT_EQ(std::string(narrow), "Gr\xFC\xDF" "e");
  EXPECT_EQ(r.LoadStringA(1020, narrow, 4), 3);  // cut, still terminated
  CRsrcEx::ResetCachedLanguage();
  qvplat::SetMachineSetting("locale", "1041");
  CRsrcEx japanese;
  EXPECT_EQ(japanese.String(1020), u"こんにちは");
  EXPECT_EQ(japanese.LoadStringA(1020, narrow, 6), 4);  // two Shift-JIS characters, never half of one
  EXPECT_EQ(japanese.String(1019), u"");
  CRsrcEx::ResetCachedLanguage();
  qvplat::SetMachineSetting("locale", "1043");
  CRsrcEx dutch;
  EXPECT_EQ(dutch.GetLangID(), 1043);
  EXPECT_EQ(dutch.String(1019), u"Update Confirmation");
  ASSERT_NE(dutch.LoadDialogTemplate(100), nullptr);
  EXPECT_EQ(dutch.LoadDialogTemplate(101), nullptr);
}

TEST_F(CoreTest, RegistryWrapperClosesFirstAndWritesTerminatedTexts) {
  CReg key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, u"Software\\Quorvel\\Updater", nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
  ASSERT_EQ(key.SetStringValue(u"", u"Empty"), ERROR_SUCCESS);
  DWORD size = 16;
  char16_t text[8];
  ASSERT_EQ(key.QueryValue(text, u"Empty", &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  // Opening a missing key closes the held one first and leaves none.
  EXPECT_NE(key.Open(HKEY_CURRENT_USER, u"Software\\Missing", KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(key.GetKey(), nullptr);
  EXPECT_EQ(key.Close(), ERROR_SUCCESS);
}

TEST(CStrTest, ConvertsOnceAndDropsTheOtherFormOnSet) {
  CStr s(u"Grüße");
  s.SetCodePage(1252);
  const char* first = s.GetNarrow();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first), "Gr\xFC\xDF" "e");
  EXPECT_EQ(s.GetNarrow(), first);
  s.SetWide(u"x");
  EXPECT_EQ(std::string(s.GetNarrow()), "x");
  EXPECT_EQ(CStr().GetWide(), nullptr);
}

TEST(ScrambleTest, TheSameRoutineScramblesAndUnscrambles) {
  std::string data(300, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  for (int kind : {0, 3, 5, 7, 42}) {
    auto once = UnscrambleBuffer(data.data(), data.size(), kind);
    EXPECT_NE(std::string(once.begin(), once.end()), data);
    auto twice = UnscrambleBuffer(once.data(), once.size(), kind);
    EXPECT_EQ(std::string(twice.begin(), twice.end()), data) << kind;
  }
  // The kinds choose tables of their own; an unknown kind the data files' table.
  auto a = UnscrambleBuffer(data.data(), 20, 1), b = UnscrambleBuffer(data.data(), 20, 2);
  EXPECT_NE(a, b);
  EXPECT_EQ(UnscrambleBuffer(data.data(), 20, 9), UnscrambleBuffer(data.data(), 20, 7));
}

TEST_F(CoreTest, ScrambledProfileKeysMatchAtTheLineStartAnywhereInTheFile) {
  auto write = [&](const std::string& text) {
    auto bytes = UnscrambleBuffer(text.data(), text.size(), kDataFileTable);
    std::ofstream(HostPath("SETUP.ini"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  static_cast<std::streamsize>(bytes.size()));
  };
  const std::u16string path = WinPath(u"SETUP.ini");
  struct Case {
    std::string text;
    std::u16string value;
  } cases[] = {
      {"[UPDATE]\r\nFile1=setup.exe\r\n", u"setup.exe"},
      {"[UPDATE]\r\nfile1=setup.exe\r\n", u"setup.exe"},
      {"[UPDATE]\r\nFile1 = setup.exe  \r\n", u"setup.exe"},
      {"[UPDATE]\r\nFile10=x\r\n", u"(default)"},
      {"[UPDATE]\r\n File1=x\r\n", u"(default)"},
      {"[OTHER]\nFile1=first\n[UPDATE]\nFile1=second\n", u"first"},
      {"[UPDATE]\nFile1=\n", u""},
      {"[UPDATE]\nFile1\n", u"(default)"},
  };
  for (const Case& c : cases) {
    write(c.text);
    EXPECT_EQ(ReadScrambledProfileString(u"UPDATE", u"File1", u"(default)", path), c.value) << c.text;
  }
  EXPECT_EQ(ReadScrambledProfileString(u"UPDATE", u"File1", u"(default)", WinPath(u"none.ini")), u"(default)");
}

// The update log: inserts at the top, also twice into a new file; trims at
// an entry's start within the window, also below 1 MiB.
TEST_F(CoreTest, LogInsertsNewestFirstAndTrimsAtAnEntry) {
  const std::u16string path = WinPath(u"log.txt");
  auto read = [&] {
    std::ifstream in(HostPath("log.txt"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    return text;
  };
  {
    CUpdateLogFile log;
    ASSERT_EQ(log.Open(path), 1);
    EXPECT_EQ(log.InsertAtFront(u"=A\r\n"), 1);
    EXPECT_EQ(log.InsertAtFront(u"=B\r\n"), 1);  // a second insert during the same open moves the first down
  }
  EXPECT_EQ(read(), u"=B\r\n=A\r\n");
  {
    CUpdateLogFile log;
    ASSERT_EQ(log.Open(path), 1);
    EXPECT_TRUE(log.Existed());
    EXPECT_EQ(log.InsertAtFront(u"=C\r\n"), 1);
    // Below the size nothing moves; above it, the cut lands on an entry's start.
    EXPECT_EQ(log.TrimToSize(1000, u"="), 1);
    EXPECT_EQ(read(), u"=C\r\n=B\r\n=A\r\n");
    EXPECT_EQ(log.TrimToSize(2 + 2 * 9, u"="), 1);
    EXPECT_EQ(read(), u"=C\r\n=B\r\n");
    // A limit below the end of the newest entry keeps that entry whole.
    EXPECT_EQ(log.TrimToSize(6, u"="), 1);
    EXPECT_EQ(read(), u"=C\r\n");
    // So does a limit of 0.
    EXPECT_EQ(log.InsertAtFront(u"=D\r\n"), 1);
    EXPECT_EQ(log.TrimToSize(0, u"="), 1);
    EXPECT_EQ(read(), u"=D\r\n");
  }
  EXPECT_EQ(CUpdateLogFile().Open(u""), 0);
  EXPECT_EQ(CUpdateLogFile().Open(WinPath(u"missing\\log.txt")), 0);
}

TEST_F(CoreTest, LargeLogIsCutAtTheLastSeparatorOfTheWindow) {
  const std::u16string path = WinPath(u"big.txt");
  const std::u16string separator(50, u'=');
  {
    CUpdateLogFile log;
    ASSERT_EQ(log.Open(path), 1);
    // Entries of 256 KiB each, twelve of them: 3 MiB after the mark.
    std::u16string entry = separator + std::u16string(131072 - separator.size(), u'x');
    for (int i = 0; i < 12; ++i) ASSERT_EQ(log.InsertAtFront(entry), 1);
    ASSERT_EQ(log.TrimToSize(2 * CUpdateLogFile::kBlock, separator), 1);
  }
  // Entries start at 2 + k * 262144: the last one at or before 2 MiB is k = 7.
  EXPECT_EQ(std::filesystem::file_size(HostPath("big.txt")), 2u + 7u * 262144u);
  // A limit below one block on a log larger than one: the window starts at
  // the text, and the cut still lands on the last entry start within it.
  {
    CUpdateLogFile log;
    ASSERT_EQ(log.Open(path), 1);
    ASSERT_EQ(log.TrimToSize(CUpdateLogFile::kBlock / 2, separator), 1);
  }
  EXPECT_EQ(std::filesystem::file_size(HostPath("big.txt")), 2u + 1u * 262144u);
}

// A file at the log's place that is no log of ours (no byte-order mark, a
// big-endian one, an odd length) is kept aside whole under a name of its
// own and the log starts anew; an empty one simply gets its mark.
TEST_F(CoreTest, ALogThatIsNoneOfOursIsKeptAsideAndTheLogStartsAnew) {
  const std::string entry("=\0N\0", 4);
  struct Case {
    const char* what;
    std::string before;
    bool keptAside;
    std::string after;
  } cases[] = {
      {"a log", std::string("\xFF\xFE=\0O\0", 6), false, std::string("\xFF\xFE") + entry + std::string("=\0O\0", 4)},
      {"an empty file", "", false, std::string("\xFF\xFE") + entry},
      {"no mark", "Hello, log", true, std::string("\xFF\xFE") + entry},
      {"a big-endian mark", std::string("\xFE\xFF\0=", 4), true, std::string("\xFF\xFE") + entry},
      {"an odd length", std::string("\xFF\xFE=\0O", 5), true, std::string("\xFF\xFE") + entry},
      {"the mark's first byte only", "\xFF", true, std::string("\xFF\xFE") + entry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root() / "c" / "logs");
    std::filesystem::create_directories(root() / "c" / "logs");
    std::ofstream(root() / "c" / "logs" / "update.log", std::ios::binary) << c.before;
    {
      CUpdateLogFile log;
      ASSERT_EQ(log.Open(u"C:\\logs\\update.log"), 1);
      EXPECT_EQ(log.InsertAtFront(u"=N"), 1);
    }
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(root() / "c" / "logs")) {
      const std::string name = e.path().filename().string();
      if (name == "update.log") continue;
      std::ifstream in(e.path(), std::ios::binary);
      aside.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(aside, c.keptAside ? std::vector<std::string>{c.before} : std::vector<std::string>{});
    std::ifstream in(root() / "c" / "logs" / "update.log", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.after);
  }
}

// A log killed at any moment of an insert into it is the old log or the new
// one, whole: never a log with its new entry lost and its text doubled.
TEST_F(CoreTest, AKillDuringAnInsertLeavesTheOldLogOrTheNewOneWhole) {
  const std::u16string path = WinPath(u"killed.log");
  std::u16string text;
  {
    // 24 MiB of entries: an insert takes a while to move them.
    CUpdateLogFile log;
    ASSERT_EQ(log.Open(path), 1);
    std::u16string entry = u"==" + std::u16string(1 << 20, u'x');
    for (int i = 0; i < 12; ++i) {
      entry[2] = static_cast<char16_t>(u'a' + i);
      ASSERT_EQ(log.InsertAtFront(entry), 1);
    }
  }
  auto bytes = [&] {
    std::ifstream in(HostPath("killed.log"), std::ios::binary);
    std::string all(std::filesystem::file_size(HostPath("killed.log")), '\0');
    in.read(all.data(), static_cast<std::streamsize>(all.size()));
    return all;
  };
  unsigned seed = static_cast<unsigned>(::getpid());
  int cut = 0;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    const std::string before = bytes();
    const std::u16string entry = u"==round " + std::u16string(1, static_cast<char16_t>(u'A' + round)) + u"\r\n";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      CUpdateLogFile log;
      if (!log.Open(path)) _exit(2);
      if (write(ready[1], "r", 1) != 1) _exit(3);
      _exit(log.InsertAtFront(entry) ? 0 : 1);
    }
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    usleep(rand_r(&seed) % 40000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++cut;
    else EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string added = "\xFF\xFE";
    for (char16_t ch : entry) added += std::string{static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
    const std::string after = bytes();
    EXPECT_TRUE(after == before || after == added + before.substr(2))
        << "size " << after.size() << " before " << before.size();
  }
  EXPECT_GT(cut, 0) << "no insert was cut";
  // What a killed insert left beside the log goes with the next one.
  {
    CUpdateLogFile log;
    ASSERT_EQ(log.Open(path), 1);
    EXPECT_EQ(log.InsertAtFront(u"==last\r\n"), 1);
  }
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(root() / "c"))
    if (e.path().filename().string().rfind("killed", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
}

TEST(VersionsTest, CompareAndClassify) {
  Version4 one{{1, 0, 0, 0}}, zero, two{{1, 0, 0, 1}};
  EXPECT_EQ(CompareVersion(&one, nullptr), 1);
  EXPECT_EQ(CompareVersion(&zero, nullptr), 0);
  EXPECT_EQ(CompareVersion(nullptr, &one), 3);
  EXPECT_EQ(CompareVersion(two, one), 1);
  EXPECT_EQ(CompareVersion(one, two), 2);
  EXPECT_EQ(CompareVersion(one, one), 0);
  struct Case {
    const char16_t* text;
    int form;
  } cases[] = {{u"123456789012", 2}, {u"V1.2.3", 3}, {u"V1.2.3456", 1}, {u"V1.256.3", 1}, {u"v1.2.3", 1},
               {u"V12.3", 1},        {u"V..123", 3}, {u"", 1},          {u"12345678901a", 1}, {u"V100.200.255", 3}};
  for (const Case& c : cases) EXPECT_EQ(ClassifyFirmwareVersion(c.text), c.form) << qvplat::ToUtf8(c.text);
  EXPECT_EQ(ParseVersionText(u"5..7"), (Version4{{5, 0, 7, 0}}));
  EXPECT_EQ(ParseVersionText(u"1.2.3.4.5"), (Version4{{1, 2, 3, 4}}));
  EXPECT_EQ(ParseHex(u"0409"), 1033);
  EXPECT_EQ(ParseHex(u"0x409"), 1033);
  EXPECT_EQ(ParseDecimal(u"12ab"), 12);
  EXPECT_EQ(ParseDecimal(u"99999999999"), INT32_MAX);
  EXPECT_EQ(FormatTwelveDigits(1, 2), u"000001000002");
}

}  // namespace
