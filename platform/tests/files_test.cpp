/*
 * Tests the Windows file calls against a machine whose drive C: is the folder "c" under root().
 * The helpers at the top open, write, read and list files through those calls, while
 * std::filesystem and POSIX calls look at the same files from the host's side. FilesTest creates
 * C:\Data for each test, and most of the tests work inside it. Expected failures are checked by
 * their error code, which has to be read straight after the failing call, before another call
 * replaces it. The tests without a fixture cover pure name handling: wildcards, plain file names
 * and the path helpers.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "fresh_machine.h"
#include "kernel/internal/files_io.h"
#include "qvplat/files.h"
#include "qvplat/text.h"
#include "win/shlwapi.h"

namespace fs = std::filesystem;
using qvtest::FreshMachine;

namespace {

// Shortens CreateFileW to the arguments the tests vary. The caller owns the handle and has to
// close it, since an open handle's share mode affects later opens of the same file.
HANDLE Open(const char16_t* name, DWORD access, DWORD share, DWORD disposition, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  return CreateFileW(name, access, share, nullptr, disposition, attributes, nullptr);
}

// Creates or empties the file and writes the data in one call. Nothing is shared while it is open,
// so it fails if another handle to the file exists. The assertions leave only this helper, which
// must return void for them to compile.
void Put(const char16_t* name, const std::string& data) {
  HANDLE h = Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  CloseHandle(h);
}

std::string Get(const char16_t* name) {
  HANDLE h = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return "<none>";
  std::string data(256, '\0');
  DWORD n = 0;
  ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
  CloseHandle(h);
  // Cuts the buffer to the bytes really read; without it the result would carry trailing NULs and
  // match nothing.
  data.resize(n);
  return data;
}

DWORD Error() { return GetLastError(); }

// Collects the names a pattern finds, in the order they are delivered. When nothing is found the
// list is empty and the reason goes to error, if the caller passed it.
std::vector<std::u16string> List(const char16_t* pattern, DWORD* error = nullptr) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(pattern, &data);
  if (error) *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW already delivers an entry, so the name is stored before the next one is asked
  // for.
  do names.push_back(data.cFileName);
  while (FindNextFileW(h, &data));
  // Running out of entries is the one proper end of the loop; a different code would mean the
  // listing broke off.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  return names;
}

}  // namespace

// The base class has to be set up first, because the folder is created inside the machine it
// prepares.
class FilesTest : public FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  }
};

TEST_F(FilesTest, PathsAreFoundWithoutRegardToCase) {
  Put(u"C:\\Data\\Report.TXT", "hello");
  EXPECT_EQ(Get(u"c:\\DATA\\report.txt"), "hello");
  // No folder named sub exists. The "." and ".." parts are resolved in the text of the path,
  // before the disk is looked at, and forward slashes count as backslashes.
  EXPECT_EQ(Get(u"C:/data/./sub/../REPORT.txt"), "hello");
  // On the host the file keeps the spelling it was created with, whatever spelling later calls
  // use.
  EXPECT_TRUE(fs::exists(root() / "c/Data/Report.TXT"));
  EXPECT_EQ(GetFileAttributesW(u"c:\\data\\REPORT.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(PathFileExistsW(u"C:\\DATA\\report.txt"));
  EXPECT_FALSE(PathFileExistsW(u"C:\\DATA\\other.txt"));
  // Looked at as spelt first, then matched without regard to case.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(u"c:\\data\\REPORT.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_FALSE(GetFileAttributesExW(u"C:\\DATA\\other.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A missing folder on the way gives a different code from a missing last part, and callers can
  // rely on the difference.
  EXPECT_FALSE(GetFileAttributesExW(u"C:\\NoSuch\\report.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, LinksAreReparsePointsAndAFoldersLinkIsRemovedItself) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Kept", nullptr));
  Put(u"C:\\Kept\\precious.txt", "mine");
  // The links are planted from the host's side, as absolute links to targets that lie inside the
  // machine.
  fs::create_directory_symlink(root() / "c/Kept", root() / "c/Data/folder-link");
  fs::create_symlink(root() / "c/Kept/precious.txt", root() / "c/Data/file-link");
  const DWORD folder = GetFileAttributesW(u"C:\\Data\\folder-link");
  // The attributes describe the link and its kind; the file reached by its own path, two lines
  // down, carries no reparse flag.
  EXPECT_EQ(folder, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_TRUE(GetFileAttributesW(u"C:\\Data\\file-link") & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_FALSE(GetFileAttributesW(u"C:\\Kept\\precious.txt") & FILE_ATTRIBUTE_REPARSE_POINT);
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(u"C:\\Data\\folder-link", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  FindClose(find);
  // The link goes; the folder it points at and its file stay.
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\Data\\folder-link"));
  // This test follows links, so it could also be false for a link whose target is gone; the next
  // line shows that the target is still there.
  EXPECT_FALSE(fs::exists(root() / "c/Data/folder-link"));
  EXPECT_EQ(Get(u"C:\\Kept\\precious.txt"), "mine");
  // A link to a file is not a folder, so removing it as one is refused just as for a plain file.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Data\\file-link"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(FilesTest, CreationDispositions) {
  const char16_t* f = u"C:\\Data\\f.bin";
  EXPECT_EQ(Open(f, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // CREATE_ALWAYS creates the file but never the folders above it.
  EXPECT_EQ(Open(u"C:\\NoSuch\\f.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(u"C:\\Data\\a?b", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_INVALID_NAME));

  HANDLE h = Open(f, GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A successful creation also resets the last error; the code left by the failed opens above must
  // not survive.
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(h);
  EXPECT_EQ(Open(f, GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_EXISTS));

  Put(f, "abc");
  h = Open(f, GENERIC_READ, 0, OPEN_ALWAYS);
  // Opening an existing file this way succeeds and still reports that it was there, so a caller
  // can tell opened from created. The content stays, as the size of 3 shows.
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);
  // The same report as above, but this disposition empties the file it finds.
  h = Open(f, GENERIC_WRITE, 0, CREATE_ALWAYS);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
  Put(f, "abc");
  // Truncating changes the file, so it is refused for a handle that does not ask for write access.
  EXPECT_EQ(Open(f, GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  h = Open(f, GENERIC_WRITE, 0, TRUNCATE_EXISTING);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);

  // A folder opens only for its metadata.
  EXPECT_EQ(Open(u"C:\\Data", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The flag is what lets a folder be opened at all; the handle then serves for queries such as
  // its times.
  h = Open(u"C:\\Data", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME written{};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  EXPECT_NE(written.dwHighDateTime, 0u);
  CloseHandle(h);
}

TEST_F(FilesTest, HandlesDoOnlyWhatTheirAccessAllows) {
  Put(u"C:\\Data\\f", "data");
  char buf[8];
  // Starts at a value no call here would produce, so the later 0 proves that the refused write
  // cleared the count.
  DWORD n = 99;
  HANDLE r = Open(u"C:\\Data\\f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(n, 0u);
  // Cutting a file counts as writing, so the read handle may not do it either.
  EXPECT_FALSE(SetEndOfFile(r));
  HANDLE w = Open(u"C:\\Data\\f", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_FALSE(ReadFile(w, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(r);
  CloseHandle(w);
  // Once closed, the handle itself is invalid, which is reported instead of missing access.
  EXPECT_FALSE(ReadFile(r, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, ShareModesBetweenHandles) {
  Put(u"C:\\Data\\s", "keep");
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE,
              SD = FILE_SHARE_DELETE;
  // Two opens get along only if each one's share mode covers the access the other has. {R, SR, W,
  // SR|SW} fails because the first does not share writing; {W, SR, R, SR} fails because the second
  // does not tolerate the writer already there. An open with access 0 conflicts with nothing, so
  // {0, 0, R, 0} succeeds.
  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  } cases[] = {
      {R, SR, R, SR, true},            {R, SR, W, SR | SW, false},     {R, SR | SW, W, SR | SW, true},
      {W, SR, R, SR, false},           {W, SR, R, SR | SW, true},      {R, 0, R, SR, false},
      {0, 0, R, 0, true},              {R, SR, 0, 0, true},            {R | W, SR | SW, R, SR | SW, true},
      {DELETE, SR | SW | SD, R, SR, false}, {R, SR | SD, DELETE, SR | SW | SD, true},
      {W, SR | SW | SD, R, SR | SD, false}, {R, SR | SW, R, SR | SD, true},
      {R | W | DELETE, SR | SW | SD, R, SR, false}, {R, SR | SW | SD, R | W | DELETE, SR | SW | SD, true},
  };
  for (auto& c : cases) {
    HANDLE first = Open(u"C:\\Data\\s", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Opened under another spelling, so the conflict has to be found by the file and not by its
    // name.
    HANDLE second = Open(u"c:\\data\\S", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens) << c.access1 << "/" << c.share1 << " then " << c.access2
                                                             << "/" << c.share2;
    if (second == INVALID_HANDLE_VALUE) EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    else CloseHandle(second);
    CloseHandle(first);
  }
  // A refused CREATE_ALWAYS must not have truncated the file already.
  HANDLE reader = Open(u"C:\\Data\\s", R, SR, OPEN_EXISTING);
  // The share check has to come before the truncation; the size of 4 read through the first handle
  // shows that the content survived.
  EXPECT_EQ(Open(u"C:\\Data\\s", W, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(GetFileSize(reader, nullptr), 4u);
  // Deleting and renaming need the others to share deletion.
  EXPECT_FALSE(DeleteFileW(u"C:\\Data\\s"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileW(u"C:\\Data\\s", u"C:\\Data\\t"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Copying a file onto itself is refused instead of emptying it.
  EXPECT_FALSE(CopyFileW(u"C:\\Data\\s", u"C:\\DATA\\S", FALSE));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  EXPECT_EQ(Get(u"C:\\Data\\s"), "keep");
  // With deletion shared, the file may be deleted although this handle is still open.
  HANDLE sharing = Open(u"C:\\Data\\s", R, SR | SW | SD, OPEN_EXISTING);
  EXPECT_TRUE(DeleteFileW(u"C:\\Data\\s"));
  CloseHandle(sharing);
}

// A forked child holds the file open with nothing shared while the parent tries to use it. Two
// pipes order the steps: the child reports on ready once it has the file and then waits on done
// until the parent lets it go.
TEST_F(FilesTest, ShareModesHoldAcrossProcesses) {
  Put(u"C:\\Data\\x", "x");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = Open(u"C:\\Data\\x", GENERIC_READ, 0, OPEN_EXISTING);
    // The outcome travels as a letter, because an assertion failing in the child would not reach
    // the parent's results.
    char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Leaves at once, without running the rest of the test or the exit handlers inherited from the
    // parent. The file handle is deliberately not closed first.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried its open, so the checks below cannot run too early.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The parent would share reading, but the child shares nothing, so the open still fails.
  EXPECT_EQ(Open(u"C:\\Data\\x", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(u"C:\\Data\\x"));
  ASSERT_EQ(write(done[1], "q", 1), 1);
  int status = 0;
  // Waits until the child is really gone; opening the file sooner could still meet its hold.
  waitpid(child, &status, 0);
  // The child's handle went with the child.
  HANDLE h = Open(u"C:\\Data\\x", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(FilesTest, FilePointerAndSizes) {
  HANDLE h = Open(u"C:\\Data\\big", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  // Four bytes back from the end of a 10-byte file is position 6.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buf[8] = {};
  // Eight bytes are asked for and four remain; the short read is a success and n tells how many
  // arrived.
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "6789");
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // at the end: success with nothing
  EXPECT_EQ(n, 0u);
  // The pointer stands at 10, so moving back 11 would land at -1.
  EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

  // Beyond 4 GiB (the file stays sparse).
  LONG high = 1;
  // The high part of 1 makes the target 0x100000010. The function returns the low half and hands
  // the high half back through the pointer.
  EXPECT_EQ(SetFilePointer(h, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(WriteFile(h, "z", 1, &n, nullptr));
  DWORD sizeHigh = 0;
  // One byte written at 0x100000010 makes the size 0x100000011, split into low 0x11 and high 1.
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x11u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 0x100000011LL);
  // Without a place for the high half, a position above 32 bits cannot be reported, so the move is
  // refused.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);  // does not fit 32 bits
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 0xFFFFFFFF is also a valid low part.
  high = 0;
  // A stale error is planted so that NO_ERROR afterwards can only come from the call. That code is
  // the one way to tell the valid low part 0xFFFFFFFF from the failure value, which is the same
  // number.
  SetLastError(ERROR_GEN_FAILURE);
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Error(), static_cast<DWORD>(NO_ERROR));
  LARGE_INTEGER move{}, now{};
  move.QuadPart = 4;
  ASSERT_TRUE(SetFilePointerEx(h, move, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, 4);
  // Cuts the file at the current pointer, which the line above set to 4, so "0123" is left.
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 4u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));

  // With OVERLAPPED the request names its own position.
  OVERLAPPED ov{};
  ov.Offset = 1;
  // Starts at offset 1 of "0123" and reads two characters, without regard to the handle's own
  // pointer.
  ASSERT_TRUE(ReadFile(h, buf, 2, &n, &ov));
  EXPECT_EQ(std::string(buf, n), "12");
  ov.Offset = 100;
  // Past the end, a read with OVERLAPPED fails with an end-of-file code, whereas the plain read
  // earlier succeeded with 0 bytes.
  EXPECT_FALSE(ReadFile(h, buf, 2, &n, &ov));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  CloseHandle(h);
}

// Six entries are created, and with "." and ".." the folder lists eight. The expected lists also
// fix the order: the two dot entries first, then the names sorted without regard to case.
TEST_F(FilesTest, FindingFilesWithWildcards) {
  for (auto* name : {u"C:\\Data\\b.txt", u"C:\\Data\\A.TXT", u"C:\\Data\\c.dat", u"C:\\Data\\readme",
                     u"C:\\Data\\x.txt.bak"})
    Put(name, "12345");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data\\Sub", nullptr));
  using V = std::vector<std::u16string>;
  EXPECT_EQ(List(u"C:\\Data\\*"), (V{u".", u"..", u"A.TXT", u"b.txt", u"c.dat", u"readme", u"Sub", u"x.txt.bak"}));
  // "*.*" means all names here, including readme and Sub, which have no dot.
  EXPECT_EQ(List(u"C:\\Data\\*.*").size(), 8u);
  EXPECT_EQ(List(u"c:\\data\\*.txt"), (V{u"A.TXT", u"b.txt"}));
  // The dot and what follows may be absent from the name, so "README.*" finds a file with no
  // extension.
  EXPECT_EQ(List(u"C:\\Data\\README.*"), (V{u"readme"}));
  // A pattern that ends in a dot picks the names without an extension; "." and ".." count among
  // them.
  EXPECT_EQ(List(u"C:\\Data\\*."), (V{u".", u"..", u"readme", u"Sub"}));
  EXPECT_EQ(List(u"C:\\Data\\?.T?T"), (V{u"A.TXT", u"b.txt"}));
  EXPECT_EQ(List(u"C:\\Data\\sub"), (V{u"Sub"}));  // no wildcard: the entry itself, in its own spelling

  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"C:\\Data\\b.txt", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  // A name without wildcards can match one entry at most, so there is no second one.
  EXPECT_FALSE(FindNextFileW(h, &data));
  FindClose(h);
  h = FindFirstFileW(u"C:\\Data\\Sub", &data);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);

  DWORD error = 0;
  EXPECT_TRUE(List(u"C:\\Data\\*.none", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A folder that does not exist is told apart from a folder in which nothing matches.
  EXPECT_TRUE(List(u"C:\\Missing\\*", &error).empty());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A drive's root has no "." and "..".
  EXPECT_EQ(List(u"C:\\D*"), (V{u"Data"}));
  // The first entry being Data shows both that the dot entries are missing and that the root is
  // sorted like other folders.
  EXPECT_EQ(List(u"C:\\*").front(), u"Data");
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

TEST(Wildcards, WindowsMatchingRules) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*", u"anything.x", true},   {u"*.*", u"noext", true},     {u"*.txt", u"A.TXT", true},
      {u"*.txt", u"a.b.txt", true},  {u"*.txt", u"a.txt.bak", false},
      {u"*.", u"noext", true},       {u"*.", u"a.b", false},        {u"name.*", u"NAME", true},
      {u"a?", u"a", true},           {u"a?", u"ab", true},          {u"a??.txt", u"a.txt", true},
      {u"a?b", u"a.b", false},       {u"k*.dll", u"KZRender.DLL", true}, {u"?", u"..", false},
      {u"*.txt", u".", false},       {u"\u00e9*", u"\u00c9t\u00e9", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(qvplat::WildcardMatch(c.pattern, c.name), c.match) << qvplat::ToUtf8(c.pattern) << " ~ "
                                                                  << qvplat::ToUtf8(c.name);
  // A name from a server is matched in time linear in its length: patterns
  // of many stars, before dots and not, against long runs that almost match.
  std::u16string dots;
  // Builds 40,000 characters in which every second one is a dot, so each star has a great many
  // places to stop.
  for (int i = 0; i < 20000; ++i) dots += u"a.";
  const std::u16string run(40000, u'a');
  const auto started = std::chrono::steady_clock::now();
  // The name has no "b", so the match must fail; a matcher that retried every placement of the
  // stars would not finish in reasonable time.
  EXPECT_FALSE(qvplat::WildcardMatch(u"*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.b", dots));
  EXPECT_FALSE(qvplat::WildcardMatch(u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", run));
  // The same long run with a pattern that does match, in the other case, so speed is not gained by
  // giving up early.
  EXPECT_TRUE(qvplat::WildcardMatch(u"*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A", run));
  // One limit covers the three calls together. The steady clock is used because it does not jump
  // when the system time is set.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Lists names that may and may not be used as a single file name. Separators and colons are
// refused, since they lead to another folder, drive or stream. Trailing dots and blanks are
// refused too, and so are device names with or without an extension. Only a whole device name
// counts: com10 and console are ordinary names.
TEST(FileNames, APlainNameStaysInsideItsFolder) {
  struct Case {
    const char16_t* name;
    bool plain;
  } cases[] = {
      {u"P7410_drv_1.2.exe", true}, {u"FWUpdater.xml", true}, {u"name with space.txt", true},
      {u"con.txt.bak", false},      {u"", false},             {u".", false},
      {u"..", false},               {u"..\\evil.exe", false}, {u"a/b", false},
      {u"C:x.exe", false},          {u"file.exe:stream", false}, {u"a\tb", false},
      {u"what?.exe", false},        {u"a\"b", false},          {u"trailing.", false},
      {u"trailing ", false},        {u"CON", false},          {u"nul.xml", false},
      {u"Com1.exe", false},         {u"LPT9", false},         {u"com10.exe", true},
      {u"console.exe", true},       {u"\u30c9\u30e9\u30a4\u30d0.exe", true},
  };
  for (auto& c : cases) EXPECT_EQ(qvplat::IsPlainFileName(c.name), c.plain) << qvplat::ToUtf8(c.name);
  // The limit is 255 characters: 256 is refused and 255 still passes.
  EXPECT_FALSE(qvplat::IsPlainFileName(std::u16string(256, u'a')));
  EXPECT_TRUE(qvplat::IsPlainFileName(std::u16string(255, u'a')));
}

TEST_F(FilesTest, ReadOnlyAndOtherAttributes) {
  const char16_t* f = u"C:\\Data\\ro.txt";
  Put(f, "x");
  // Setting attributes replaces the whole set, so the archive flag the new file had is gone from
  // the exact comparison below.
  ASSERT_TRUE(SetFileAttributesW(f, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesW(u"c:\\data\\RO.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(Open(f, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Only read access is asked for, but CREATE_ALWAYS would empty the file, so the read-only flag
  // refuses it as well.
  EXPECT_EQ(Open(f, GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(f));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Put(u"C:\\Data\\other.txt", "y");
  // A read-only target is not overwritten by a copy, even though the call allows existing targets.
  EXPECT_FALSE(CopyFileW(u"C:\\Data\\other.txt", f, FALSE));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Get(f), "x");  // still readable
  // NORMAL stands for no other attribute and clears the rest; the delete that was refused above
  // now works.
  ASSERT_TRUE(SetFileAttributesW(f, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(f), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(f));

  // Created read-only: the creating handle may still write.
  HANDLE h = Open(u"C:\\Data\\new.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  DWORD n = 0;
  // The flag applies to later opens and not to the handle that created the file, which lets a
  // read-only file be given its content.
  EXPECT_TRUE(WriteFile(h, "ok", 2, &n, nullptr));
  CloseHandle(h);
  // The archive flag is added to the attribute asked for when the file is created.
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\new.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

  EXPECT_EQ(GetFileAttributesW(u"C:\\Data"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // The folder flag is not passed, yet it is reported afterwards: it tells what the entry is and
  // cannot be set or cleared here.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Data", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Data\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Missing\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  WIN32_FILE_ATTRIBUTE_DATA info{};
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\Data\\new.txt", GetFileExInfoStandard, &info));
  EXPECT_EQ(info.nFileSizeLow, 2u);
  EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

TEST_F(FilesTest, FileTimes) {
  Put(u"C:\\Data\\t", "x");
  HANDLE h = Open(u"C:\\Data\\t", GENERIC_WRITE, 0, OPEN_EXISTING);
  FILETIME newYear{};  // 2020-01-01 00:00:00 UTC
  // File times count steps of 100 nanoseconds from the start of 1601. Divided by ten million this
  // is 13,222,310,400 seconds; less the 11,644,473,600 up to 1970 it is the 1,577,836,800 that
  // stat must show below.
  uint64_t ticks = 132223104000000000ULL;
  newYear.dwLowDateTime = static_cast<DWORD>(ticks);
  newYear.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // Null pointers leave the creation and access times as they are, so only the write time moves.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &newYear));
  FILETIME written{}, created{};
  ASSERT_TRUE(GetFileTime(h, &created, nullptr, &written));
  EXPECT_EQ(CompareFileTime(&written, &newYear), 0);
  // The write time now lies before the creation time, which is the moment the test ran; the
  // comparison gives -1 for an earlier first argument.
  EXPECT_EQ(CompareFileTime(&written, &created), -1);
  EXPECT_EQ(CompareFileTime(&created, &written), 1);
  CloseHandle(h);
  struct stat st {};
  ASSERT_EQ(stat((root() / "c/Data/t").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1577836800);

  h = Open(u"C:\\Data\\t", GENERIC_READ, 0, OPEN_EXISTING);
  // Times are metadata, but changing them still needs a handle opened for writing.
  EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &newYear));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
}

TEST_F(FilesTest, FoldersCopiesAndMoves) {
  // The folder exists in another spelling, and that counts as the same name.
  EXPECT_FALSE(CreateDirectoryW(u"c:\\DATA", nullptr));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // One folder is made at a time; with its parent A missing the call fails and creates nothing.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\A\\B", nullptr));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  Put(u"C:\\Data\\one.txt", "one");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Data"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Data\\one.txt"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_DIRECTORY));
  // A folder given to DeleteFileW is refused with access denied, while a file given to
  // RemoveDirectoryW above gets the not-a-directory code.
  EXPECT_FALSE(DeleteFileW(u"C:\\Data"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"C:\\Data\\none"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Unusual attributes are set on the source so that the comparison after the copy has something
  // to show.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Data\\one.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  GetFileAttributesExW(u"C:\\Data\\one.txt", GetFileExInfoStandard, &before);
  // TRUE asks the copy to fail if the target exists. It does not yet, so this one works and the
  // same call further down is refused.
  ASSERT_TRUE(CopyFileW(u"C:\\Data\\one.txt", u"C:\\Data\\two.txt", TRUE));
  EXPECT_EQ(Get(u"C:\\Data\\two.txt"), "one");
  GetFileAttributesExW(u"C:\\Data\\two.txt", GetFileExInfoStandard, &after);
  EXPECT_EQ(after.dwFileAttributes, before.dwFileAttributes);
  // The copy carries the source's last write time, not the time of copying.
  EXPECT_EQ(CompareFileTime(&after.ftLastWriteTime, &before.ftLastWriteTime), 0);
  EXPECT_FALSE(CopyFileW(u"C:\\Data\\one.txt", u"C:\\Data\\two.txt", TRUE));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // The read-only flag has to go first, or writing one.txt again below would be refused.
  SetFileAttributesW(u"C:\\Data\\one.txt", FILE_ATTRIBUTE_NORMAL);
  SetFileAttributesW(u"C:\\Data\\two.txt", FILE_ATTRIBUTE_NORMAL);

  // A plain move does not replace an existing target; the flag in the call below has to ask for
  // it.
  EXPECT_FALSE(MoveFileW(u"C:\\Data\\one.txt", u"C:\\Data\\two.txt"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Put(u"C:\\Data\\one.txt", "new");
  ASSERT_TRUE(MoveFileExW(u"C:\\Data\\one.txt", u"C:\\Data\\two.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Get(u"C:\\Data\\two.txt"), "new");
  EXPECT_FALSE(PathFileExistsW(u"C:\\Data\\one.txt"));
  // A change of case only.
  ASSERT_TRUE(MoveFileW(u"C:\\Data\\two.txt", u"C:\\Data\\TWO.TXT"));
  // Looked at from the host, where spelling matters: the new name is there and the old one is not,
  // so the rename was not skipped as a move onto itself.
  EXPECT_TRUE(fs::exists(root() / "c/Data/TWO.TXT"));
  EXPECT_FALSE(fs::exists(root() / "c/Data/two.txt"));
  // The folder moves with its content, so the file is found under the new path.
  ASSERT_TRUE(MoveFileW(u"C:\\Data", u"C:\\Moved"));
  EXPECT_EQ(Get(u"C:\\Moved\\two.txt"), "new");

  // Moves for the next start are only recorded.
  ASSERT_TRUE(MoveFileExW(u"C:\\Moved\\two.txt", u"C:\\Moved\\three.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  // A null target records a deletion. The file does not exist yet when this is recorded; it is
  // written on the next line.
  ASSERT_TRUE(MoveFileExW(u"C:\\Moved\\gone.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  Put(u"C:\\Moved\\gone.txt", "x");
  EXPECT_TRUE(PathFileExistsW(u"C:\\Moved\\two.txt"));
  // Carries out the recorded moves and returns how many there were: one rename and one deletion.
  EXPECT_EQ(qvplat::RunPendingFileMoves(), 2u);
  EXPECT_EQ(Get(u"C:\\Moved\\three.txt"), "new");
  EXPECT_FALSE(PathFileExistsW(u"C:\\Moved\\gone.txt"));
  // The record was used up by the first run, so a second run finds nothing to do.
  EXPECT_EQ(qvplat::RunPendingFileMoves(), 0u);
}

// The file exists like any other while its handle is open and disappears when that handle, its
// only one, is closed.
TEST_F(FilesTest, DeleteOnClose) {
  HANDLE h = Open(u"C:\\Data\\tmp", GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  EXPECT_TRUE(PathFileExistsW(u"C:\\Data\\tmp"));
  CloseHandle(h);
  EXPECT_FALSE(PathFileExistsW(u"C:\\Data\\tmp"));
}

TEST_F(FilesTest, TempFilesAndWellKnownFolders) {
  WCHAR buf[MAX_PATH];
  std::u16string temp = u"C:\\Users\\User\\AppData\\Local\\Temp\\";
  // With too little room the length includes the NUL; on success it does not. Callers tell the two
  // apart by comparing the result with their buffer size.
  EXPECT_EQ(GetTempPathW(0, nullptr), temp.size() + 1);
  EXPECT_EQ(GetTempPathW(5, buf), temp.size() + 1);
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), temp.size());
  EXPECT_EQ(std::u16string(buf), temp);

  // The folder and the result share one buffer, so the folder has to be read before the name is
  // written. A number of 0 asks the call to pick one and to create the file, which reserves the
  // name.
  UINT a = GetTempFileNameW(buf, u"prefix", 0, buf);
  ASSERT_NE(a, 0u);
  std::u16string first = buf;
  // Only the first three letters of the prefix are used, followed by the returned number in
  // hexadecimal.
  EXPECT_EQ(first, temp + u"pre" + qvplat::Format(u"%X", a) + u".tmp");
  EXPECT_TRUE(PathFileExistsW(first.c_str()));
  WCHAR second[MAX_PATH];
  UINT b = GetTempFileNameW(temp.c_str(), u"pre", 0, second);
  EXPECT_NE(a, b);
  EXPECT_NE(first, second);
  // Only the low 16 bits of a given number count, so 0x1ABCD becomes 0xABCD.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Data", u"q", 0x1ABCD, buf), 0xABCDu);
  EXPECT_EQ(std::u16string(buf), u"C:\\Data\\qABCD.tmp");
  EXPECT_FALSE(PathFileExistsW(buf));  // a given number only forms the name
  EXPECT_EQ(GetTempFileNameW(u"C:\\Nowhere", u"q", 0, buf), 0u);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_DIRECTORY));

  // C:\Windows has 10 characters. A buffer of 10 lacks the place for the NUL and gets the needed
  // 11 back; a buffer of 11 succeeds and returns 10.
  EXPECT_EQ(GetWindowsDirectoryW(buf, 10), 11u);
  EXPECT_EQ(GetWindowsDirectoryW(buf, 11), 10u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows");
  EXPECT_EQ(GetSystemDirectoryW(buf, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(buf), u"C:\\Windows\\System32");
  EXPECT_EQ(GetSystemWindowsDirectoryW(buf, MAX_PATH), 10u);
}

TEST_F(FilesTest, CurrentDirectoryAndFullPaths) {
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 3u);
  EXPECT_EQ(std::u16string(buf), u"C:\\");
  ASSERT_TRUE(SetCurrentDirectoryW(u"data\\"));
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 8u);
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 7u);
  EXPECT_EQ(std::u16string(buf), u"C:\\data");
  // A bare name is created in the current directory, as reading it back by its full path shows.
  Put(u"rel.txt", "relative");
  EXPECT_EQ(Get(u"C:\\Data\\rel.txt"), "relative");
  // The refused changes leave the current directory alone; the cases below still expect C:\data.
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Nope"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(SetCurrentDirectoryW(u"rel.txt"));
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_DIRECTORY));

  // Full paths are worked out from the text, so most of these files need not exist. A ".." stops
  // at the root of the drive or at the share, a drive letter without a backslash takes that
  // drive's current directory, and blanks and dots at the end of a name are dropped.
  struct Case {
    const char16_t* in;
    const char16_t* full;
  } cases[] = {
      {u"x.txt", u"C:\\data\\x.txt"},          {u"..\\Windows\\.\\a", u"C:\\Windows\\a"},
      {u"\\top", u"C:\\top"},                  {u"C:\\a\\b\\", u"C:\\a\\b\\"},
      {u"C:\\..\\..\\x", u"C:\\x"},            {u"C:/a/b/../c", u"C:\\a\\c"},
      {u"C:sub", u"C:\\data\\sub"},            {u"D:x", u"D:\\x"},
      {u"\\\\srv\\share\\..\\x", u"\\\\srv\\share\\x"}, {u"C:\\a\\name. ", u"C:\\a\\name"},
  };
  for (auto& c : cases) {
    LPWSTR part = nullptr;
    DWORD n = GetFullPathNameW(c.in, MAX_PATH, buf, &part);
    EXPECT_EQ(std::u16string(buf), c.full) << qvplat::ToUtf8(c.in);
    EXPECT_EQ(n, qvplat::WLen(c.full));
  }
  LPWSTR part = nullptr;
  GetFullPathNameW(u"C:\\a\\file.txt", MAX_PATH, buf, &part);
  EXPECT_EQ(std::u16string(part), u"file.txt");
  // After a final backslash there is no file part, so the pointer is set to null; it held a value
  // from the call before.
  GetFullPathNameW(u"C:\\a\\", MAX_PATH, buf, &part);
  EXPECT_EQ(part, nullptr);
  // Six characters and the NUL need 7 places; with only 3 the needed size comes back.
  EXPECT_EQ(GetFullPathNameW(u"C:\\abc", 3, buf, nullptr), 7u);

  // The folder is returned as DATA, the spelling passed in, and not as Data, the spelling on the
  // disk.
  EXPECT_EQ(GetLongPathNameW(u"C:\\DATA\\rel.txt", buf, MAX_PATH), 15u);
  EXPECT_EQ(std::u16string(buf), u"C:\\DATA\\rel.txt");
  EXPECT_EQ(GetShortPathNameW(u"C:\\Data\\none", buf, MAX_PATH), 0u);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Shell, PathHelpers) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
    BOOL result;
  } removeSpec[] = {
      {u"C:\\a\\b.txt", u"C:\\a", TRUE}, {u"C:\\a", u"C:\\", TRUE},  {u"C:\\", u"C:\\", FALSE},
      {u"name", u"", TRUE},              {u"\\a", u"\\", TRUE},       {u"\\\\srv\\share\\a", u"\\\\srv\\share", TRUE},
      {u"C:\\a\\", u"C:\\a", TRUE},
  };
  for (auto& c : removeSpec) {
    WCHAR buf[MAX_PATH];
    lstrcpyW(buf, c.in);
    EXPECT_EQ(PathRemoveFileSpecW(buf), c.result) << qvplat::ToUtf8(c.in);
    EXPECT_EQ(std::u16string(buf), c.out) << qvplat::ToUtf8(c.in);
  }
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"C:\\a\\b.txt")), u"b.txt");
  // A trailing backslash belongs to the last part instead of leaving it empty.
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"C:\\a\\")), u"a\\");
  EXPECT_EQ(std::u16string(PathFindFileNameW(u"file")), u"file");
  EXPECT_EQ(std::u16string(PathFindExtensionW(u"C:\\a.b\\c.tar.gz")), u".gz");
  // The dot stands in the folder's name, so the file has no extension; the result then points at
  // the end of the string.
  EXPECT_EQ(std::u16string(PathFindExtensionW(u"C:\\a.b\\c")), u"");
  // A blank after the dot means that what follows is not taken for an extension.
  EXPECT_EQ(std::u16string(PathFindExtensionW(u"x.a b")), u"");
  // A quoted program path keeps its blanks; only the first blank outside quotes ends it.
  EXPECT_EQ(std::u16string(PathGetArgsW(u"\"C:\\Program Files\\x.exe\"  /p:A B")), u" /p:A B");
  EXPECT_EQ(std::u16string(PathGetArgsW(u"x.exe /a")), u"/a");
  EXPECT_EQ(std::u16string(PathGetArgsW(u"x.exe")), u"");
  // The quote is never closed, so the whole text is the program and there are no arguments.
  EXPECT_EQ(std::u16string(PathGetArgsW(u"\"C:\\no end /a")), u"");

  WCHAR buf[MAX_PATH];
  EXPECT_EQ(PathCombineW(buf, u"C:\\a", u"b.txt"), buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\a\\b.txt");
  // The joined path is also simplified: C:\a\..\b becomes C:\b.
  PathCombineW(buf, u"C:\\a\\", u"..\\b");
  EXPECT_EQ(std::u16string(buf), u"C:\\b");
  // A second path with its own drive replaces the first entirely, while one that starts with a
  // backslash, as below, keeps the first path's drive.
  PathCombineW(buf, u"C:\\a", u"D:\\z");
  EXPECT_EQ(std::u16string(buf), u"D:\\z");
  PathCombineW(buf, u"C:\\a\\b", u"\\z");
  EXPECT_EQ(std::u16string(buf), u"C:\\z");
  std::u16string longName(300, u'x');
  // The joined path would not fit in MAX_PATH. The call returns null and empties the buffer, so no
  // earlier path is left behind to be used by mistake.
  EXPECT_EQ(PathCombineW(buf, u"C:\\a", longName.c_str()), nullptr);
  EXPECT_EQ(buf[0], 0);

  lstrcpyW(buf, u"C:\\dir");
  // Appending ignores the leading backslash and stays below C:\dir, unlike combining, which would
  // go to the root.
  EXPECT_TRUE(PathAppendW(buf, u"\\sub\\file.ini"));
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub\\file.ini");
  // A failed append leaves the buffer as it was, where a failed combine empties it.
  EXPECT_FALSE(PathAppendW(buf, longName.c_str()));
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub\\file.ini");
  PathRemoveFileSpecW(buf);
  // Returns the position of the NUL behind the backslash, so a caller can go on writing from
  // there.
  LPWSTR end = PathAddBackslashW(buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\dir\\sub\\");
  EXPECT_EQ(*end, 0);
  EXPECT_EQ(PathAddBackslashW(buf), end);  // already there
  // With 259 characters and the NUL the buffer of 260 is full, so there is no place for a
  // backslash and null is returned.
  std::u16string full(MAX_PATH - 1, u'y');
  lstrcpyW(buf, full.c_str());
  EXPECT_EQ(PathAddBackslashW(buf), nullptr);
  lstrcpyW(buf, u"C:\\a\\b.txt");
  EXPECT_TRUE(PathRenameExtensionW(buf, u".ini"));
  EXPECT_EQ(std::u16string(buf), u"C:\\a\\b.ini");
  PathRemoveExtensionW(buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\a\\b");
  PathStripPathW(buf);
  EXPECT_EQ(std::u16string(buf), u"b");
  lstrcpyW(buf, u"C:\\");
  // The backslash of a drive's root is part of the root and is not removed.
  PathRemoveBackslashW(buf);
  EXPECT_EQ(std::u16string(buf), u"C:\\");
  EXPECT_TRUE(PathIsRelativeW(u"a\\b"));
  EXPECT_FALSE(PathIsRelativeW(u"C:\\a"));
}

TEST_F(FilesTest, DeviceNamesGoToTheirOpener) {
  // A stand-alone device in memory: a write replaces its data, and a read copies as much of it as
  // fits and leaves it in place, so the same bytes could be read again.
  struct Echo : qvplat::IoObject {
    std::string data;
    BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
      *done = static_cast<DWORD>(std::min<size_t>(size, data.size()));
      std::memcpy(buffer, data.data(), *done);
      return TRUE;
    }
    BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
      data.assign(static_cast<const char*>(buffer), size);
      *done = size;
      return TRUE;
    }
  };
  std::u16string seen;
  // The opener is registered for a prefix and is called for names below it. It notes the name it
  // receives and answers with a handle for a new Echo object, which the ordinary file calls then
  // use.
  qvplat::RegisterDeviceOpener(u"\\\\.\\QvEcho\\", [&](std::u16string_view name, DWORD, DWORD, DWORD, DWORD) {
    seen = name;
    return qvplat::RegisterHandle(std::make_shared<Echo>());
  });
  // Spelt in lower case, unlike the registration: the prefix is matched without regard to case,
  // and the opener receives the name as the caller wrote it.
  HANDLE h = Open(u"\\\\.\\qvecho\\one", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(seen, u"\\\\.\\qvecho\\one");
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "ping", 4, &n, nullptr));
  char buf[8];
  EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "ping");
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);  // not a disk file
  CloseHandle(h);
  // No opener answers to this name, so it fails like a missing file.
  EXPECT_EQ(Open(u"\\\\.\\nothing", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Links planted inside the machine: followed for reading, never out of the
// machine for writing (a folder link, a link to a file, a dangling link).
TEST_F(FilesTest, LinksInsideTheMachineLeadNoWriteOutOfIt) {
  // A sibling of the machine's folder, so it shares the beginning of root's path without lying
  // inside it. A check that compared only the leading characters would take it for a part of the
  // machine.
  const fs::path outside = root().string() + "-outside";
  fs::create_directories(outside);
  { std::ofstream(outside / "kept.txt") << "outside"; }
  fs::create_directory_symlink(outside, root() / "c" / "Data" / "out");
  fs::create_symlink(outside / "kept.txt", root() / "c" / "Data" / "file.txt");
  // The target does not exist, so opening this link for writing could create a file outside.
  fs::create_symlink(outside / "made.txt", root() / "c" / "Data" / "dangling.txt");
  fs::create_directory_symlink(root() / "c" / "Windows", root() / "c" / "Data" / "win");  // stays inside

  EXPECT_EQ(Get(u"C:\\Data\\out\\kept.txt"), "outside");
  EXPECT_EQ(Get(u"C:\\Data\\file.txt"), "outside");
  // Each attempt reaches the outer folder in its own way and returns TRUE if it got through. They
  // cover creating, truncating, deleting, making a folder, moving and writing a profile, so that
  // no single call can miss the check.
  struct Attempt {
    const char* what;
    std::function<BOOL()> call;
  } attempts[] = {
      {"create in a linked folder", [] { return Open(u"C:\\Data\\out\\new.txt", GENERIC_WRITE, 0, CREATE_ALWAYS) != INVALID_HANDLE_VALUE; }},
      {"overwrite a linked file", [] { return Open(u"C:\\Data\\file.txt", GENERIC_WRITE, 0, TRUNCATE_EXISTING) != INVALID_HANDLE_VALUE; }},
      {"create through a dangling link", [] { return Open(u"C:\\Data\\dangling.txt", GENERIC_WRITE, 0, OPEN_ALWAYS) != INVALID_HANDLE_VALUE; }},
      {"climb out of a linked folder", [] { return Open(u"C:\\Data\\out\\..\\out\\x.txt", GENERIC_WRITE, 0, CREATE_NEW) != INVALID_HANDLE_VALUE; }},
      {"delete a file out there", [] { return DeleteFileW(u"C:\\Data\\out\\kept.txt"); }},
      {"make a folder out there", [] { return CreateDirectoryW(u"C:\\Data\\out\\sub", nullptr); }},
      {"move a file out there", [] { return MoveFileExW(u"C:\\Data\\file.txt", u"C:\\Data\\moved.txt", 0); }},
      {"write a profile out there", [] { return WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\Data\\out\\x.ini"); }},
  };
  for (auto& attempt : attempts) {
    // Clears the code left by the attempt before, which would be the same one and could hide a
    // call that fails without setting it.
    SetLastError(0);
    EXPECT_FALSE(attempt.call()) << attempt.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << attempt.what;
  }
  std::vector<std::string> left;
  for (auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename().string());
  // Seen from the host, nothing was added and nothing is missing: no new.txt, made.txt or sub, and
  // kept.txt is still there.
  EXPECT_EQ(left, std::vector<std::string>{"kept.txt"});
  std::ifstream kept(outside / "kept.txt");
  std::string content;
  std::getline(kept, content);
  // The content is compared as well, because a truncated file would still have its name in the
  // list.
  EXPECT_EQ(content, "outside");

  // A link that stays inside the machine may be written through.
  Put(u"C:\\Data\\win\\inside.txt", "x");
  EXPECT_TRUE(fs::exists(root() / "c" / "Windows" / "inside.txt"));
  // This folder lies beside root() and not in it, so the test removes it itself.
  fs::remove_all(outside);
}
