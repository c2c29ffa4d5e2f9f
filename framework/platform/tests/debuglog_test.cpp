// The debug log: its switch in the customisation file, where its files land
// (and where they never do), whole lines from many threads, the call-trace
// clock and the devmode dumps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "DebugLog.h"
#include "ProcessState.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

using namespace Kzpf;
namespace fs = std::filesystem;

// The customisation-file path is recorded once per process; every test's
// machine has its own file behind the same Windows path.
constexpr char16_t kConfigPath[] = u"C:\\Drivers\\P7410\\P7410.cfg";

// Every test gets a fresh machine, the same recorded customisation path and a forgotten switch, so
// a test has only to write its own customisation file before the first log object is made.
class DebugLogTest : public qvtest::FreshMachine {
 protected:
  // The base SetUp runs first because the path and the files written later belong to the machine
  // it prepares. The ASSERT stops a test early if another path was recorded before, since its mask
  // would then be looked for in the wrong file.
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    SetCustomizationFilePath(kConfigPath);
    ASSERT_EQ(GetCustomizationFilePath(), kConfigPath);
    // The mask is kept for the whole process once it has been read, so without this call a test
    // would run with the mask of the test before it.
    CLog::ResetSwitch();
  }
  // The switch is cleared while the machine still exists, and only then does the base class take
  // the machine down.
  void TearDown() override {
    CLog::ResetSwitch();
    qvtest::FreshMachine::TearDown();
  }

  // Tests name files by their Windows path. Anything that goes through std::filesystem or a stream
  // needs the host path of the same file, which this supplies.
  static fs::path Host(std::u16string_view windowsPath) { return qvplat::ToHostPath(windowsPath); }

  // Writes the customisation file with these lines.
  static void WriteConfig(const std::string& text) {
    // The folder may not exist yet on a fresh machine. Opening the stream truncates, so a second
    // call replaces the earlier settings, and binary mode keeps the \r\n pairs exactly as given.
    const fs::path path = Host(kConfigPath);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The mask is pasted in as text, not as a number, so that a test can choose its spelling: "0x1"
  // gives the line "Log=0x1".
  static void SwitchOn(const char* mask) { WriteConfig(std::string("[Log]\r\nLog=") + mask + "\r\n"); }

  // A file that can't be opened gives an empty string, the same as an empty file. A test that must
  // tell the two apart has to check for existence as well. Binary mode keeps the carriage returns
  // visible.
  static std::string Read(std::u16string_view windowsPath) {
    std::ifstream in(Host(windowsPath), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string LogText() { return Read(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"); }
  static std::string TraceText() { return Read(u"C:\\DEBUG_LOG\\WIN2000\\DDI_UM_TRACE_LOG.txt"); }

  // Every file of the machine below C:\ (relative host paths).
  static std::set<std::string> FilesOfDriveC() {
    // The set keeps names sorted and generic_string() writes forward slashes, so an expected list
    // reads "DEBUG_LOG/WIN2000/Named.log" whatever the host's separator is. Folders are left out:
    // an empty new folder does not show up here.
    std::set<std::string> files;
    const fs::path drive = Host(u"C:\\");
    for (const auto& entry : fs::recursive_directory_iterator(drive)) {
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), drive).generic_string());
    }
    return files;
  }
  // Reports additions only, in sorted order. A file that was changed or deleted since the snapshot
  // is not noticed, so contents need their own check.
  static std::vector<std::string> NewFiles(const std::set<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& f : FilesOfDriveC()) {
      if (!before.count(f)) added.push_back(f);
    }
    return added;
  }
};

// ---- The switch ----------------------------------------------------------------------

