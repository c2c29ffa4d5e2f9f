/*
 * Exercises the log core against real files: which names are accepted, where folders appear, and
 * what ends up in a file after shared, sized and exclusive writing. The file tests run on the
 * fixture's machine and read the result back from the host path, so they judge the bytes stored
 * and not just the return values. The name test touches no files and needs no fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvdiag/log.h"
#include "qvplat/machine.h"

namespace {

class LogCoreTest : public qvtest::FreshMachine {
 protected:
  std::string ReadAll(const std::u16string& path) {
    // Binary mode keeps "\r\n" as two bytes, which the line-end checks depend on. A file that
    // cannot be opened reads as empty.
    std::ifstream in(qvplat::ToHostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(LogFileName, OnlyPlainNamesInsideTheirFolder) {
  // Near misses that must pass: "COM10" is one character too long for a port name, "console"
  // merely starts like a device, and a double dot inside a name is not a parent folder.
  for (const char* good : {"DEBUG_LOG.txt", "DDI_UM_TRACE_LOG.txt", ".log", "a..log", "COM10.txt", "console.log"})
    EXPECT_TRUE(qvdiag::IsPlainLogFileName(std::string_view(good))) << good;
  for (const char* bad : {"", ".", "..", "..\\up.txt", "sub/x.txt", "C:x.txt", "a*.txt", "x.txt.", "x.txt ",
                          "NUL.txt", "com1.log", "CON", "lpt9", "tab\there"})
    EXPECT_FALSE(qvdiag::IsPlainLogFileName(std::string_view(bad))) << bad;
  EXPECT_FALSE(qvdiag::IsPlainLogFileName(std::u16string_view(u"..\\up")));
  // The umlaut lies beyond ASCII and must not count as a forbidden character.
  EXPECT_TRUE(qvdiag::IsPlainLogFileName(std::u16string_view(u"Protokoll-\u00e4.log")));
}

TEST_F(LogCoreTest, DebugLogFoldersAreMadeAtTheWindowsDriveRoot) {
  // Asked for first, so one call has to make both levels; the later call for the root folder then
  // finds it already there.
  EXPECT_EQ(qvdiag::MakeDebugLogFolder(qvdiag::DebugLogFolder::kWin2000), u"C:\\DEBUG_LOG\\WIN2000");
  EXPECT_TRUE(std::filesystem::is_directory(root() / "c" / "DEBUG_LOG" / "WIN2000"));
  EXPECT_EQ(qvdiag::MakeDebugLogFolder(qvdiag::DebugLogFolder::kRoot), u"C:\\DEBUG_LOG");
}

// Two holders of one file, as the framework's call trace and the renderer's
// trace share DDI_UM_TRACE_LOG.txt: every line arrives whole, at the end,
// with the line ends each asked for.
TEST_F(LogCoreTest, LinesOfConcurrentWritersStayWhole) {
  const std::u16string path = u"C:\\shared.txt";
  // Each object has its own lock, so the locks do not order these two writers against each other.
  // Lines stay whole because each goes out in one append-only write.
  qvdiag::LogFile first, second;
  ASSERT_TRUE(first.Open(path, qvdiag::LogSharing::kReadWrite));
  ASSERT_TRUE(second.Open(path, qvdiag::LogSharing::kReadWrite));
  const std::string a = std::string(300, 'a') + "\n", b = std::string(300, 'b') + "\n";
  std::thread one([&] {
    for (int i = 0; i < 200; ++i) first.Write(a, qvdiag::LineEnds::kCrLf);
  });
  std::thread two([&] {
    for (int i = 0; i < 200; ++i) second.Write(b, qvdiag::LineEnds::kAsGiven);
  });
  one.join();
  two.join();
  first.Close();
  second.Close();
  const std::string all = ReadAll(path);
  // One extra byte per 'a' line for the '\r' added on the way out: 200 * 302 + 200 * 301 = 120600
  // bytes. A lost or overwritten line would make the total smaller.
  EXPECT_EQ(all.size(), 200 * (a.size() + 1) + 200 * b.size());
  size_t as = 0, bs = 0;
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    // The piece includes its line feed, so the comparison covers the line ends too: "\r\n" after
    // the 'a' run, a bare "\n" after the 'b' run.
    const std::string line = all.substr(at, end + 1 - at);
    if (line == std::string(300, 'a') + "\r\n") {
      ++as;
    } else if (line == b) {
      ++bs;
    } else {
      ADD_FAILURE() << "a mixed line at " << at;
    }
    at = end + 1;
  }
  EXPECT_EQ(as, 200u);
  EXPECT_EQ(bs, 200u);
}

TEST_F(LogCoreTest, SizeCountsTheFileAndWhatWasWrittenAndTruncateEmpties) {
  const std::u16string path = u"C:\\sized.txt";
  {
    qvdiag::LogFile file;
    ASSERT_TRUE(file.Open(path, qvdiag::LogSharing::kRead));
    EXPECT_TRUE(file.Write("one\n", qvdiag::LineEnds::kCrLf));
    // Four bytes go in and five are stored, because the size counts the added '\r'.
    EXPECT_EQ(file.Size(), 5u);
  }
  qvdiag::LogFile again;
  // This works only because the block above has closed its file: kRead admits no second writer.
  ASSERT_TRUE(again.Open(path, qvdiag::LogSharing::kRead));
  EXPECT_EQ(again.Size(), 5u);
  // The object still holds the file here, so Open must close its own handle first or the sharing
  // rule would refuse it.
  ASSERT_TRUE(again.Open(path, qvdiag::LogSharing::kRead, /*truncate=*/true));
  EXPECT_EQ(again.Size(), 0u);
  again.Close();
  EXPECT_EQ(ReadAll(path), "");
  EXPECT_FALSE(again.Write("closed\n", qvdiag::LineEnds::kAsGiven));
}

TEST_F(LogCoreTest, ExclusiveAppendWaitsForAnotherHolderThenGivesUp) {
  const std::u16string path = u"C:\\exclusive.log";
  // The file does not exist yet, so this also shows that an append creates it, and that one
  // attempt is enough when nobody holds it.
  ASSERT_TRUE(qvdiag::LogFile::AppendExclusive(path, "first\r\n", 1));
  // Opened with no sharing, so each of the three attempts below meets a sharing violation until
  // the handle is closed.
  HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(qvdiag::LogFile::AppendExclusive(path, "lost\r\n", 3));
  CloseHandle(held);
  ASSERT_TRUE(qvdiag::LogFile::AppendExclusive(path, "second\r\n", 3));
  // The refused text must be absent, which shows that giving up leaves the file untouched.
  EXPECT_EQ(ReadAll(path), "first\r\nsecond\r\n");
}

}  // namespace
