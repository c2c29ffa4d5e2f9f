/*
 * Exercises the file wrapper CKzFile and the by-name queries against real files in the temporary
 * folder of a machine that is fresh for each test. Most tests first write a file through the
 * wrapper, let that object go out of scope and then open the path again to read or query it. The
 * cases fix what callers rely on: how modes treat existing and absent files, that closed objects
 * answer quietly instead of failing hard, and that size and end tests leave the read position
 * alone. Sharing is checked with direct Win32 opens beside a live writer.
 */
#include <gtest/gtest.h>

#include <string>

#include "KzFile.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

using namespace Kzpf;

namespace {

class KzFileTest : public qvtest::FreshMachine {
 protected:
  std::u16string PathOf(const char16_t* name) { return qvplat::TempDir() + u"\\" + name; }

  // Replaces whatever the path held before, since write mode truncates. The local object ends with
  // the call, which lets the test open the same path next. A failed ASSERT leaves only this
  // helper, not the calling test.
  void WriteFileBytes(const std::u16string& path, const std::string& bytes) {
    CKzFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));
    ASSERT_EQ(file.Write(bytes.data(), static_cast<DWORD>(bytes.size())), bytes.size());
  }
};

// Counts the closes a derived class sees.
class CountingFile : public CKzFile {
 public:
  // Counts first and then passes the call on; without the base call the file would stay open.
  void Close() override {
    ++closes;
    CKzFile::Close();
  }
  int closes = 0;
};

}  // namespace

TEST_F(KzFileTest, ModesCreateTruncateAndRefuseMissingFiles) {
  std::u16string path = PathOf(u"a.bin");
  CKzFile file;
  EXPECT_FALSE(file.Open(path.c_str(), CKzFile::kRead));
  EXPECT_FALSE(file.IsOpen());
  // Mode 7 is none of the named modes. It behaves like reading, so it fails on an absent file
  // instead of creating one.
  EXPECT_FALSE(file.Open(path.c_str(), 7));  // any other mode reads too

  WriteFileBytes(path, "hello");
  EXPECT_EQ(GetFileSizeByName(path.c_str()), 5u);
  // Opening for writing is enough to empty the file: the size drops from 5 to 0 without a Write.
  ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kWrite));  // truncates
  file.Close();
  EXPECT_EQ(GetFileSizeByName(path.c_str()), 0u);
}

TEST_F(KzFileTest, ReadsBytesAndEndOfFile) {
  std::u16string path = PathOf(u"ff.bin");
  // 0xFF is the critical byte: it must be returned as 255, because -1 is kept for the end of the
  // file.
  WriteFileBytes(path, "\xFF");
  CKzFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kRead));
  EXPECT_EQ(file.IsEof(), 0);
  EXPECT_EQ(file.ReadByte(), 255);
  // The end is reported as soon as the last byte has been taken, without a failed read first.
  EXPECT_EQ(file.IsEof(), 1);
  EXPECT_EQ(file.ReadByte(), -1);
  file.Close();

  WriteFileBytes(path, "");
  ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kRead));
  EXPECT_EQ(file.IsEof(), 1);
  file.Close();
  // After Close each call has a fixed answer: end of file, -1 for a byte, and 0 for the size and
  // for bytes read or written.
  EXPECT_EQ(file.IsEof(), 1);
  EXPECT_EQ(file.ReadByte(), -1);
  EXPECT_EQ(file.GetSize(), 0u);
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  EXPECT_EQ(file.Write("x", 1), 0u);
}

TEST_F(KzFileTest, SizeAndEndTestsKeepThePosition) {
  std::u16string path = PathOf(u"abc.txt");
  WriteFileBytes(path, "abcdef");
  CKzFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kRead));
  char two[2];
  ASSERT_EQ(file.Read(two, 2), 2u);
  // Two of six bytes have been read. If GetSize or IsEof left the position moved, the next read
  // would not return the remaining four, "cdef".
  EXPECT_EQ(file.GetSize(), 6u);
  EXPECT_EQ(file.IsEof(), 0);
  char rest[8] = {};
  EXPECT_EQ(file.Read(rest, sizeof rest), 4u);
  EXPECT_EQ(std::string(rest, 4), "cdef");
  EXPECT_EQ(file.Read(rest, sizeof rest), 0u);
}

TEST_F(KzFileTest, ReopenClosesThroughTheVirtualClose) {
  std::u16string path = PathOf(u"x.bin");
  WriteFileBytes(path, "x");
  CountingFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CKzFile::kRead));
  EXPECT_EQ(file.closes, 0);
  // The second Open closes the old file before it tries the new one, so the failure leaves the
  // object closed instead of on its old file. The first Open had nothing to close and counted
  // none.
  EXPECT_FALSE(file.Open(PathOf(u"missing.bin").c_str(), CKzFile::kRead));
  EXPECT_EQ(file.closes, 1);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.ReadByte(), -1);
}

TEST_F(KzFileTest, WritersShareReadingOnly) {
  std::u16string path = PathOf(u"shared.bin");
  CKzFile writer;
  ASSERT_TRUE(writer.Open(path.c_str(), CKzFile::kWrite));
  ASSERT_EQ(writer.Write("abc", 3), 3u);

  // The reader has to allow write sharing itself, because the writer's handle is already open;
  // otherwise its own open would be refused.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  HANDLE second = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  // The error code is looked at before another system call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
}

TEST_F(KzFileTest, FileQueriesByName) {
  std::u16string path = PathOf(u"Data.DXD");
  WriteFileBytes(path, std::string(1234, 'z'));
  WIN32_FIND_DATAW data{};
  // The file is found although the case differs, and the data returns the name as it was stored,
  // Data.DXD.
  ASSERT_TRUE(FindFileData(PathOf(u"data.dxd").c_str(), &data));
  EXPECT_EQ(data.nFileSizeLow, 1234u);
  EXPECT_EQ(std::u16string(data.cFileName), u"Data.DXD");
  // The two halves of the time are joined with OR, so the test asks only that some time was filled
  // in.
  EXPECT_NE(data.ftLastWriteTime.dwLowDateTime | data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_FALSE(FindFileData(PathOf(u"none.dxd").c_str(), &data));
  // An absent file and a null name give 0, which is also the size of an empty file, so callers
  // can't tell these apart by size.
  EXPECT_EQ(GetFileSizeByName(PathOf(u"none.dxd").c_str()), 0u);
  EXPECT_EQ(GetFileSizeByName(nullptr), 0u);
}
