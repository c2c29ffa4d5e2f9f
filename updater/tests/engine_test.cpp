// The engine helpers the update run and the resident checker share: the
// server values and their protected logon, downloads with retries against a
// local server, the work folder and its removal, program checks, the
// firmware tool's INI, the device's version answer and the listing's
// package names.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "PrinterSim.h"
#include "fresh_machine.h"
#include "local_server.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/Engine.h"
#include "qvupd/OsVersion.h"
#include "qvupd/Pace.h"
#include "test_files.h"
#include "qvupd/Printers.h"
#include "qvupd/Programs.h"
#include "qvupd/Registry.h"
#include "qvupd/Scramble.h"
#include "qvupd/Server.h"
#include "win/com.h"
#include "win/files.h"
#include "win/registry.h"

namespace engine_test {
namespace {

namespace fs = std::filesystem;
using namespace qvupd;

using core_test::Read;
using core_test::Write;

// Stores a server value as the updater reads it: the text and its closing NUL go through the table
// for the kind and into the registry as binary. UnscrambleBuffer does the scrambling here, so the
// round trip through ReadXData relies on applying it twice giving the text back.
void SetXData(int kind, const std::string& text) {
  // The kind, 0 to 5, indexes both this list and the scramble table. The names are one step off
  // the kinds: kind 0 is XDATA5, kind 1 is XDATA0, kind 4 is XDATA3. A new kind needs an entry
  // here, since the index is not checked.
  static const char16_t* const kNames[6] = {u"XDATA5", u"XDATA0", u"XDATA1", u"XDATA2", u"XDATA3", u"XDATA4"};
  std::vector<uint8_t> bytes = UnscrambleBuffer(text.c_str(), text.size() + 1, kind);
  CReg key;
  // A failed ASSERT returns from this helper, not from the test that called it, which would then
  // go on without the value.
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kUpdaterKey, nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
  key.SetBinaryValue(bytes.data(), kNames[kind], static_cast<DWORD>(bytes.size()));
}

// Gives a test its own machine with an empty C:\work, which is root()/c/work on the host. The pace
// belongs to the process rather than to the fixture, so TearDown sets it back for the tests that
// follow; a test may change it in between.
class EngineTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    UpdaterPace().SetPercent(1);
    fs::create_directories(root() / "c" / "work");
  }
  void TearDown() override {
    UpdaterPace().SetPercent(0);
    FreshMachine::TearDown();
  }
};

// Follows one value through its two sources: first the scrambled XDATA values, then, for the logon
// kinds 4 and 5, the protected logon, which wins once it is written although XDATA3 and XDATA4 are
// still in the registry.
TEST_F(EngineTest, ServerValuesAreUnscrambledAndTheLogonComesFromItsProtectedPlace) {
  std::u16string text;
  EXPECT_FALSE(ReadXData(&text, 1));  // no key
  SetXData(1, "http://127.0.0.1:8080/updater/");
  SetXData(4, "builtin-user");
  SetXData(5, "builtin-secret");
  ASSERT_TRUE(ReadXData(&text, 1));
  EXPECT_EQ(text, u"http://127.0.0.1:8080/updater/");
  // One past the last kind: refused with a false return.
  EXPECT_FALSE(ReadXData(&text, 6));
  ASSERT_TRUE(ReadXData(&text, 4));
  EXPECT_EQ(text, u"builtin-user");  // the built-in value stands without the setting

  ASSERT_TRUE(WriteServerLogon(u"machine-user", u"machine-secret"));
  ASSERT_TRUE(ReadXData(&text, 4));
  EXPECT_EQ(text, u"machine-user");
  ASSERT_TRUE(ReadXData(&text, 5));
  EXPECT_EQ(text, u"machine-secret");
  // The stored values are not the texts, and another account cannot open them.
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServerLogonKey, 0, KEY_READ, &raw), ERROR_SUCCESS);
  BYTE data[512];
  // On the way in this is the buffer's capacity, on the way out the number of bytes stored. A
  // value longer than 512 bytes would fail the query and so the test.
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(RegQueryValueExW(raw, u"Password", nullptr, &type, data, &size), ERROR_SUCCESS);
  RegCloseKey(raw);
  const std::string stored(reinterpret_cast<char*>(data), size);
  const std::u16string secret = u"machine-secret";
  // The logon was handed over as UTF-16, so the search is for its UTF-16 bytes: 14 characters, 28
  // bytes. A search for the narrow text would pass even if the password lay there in the clear.
  const std::string secretBytes(reinterpret_cast<const char*>(secret.data()), secret.size() * sizeof(char16_t));
  EXPECT_EQ(stored.find(secretBytes), std::string::npos);
  {
    // The block limits the RunAs object's life to this one attempt to open the key.
    qvplat::RunAs user(u"someone");  // not an administrator
    HKEY other = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServerLogonKey, 0, KEY_READ, &other), ERROR_SUCCESS);
  }
  // This test sets no retry count, so 3 is what the reader gives by itself.
  EXPECT_EQ(ReadRetryCount(), 3);
}

