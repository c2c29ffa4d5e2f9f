#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fresh_machine.h"
#include "internal/kobject.h"
#include "win/text.h"

namespace fs = std::filesystem;
using qvtest::FreshMachine;

class MachineTest : public FreshMachine {};

TEST_F(MachineTest, WellKnownFoldersExist) {
  for (auto* dir : {u"C:\\Windows\\System32\\spool\\drivers\\x64\\3", u"C:\\Windows\\Temp", u"C:\\Users\\User\\AppData\\Local\\Temp",
                    u"C:\\Users\\Public\\Documents"}) {
    EXPECT_TRUE(fs::is_directory(qvplat::ToHostPath(dir))) << qvplat::ToUtf8(dir);
  }
}

TEST_F(MachineTest, ExistingNamesAreFoundWithoutRegardToCase) {
  fs::create_directories(root() / "c/Program Files/Quorvel");
  std::ofstream(root() / "c/Program Files/Quorvel/Setup.INI") << "x";
  std::string host = qvplat::ToHostPath(u"c:\\PROGRAM FILES\\quorvel\\setup.ini");
  EXPECT_EQ(host, (root() / "c/Program Files/Quorvel/Setup.INI").string());
  // A name that does not exist keeps the spelling it was given.
  EXPECT_EQ(qvplat::ToHostPath(u"C:\\program files\\quorvel\\New.txt"), (root() / "c/Program Files/Quorvel/New.txt").string());
}

TEST_F(MachineTest, PathsAreNormalisedWithinTheDrive) {
  EXPECT_EQ(qvplat::ToHostPath(u"C:/Windows/./Temp/../System32\\"), (root() / "c/Windows/System32").string());
  EXPECT_EQ(qvplat::ToHostPath(u"C:\\..\\..\\etc"), (root() / "c/etc").string());
  EXPECT_EQ(qvplat::ToHostPath(u"\\\\server\\share\\a"), (root() / "unc/server/share/a").string());
  bool ok = true;
  qvplat::ToHostPath(u"", &ok);
  EXPECT_FALSE(ok);
  qvplat::ToHostPath(u"1:\\x", &ok);
  EXPECT_FALSE(ok);
}

TEST_F(MachineTest, RelativePathsUseTheCurrentDirectory) {
  qvplat::SetCurrentWindowsDirectory(u"C:\\Windows");
  EXPECT_EQ(qvplat::ToHostPath(u"Temp\\a.txt"), (root() / "c/Windows/Temp/a.txt").string());
  EXPECT_EQ(qvplat::ToHostPath(u"\\x"), (root() / "c/x").string());
}

TEST_F(MachineTest, WindowsFormOfHostPaths) {
  EXPECT_EQ(qvplat::ToWindowsPath(root() / "c/Windows/Temp"), u"C:\\Windows\\Temp");
  EXPECT_EQ(qvplat::ToWindowsPath(root() / "c"), u"C:\\");
  EXPECT_EQ(qvplat::ToWindowsPath("/usr/lib"), u"/usr/lib");
}

TEST_F(MachineTest, SettingsPersistAndNameTheUser) {
  EXPECT_EQ(qvplat::CurrentUserName(), u"User");
  qvplat::SetMachineSetting("user", "Anna");
  EXPECT_EQ(qvplat::CurrentUserName(), u"Anna");
  EXPECT_EQ(qvplat::MachineSetting("missing", "dflt"), "dflt");
  EXPECT_TRUE(fs::is_directory(qvplat::ToHostPath(qvplat::TempDir())));
}

// The settings are asked for on most calls: the file is read again only
// when it changed. This process's own write takes effect at once; a change
// another process makes (a new file put in place, the file removed) within
// the bounded time the settings are kept.
TEST_F(MachineTest, SettingsAreReadAgainOnlyWhenTheFileChanged) {
  qvplat::SetMachineSetting("acp", "1252");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (root() / "machine.conf").c_str(), IN_OPEN), 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(qvplat::MachineSetting("acp", "?"), "1252");
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    opens += static_cast<int>(n / static_cast<ssize_t>(sizeof(inotify_event)));
  close(watch);
  EXPECT_LE(opens, 1);

  const auto seenWithin = [](const char* wanted) {
    const auto start = std::chrono::steady_clock::now();
    while (qvplat::MachineSetting("acp", "?") != wanted) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return std::chrono::milliseconds::max();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  };
  {
    std::ofstream(root() / "machine.conf.new") << "acp=1250\nuser=User\n";
  }
  fs::rename(root() / "machine.conf.new", root() / "machine.conf");
  EXPECT_LE(seenWithin("1250"), std::chrono::milliseconds(1500));
  EXPECT_EQ(GetACP(), 1250u);
  fs::remove(root() / "machine.conf");
  EXPECT_LE(seenWithin("?"), std::chrono::milliseconds(1500));
  EXPECT_EQ(GetACP(), 1252u);

  // This process's own writes, through the layer or through the file.
  qvplat::SetMachineSetting("acp", "1251");
  EXPECT_EQ(GetACP(), 1251u);
  {
    std::ofstream(root() / "machine.conf") << "acp=1250\n";
  }
  qvplat::MachineSettingsWritten();
  EXPECT_EQ(GetACP(), 1250u);
}

TEST(Utf8, RoundTripsAndReplacesMalformedInput) {
  std::u16string text = u"A\u00e9\u20ac\U0001F600";
  EXPECT_EQ(qvplat::FromUtf8(qvplat::ToUtf8(text)), text);
  EXPECT_EQ(qvplat::FromUtf8("\xC3"), u"\xFFFD");
  EXPECT_EQ(qvplat::FromUtf8("a\xFF" "b"), u"a\xFFFD" "b");
}

TEST(Handles, StaleAndMadeUpHandlesAreRefused) {
  struct Obj : qvplat::KernelObject {};
  HANDLE h = qvplat::RegisterHandle(std::make_shared<Obj>());
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_NE(qvplat::ResolveHandle(dup), nullptr);
  EXPECT_TRUE(CloseHandle(dup));
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x12345)));
}
