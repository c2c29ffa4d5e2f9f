/*
 * Checks the log by writing through KzpsLog and reading the resulting file back as raw bytes. The
 * fixture gives each test a log base name, and Lines and AfterStamp take the file apart so that
 * the changing time stamp is checked for shape only. The tests cover the threshold, line ends and
 * length, refused base names and writing from several threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KzpsLog.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

// The text after the time stamp "YYYY/MM/DD hh:mm:ss ", or "<no stamp>".
std::string AfterStamp(const std::string& line) {
  const std::string mask = "0000/00/00 00:00:00 ";
  if (line.size() < mask.size()) return "<no stamp>";
  for (size_t i = 0; i < mask.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    // A '0' in the mask accepts any digit; the slashes, colons and spaces must match exactly.
    if (mask[i] == '0' ? !digit : line[i] != mask[i]) return "<no stamp>";
  }
  return line.substr(mask.size());
}

// The log settings belong to the process, not to a test, so TearDown switches logging off and
// clears the base name. The threshold is still 0 when a test starts, so each one that expects
// output must raise it first.
class KzpsLogTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(Kzps::SetLogBaseName(u"kzpstest"));
  }
  void TearDown() override {
    Kzps::SetLogThreshold(0);
    Kzps::SetLogBaseName(u"");
    FreshMachine::TearDown();
  }
  static std::string LogPath(const std::u16string& base = u"kzpstest") {
    return qvplat::ToHostPath(qvplat::TempDir() + u"\\" + base + u".log");
  }
  static std::string Log() {
    std::ifstream in(LogPath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string all = Log();
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF";
      // Without the break, npos + 2 would wrap to 1 and the search would start over. EXPECT is
      // used above because ASSERT cannot return from a function with a result.
      if (end == std::string::npos) break;
      lines.push_back(all.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
};

TEST_F(KzpsLogTest, TheThresholdDecidesWhatIsWritten) {
  EXPECT_EQ(Kzps::KzpsLog(5, "a.cpp", 1, "F", "with logging off"), 0);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  // The null format is tested before the threshold, so it gives -1 even with logging off.
  EXPECT_EQ(Kzps::KzpsLog(5, "a.cpp", 1, "F", nullptr), -1);

  Kzps::SetLogThreshold(3);
  EXPECT_EQ(Kzps::KzpsLog(2, "a.cpp", 1, "F", "notice"), 0);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  // Covers the path being cut to its last name and the Windows meaning of the conversions: %s
  // takes the narrow text, %S the UTF-16 one.
  EXPECT_EQ(Kzps::KzpsLog(4, "C:\\src\\ps\\Loader.cpp", 42, "LoadPrinterDll", "err = %d, %s, %S", 126, "narrow",
                          u"wide"),
            0);
  // A null file drops the line number with it, and an empty function name leaves no stray colon.
  EXPECT_EQ(Kzps::KzpsLog(3, nullptr, 0, "", "no place%c", '!'), 0);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(AfterStamp(lines[0]), "KZPS[ERROR]: Loader.cpp(42): LoadPrinterDll: err = 126, narrow, wide");
  EXPECT_EQ(AfterStamp(lines[1]), "KZPS[WARN]: no place!");
}

TEST_F(KzpsLogTest, LineEndsAndLength) {
  Kzps::SetLogThreshold(1);
  Kzps::KzpsLog(1, nullptr, 0, nullptr, "ends in a line feed\n");
  Kzps::KzpsLog(1, nullptr, 0, nullptr, "ends in CR LF\r\n");
  Kzps::KzpsLog(1, nullptr, 0, nullptr, "a line feed\ninside");  // nothing of it is lost
  Kzps::KzpsLog(1, nullptr, 0, nullptr, "%s", std::string(400, 'x').c_str());
  std::string all = Log();
  // Either sequence would show that a message's own line end was kept in front of the log's CR LF.
  EXPECT_EQ(all.find("\n\r\n"), std::string::npos);
  EXPECT_EQ(all.find("\r\r\n"), std::string::npos);
  EXPECT_NE(all.find("KZPS[INFO]: ends in a line feed\r\n"), std::string::npos);
  EXPECT_NE(all.find("KZPS[INFO]: ends in CR LF\r\n"), std::string::npos);
  EXPECT_NE(all.find("a line feed\ninside\r\n"), std::string::npos);
  // The composed text stops at 255 characters; the time stamp comes before it.
  std::string last = all.substr(all.rfind("KZPS[INFO]: xx"));
  // The prefix takes 12 of the 255 characters, so 243 of the 400 x's remain.
  EXPECT_EQ(last, "KZPS[INFO]: " + std::string(255 - 12, 'x') + "\r\n");
}

TEST_F(KzpsLogTest, TheLogStaysInTheTemporaryFolder) {
  // "C:evil" holds no path separator; it is the drive colon that gets it refused.
  for (const char16_t* bad : {u"..\\escape", u"sub/x", u"C:evil", u"..", u"a\\b"})
    EXPECT_FALSE(Kzps::SetLogBaseName(bad)) << qvplat::ToUtf8(bad);
  EXPECT_EQ(Kzps::GetLogBaseName(), u"kzpstest");  // the setting is kept
  Kzps::SetLogThreshold(1);
  Kzps::KzpsLog(1, nullptr, 0, nullptr, "inside");
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(qvplat::ToHostPath(qvplat::UserProfileDir() + u"\\AppData\\Local\\escape.log")));
}

TEST_F(KzpsLogTest, LinesOfSeveralThreadsStayWhole) {
  Kzps::SetLogThreshold(1);
  constexpr int kThreads = 8, kLines = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) Kzps::KzpsLog(2, nullptr, 0, nullptr, "thread %d line %d %s", t, i, "end");
    });
  for (auto& th : threads) th.join();
  auto lines = Lines();
  // 8 threads with 40 lines each make 320 lines. This count together with the equal sets below
  // proves that each line arrived exactly once, whatever the order; a torn line would yield a text
  // that is not expected.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> expected, seen;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      expected.insert("KZPS[NOTICE]: thread " + std::to_string(t) + " line " + std::to_string(i) + " end");
  for (auto& l : lines) seen.insert(AfterStamp(l));
  EXPECT_EQ(seen, expected);
}

}  // namespace