TEST_F(DebugLogTest, NoMaskMeansNoFolderAndNoFile) {
  // Each row is a different way to end up with mask 0. The last one has a non-zero value under the
  // right key but in the wrong section, which must count for nothing.
  struct Case {
    const char* name;
    const char* config;  // null: no customisation file
  } cases[] = {
      {"no file", nullptr},
      {"no key", "[Log]\r\nOther=1\r\n"},
      {"zero", "[Log]\r\nLog=0\r\n"},
      {"other section", "[DEFAULT]\r\nLog=7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed in each pass, because otherwise the mask read for the first row would answer for all
    // the later ones.
    CLog::ResetSwitch();
    std::error_code ec;
    // Removing the file first makes the null row independent of its place in the table. The
    // error_code overload is used because on the first pass there is nothing to remove.
    fs::remove(Host(kConfigPath), ec);
    if (c.config != nullptr) WriteConfig(c.config);
    {
      // Both the default log and the trace log are tried, and the inner scope ends them before the
      // folder is looked for.
      CLog log;
      log << "never written" << '\n';
      CLog trace(kCallTraceFileName, kLogEdgeIn);
      trace << "IOemUI::DevMode" << '\n';
    }
    EXPECT_EQ(CLog::GetMask(), 0u);
    EXPECT_FALSE(fs::exists(Host(u"C:\\DEBUG_LOG")));
  }
}

// 0x10000000 is 268435456, so all three spellings must give the same mask. With only this bit set,
// the trace file receives its line while the default log is created but stays empty.
TEST_F(DebugLogTest, HexadecimalAndDecimalMasksActAlike) {
  for (const char* mask : {"0x10000000", "0X10000000", "268435456"}) {
    SCOPED_TRACE(mask);
    CLog::ResetSwitch();
    std::error_code ec;
    // Logs are appended to, so the trace line of the previous spelling would still be there and
    // the exact comparison below would see it twice.
    fs::remove_all(Host(u"C:\\DEBUG_LOG"), ec);
    SwitchOn(mask);
    {
      CLog log;  // reads the mask; creates DEBUG_LOG.txt, empty
    }
    {
      CLog trace(kCallTraceFileName, kLogEdgeIn);
      trace << "IOemUI::DevMode" << '\n';
    }
    EXPECT_EQ(CLog::GetMask(), 0x10000000u);
    EXPECT_TRUE(CLog::IsTraceEnabled());
    // Existence is checked apart from the content, because LogText() would also be empty if there
    // were no file.
    EXPECT_TRUE(fs::is_regular_file(Host(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt")));
    EXPECT_EQ(LogText(), "");
    // The IN edge puts "IN <<" in front of the text, and the inserted '\n' reaches the file as
    // \r\n.
    EXPECT_EQ(TraceText(), "IN <<IOemUI::DevMode\r\n");
  }
}

// The first object fixes the mask at 1, which lacks the trace bit. The file is then rewritten with
// that bit added and the switch is deliberately not reset, so a second read would show up as
// 0x10000001.
TEST_F(DebugLogTest, SwitchIsReadOnceAndTraceFlagStaysFixed) {
  SwitchOn("0x1");
  { CLog log; }
  EXPECT_FALSE(CLog::IsTraceEnabled());
  // A later change of the file is not seen by this process.
  SwitchOn("0x10000001");
  { CLog log; }
  EXPECT_EQ(CLog::GetMask(), 1u);
  EXPECT_FALSE(CLog::IsTraceEnabled());
}

// ---- Files ---------------------------------------------------------------------------

TEST_F(DebugLogTest, RunsAppendWithCarriageReturnLineFeeds) {
  SwitchOn("4");
  {
    CLog log;
    // Covers a newline inserted as a single character and one inside a longer string; both must
    // become \r\n.
    log << "first run" << '\n' << "second line\n";
  }
  // The next process (or the next object after the file was closed) appends.
  CLog::ResetSwitch();
  {
    CLog log;
    log << "second run" << '\n';
  }
  EXPECT_EQ(LogText(), "first run\r\nsecond line\r\nsecond run\r\n");
}

TEST_F(DebugLogTest, NamesFromDataNeverLeaveTheLogFolder) {
  SwitchOn("0x10000000");
  // Taken after SwitchOn, so that the customisation file itself does not count as a new file.
  const std::set<std::string> before = FilesOfDriveC();
  // The names cover parent folders, drive-relative and absolute paths, subfolders, a server path,
  // a stream colon, a control character and the empty name. They also cover a trailing dot or
  // blank, which Windows strips, and device names, which Windows reserves even with an extension.
  const char* bad[] = {"..\\escaped.txt",  "../escaped.txt", "C:escaped.txt",    "C:\\escaped.txt",
                       "sub\\escaped.txt", "..",             "escaped.txt.",     "escaped.txt ",
                       "esc:aped.txt",     "",               "esc\naped.txt",    "\\\\server\\escaped.txt",
                       "NUL.txt",          "com1.log",       "CON"};
  for (const char* name : bad) {
    // The object is still usable after its name is refused: insertions are accepted and go
    // nowhere. They don't fall back to the default log either, as the list of new files below
    // would then hold DEBUG_LOG.txt.
    CLog log(name, kLogEdgeIn);
    log << "escaped" << '\n';
  }
  {
    CLog log(nullptr, kLogEdgeIn);
    log << "escaped" << '\n';
  }
  {
    CLog log("Named.log", kLogEdgeOut);
    log << "kept" << '\n';
  }
  // The only file written is the plain name, inside the trace folder.
  EXPECT_EQ(NewFiles(before), std::vector<std::string>{"DEBUG_LOG/WIN2000/Named.log"});
  // The OUT edge has its own prefix of the same width, "OUT>>".
  EXPECT_EQ(Read(u"C:\\DEBUG_LOG\\WIN2000\\Named.log"), "OUT>>kept\r\n");
}

TEST_F(DebugLogTest, FolderThatCannotBeMadeLosesTheOutput) {
  SwitchOn("1");
  // Taken before the obstacle is created, so the obstacle is the one addition expected at the end,
  // and a log file written elsewhere on the drive would be a second one.
  const std::set<std::string> before = FilesOfDriveC();
  // A file where the folder should be: nothing may land beside it.
  std::ofstream(Host(u"C:\\DEBUG_LOG"), std::ios::binary) << "in the way";
  {
    CLog log;
    log << "lost" << '\n';
  }
  // The content check shows that the obstacle was neither overwritten nor appended to.
  EXPECT_EQ(Read(u"C:\\DEBUG_LOG"), "in the way");
  EXPECT_EQ(NewFiles(before), std::vector<std::string>{"DEBUG_LOG"});
}

// ---- Threads -------------------------------------------------------------------------

TEST_F(DebugLogTest, ConcurrentWritersLeaveWholeLines) {
  // Both bits are needed because the threads write to both files: 0x10000000 for the call trace
  // and 0x4 for text in the default log.
  SwitchOn("0x10000004");
  constexpr int kThreads = 8;
  // Must stay even. Each thread sends half of its lines to each file, 75 of 150, which makes 600
  // lines per file with eight threads.
  constexpr int kLines = 150;
  CLog keepsFileOpen;  // one object lives across all the others
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Odd n go to the call trace and even n to the default log, which the parity check relies on
      // later. The edge value -1 adds no prefix, so a line starts directly with "thread".
      for (int n = 0; n < kLines; ++n) {
        // Each line is put together from many insertions and flushes.
        CLog log(n % 2 ? kCallTraceFileName : kDebugLogFileName, -1);
        log << "thread " << t;
        // A flush in mid-line gives another thread the chance to cut in. The line must stay in one
        // piece all the same, though it reaches the log in three parts.
        log.flush();
        log << " line " << n << ' ' << std::string(40, char('a' + t));
        log.flush();
        log << '\n';
      }
    });
  }
  // All writers must be finished before the files are read. keepsFileOpen is still alive at that
  // point, so the checks read files whose text has to be there before the last object goes.
  for (std::thread& t : threads) t.join();
  // "thread T line N " and forty times the letter of thread T.
  auto parse = [](const std::string& l, int* thread, int* number) {
    // The width 63 in the format leaves room for the terminator in these 64 characters, even if a
    // torn line has a longer run of letters.
    char letters[64] = {};
    int consumed = 0;
    // %n does not count as a conversion, so a full match returns 3. It stores how many characters
    // were used, which the next step compares with the length to catch text stuck on behind.
    if (std::sscanf(l.c_str(), "thread %d line %d %63s%n", thread, number, letters, &consumed) != 3) return false;
    // The range check comes before the thread number is used, here for the letter and by the
    // caller as an index. Thread 2, for example, must be followed by forty times 'c'.
    if (static_cast<size_t>(consumed) != l.size() || *thread < 0 || *thread >= kThreads) return false;
    return std::string(letters) == std::string(40, char('a' + *thread));
  };
  // A failed ASSERT leaves only this lambda, so the second file is still checked when the first
  // one is damaged.
  auto check = [&](const std::string& text, int parity) {
    std::istringstream in(text);
    std::string l;
    std::vector<int> perThread(kThreads);
    while (std::getline(in, l)) {
      ASSERT_FALSE(l.empty());
      // getline takes away the '\n' only, so an intact line still ends in '\r', which is removed
      // before parsing.
      ASSERT_EQ(l.back(), '\r') << l;
      l.pop_back();
      int thread = -1, number = -1;
      ASSERT_TRUE(parse(l, &thread, &number)) << "torn line: " << l;
      EXPECT_EQ(number % 2, parity);
      ++perThread[thread];
    }
    // Whole lines alone would not reveal lost or doubled ones; the count of 75 per thread does.
    for (int count : perThread) EXPECT_EQ(count, kLines / 2);
  };
  check(LogText(), 0);
  check(TraceText(), 1);
}

// ---- Call trace ----------------------------------------------------------------------

TEST_F(DebugLogTest, TraceMeasuresFromTheOutermostInEdge) {
  SwitchOn("0x10000000");
  {
    CLog in(kCallTraceFileName, kLogEdgeIn);
    in << "IOemUI::DevMode" << '\n';
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    CLog in(kCallTraceFileName, kLogEdgeIn);  // nested: keeps the first IN time
    in << "Mode = OEMDM_CONVERT" << '\n';
  }
  {
    // This first OUT line does not end the measurement: the time is still available to the second
    // OUT object below.
    CLog out(kCallTraceFileName, kLogEdgeOut);
    out << "IOemUI::DevMode RetValue = S_OK" << '\n';
  }
  {
    CLog out(kCallTraceFileName, kLogEdgeOut);
    const float seconds = CLog::GetElapsedSeconds();
    // Only the pause lies between the two IN lines, so a clock restarted by the nested one would
    // give a value near zero. The bound is 1 ms under the 30 ms pause to allow for timer rounding,
    // and the upper one catches a wrong unit or start time.
    EXPECT_GE(seconds, 0.029f);
    EXPECT_LT(seconds, 5.0f);
    out << "IOemUI::DevMode" << " -> Calling Time is " << seconds * 1000000 << " microseconds." << '\n' << '\n';
  }
  EXPECT_EQ(CLog::GetElapsedSeconds(), 0.0f);  // both times cleared
  const std::string text = TraceText();
  const std::string head =
      "IN <<IOemUI::DevMode\r\n"
      "IN <<Mode = OEMDM_CONVERT\r\n"
      "OUT>>IOemUI::DevMode RetValue = S_OK\r\n"
      "OUT>>IOemUI::DevMode -> Calling Time is ";
  const std::string tail = " microseconds.\r\n\r\n";
  // Without this check a short text would make the unsigned subtractions below wrap around.
  ASSERT_GT(text.size(), head.size() + tail.size()) << text;
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // The time in fixed-point notation, six digits after the point.
  const std::string time = text.substr(head.size(), text.size() - head.size() - tail.size());
  // A pause of 30 ms is about 30000 microseconds, so the text should look like "30000.000000". An
  // exponent or a sign would fail the character check.
  const size_t point = time.find('.');
  ASSERT_NE(point, std::string::npos) << time;
  EXPECT_EQ(time.size() - point - 1, 6u) << time;
  EXPECT_EQ(time.find_first_not_of("0123456789."), std::string::npos) << time;
}

// ---- Dumps ---------------------------------------------------------------------------

TEST_F(DebugLogTest, DmFieldsDumpHasTwentyNineRows) {
  // Bit 2 of the mask selects this dump; the public devmode dump in the next tests goes with bit
  // 1.
  SwitchOn("2");
  DEVMODEW devmode = {};
  devmode.dmSize = sizeof(DEVMODEW);
  devmode.dmFields = 0x8000000;  // the one bit without a row
  {
    CLog log;
    log.DumpDmFields(&devmode);
  }
  std::string expected = "<dmFields>\r\n";
  // Order, spelling and capitals are part of the expected output and are compared byte for byte,
  // so these names must not be tidied up.
  const char* names[] = {"dmOrientation",   "dmPaperSize",      "dmPaperLength",   "dmPaperWidth",
                         "dmScale",         "dmPosition",       "dmNup",           "dmDisplayOrientation",
                         "dmCopies",        "dmDefaultSource",  "dmPrintQuality",  "dmColor",
                         "dmDuplex",        "dmYResolution",    "dmTTOption",      "dmCollate",
                         "dmFormName",      "dmLogPixels",      "dmBitsPerPel",    "dmPelsWidth",
                         "dmPelsheight",    "dmDisplayFlags",   "dmDisplayFrequen", "dmICMMetHod",
                         "dmICMintent",     "dmMediaType",      "dmDitherType",    "dmPanningHeight",
                         "dmDisplayFixedOutPut"};
  for (const char* name : names) {
    std::string n = name;
    // Names are padded to 25 columns; dmScale, with 7 letters, gets 18 blanks. The max() keeps
    // resize from cutting a longer name.
    n.resize(std::max<size_t>(n.size(), 25), ' ');
    expected += n + "=  OFF\r\n";
  }
  EXPECT_EQ(LogText(), expected);

  std::error_code ec;
  // The first dump has to go, because the log appends and its OFF rows would satisfy the last
  // search below.
  fs::remove(Host(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"), ec);
  // Bit 0 is the orientation and 0x100000 the height in pixels, one from each end of the value's
  // used range. The paper size bit lies right beside the first and must stay OFF.
  devmode.dmFields = 0x100000 | 0x1;
  {
    CLog log;
    log.DumpDmFields(&devmode);
  }
  const std::string text = LogText();
  EXPECT_NE(text.find("dmOrientation            =  ON\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dmPelsheight             =  ON\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dmPaperSize              =  OFF\r\n"), std::string::npos) << text;
}

TEST_F(DebugLogTest, PublicDevmodeDumpWritesTheFieldsInOrder) {
  SwitchOn("1");
  DEVMODEW devmode = {};
  // The size of the literal includes its terminator. The line break inside the name is there to
  // show that each control character becomes one '?'.
  std::memcpy(devmode.dmDeviceName, u"P7410\r\nforged line", sizeof(u"P7410\r\nforged line"));
  devmode.dmSize = sizeof(DEVMODEW);
  devmode.dmDriverExtra = 1234;
  // A negative value shows that this field is printed as signed, while 0xFFFFFFFF in
  // dmPanningHeight must come out as unsigned 4294967295.
  devmode.dmOrientation = -1;
  devmode.dmPaperSize = 9;
  std::memcpy(devmode.dmFormName, u"A4", sizeof(u"A4"));
  devmode.dmPanningHeight = 0xFFFFFFFFu;
  {
    CLog log;
    log.DumpPublicDevmode(&devmode);
    // A null devmode gives a single line without the header.
    log.DumpPublicDevmode(nullptr);
  }
  std::istringstream in(LogText());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u + 34u + 1u);
  EXPECT_EQ(lines[0], "<PublicDevmode>\r");
  // Control characters from the devmode cannot start a line of their own.
  EXPECT_EQ(lines[1], "dmDeviceName             =  P7410??forged line\r");
  // 220 is sizeof(DEVMODEW) with two-byte characters.
  EXPECT_EQ(lines[4], "dmSize                   =  220\r");
  EXPECT_EQ(lines[5], "dmDriverExtra            =  1234\r");
  EXPECT_EQ(lines[7], "dmOrientation            =  -1\r");
  EXPECT_EQ(lines[8], "dmPaperSize              =  9\r");
  EXPECT_EQ(lines[20], "dmFormName               =  A4\r");
  EXPECT_EQ(lines[34], "dmPanningHeight          =  4294967295\r");
  EXPECT_EQ(lines[35], "lpDevmode = NULL\r");
}

TEST_F(DebugLogTest, ShortDevmodeIsNotReadPastItsSize) {
  SwitchOn("1");
  // An older devmode of 156 bytes, allocated at its size: the fields past
  // its end are not read (the sanitizer build would see it).
  constexpr WORD kOldSize = 156;
  // dmCopies starts at byte 86 and is inside the 156 bytes, while dmLogPixels starts at byte 166
  // and is outside. The allocation is exactly as long as dmSize claims, so there is no spare
  // memory to hide an overrun.
  auto bytes = std::make_unique<BYTE[]>(kOldSize);
  std::memset(bytes.get(), 0, kOldSize);
  auto* devmode = reinterpret_cast<DEVMODEW*>(bytes.get());
  devmode->dmSize = kOldSize;
  devmode->dmCopies = 3;
  {
    CLog log;
    log.DumpPublicDevmode(devmode);
  }
  const std::string text = LogText();
  EXPECT_NE(text.find("dmCopies                 =  3\r\n"), std::string::npos) << text;
  // A field beyond the end keeps its row, with a note instead of a value, so the dump has the same
  // shape for short devmodes.
  EXPECT_NE(text.find("dmLogPixels              =  (not in devmode)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("dmPanningHeight          =  (not in devmode)\r\n"), std::string::npos) << text;
}

}  // namespace