// Builds a folder holding a real subfolder, a link to a directory and, one level down, a link to a
// file, then removes it. The links must go as links: following either would reach precious.txt,
// whose content is read back after each removal.
TEST_F(EngineTest, TheWorkFolderIsNewEachTimeAndItsRemovalNeverFollowsALink) {
  std::u16string a, b;
  ASSERT_TRUE(MakeWorkFolder(&a));
  ASSERT_TRUE(MakeWorkFolder(&b));
  EXPECT_NE(a, b);  // within the same second: a suffix
  const std::u16string name = a.substr(a.rfind(u'\\') + 1);
  // Exact, because the first folder made on a fresh machine needs no suffix; the second one, made
  // at once after it, is the one that may be longer.
  EXPECT_EQ(name.size(), 7u + 14u);  // "Quorvel" and fourteen padded digits
  EXPECT_EQ(name.rfind(u"Quorvel", 0), 0u);

  // Something outside that a link inside points at stays.
  const fs::path outside = root() / "c" / "keep";
  Write(outside / "precious.txt", "mine");
  bool ok = true;
  const fs::path host = qvplat::ToHostPath(a, &ok);
  ASSERT_TRUE(ok);
  Write(host / "sub" / "f.txt", "x");
  fs::create_directory_symlink(outside, host / "link");
  fs::create_symlink(outside / "precious.txt", host / "sub" / "file-link");
  // The host's symbolic link shows as a reparse point through the Windows call, which is how
  // Windows code tells a link from a plain directory before going into it.
  const DWORD attributes = GetFileAttributesW((a + u"\\link").c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(DeleteFolderTree(a));
  EXPECT_FALSE(fs::exists(host));
  EXPECT_EQ(Read(outside / "precious.txt"), "mine");
  // A link in the folder's place is not entered.
  fs::create_directory_symlink(outside, host);
  EXPECT_FALSE(DeleteFolderTree(a));
  EXPECT_EQ(Read(outside / "precious.txt"), "mine");

  // The cut is at the last dot, so the dots inside the name stay: P7410_DRV.1.2.exe gives
  // P7410_DRV.1.2. With no dot there is no name to keep, and the result is the work folder with a
  // closing backslash.
  EXPECT_EQ(ExtractFolderOf(u"C:\\w", u"P7410_DRV.1.2.exe"), u"C:\\w\\P7410_DRV.1.2");
  EXPECT_EQ(ExtractFolderOf(u"C:\\w", u"nodot"), u"C:\\w\\");
}

// The work folders that killed runs left go with the next run's start;
// those of runs still alive, and whatever else the temporary folder holds,
// stay.
TEST_F(EngineTest, AKilledRunsWorkFolderIsSweptByTheNextRun) {
  char16_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  bool ok = false;
  const fs::path tempHost = qvplat::ToHostPath(temp, &ok);
  ASSERT_TRUE(ok);
  // A run killed at once after making its folder.
  int made[2];
  // The pipe carries the child's folder name and also sets the order: the parent's read returns
  // after the child has made both the folder and the file in it, so the kill cannot come too
  // early.
  ASSERT_EQ(pipe(made), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, so the copied test framework runs no exit handlers or
    // reports here. The parent does not look at the codes; a failure shows as an empty read,
    // because the pipe closes with nothing written.
    std::u16string folder;
    if (!MakeWorkFolder(&folder)) _exit(2);
    // The file gives the later check something that tells this folder from a new one: the next run
    // may reuse the folder's name but would not have this file in it.
    HANDLE file = CreateFileW((folder + u"\\P7410_DRV.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) _exit(4);
    CloseHandle(file);
    const std::string name = qvplat::ToUtf8(folder);
    if (write(made[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) _exit(3);
    close(made[1]);
    // Stays alive until SIGKILL, which cannot be caught, so no clean-up of the child's own can
    // remove the folder.
    for (;;) pause();
  }
  // The parent must drop its own write end first. With it open, a child that failed before writing
  // would leave the read below waiting for ever instead of returning 0.
  close(made[1]);
  // Zero-filled, and the read leaves the last byte alone, so the name ends in a NUL whatever its
  // length.
  char name[512] = {};
  ASSERT_GT(read(made[0], name, sizeof name - 1), 0);
  close(made[0]);
  const std::u16string killed = qvplat::FromUtf8(name);
  // A run alive beside it, a folder of an older run (no mark, long ago), and
  // folders that are no run's.
  std::u16string alive;
  // Made while the child still runs, so this call has no dead run's folder to find; the sweep
  // under test is the one in the third MakeWorkFolder, after the kill.
  ASSERT_TRUE(MakeWorkFolder(&alive));
  kill(child, SIGKILL);
  // kill only sends the signal. Waiting makes sure the child is gone, and reaped, before the next
  // folder is made.
  waitpid(child, nullptr, 0);
  Write(tempHost / "Quorvel20200101000000" / "pkg.exe", "old");
  // Set after the file is written, since creating a file in a folder renews the folder's own time.
  // Two days back makes it plainly older than a run that might still be going.
  fs::last_write_time(tempHost / "Quorvel20200101000000", fs::file_time_type::clock::now() - std::chrono::hours(48));
  // Two near misses of the name's form: the right prefix with no digits, and with four digits in
  // place of fourteen. Both must be left alone.
  Write(tempHost / "QuorvelNotes" / "keep.txt", "mine");
  Write(tempHost / "Quorvel2020" / "keep.txt", "mine");
  std::u16string next;
  ASSERT_TRUE(MakeWorkFolder(&next));
  // (Made in the same second, the next run's folder may take the name again.)
  EXPECT_EQ(GetFileAttributesW((killed + u"\\P7410_DRV.exe").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the killed run's folder stayed";
  EXPECT_FALSE(fs::exists(tempHost / "Quorvel20200101000000"));
  // This folder belongs to the test's own process, which is still running.
  EXPECT_NE(GetFileAttributesW(alive.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(fs::exists(tempHost / "QuorvelNotes" / "keep.txt"));
  EXPECT_TRUE(fs::exists(tempHost / "Quorvel2020" / "keep.txt"));
  EXPECT_TRUE(DeleteFolderTree(alive));
  EXPECT_TRUE(DeleteFolderTree(next));
}

// The refusals are checked by their reasons, and the reasons show the order of the checks:
// tool.exe is unsigned in each call, yet an overlong line and a missing hash are reported before
// that. RunAndWait returns 0 when it starts nothing.
TEST_F(EngineTest, ProgramsRunOnlyWhenCheckedAndTheirArgumentsAreQuoted) {
  std::u16string q;
  EXPECT_TRUE(QuoteArgument(u"plain", &q));
  EXPECT_EQ(q, u"plain");
  // The backslash before the closing quote is doubled. Left single, it would escape that quote
  // under the usual Windows argument rules, and the argument would run on into the next one.
  EXPECT_TRUE(QuoteArgument(u"a b\\", &q));
  EXPECT_EQ(q, u"\"a b\\\\\"");
  // An empty argument has to become a pair of quotes, or it would vanish from the command line.
  EXPECT_TRUE(QuoteArgument(u"", &q));
  EXPECT_EQ(q, u"\"\"");
  // A quote or a line break inside an argument is refused rather than escaped.
  EXPECT_FALSE(QuoteArgument(u"a\"b", &q));
  EXPECT_FALSE(QuoteArgument(u"a\nb", &q));

  Write(root() / "c" / "work" / "tool.exe", "#qvprogram qvplat_process_child\n");
  DWORD code = 0;
  RunRefusal why = kRunStarted;
  // 800 characters of arguments are enough to pass the limit on the line.
  EXPECT_EQ(RunAndWait(u"C:\\work\\tool.exe", std::u16string(800, u'x'), u"", &code, {}, &why), 0);
  EXPECT_EQ(why, kRunLineTooLong);
  ProgramCheck hashed;
  hashed.requireHash = true;
  EXPECT_EQ(RunAndWait(u"C:\\work\\tool.exe", u"", u"", &code, hashed, &why), 0);
  EXPECT_EQ(why, kRunNoHash);
  EXPECT_EQ(RunAndWait(u"C:\\work\\tool.exe", u"", u"", &code, {}, &why), 0);
  EXPECT_EQ(why, kRunUnsigned);
  EXPECT_EQ(RunAndWait(u"C:\\work\\missing.exe", u"", u"", &code, {}, &why), 0);
  EXPECT_EQ(why, kRunNoProgram);
  // Only the return value is checked for an empty path; the reason still holds the last call's
  // value if this one sets none.
  EXPECT_EQ(RunAndWait(u"", u"", u"", &code, {}, &why), 0);

  // FileSha256 works on an open handle, not on a path. What is checked is the digest's length: 32
  // bytes written as 64 hex digits.
  HANDLE file = CreateFileW(u"C:\\work\\tool.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // sha256("#qvprogram qvplat_process_child\n")
  EXPECT_EQ(FileSha256(file).size(), 64u);
  CloseHandle(file);
}

TEST_F(EngineTest, TheToolsIniNamesItsFirmwareFileAsAPlainName) {
  // The tool's path in upper case, its last run of "E" and "X" dropped.
  EXPECT_EQ(FirmwareToolIni(u"C:\\w\\FWTOOL.EXE"), u"C:\\W\\FWTOOL.ini");
  EXPECT_EQ(FirmwareToolIni(u"C:\\w\\fwtool.exe"), u"C:\\W\\FWTOOL.ini");
  // Dropping the closing E, X, E from FWTOOL.EXE leaves "FWTOOL.", and "ini" is added to that.
  // TOOL.BIN ends in neither letter, so nothing is dropped and "ini" lands straight after BIN.
  EXPECT_EQ(FirmwareToolIni(u"C:\\w\\tool.bin"), u"C:\\W\\TOOL.BINini");
  std::u16string name;
  EXPECT_FALSE(ReadFirmwareFileName(u"C:\\work\\FWTOOL.EXE", &name));  // no INI
  // The value is cut at its first comma, then has to be a plain file name. ",x" leaves nothing;
  // the others fail for a path, for a quote that could break out of a command line, and for NUL, a
  // Windows device name.
  const struct {
    const char* file1;
    const char* expected;  // empty: refused
  } cases[] = {{"P7410.BIN", "P7410.BIN"}, {"P7410.BIN,extra", "P7410.BIN"}, {",x", ""},
               {"..\\evil.bin", ""},      {"a\" /Port:LAN", ""},           {"NUL", ""}};
  for (const auto& c : cases) {
    // The INI is a scrambled data file, its key found whatever its section.
    const std::string plain = std::string("[UPDATE]\r\nFile1=") + c.file1 + "\r\n";
    const std::vector<uint8_t> scrambled = UnscrambleBuffer(plain.data(), plain.size(), kDataFileTable);
    // The reader forms C:\WORK\FWTOOL.ini in upper case, while the folder here is "work", so the
    // case also relies on paths being looked up without regard to case.
    Write(root() / "c" / "work" / "FWTOOL.ini", std::string(scrambled.begin(), scrambled.end()));
    // Cleared so that a refused case cannot pass or fail on the name left by the case before it.
    name.clear();
    const int read = ReadFirmwareFileName(u"C:\\work\\fwtool.exe", &name);
    // An expected text that starts with its NUL is empty, which stands for a refusal and a result
    // of 0.
    EXPECT_EQ(read, *c.expected ? 1 : 0) << c.file1;
    EXPECT_EQ(qvplat::ToUtf8(name), c.expected) << c.file1;
  }
}

// The wait for the printer's restart after the firmware went: the package's
// minutes when they are sane, else the default; and a stop ends it at once.
TEST_F(EngineTest, TheRestartWaitIsSaneAndAStopEndsIt) {
  // Whole minutes from 1 to 60 are taken and turned into milliseconds: 3 gives 3 * 60000 = 180000,
  // and 60 is still in range. Zero, a negative, 61, a number too large, a word, a missing file and
  // a line for another port all give the default, 480000, which is 8 minutes.
  const struct {
    const char* line;  // the time-out file's line for "USB"; null: no file
    DWORD ms;
  } cases[] = {{"USB=3", 180000},   {"USB=60", 3600000}, {"USB=0", 480000},  {"USB=-1", 480000},
               {"USB=61", 480000}, {"USB=99999999999", 480000}, {"USB=x", 480000}, {nullptr, 480000},
               {"NET=3", 480000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "no file");
    // The file from the last case has to go, or the case without a file would read it.
    std::filesystem::remove(root() / "c" / "work" / "quorvelfwupto.ini");
    if (c.line) Write(root() / "c" / "work" / "quorvelfwupto.ini", std::string("[Timeout]\r\n") + c.line + "\r\n");
    EXPECT_EQ(FirmwareRestartWaitMs(u"C:\\work\\quorvelfwupto.ini", u"USB"), c.ms);
  }
  // Undoes the fixture's 1 percent, so the hour asked for below is not cut short and an early
  // return can be put down to the stop.
  UpdaterPace().SetPercent(100);
  RunFlags flags;
  // The thread holds flags by reference and must be joined before flags goes out of scope. The
  // check before the join is an EXPECT, not an ASSERT, because leaving the test with the thread
  // unjoined would end the whole process.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    flags.stop = 1;
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForPrinterRestart(flags, 3600000));
  stopper.join();
  // The stop comes after 200 ms, so the wait has most of the two seconds to notice it, against the
  // hour it was given.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  UpdaterPace().SetPercent(0);
  // A wait that runs out with no stop set returns true; that is how a caller tells the two endings
  // apart.
  EXPECT_TRUE(WaitForPrinterRestart(RunFlags{}, 0));
}

// The firmware route's system test: each version test is true for its own
// platform, major and minor version only.
TEST(OsVersionTest, EachTestKnowsItsSystem) {
  // Each row gives a platform, a version and the letters of the tests that must hold; the checks
  // below look each letter up. 5.1 has x, a and p: it is XP, and also "2000 or later" and "XP or
  // later". 10.0 has no test of its own and meets just the two "or later" ones.
  struct Case {
    DWORD platform, major, minor;
    const char* trueFor;  // the tests that hold, by initial
  } cases[] = {
      {1, 4, 0, "5"},   {1, 4, 10, "8"},  {1, 4, 90, "m"},  {2, 3, 51, "3"},   {2, 4, 0, "4"},
      {2, 5, 0, "2a"},  {2, 5, 1, "x2ap"}, {2, 5, 2, "s2ap"}, {2, 6, 0, "2ap"}, {2, 10, 0, "2ap"},
      {0, 3, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.platform << " " << c.major << "." << c.minor);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwPlatformId = c.platform;
    info.dwMajorVersion = c.major;
    info.dwMinorVersion = c.minor;
    // Only the low word is the build number, so the high word here is filler that must be masked
    // off: 0x12340A28 reads back as 0x0A28.
    info.dwBuildNumber = 0x12340A28;
    const COSVersion os(info);
    const std::string holds = c.trueFor;
    auto has = [&](char t) { return holds.find(t) != std::string::npos; };
    EXPECT_EQ(os.IsWindows95(), has('5'));
    EXPECT_EQ(os.IsWindows98(), has('8'));
    EXPECT_EQ(os.IsWindowsMe(), has('m'));
    EXPECT_EQ(os.IsWindowsNT351(), has('3'));
    EXPECT_EQ(os.IsWindowsNT4(), has('4'));
    // Worked out from the numbers and not from a letter, because the rows from 5.1 on also carry a
    // '2' although this exact test is false for them.
    EXPECT_EQ(os.IsWindows2000(), c.platform == 2 && c.major == 5 && c.minor == 0);
    EXPECT_EQ(os.IsWindowsXP(), has('x'));
    EXPECT_EQ(os.IsWindowsServer2003(), has('s'));
    EXPECT_EQ(os.IsWindows2000OrLater(), has('a'));
    EXPECT_EQ(os.IsWindowsXPOrLater(), has('p'));
    EXPECT_EQ(os.BuildNumber(), 0x0A28u);
  }
  // The running system: the platform's, an NT of version 5.1 or later.
  const COSVersion running;
  EXPECT_EQ(running.PlatformId(), static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_TRUE(running.IsWindowsXPOrLater());
}

// The flag says whether the firmware text may be classified by its form. With it, both forms are
// read; without it, the text has to be twelve digits. The same v is passed throughout, and its
// fields are checked only after a successful parse.
TEST(DeviceVersionTest, TheAnswerIsReadByItsForm) {
  DeviceVersions v;
  ASSERT_TRUE(ParseDeviceVersions(u"FWVER=V1.2.3\r\nMCUVER=4.5.6\r\n", true, &v));
  EXPECT_EQ(v.form, kFirmwareVForm);
  // A three-part version fills the first three places and leaves the fourth zero, so it compares
  // with four-part ones.
  EXPECT_EQ(v.vform, (Version4{{1, 2, 3, 0}}));
  EXPECT_EQ(v.mcu, (Version4{{4, 5, 6, 0}}));
  // Unclassified, a V form is no twelve-digit text: refused, not cut.
  EXPECT_FALSE(ParseDeviceVersions(u"FWVER=V1.2.3\r\nMCUVER=4.5.6\r\n", false, &v));
  ASSERT_TRUE(ParseDeviceVersions(u"FWVER=201402010007\r\nMCUVER=1.0.5\r\n", true, &v));
  EXPECT_EQ(v.form, kFirmwareTwelveDigits);
  EXPECT_EQ(v.high, 201402u);
  // The twelve digits are split six and six and read as numbers: 201402010007 gives 201402 and
  // 010007, whose leading zero is lost.
  EXPECT_EQ(v.low, 10007u);
  // "1.05" has two parts where three are needed. One bad line refuses the whole answer, good
  // firmware version included, and so does a missing FWVER line.
  EXPECT_FALSE(ParseDeviceVersions(u"FWVER=201402010007\r\nMCUVER=1.05\r\n", true, &v));
  EXPECT_FALSE(ParseDeviceVersions(u"MCUVER=1.0.5\r\n", true, &v));
}

// No server is asked here. The links are put straight into the HTTP session, and FindServerPackage
// sees them through the context, which refers to the session instead of holding a copy. It returns
// the chosen link's position in the list, or -1 for none.
TEST(ListingTest, PackagesAreChosenByTheirNamesAndNeverTakeAnythingBack) {
  RunFlags flags;
  CFtpSession ftp;
  CHttpSession http;
  CXmlData xml;
  ServerContext context{flags, ftp, http, xml, {}};
  auto list = [&](std::initializer_list<const char16_t*> names) {
    http.m_LinkList.clear();
    for (const char16_t* n : names) http.m_LinkList.push_back({n, std::u16string(u"http://h/") + n});
  };
  ListedPackage offer;
  list({u"P7410_DRV_ENG_6-1-0-2_6-1-0-1.exe", u"P7410_DRV_ENG_6-1-0-3_6-1-0-1.EXE", u"P7410_DRV_DEU_9-0-0-0_9-0-0-0.exe"});
  EXPECT_EQ(FindServerPackage(context, kServerHttp, u"P7410", u"ENG", &offer, kModuleDriver), 1);
  EXPECT_EQ(offer.a, (Version4{{6, 1, 0, 3}}));
  EXPECT_EQ(offer.b, (Version4{{6, 1, 0, 1}}));
  // Newer on one side but older on the other: no side is taken back.
  offer = {};
  list({u"P7410_DRV_ENG_6-1-0-3_6-1-0-2.exe", u"P7410_DRV_ENG_6-1-0-2_6-1-0-9.exe"});
  EXPECT_EQ(FindServerPackage(context, kServerHttp, u"P7410", u"ENG", &offer, kModuleDriver), 0);
  offer = {};
  // The numbers are compared by value: 20 beats 3, though as text "3" would sort after "20". The
  // .zip with the same number does not take the place of the .exe.
  list({u"P7410_SSW_20.exe", u"P7410_SSW_3.exe", u"P7410_SSW_20.zip"});
  EXPECT_EQ(FindServerPackage(context, kServerHttp, u"P7410", u"", &offer, kModuleSoftware), 0);
  EXPECT_EQ(offer.value1, 20u);
  offer = {};
  // Firmware must not go back in its date number or in its second version. The second link is
  // newer by date (201406) but has 1.0.2 against 1.0.6; the third has 1.2.10 but an older date
  // (201403). The first stays, and its "010000" reads as 10000.
  list({u"P7410_FW_201405010000_1-0-6.exe", u"P7410_FW_201406010000_1-0-2.exe", u"P7410_FW_201403010000_1-2-10.exe"});
  EXPECT_EQ(FindServerPackage(context, kServerHttp, u"P7410", u"", &offer, kModuleFirmware), 0);
  EXPECT_EQ(offer.value1, 201405u);
  EXPECT_EQ(offer.value2, 10000u);
  EXPECT_EQ(offer.a, (Version4{{1, 0, 6, 0}}));
  offer = {};
  // Eleven digits instead of twelve: the name is no package name at all, so the result is -1 and
  // the offer keeps its zeros.
  list({u"P7410_FW_20140501000_1-0-6.exe", u"readme.txt"});
  EXPECT_EQ(FindServerPackage(context, kServerHttp, u"P7410", u"", &offer, kModuleFirmware), -1);
  EXPECT_TRUE(offer.a.IsZero());
}

// Adds a local HTTP server over root()/served that logs its requests. The tests compare Requests()
// before and after a call, which shows what went over the wire and not just what the call
// returned.
class DescriptionServerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    served_ = root() / "served";
    fs::create_directories(served_);
    server_ = std::make_unique<qvtest::LocalServer>(
        "python3", "http_server.py", std::vector<std::string>{"--root", served_.string(), "--log", (root() / "log").string()});
    // The port is chosen at run time, and 0 means the server did not start. A fatal failure in
    // SetUp keeps the test body from running against a base_ with no server behind it.
    ASSERT_NE(server_->port(), 0);
    base_ = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
  }
  int Requests() {
    const std::string log = Read(root() / "log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
  fs::path served_;
  std::unique_ptr<qvtest::LocalServer> server_;
  std::string base_;
};

TEST_F(DescriptionServerTest, TheNewestDatedNameOfTheFirstPrefixIsChosenAnd404EndsTheRetries) {
  // Three names fit: the prefix Updater001_, nine digits and .xml in any letter case. The one with
  // no 001 is passed over though its number is the highest, as are the one with eight digits and
  // the one with a letter among them. 201203152 is the greatest left.
  for (const char* n : {"Updater001_201203150.xml", "Updater_201204011.xml", "Updater001_20120315.xml",
                        "Updater001_2012031a1.xml", "Updater001_201203152.xml", "UPDATER001_201203151.XML"})
    Write(served_ / "d" / n, "<x/>");
  SetXData(0, "Updater%s.xml");
  SetXData(1, base_ + "d");
  RunFlags flags;
  CFtpSession ftp;
  CHttpSession http;
  CXmlData xml;
  ServerContext context{flags, ftp, http, xml, {}};
  std::u16string name;
  int kind = -1;
  EXPECT_EQ(DownloadUpdateDescription(context, &name, kAcceptAll, &kind, 1), 1);
  EXPECT_EQ(name, u"Updater001_201203152.xml");
  EXPECT_EQ(kind, kServerHttp);
  // The rejected one leaves; the next best follows without a new listing.
  const int before = Requests();
  // Relies on what the first call left in the sessions, so the same context has to be passed
  // again. The request count does not move at all, so this call picks a name without fetching the
  // file.
  EXPECT_EQ(DownloadUpdateDescription(context, &name, kAcceptAll, &kind, 1), 1);
  EXPECT_EQ(name, u"UPDATER001_201203151.XML");
  EXPECT_EQ(Requests(), before);

  // A 404 makes one attempt whatever the count.
  const int start = Requests();
  EXPECT_EQ(HttpDownloadWithRetry(http, flags, qvplat::FromUtf8(base_ + "missing.exe"), u"C:\\work", kAcceptAll, 5), 2);
  EXPECT_EQ(Requests(), start + 1);
  EXPECT_FALSE(fs::exists(root() / "c" / "work" / "missing.exe"));
  Write(served_ / "pkg.exe", "package");
  EXPECT_EQ(HttpDownloadWithRetry(http, flags, qvplat::FromUtf8(base_ + "pkg.exe"), u"C:\\work", kAcceptAll, 3), 0);
  // "package" is 7 bytes long. The 7 returned on the next line is the result for a wrong size, not
  // a length; a missing file gives -1.
  EXPECT_EQ(CheckDownloadedSize(u"C:\\work\\pkg.exe", 7), 0);
  EXPECT_EQ(CheckDownloadedSize(u"C:\\work\\pkg.exe", 8), 7);
  EXPECT_EQ(CheckDownloadedSize(u"C:\\work\\none.exe", 8), -1);
  EXPECT_EQ(HttpDownloadWithRetry(http, flags, u"http://127.0.0.1:1/x", u"C:\\work", kAcceptAll, 0xFFFFFFFFu), 0);
}

TEST_F(DescriptionServerTest, AFixedNameIsFetchedOnceEvenWhenItsHeaderIsRefused) {
  SetXData(0, "FWUpdater.xml");
  SetXData(1, base_);
  // Stored in scrambled form, as a fixed-name description is expected to be on the server. The
  // document reads well enough, but its header says version 2.0, which the reader refuses.
  Write(served_ / "FWUpdater.xml",
        qvplat::ToUtf8(u"").append(
            [] {
              const std::string text =
                  "<?xml version=\"1.0\"?><updater><header><version>2.0</version></header></updater>";
              std::vector<uint8_t> s = UnscrambleBuffer(text.data(), text.size(), kDataFileTable);
              return std::string(s.begin(), s.end());
            }()));
  RunFlags flags;
  CFtpSession ftp;
  CHttpSession http;
  CXmlData xml;
  ServerContext context{flags, ftp, http, xml, {}};
  int kind = kServerHttp;
  std::u16string path;
  // The description is read through COM, so the thread must be initialised before the first load
  // and released after the last one.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  EXPECT_EQ(LoadUpdateDescription(context, &kind, u"C:\\work", &path, kAcceptAll), kLoadBadHeader)
      << Read(root() / "log") << qvplat::ToUtf8(path);
  // The single request shows two things: a fixed name needs no folder listing, and a file that
  // arrived but was refused is not asked for again.
  EXPECT_EQ(Requests(), 1);
  // The kind is both read and written, so a null pointer for it is refused with -1.
  EXPECT_EQ(LoadUpdateDescription(context, nullptr, u"C:\\work", &path, kAcceptAll), -1);
  CoUninitialize();
}


// A description's type declaration names the test's own server: the
// description is refused and the server sees no request.
TEST_F(DescriptionServerTest, ADeclaredEntityOrTypeOnTheServerIsNeverFetched) {
  // Both files really exist on the server, so a reader that followed a declaration would succeed
  // and leave a line in the log.
  Write(served_ / "secret.txt", "secret");
  Write(served_ / "x.dtd", "<!ENTITY y \"y\">");
  // Three ways to point outside: an external entity used in the text, an external type file that
  // would define &y;, and a parameter entity expanded inside the declaration itself.
  const std::string refused[] = {
      "<!DOCTYPE u [<!ENTITY x SYSTEM \"" + base_ + "secret.txt\">]><u><header>&x;</header></u>",
      "<?xml version=\"1.0\"?><!DOCTYPE u SYSTEM \"" + base_ + "x.dtd\"><u>&y;</u>",
      "<!DOCTYPE u [<!ENTITY % p SYSTEM \"" + base_ + "x.dtd\"> %p;]><u/>",
  };
  for (const std::string& text : refused) {
    CXmlData xml;
    // Text and file go by different entry points, so each document is tried through both.
    EXPECT_EQ(xml.LoadText(text), kLoadUnreadable) << text;
    Write(root() / "c" / "declared.xml", text);
    EXPECT_EQ(xml.Load(u"C:\\declared.xml", false), kLoadUnreadable) << text;
  }
  EXPECT_EQ(Requests(), 0) << Read(root() / "log");
}


// The logons of the description route over FTP, each server logging who
// logged on: the built-in location gets the protected logon, the server
// the index names gets the index's own, and neither gets the other's.
class FtpLogonTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string why;
    // Entered before the servers start, so that they and the test's own connections share it. Both
    // servers need port 21, told apart by address. Without such a network the test is skipped, and
    // both server pointers stay null.
    if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    builtIn_ = Start("127.0.0.1", "keeper:kept", "a");
    named_ = Start("127.0.0.2", "desc:descpass", "b");
  }
  // Serves the folder root()/name and logs beside it in name.log, outside the served tree. The
  // user is given as name:password and is the one logon the server is told of.
  std::unique_ptr<qvtest::LocalServer> Start(const std::string& host, const std::string& user, const std::string& name) {
    fs::create_directories(root() / name);
    auto server = std::make_unique<qvtest::LocalServer>(
        qvtest::SystemPython(), "ftp_server.py",
        std::vector<std::string>{"--root", (root() / name).string(), "--port", "21", "--host", host, "--user", user,
                                 "--log", (root() / (name + ".log")).string()});
    EXPECT_EQ(server->port(), 21) << "pyftpdlib missing? (scripts/setup.sh)";
    return server;
  }
  static std::string Scrambled(const std::string& text) {
    std::vector<uint8_t> s = UnscrambleBuffer(text.data(), text.size(), kDataFileTable);
    return std::string(s.begin(), s.end());
  }
  std::unique_ptr<qvtest::LocalServer> builtIn_, named_;
};

// The index lies on the first server and sends the model's file to the second with a logon of its
// own. Each server knows a different user, so a logon sent to the wrong one would show in that
// server's log.
TEST_F(FtpLogonTest, EachServerGetsOnlyTheLogonMeantForIt) {
  const std::string header = "<header><version>1.0</version><model>Quorvel_P7410</model></header>";
  const std::string footer = "<footer><eof>end of file</eof></footer>";
  Write(root() / "a" / "d" / "FWUpdater.xml",
        Scrambled("<?xml version=\"1.0\"?><updater>" + header +
                  "<body><Quorvel_P7410><file>P7410.xml</file><ftpsrv>127.0.0.2</ftpsrv><ftpdir>d</ftpdir>"
                  "<ftpid>desc</ftpid><ftppass>descpass</ftppass></Quorvel_P7410></body>" +
                  footer + "</updater>"));
  Write(root() / "b" / "d" / "P7410.xml",
        Scrambled("<?xml version=\"1.0\"?><updater>" + header + "<body/>" + footer + "</updater>"));
  SetXData(0, "FWUpdater.xml");
  // Kind 1, the HTTP address, is left unset. The kind passed in starts as HTTP, and the load has
  // to turn to FTP and report that back.
  SetXData(2, "127.0.0.1");
  SetXData(3, "d");
  SetXData(4, "built-in");
  SetXData(5, "built-in-secret");
  // Replaces the built-in logon set just above, which the first server does not know; the index
  // could not be fetched with that one.
  ASSERT_TRUE(WriteServerLogon(u"keeper", u"kept"));

  RunFlags flags;
  CFtpSession ftp;
  CHttpSession http;
  CXmlData xml;
  ServerContext context{flags, ftp, http, xml, {}};
  int kind = kServerHttp;
  std::u16string path;
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  EXPECT_EQ(LoadUpdateDescription(context, &kind, u"C:\\work", &path, kAcceptAll), kLoaded);
  EXPECT_EQ(kind, kServerFtp);
  // Fetched from the named server (a document without modules for the
  // model: what it holds does not matter here).
  const int model = DownloadModelDescription(context, kind, u"Quorvel P7410", u"C:\\work", &path, kAcceptAll);
  EXPECT_TRUE(model == kLoaded || model == kLoadModelNotListed) << model;
  EXPECT_TRUE(fs::exists(root() / "c" / "work" / "P7410.xml"));
  CoUninitialize();
  // Ends the FTP session before the logs are read.
  ftp.Close();

  auto logons = [&](const char* name) {
    std::vector<std::string> lines;
    std::istringstream in(Read(root() / name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> a = logons("a.log"), b = logons("b.log");
  // The loops below would pass on an empty log, so each server must first be shown to have had a
  // logon.
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  for (const std::string& user : a) EXPECT_EQ(user, "keeper");
  for (const std::string& user : b) EXPECT_EQ(user, "desc");
}

}  // namespace
}  // namespace engine_test
