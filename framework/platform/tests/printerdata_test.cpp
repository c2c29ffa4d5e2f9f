/*
 * Tests the reading and writing of printer values, the stored printer identity, and the driver,
 * printer and job records, against a queue made for each fixture test. Values are often written
 * through one path and checked through another: Put and Raw go straight to the spooler calls, so a
 * test can plant types and bytes the library's own writers would not produce, or see the exact
 * bytes they stored. The identity tests go on to race threads and then child processes on one
 * queue, deleting the stored value after each round so that the next one starts without an
 * identity.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DriverInfo.h"
#include "buffer_calls.h"
#include "PrinterData.h"
#include "printer_fixture.h"
#include "qvplat/machine.h"

using namespace Kzpf;

namespace {

// Gives each test a queue named Office, with printer_ as the handle AddQueue returned. The base
// SetUp has to run first, as the queue is added to what it prepares.
class PrinterDataTest : public pdtest::PrinterTest {
 protected:
  void SetUp() override {
    pdtest::PrinterTest::SetUp();
    printer_ = AddQueue(u"Office");
  }

  // Writes a value as the spooler would take it from any program.
  void Put(const char16_t* key, const char16_t* name, DWORD type, const void* data, DWORD size) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the value
    // unwritten.
    ASSERT_EQ(SetPrinterDataExW(printer_, key, name, type, static_cast<LPBYTE>(const_cast<void*>(data)), size),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // The raw bytes and type of a value.
  std::vector<BYTE> Raw(const char16_t* key, const char16_t* name, DWORD* type = nullptr) {
    DWORD needed = 0, t = 0;
    // The first call has no buffer and only fetches the size, so its result is ignored. The second
    // must succeed, which makes reading a missing value a test failure; an empty value gives an
    // empty vector.
    GetPrinterDataExW(printer_, key, name, &t, nullptr, 0, &needed);
    std::vector<BYTE> bytes(needed);
    EXPECT_EQ(GetPrinterDataExW(printer_, key, name, &t, bytes.data(), needed, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    if (type != nullptr) *type = t;
    return bytes;
  }

  HANDLE printer_ = nullptr;
};

// The driver name, ':' and 8-4-4-4-12 lower-case hexadecimal digits.
bool IsIdentityOfDriver(const std::u16string& id) {
  const std::u16string prefix = std::u16string(pdtest::kDriverName) + u":";
  // 36 is 32 digits plus 4 hyphens. Checking the length first keeps the indexing below in range.
  if (id.size() != prefix.size() + 36 || id.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = 0; i < 36; ++i) {
    const char16_t c = id[prefix.size() + i];
    // Groups of 8, 4, 4 and 4 digits put the hyphens at 8, 13, 18 and 23.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// Adds no terminator. Callers that want one count it in the string: std::u16string(u"abc", 4)
// becomes 8 bytes, u"abc" alone 6.
std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
  std::vector<BYTE> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

}  // namespace

TEST_F(PrinterDataTest, StringReadsTakeOnlyNonEmptyRegSz) {
  const std::u16string longText(1500, u'x');  // 3000 bytes: past the small buffer
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
    bool ok;
    std::u16string expected;
  };
  // A missing terminator is tolerated and an embedded one ends the text, so "ab\0cd" reads as
  // "ab". Other types are refused even when their bytes would make valid text.
  const std::vector<Case> cases = {
      {u"plain", REG_SZ, Utf16Bytes(std::u16string(u"abc", 4)), true, u"abc"},
      {u"unterminated", REG_SZ, Utf16Bytes(u"abc"), true, u"abc"},
      {u"cut", REG_SZ, Utf16Bytes(std::u16string(u"ab\0cd", 5)), true, u"ab"},
      {u"long", REG_SZ, Utf16Bytes(longText + u'\0'), true, longText},
      {u"expand", REG_EXPAND_SZ, Utf16Bytes(std::u16string(u"%x%", 4)), false, u""},
      {u"binary", REG_BINARY, Utf16Bytes(std::u16string(u"abc", 4)), false, u""},
      {u"empty", REG_SZ, {}, false, u""},
  };
  for (const Case& c : cases) Put(u"PrinterDriverData", c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    std::u16string out = u"untouched";
    EXPECT_EQ(GetPrinterDataString(printer_, nullptr, c.name, &out), c.ok);
    // A refused read must leave the caller's string as it was, which the preset text makes
    // visible.
    EXPECT_EQ(out, c.ok ? c.expected : u"untouched");
  }
  std::u16string out = u"untouched";
  EXPECT_FALSE(GetPrinterDataString(printer_, u"", u"missing", &out));
  EXPECT_EQ(out, u"untouched");
}

TEST_F(PrinterDataTest, SubkeysAddressKeysBelowPrinterDriverData) {
  // The same value name is stored in a nested key and at the top, so a subkey that was ignored
  // would show up as one value overwriting the other. A null and an empty subkey both mean
  // PrinterDriverData itself.
  ASSERT_TRUE(SetPrinterDataString(printer_, u"Cache\\Inner", u"Name", u"deep"));
  ASSERT_TRUE(SetPrinterDataString(printer_, nullptr, u"Name", u"top"));
  DWORD type = 0;
  std::vector<BYTE> raw = Raw(u"PrinterDriverData\\Cache\\Inner", u"Name", &type);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(raw, Utf16Bytes(std::u16string(u"deep", 5)));  // terminator included
  std::u16string out;
  EXPECT_TRUE(GetPrinterDataString(printer_, u"", u"Name", &out));
  EXPECT_EQ(out, u"top");
  EXPECT_TRUE(DeletePrinterDataValue(printer_, u"Cache\\Inner", u"Name"));
  EXPECT_FALSE(GetPrinterDataString(printer_, u"Cache\\Inner", u"Name", &out));
  // Deleting the nested value must leave its namesake at the top in place.
  EXPECT_TRUE(GetPrinterDataString(printer_, nullptr, u"Name", &out));
  EXPECT_FALSE(DeletePrinterDataValue(printer_, nullptr, u""));
  EXPECT_FALSE(DeletePrinterDataValue(printer_, nullptr, u"Missing"));
}

TEST_F(PrinterDataTest, MultiSzWritesTheSpoolerLayoutAndReadsUpToTheEmptyEntry) {
  ASSERT_TRUE(SetPrinterDataMultiSz(printer_, nullptr, u"List", WideList{u"a", u"bc"}));
  DWORD type = 0;
  // Each entry ends in a zero and one more closes the list: a, 0, b, c, 0, 0 makes 6 units, or 12
  // bytes.
  EXPECT_EQ(Raw(u"PrinterDriverData", u"List", &type), Utf16Bytes(std::u16string(u"a\0bc\0\0", 6)));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  WideList out{u"old"};
  EXPECT_TRUE(GetPrinterDataMultiSz(printer_, nullptr, u"List", &out));
  EXPECT_EQ(out, (WideList{u"a", u"bc"}));

  ASSERT_TRUE(SetPrinterDataMultiSz(printer_, nullptr, u"Empty", WideList{}));
  // An empty list is stored as the closing zero alone, 2 bytes, and reads back as a success with
  // no entries, unlike a missing value.
  EXPECT_EQ(Raw(u"PrinterDriverData", u"Empty"), Utf16Bytes(std::u16string(1, u'\0')));
  out = {u"old"};
  EXPECT_TRUE(GetPrinterDataMultiSz(printer_, nullptr, u"Empty", &out));
  EXPECT_TRUE(out.empty());

  std::vector<BYTE> gap = Utf16Bytes(std::u16string(u"x\0\0y\0\0", 6));  // an empty entry mid-list
  Put(u"PrinterDriverData", u"Gap", REG_MULTI_SZ, gap.data(), static_cast<DWORD>(gap.size()));
  // Reading stops at the empty entry, so y is dropped although it is stored.
  EXPECT_TRUE(GetPrinterDataMultiSz(printer_, nullptr, u"Gap", &out));
  EXPECT_EQ(out, WideList{u"x"});

  out = {u"old"};
  EXPECT_FALSE(GetPrinterDataMultiSz(printer_, nullptr, u"Missing", &out));
  EXPECT_TRUE(out.empty());  // emptied even when the read fails
  ASSERT_TRUE(SetPrinterDataString(printer_, nullptr, u"Text", u"a"));
  // A REG_SZ value is not accepted as a list of one.
  EXPECT_FALSE(GetPrinterDataMultiSz(printer_, nullptr, u"Text", &out));
}

TEST_F(PrinterDataTest, DwordReadsAnyTypeUpToFourBytes) {
  ASSERT_TRUE(SetPrinterDataDword(printer_, nullptr, u"Four", 0x12345678));
  const BYTE two[2] = {0x34, 0x12};
  Put(u"PrinterDriverData", u"Two", REG_BINARY, two, 2);
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Put(u"PrinterDriverData", u"Eight", REG_BINARY, eight, 8);
  DWORD out = 7;
  EXPECT_TRUE(GetPrinterDataDword(printer_, nullptr, u"Four", &out));
  EXPECT_EQ(out, 0x12345678u);
  // out still holds 0x12345678 here, so the read must also clear the upper half: copying just the
  // two bytes 34 12 over it would leave 0x12341234 instead of 0x1234.
  EXPECT_TRUE(GetPrinterDataDword(printer_, nullptr, u"Two", &out));
  EXPECT_EQ(out, 0x1234u);
  out = 7;
  // Eight bytes do not fit a DWORD and are refused rather than cut; out keeps its 7.
  EXPECT_FALSE(GetPrinterDataDword(printer_, nullptr, u"Eight", &out));
  EXPECT_FALSE(GetPrinterDataDword(printer_, nullptr, u"Missing", &out));
  EXPECT_EQ(out, 7u);
}

TEST_F(PrinterDataTest, BinaryReadsAndWrites) {
  std::vector<BYTE> bytes = {1, 2, 3, 4, 5};
  // The call takes the vector's contents, so a caller that still needs the bytes has to pass a
  // copy.
  ASSERT_TRUE(SetPrinterDataBytes(printer_, u"Sub", u"Blob", std::move(bytes)));
  EXPECT_TRUE(bytes.empty());  // taken over
  std::vector<BYTE> out = {9};
  EXPECT_TRUE(GetPrinterDataBinary(printer_, u"Sub", u"Blob", &out));
  EXPECT_EQ(out, (std::vector<BYTE>{1, 2, 3, 4, 5}));

  // One byte too small: the needed size comes back, nothing is read.
  std::vector<BYTE> buffer = qvtest::Prefilled(8);
  // The value has 5 bytes. On failure size turns into the needed 5, while on success further down
  // it stays at the given 8, so it does not tell the caller how many bytes were read.
  DWORD size = 4;
  EXPECT_FALSE(GetPrinterDataBinaryBuffer(printer_, u"Sub", u"Blob", &size, buffer.data()));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(qvtest::Untouched(buffer, 0));
  size = 8;
  EXPECT_TRUE(GetPrinterDataBinaryBuffer(printer_, u"Sub", u"Blob", &size, buffer.data()));
  EXPECT_EQ(size, 8u);  // left as given
  EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + 5), (std::vector<BYTE>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(qvtest::Untouched(buffer, 5));

  // An empty vector can be stored and the value then exists with no bytes, but the binary readers
  // report it as a failure. GetPrinterDataBinary also empties out, which held five bytes until
  // now.
  ASSERT_TRUE(SetPrinterDataBytes(printer_, nullptr, u"Zero", std::vector<BYTE>{}));
  EXPECT_TRUE(Raw(u"PrinterDriverData", u"Zero").empty());
  EXPECT_FALSE(GetPrinterDataBinary(printer_, nullptr, u"Zero", &out));
  EXPECT_TRUE(out.empty());
  size = 8;
  EXPECT_FALSE(GetPrinterDataBinaryBuffer(printer_, nullptr, u"Zero", &size, buffer.data()));
  ASSERT_TRUE(SetPrinterDataString(printer_, nullptr, u"Text", u"abc"));
  EXPECT_FALSE(GetPrinterDataBinary(printer_, nullptr, u"Text", &out));
  EXPECT_FALSE(GetPrinterDataBinaryBuffer(printer_, nullptr, u"Text", &size, buffer.data()));

  const BYTE raw[3] = {7, 8, 9};
  // An empty name, a null pointer and a zero size are each refused, as is a null name in the raw
  // variant. The read of Guard afterwards confirms that the refused calls stored nothing.
  EXPECT_FALSE(SetPrinterDataBinary(printer_, nullptr, u"", raw, 3));
  EXPECT_FALSE(SetPrinterDataBinary(printer_, nullptr, u"Guard", nullptr, 3));
  EXPECT_FALSE(SetPrinterDataBinary(printer_, nullptr, u"Guard", raw, 0));
  EXPECT_FALSE(SetPrinterDataBinaryRaw(printer_, nullptr, raw, 3));
  EXPECT_FALSE(GetPrinterDataBinary(printer_, nullptr, u"Guard", &out));
  EXPECT_TRUE(SetPrinterDataBinaryRaw(printer_, u"Raw", raw, 3));
  DWORD allocated = 0;
  // The caller owns the returned array and learns its length through allocated. Null stands for
  // both an empty and a missing value.
  std::unique_ptr<BYTE[]> copy = GetPrinterDataAlloc(printer_, u"Raw", &allocated);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::vector<BYTE>(copy.get(), copy.get() + allocated), (std::vector<BYTE>{7, 8, 9}));
  EXPECT_EQ(GetPrinterDataAlloc(printer_, u"Zero", &allocated), nullptr);
  EXPECT_EQ(GetPrinterDataAlloc(printer_, u"Missing", &allocated), nullptr);
}

TEST_F(PrinterDataTest, IdentityIsMadeOnceAndKept) {
  std::u16string id;
  // The first call makes the identity and stores it; the query that follows reads the stored value
  // without making one.
  ASSERT_TRUE(GetPrinterId(printer_, &id));
  EXPECT_TRUE(IsIdentityOfDriver(id)) << qvplat::ToUtf8(id);
  std::u16string stored;
  EXPECT_EQ(QueryStoredPrinterId(printer_, &stored), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(stored, id);
  std::u16string again;
  // A handle with use access is enough once the identity is stored, because nothing has to be
  // written.
  EXPECT_TRUE(GetPrinterId(Open(u"Office", PRINTER_ACCESS_USE), &again));
  EXPECT_EQ(again, id);
  // A null output is accepted.
  EXPECT_TRUE(GetPrinterId(printer_, nullptr));

  // A second queue gets its own identity; one stored by others is kept.
  HANDLE other = AddQueue(u"Lab");
  ASSERT_EQ(QueryStoredPrinterId(other, &stored), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(StorePrinterId(other, u"given:1"));
  EXPECT_TRUE(GetPrinterId(other, &again));
  EXPECT_EQ(again, u"given:1");

  // A value of the wrong type is no identity and is replaced.
  const DWORD bogus = 5;
  // Overwrites the stored identity under its own value name with a REG_DWORD. The query then
  // answers as if there were none, and GetPrinterId makes a new one.
  ASSERT_EQ(SetPrinterDataExW(other, u"PrinterDriverData", u"PRNID", REG_DWORD,
                              reinterpret_cast<LPBYTE>(const_cast<DWORD*>(&bogus)), 4),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(QueryStoredPrinterId(other, &stored), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(GetPrinterId(other, &again));
  EXPECT_NE(again, id);
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(again.rfind(u"Quorvel P7410:", 0), 0u);
}

TEST_F(PrinterDataTest, IdentityFailsWithoutAWritableHandle) {
  std::u16string id = u"untouched";
  // The queue has no identity yet, so this handle would have to store one, which its access does
  // not allow. An identity that could not be kept is not handed out, and id stays as it was.
  EXPECT_FALSE(GetPrinterId(Open(u"Office", PRINTER_ACCESS_USE), &id));  // cannot store
  EXPECT_EQ(id, u"untouched");
  EXPECT_FALSE(GetPrinterId(reinterpret_cast<HANDLE>(0x4321), &id));
}

TEST_F(PrinterDataTest, ThreadsMakingTheIdentityAtOnceAgree) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    std::vector<std::u16string> ids(kThreads);
    std::vector<HANDLE> handles;
    // Each thread works through its own handle and writes its own element of ids, so the threads
    // share nothing in this test but the go flag.
    for (int t = 0; t < kThreads; ++t) handles.push_back(Open(u"Office"));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        EXPECT_TRUE(GetPrinterId(handles[t], &ids[t]));
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    std::u16string stored;
    ASSERT_EQ(QueryStoredPrinterId(printer_, &stored), static_cast<DWORD>(ERROR_SUCCESS));
    // Comparing with the stored value also catches a thread that returned an identity another
    // thread then replaced.
    for (const auto& id : ids) EXPECT_EQ(id, stored);
    ASSERT_TRUE(DeletePrinterDataValue(printer_, nullptr, u"PRNID"));
  }
}

TEST_F(PrinterDataTest, ProcessesMakingTheIdentityAtOnceAgree) {
  // The folder of the child program comes from the environment; without the variable the test
  // fails rather than being skipped.
  const char* bin = std::getenv("QV_TEST_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  std::string child = (std::filesystem::path(bin) / "kzfw_prnid_child").string();
  ASSERT_TRUE(std::filesystem::exists(child)) << child;
  constexpr int kChildren = 4;
  for (int round = 0; round < 3; ++round) {
    // The children wait on one pipe, so closing it starts them together; each
    // prints the identity it got.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<std::pair<pid_t, int>> children;
    for (int i = 0; i < kChildren; ++i) {
      int output[2];
      ASSERT_EQ(pipe(output), 0);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, start[0], STDIN_FILENO);
      posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
      // The child must not keep a write end of the start pipe, or its standard input would not
      // reach the end when the parent closes its own.
      posix_spawn_file_actions_addclose(&actions, start[1]);
      posix_spawn_file_actions_addclose(&actions, output[0]);
      std::string machine = root().string();
      // The child gets its path, the queue name and the root of this test's machine, so that it
      // works on the same stored data.
      char* argv[] = {child.data(), const_cast<char*>("Office"), machine.data(), nullptr};
      pid_t pid = 0;
      ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      // With the parent's write end closed, the read loop below sees the end of the output once
      // the child is gone; left open, it would wait forever.
      close(output[1]);
      children.emplace_back(pid, output[0]);
    }
    close(start[0]);
    // This closes the last write end, which ends the wait of all children at once.
    close(start[1]);
    std::set<std::string> seen;
    for (auto [pid, fd] : children) {
      std::string text;
      char buffer[256];
      // Reads until the end of the output before waitpid, so a child cannot get stuck on a full
      // pipe while the parent waits for it.
      for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<size_t>(n));
      close(fd);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
      seen.insert(text);
    }
    std::u16string stored;
    ASSERT_EQ(QueryStoredPrinterId(printer_, &stored), static_cast<DWORD>(ERROR_SUCCESS));
    // The set drops equal texts, so size 1 means that all four children printed the same identity.
    // It must also match the stored one exactly, which leaves no room for a line break in the
    // output.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), qvplat::ToUtf8(stored));
    ASSERT_TRUE(DeletePrinterDataValue(printer_, nullptr, u"PRNID"));
  }
}

// ---- Driver records ------------------------------------------------------------------------

TEST(FileExtension, ComparesFromTheLastPointWithoutCase) {
  // Only the part from the last point on counts: a.dxdm.bak matches .bak but not .dxdm. A name
  // without a point does not match even if it equals the letters of the extension, and a lone
  // point at the end matches ".".
  struct Case {
    const char16_t* name;
    const char16_t* extension;
    bool match;
  };
  for (const Case& c : std::vector<Case>{{u"C:\\drv\\P7410.DXDM", u".dxdm", true},
                                          {u"P7410.dxdm", u".DxDm", true},
                                          {u"a.dxdm.bak", u".dxdm", false},
                                          {u"a.dxdm.bak", u".bak", true},
                                          {u"dxdm", u".dxdm", false},
                                          {u"P7410.dxdmx", u".dxdm", false},
                                          {u"P7410.dxd", u".dxdm", false},
                                          {u"name.", u".", true},
                                          {u"", u".dxdm", false}}) {
    EXPECT_EQ(HasFileExtension(c.name, c.extension), c.match)
        << qvplat::ToUtf8(c.name) << " " << qvplat::ToUtf8(c.extension);
  }
}

TEST_F(PrinterDataTest, DriverRecordsOfTheQueue) {
  EXPECT_EQ(GetDriverName(printer_), pdtest::kDriverName);
  const std::u16string found = FindDependentFile(printer_, u".dxdm");
  // Drops the folder, which this test does not fix. Without a backslash rfind gives npos, and
  // adding 1 wraps to 0, so the whole name is kept.
  EXPECT_EQ(found.substr(found.rfind(u'\\') + 1), u"P7410_DEVMODE.DXDM");  // the first match, not "second.dxdm"
  EXPECT_EQ(FindDependentFile(printer_, u".cfg"), u"");

  CDriverInfo3 info(printer_);
  ASSERT_NE(info.GetInfo(), nullptr);
  EXPECT_EQ(std::u16string(info.GetInfo()->pName), pdtest::kDriverName);
  // Releasing empties the object without ending its use: GetInfo gives null until LoadDriverInfo
  // fills it again.
  info.ReleaseDriverInfo();
  EXPECT_EQ(info.GetInfo(), nullptr);
  LoadDriverInfo(&info, printer_, 3);
  EXPECT_NE(info.GetInfo(), nullptr);

  // A made-up handle value. The record readers answer it with null or an empty string.
  HANDLE bad = reinterpret_cast<HANDLE>(0x4321);
  EXPECT_EQ(CDriverInfo1(bad).GetInfo(), nullptr);
  EXPECT_EQ(GetDriverName(bad), u"");
  EXPECT_EQ(FindDependentFile(bad, u".dxdm"), u"");
}

TEST_F(PrinterDataTest, PrinterAndJobRecords) {
  // Without a level the buffer loads level 5. An accessor for another level gives null instead of
  // reading the record as the wrong structure.
  PrinterInfoBuffer five(printer_);
  ASSERT_TRUE(five.Load());
  ASSERT_NE(five.Info5(), nullptr);
  EXPECT_EQ(std::u16string(five.Info5()->pPrinterName), u"Office");
  EXPECT_TRUE(five.Info5()->Attributes & PRINTER_ATTRIBUTE_LOCAL);
  EXPECT_EQ(five.Info4(), nullptr);
  PrinterInfoBuffer four(printer_, 4);
  ASSERT_TRUE(four.Load());
  EXPECT_EQ(std::u16string(four.Info4()->pPrinterName), u"Office");
  EXPECT_FALSE(PrinterInfoBuffer(reinterpret_cast<HANDLE>(0x4321)).Load());

  DWORD job = qvplat::SubmitJob(printer_, u"Report");
  ASSERT_NE(job, 0u);
  JobInfoHolder holder(printer_, job);
  ASSERT_TRUE(holder.Query());
  EXPECT_EQ(holder.Info1()->JobId, job);
  EXPECT_EQ(std::u16string(holder.Info1()->pDocument), u"Report");
  // An id that no job of this test has; the failed query must leave no buffer behind.
  JobInfoHolder missing(printer_, job + 100);
  EXPECT_FALSE(missing.Query());
  EXPECT_EQ(missing.Buffer(), nullptr);
}

// The reads ask the spooler once into a buffer of a first guess and again
// only for what does not fit it: every size around the guesses comes back
// whole.
TEST_F(PrinterDataTest, ValuesAndRecordsOfAnySizeReadWhole) {
  // One byte either side of 1024 and the size itself catch an off-by-one at the first guess, and
  // 70000 is more than 16 bits can count.
  for (const size_t size : {size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{70000}}) {
    SCOPED_TRACE(size);
    std::vector<BYTE> bytes(size);
    // Gives 3, 10, 17 and so on, repeating only after 256 bytes, so shifted or missing parts show
    // up in the comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 3);
    ASSERT_TRUE(SetPrinterDataBytes(printer_, nullptr, u"Sized", std::vector<BYTE>(bytes)));
    std::vector<BYTE> out;
    EXPECT_TRUE(GetPrinterDataBinary(printer_, nullptr, u"Sized", &out));
    EXPECT_EQ(out, bytes);
    DWORD allocated = 0;
    std::unique_ptr<BYTE[]> copy = GetPrinterDataAlloc(printer_, u"Sized", &allocated);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::vector<BYTE>(copy.get(), copy.get() + allocated), bytes);
  }
  const std::u16string text(3000, u'x');
  ASSERT_TRUE(SetPrinterDataString(printer_, nullptr, u"Long", text));
  std::u16string read;
  EXPECT_TRUE(GetPrinterDataString(printer_, nullptr, u"Long", &read));
  EXPECT_EQ(read, text);

  // A printer record longer than the first read: a comment of 6000 bytes.
  std::u16string comment(3000, u'c');
  PRINTER_INFO_2W* two = nullptr;
  DWORD needed = 0;
  // Asks for the size only; the call is expected to fail, so its result is not checked.
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> record(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 2, record.data(), needed, &needed));
  two = reinterpret_cast<PRINTER_INFO_2W*>(record.data());
  // The record holds its texts as pointers, so the long comment is put in by pointing at the local
  // string, which must live until SetPrinterW has returned. The other fields go back as they were
  // read.
  two->pComment = comment.data();
  ASSERT_TRUE(SetPrinterW(printer_, 2, record.data(), 0));
  PrinterInfoBuffer full(printer_, 2);
  ASSERT_TRUE(full.Load());
  EXPECT_EQ(std::u16string(reinterpret_cast<const PRINTER_INFO_2W*>(full.Buffer())->pComment), comment);
}
