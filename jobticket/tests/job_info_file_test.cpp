// The job-information file's name, which both plug-ins derive from the
// spooler's record of a job, and how the file is made and whose it is.
#include <gtest/gtest.h>

#include <string>

#include "JobInfoFile.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/text.h"

namespace {

using namespace Kzpf;

// The job borrows the strings' buffers, so both strings must outlive it and stay unmodified while
// it is in use.
JOB_INFO_1W Job(std::u16string* user, std::u16string* machine, SYSTEMTIME submitted = {}) {
  JOB_INFO_1W job{};
  job.pUserName = user->data();
  job.pMachineName = machine->data();
  job.Submitted = submitted;
  return job;
}

TEST(JobInfoFileName, TheKeyIsTimeUserAndMachineInHexadecimal) {
  std::u16string user = u"user1", machine = u"\\\\PC1";
  // 2012-03-04 (a Sunday, which is not written) 05:06:07.089.
  const JOB_INFO_1W job = Job(&user, &machine, SYSTEMTIME{2012, 3, 0, 4, 5, 6, 7, 89});
  const std::u16string name = JobInfoFileName(job);
  // Numbers wider than a byte go low byte first: 2012 is 0x07DC, written DC07, and 89 ms is 5900.
  // The user's UTF-16 text follows at byte 9 and the machine's at byte 51, zero-filled to 83
  // bytes, which makes 166 digits before the extension.
  EXPECT_EQ(qvplat::ToUtf8(name),
            "DC07030405060759007500730065007200310000000000000000000000000000000000000000000000000000000000000000"
            "005C005C0050004300310000000000000000000000000000000000000000000000.fif");
  EXPECT_EQ(name.size(), kJobInfoFileNameLength);
  EXPECT_TRUE(IsJobInfoFileName(name));
}

TEST(JobInfoFileName, LongNamesKeepTheirEndAndTheirStart) {
  struct Case {
    std::u16string user, machine;
    std::u16string keptUser, keptMachine;
  } cases[] = {
      {u"abcdefghijklmnopqrstuvwxy", u"M", u"fghijklmnopqrstuvwxy", u"M"},  // 25: the last 20
      {u"u", u"ABCDEFGHIJKLMNOPQRST", u"u", u"ABCDEFGHIJKLMNO"},            // 20: the first 15
      {u"", u"", u"", u""},
  };
  for (Case& c : cases) {
    const auto key = JobInfoFileKey(Job(&c.user, &c.machine));
    std::u16string user, machine;
    // Bytes 9 to 50 hold 20 UTF-16 units and a terminator, low byte first. Stopping at a zero low
    // byte is enough for these ASCII names, but would cut a name at a character such as U+0100.
    for (size_t i = 9; i + 1 < 51 && key[i] != 0; i += 2) user.push_back(static_cast<char16_t>(key[i] | key[i + 1] << 8));
    for (size_t i = 51; i + 1 < 83 && key[i] != 0; i += 2)
      machine.push_back(static_cast<char16_t>(key[i] | key[i + 1] << 8));
    EXPECT_EQ(user, c.keptUser) << qvplat::ToUtf8(c.user);
    EXPECT_EQ(machine, c.keptMachine) << qvplat::ToUtf8(c.machine);
    EXPECT_EQ(key[50], 0) << "the user's field ends with its NUL";
    // The machine's field has room for 15 units in bytes 51 to 80, so its terminator is at 81 and
    // 82 even when the name is cut.
    EXPECT_EQ(key[81], 0);
    EXPECT_EQ(key[82], 0);
  }
}

TEST(JobInfoFileName, JobsThatDifferInOneNibbleHaveTwoNames) {
  std::u16string user = u"u", machine = u"m";
  // Milliseconds 10 and 0 differ only in a nibble of ten, 15 and 0 in one of
  // fifteen: each is a name of its own.
  const std::u16string zero = JobInfoFileName(Job(&user, &machine, SYSTEMTIME{2020, 1, 0, 1, 0, 0, 0, 0}));
  // 160 and 240 are 0xA0 and 0xF0, which repeat the check in the high nibble of the same byte.
  for (WORD ms : {10, 15, 160, 240}) {
    const std::u16string other = JobInfoFileName(Job(&user, &machine, SYSTEMTIME{2020, 1, 0, 1, 0, 0, 0, ms}));
    EXPECT_NE(other, zero) << ms;
    EXPECT_TRUE(IsJobInfoFileName(other));
  }
}

TEST(JobInfoFileName, OnlyNamesOfTheFormAreTaken) {
  std::u16string user = u"u", machine = u"m";
  const std::u16string name = JobInfoFileName(Job(&user, &machine));
  // The first three keep the full length of 170, so a length check alone would take them: a path
  // prefix, a non-hexadecimal last digit and a different extension. The last two are one character
  // short and empty.
  for (const std::u16string& wrong : {u"..\\" + name.substr(3), name.substr(0, 165) + u"g.fif",
                                      name.substr(0, 166) + u".txt", name.substr(1), std::u16string()})
    EXPECT_FALSE(IsJobInfoFileName(wrong)) << qvplat::ToUtf8(wrong);
}

class JobInfoFileMaking : public qvtest::FreshMachine {};

TEST_F(JobInfoFileMaking, TheFileIsNewAndItsMakersOwn) {
  const std::u16string path = u"C:\\Windows\\Temp\\made.fif";
  // The result is ignored because the folder may exist already; if it can't be made, creating the
  // file below fails the test.
  CreateDirectoryW(u"C:\\Windows\\Temp", nullptr);
  HANDLE file = CreateJobInfoFile(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Closed before the second attempt, so that attempt meets an existing file and not one still
  // open.
  CloseHandle(file);
  // A file that is there already is never written over.
  EXPECT_EQ(CreateJobInfoFile(path), INVALID_HANDLE_VALUE);
  // Read straight after the failed call, before another API call can replace the error code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  const std::u16string me = qvplat::CurrentAccount();
  EXPECT_TRUE(IsJobInfoFileOwnedBy(path, me));
  EXPECT_FALSE(IsJobInfoFileOwnedBy(path, u"SYSTEM"));
  EXPECT_FALSE(IsJobInfoFileOwnedBy(path, u""));
  // One another account made is not the user's.
  const std::u16string planted = u"C:\\Windows\\Temp\\planted.fif";
  {
    // The block ends this object's life before the ownership checks below. The file is made with
    // plain CreateFileW, so it has a well-formed path and differs in who made it.
    qvplat::RunAs other(u"mallory");
    HANDLE theirs = CreateFileW(planted.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
    CloseHandle(theirs);
  }
  EXPECT_FALSE(IsJobInfoFileOwnedBy(planted, me));
  // A file that doesn't exist counts as not owned, so callers get the same false as for another
  // account's file.
  EXPECT_FALSE(IsJobInfoFileOwnedBy(u"C:\\Windows\\Temp\\none.fif", me));
}

}  // namespace
