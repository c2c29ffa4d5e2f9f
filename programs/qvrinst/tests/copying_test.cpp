// The packages copied to a remote PC: older copies replaced, newer ones
// kept, files in use deferred, retried with the spooler stopped, else
// renamed at the PC's restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "RemoteAccess.h"
#include "RemoteFiles.h"
#include "RemoteSetupData.h"
#include "remote_pcs.h"
#include "windows.h"

namespace qvrinst {
namespace {

namespace fs = std::filesystem;

// Follows package files from a local media folder to a PC's shares and through each fallback when
// a target is in use. Media writes a file and records its size and time stamp, the test adds
// destinations, and the copy methods compare those records with what the PC already has. A file
// that is held goes to the deferred list; it is retried once the services are stopped, and what
// still fails is registered for renaming at restart, so these calls have to come in that order.
// The last test needs no PC and checks the file comparison and folder copying helpers on local
// folders.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CopyingTest : public qvtest::RemotePcTest {
 protected:
  void SetUp() override {
    RemotePcTest::SetUp();
    // A skip in the base class returns only from its own SetUp, so it has to be asked for here
    // before the folders are made.
    if (IsSkipped()) return;
    RemotePace().SetPercent(2);
    fs::create_directories(root() / "c" / "Media");
  }
  // A media file measured as the master procedure measures it.
  PackageFile Media(const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the file is opened again to set its time.
    std::ofstream(root() / "c" / "Media" / name, std::ios::binary) << text;
    PackageFile f;
    f.sourcePath = "C:\\Media\\" + name;
    // Media keep whole seconds, which every share keeps as they are.
    SYSTEMTIME st{2026, 6, 0, 1, 12, 0, static_cast<WORD>(++made_), 0};  // each later than the one before
    FILETIME whole{};
    SystemTimeToFileTime(&st, &whole);
    // Setting the time needs write access, and OPEN_EXISTING keeps the text just written.
    HANDLE h = CreateFileA(f.sourcePath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &whole);
    CloseHandle(h);
    f.sourceName = f.targetName = name;
    f.size = static_cast<uint32_t>(text.size());
    FILETIME t{};
    // Read back from the file instead of taken from the value set, so the record holds what the
    // file system really kept.
    GetLastWriteFileTime(f.sourcePath, &t);
    f.timeHigh = t.dwHighDateTime;
    f.timeLow = t.dwLowDateTime;
    return f;
  }
  // Starts at 0 for each test, since every test gets a new fixture object.
  int made_ = 0;
};

TEST_F(CopyingTest, OlderCopiesReplacedInUseDeferredThenRenamedAtRestart) {
  qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
  ASSERT_TRUE(pc);
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  CRemoteSetupData data;
  DriverPackage p;
  p.osClass = 3;
  p.architecture = 2;
  p.files = {Media("qvdrv.dll", "driver v2"), Media("qvui.dll", "ui v2")};
  for (PackageFile& f : p.files)
    f.destinations = {{"\\\\PC-A\\print$\\x64", FileDestination::kEnvironmentRoot},
                      {"\\\\PC-A\\print$\\x64\\3", FileDestination::kFinal}};
  data.drivers = {p};
  // Refers to the copy inside data, not to p. Adding to data.drivers later could move it and leave
  // the reference dangling.
  DriverPackage& package = data.drivers[0];
  ASSERT_EQ(data.CopyPackageFiles("\\\\PC-A", 2, 3, 4, &package, false), 1);
  EXPECT_EQ(package.copied, 1);
  const fs::path final3 = pc->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3");
  EXPECT_EQ(ReadAll(final3 / "qvdrv.dll"), "driver v2");
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\qvui.dll")), "ui v2");

  // Up to date and installed: nothing copied, not even to the root.
  fs::remove(pc->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\qvui.dll"));
  EXPECT_EQ(data.CopyPackageFiles("\\\\PC-A", 2, 3, 4, &package, true), 0);
  // The flag describes the latest call: it was 1 after the first copy and is back to 0.
  EXPECT_EQ(package.copied, 0);
  EXPECT_FALSE(fs::exists(pc->HostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\qvui.dll")));

  // A truncated earlier copy of equal stamps is written again; a newer one stays.
  std::ofstream(final3 / "qvui.dll", std::ios::trunc) << "ui";
  // FILETIME holds the low half first, the reverse of the order in which Media fills the record.
  FILETIME t{package.files[1].timeLow, package.files[1].timeHigh};
  HANDLE h = CreateFileA("\\\\PC-A\\print$\\x64\\3\\qvui.dll", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // With equal stamps only the size can give the short copy away: 2 bytes on the PC against the 5
  // recorded.
  SetFileTime(h, nullptr, nullptr, &t);
  CloseHandle(h);
  // Written just now, so its stamp is the current time. Zeroing the high half of the recorded
  // stamp makes the media's copy older whatever the clock says.
  std::ofstream(final3 / "qvdrv.dll", std::ios::trunc) << "driver v9, newer";
  package.files[0].timeHigh = 0;  // the media's copy is of long ago
  // One file copied is enough for 1, though the other was kept.
  EXPECT_EQ(data.CopyPackageFiles("\\\\PC-A", 2, 3, 4, &package, true), 1);
  EXPECT_EQ(ReadAll(final3 / "qvui.dll"), "ui v2");
  EXPECT_EQ(ReadAll(final3 / "qvdrv.dll"), "driver v9, newer");

  // A port monitor the PC's spooler holds: deferred, then copied with the spooler stopped.
  PortMonitorPackage monitor;
  monitor.osClass = 3;
  monitor.architecture = 2;
  monitor.files = {Media("qvmon.dll", "monitor v1")};
  monitor.files[0].destinations = {{"\\\\PC-A\\ADMIN$\\system32", FileDestination::kFinal}};
  data.portMonitors = {monitor};
  ASSERT_EQ(data.CopyPortMonitorPackages("\\\\PC-A", 2, 3), 1);
  MONITOR_INFO_2A info{const_cast<LPSTR>("QV Port"), nullptr, const_cast<LPSTR>("qvmon.dll")};
  // Adding the monitor makes the PC's spooler load qvmon.dll, and from then on the file is in use.
  ASSERT_TRUE(AddMonitorA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&info)));
  // Replaces the whole entry, destinations included, so they are set again on the next statement.
  data.portMonitors[0].files[0] = Media("qvmon.dll", "monitor v2");
  data.portMonitors[0].files[0].destinations = {{"\\\\PC-A\\ADMIN$\\system32", FileDestination::kFinal}};
  EXPECT_EQ(data.CopyPortMonitorPackages("\\\\PC-A", 2, 3), 0);
  ASSERT_EQ(data.deferred.size(), 1u);
  CRemoteServices services;
  ASSERT_EQ(services.StopAll("\\\\PC-A"), 1);
  // Must come after StopAll, because the spooler's hold on the file ends only when it stops.
  EXPECT_EQ(data.RetryDeferredFiles("\\\\PC-A"), 1);
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Windows\\System32\\qvmon.dll")), "monitor v2");
  // The retry succeeded, so nothing is left to rename and the answer is 0.
  EXPECT_EQ(data.RegisterRenamesAtRestart("\\\\PC-A"), 0);
  ASSERT_EQ(services.RestartStopped("\\\\PC-A"), 1);

  // Held by another program too: renamed at the restart, the pairs already queued kept.
  data.deferred.clear();
  data.portMonitors[0].files[0] = Media("qvmon.dll", "monitor v3");
  data.portMonitors[0].files[0].destinations = {{"\\\\PC-A\\ADMIN$\\system32", FileDestination::kFinal}};
  // Two strings, each with its own terminator, and the array's closing null ends the list; sizeof
  // counts them all. The exclamation mark lets the rename replace an existing target.
  const char queued[] = "\\??\\C:\\old.new\0!\\??\\C:\\old.dll\0";
  CRemoteRegistry registry;
  ASSERT_EQ(registry.SetValue("\\\\PC-A", kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                              "PendingFileRenameOperations", kTypeMultiSz, queued, sizeof queued),
            1);
  EXPECT_EQ(data.CopyPortMonitorPackages("\\\\PC-A", 2, 3), 0);
  ASSERT_EQ(services.StopAll("\\\\PC-A"), 1);
  // Shares reading only, so the file can be neither written nor deleted while this handle is open,
  // even with the spooler stopped.
  HANDLE held = CreateFileA("\\\\PC-A\\ADMIN$\\system32\\qvmon.dll", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The result is not checked; the rename registered below shows that the file was still waiting.
  data.RetryDeferredFiles("\\\\PC-A");
  CloseHandle(held);
  ASSERT_EQ(data.RegisterRenamesAtRestart("\\\\PC-A"), 1);
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Windows\\System32\\qvmon.000")), "monitor v3");
  char value[1024] = {};
  ASSERT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                              "PendingFileRenameOperations", value, sizeof value, kTypeMultiSz, 0),
            1);
  DWORD size = 0;
  ASSERT_EQ(registry.GetValueSize("\\\\PC-A", kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                  "PendingFileRenameOperations", &size),
            1);
  // Built with the length, because the nulls between the strings would otherwise cut the text
  // after the first one.
  const std::string pairs(value, size);
  EXPECT_EQ(pairs.find("\\??\\C:\\old.new"), 0u);
  // The target is a path on the PC's own drive and not the share's name, as the PC does the
  // renaming itself while it starts.
  EXPECT_NE(pairs.find("!\\??\\C:\\Windows\\system32\\qvmon.dll"), std::string::npos) << pairs;
  ASSERT_EQ(services.RestartStopped("\\\\PC-A"), 1);
  ASSERT_EQ(RestartRemotePc("\\\\PC-A", 3), 1);
  ASSERT_TRUE(pc->WaitForRestarts(1, std::chrono::seconds(60))) << pc->Logs();
  EXPECT_EQ(ReadAll(pc->HostPath(u"C:\\Windows\\System32\\qvmon.dll")), "monitor v3");
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
}

class LocalCopiesTest : public qvtest::FreshMachine {};

TEST_F(LocalCopiesTest, IdenticalInfsAndFolderTrees) {
  const fs::path c = root() / "c";
  fs::create_directories(c / "inf" / "sub");
  std::ofstream(c / "new.inf") << std::string(300, 'i');
  // Same length as new.inf and different only in its last byte, so comparing sizes or beginnings
  // would not tell them apart.
  std::ofstream(c / "inf" / "oem3.inf") << std::string(299, 'i') << 'x';
  std::ofstream(c / "inf" / "sub" / "oem4.inf") << std::string(300, 'i');
  std::string name;
  EXPECT_FALSE(CRemoteSetupData::FindIdenticalInf("C:\\inf", "C:\\new.inf", &name));  // only below the top level
  std::ofstream(c / "inf" / "oem5.inf") << std::string(300, 'i');
  ASSERT_TRUE(CRemoteSetupData::FindIdenticalInf("C:\\inf", "C:\\new.inf", &name));
  EXPECT_EQ(name, "oem5.inf");
  std::ofstream(c / "empty.inf");
  // An empty file and an unreadable one both yield no bytes, yet they must not count as identical.
  EXPECT_FALSE(CRemoteSetupData::FilesIdentical("C:\\empty.inf", "C:\\missing.inf"));  // one cannot be read

  // The parent folders copy and of do not exist yet and are made on the way.
  ASSERT_TRUE(CRemoteSetupData::CopyFolderTree("C:\\inf", "C:\\copy\\of\\inf"));
  EXPECT_EQ(ReadAll(c / "copy" / "of" / "inf" / "sub" / "oem4.inf"), std::string(300, 'i'));
  // A source folder that does not exist counts as success, with nothing to copy.
  EXPECT_TRUE(CRemoteSetupData::CopyFolderTree("C:\\none", "C:\\copy2"));
}

}  // namespace
}  // namespace qvrinst
