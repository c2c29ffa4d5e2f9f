// The files that run the utilities' set-up silently on a remote PC: the
// answers, the command and the helper's registry value, and the result the
// package leaves there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "RemoteAccess.h"
#include "RemoteSetupData.h"
#include "remote_pcs.h"
#include "road_pcs.h"
#include "windows.h"

namespace qvrinst {
namespace {

namespace fs = std::filesystem;

// Checks what CRemoteSetupData writes and reads for a silent set-up on another PC: the answer
// file, the job INI with its command, the registry values for the helper, the copy into the remote
// TEMP folder and the result file. Each test first starts PC-A and connects to it through Pc(),
// then reads the outcome back from INI files, the PC's own registry or its folders. After refused
// folder names the same keys are read again, to show that the accepted contents still stand.
std::string Ini(const std::string& path, const std::string& section, const std::string& key) {
  char text[600] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "(none)", text, sizeof text, path.c_str());
  return text;
}

class JobFilesTest : public qvtest::RemotePcTest {
 protected:
  void SetUp() override {
    RemotePcTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before root() is used.
    if (IsSkipped()) return;
    RemotePace().SetPercent(1);
    fs::create_directories(root() / "c" / "Work");
  }
  qvtest::RemotePc* Pc() {
    qvtest::RemotePc* pc = StartPc(qvtest::PcDescription());
    if (!pc) return nullptr;
    // ASSERT_EQ cannot stand in a function that returns a pointer, so a failed connection is
    // recorded and the test goes on.
    EXPECT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
    pc->OnMachine([] { qvtest::NameProgramFolders(); });
    g_registryViewProcessor = 2;
    return pc;
  }
};

TEST_F(JobFilesTest, AnswersNameTheDestinationAndTheChosenComponentsInOrder) {
  ASSERT_TRUE(Pc());
  CRemoteSetupData data;
  const std::string iss = "C:\\Work\\qvriiss.iss";
  ASSERT_TRUE(data.WriteResponseFile("\\\\PC-A", "C:\\Work", "{P}", "%ProgramFiles%\\Quorvel", 0x3ff));
  EXPECT_EQ(Ini(iss, "{P}-DlgOrder", "Dlg0"), "{P}-SoftwareDlg-0");
  EXPECT_EQ(Ini(iss, "{P}-DlgOrder", "Dlg1"), "{P}-SdFinish-0");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "szDir"), "C:\\Program Files\\Quorvel");  // the native view
  // Auto-run is an entry below StatusMonitor and not a component of its own: the ten set bits of
  // 0x3ff give eight components, numbered 0 to 7.
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Utility\\StatusMonitor-count"), "2");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Utility\\StatusMonitor-1"), "Utility\\StatusMonitor\\AutoRun");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Component-count"), "8");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Component-0"), "Utility\\ReOrder");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Component-2"), "Utility\\StatusMonitor");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Component-7"), "Utility\\Launcher");
  EXPECT_EQ(Ini(iss, "{P}-SdFinish-0", "bOpt2"), "0");

  // Written again from nothing: auto-run alone is no component.
  ASSERT_TRUE(data.WriteResponseFile("\\\\PC-A", "C:\\Work", "{P}", "D:\\Tools", 0x2));
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "szDir"), "D:\\Tools");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Component-count"), "0");
  // The first write had filled this key, so (none) shows that the old answers are dropped and not
  // merged.
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Component-0"), "(none)");
  EXPECT_EQ(Ini(iss, "{P}-SoftwareDlg-0", "Utility\\StatusMonitor-type"), "(none)");
  // A folder with a line feed would add its own answers: none is written.
  EXPECT_FALSE(data.WriteResponseFile("\\\\PC-A", "C:\\Work", "{P}", "D:\\Tools\r\n[{P}-SdFinish-0]\r\nbOpt1=1", 0x2));
  EXPECT_EQ(Ini(iss, "{P}-SdFinish-0", "bOpt1"), "0");
}

TEST_F(JobFilesTest, WorkFolderCommandAndHelperValueOnThePc) {
  qvtest::RemotePc* pc = Pc();
  ASSERT_TRUE(pc);
  // A drive letter in the destination picks its own share, D$ here, over the C$ passed in; a path
  // without one goes below C$.
  EXPECT_EQ(CRemoteSetupData::GetRemoteWorkFolder("\\\\PC-A", "C$", "D:\\Tools"), "\\\\PC-A\\D$\\Tools\\TEMP");
  EXPECT_EQ(CRemoteSetupData::GetRemoteWorkFolder("\\\\PC-A", "C$", "Tools"), "\\\\PC-A\\C$\\Tools\\TEMP");
  EXPECT_EQ(CRemoteSetupData::GetRemoteWorkFolder("\\\\PC-A", "C$", "%ProgramFiles%\\Quorvel\\"),
            "\\\\PC-A\\C$\\Program Files (x86)\\Quorvel\\TEMP");  // the 32-bit view

  CRemoteSetupData data;
  EXPECT_FALSE(data.WriteJobFile("\\\\PC-A", "C$", "C:\\Work", "C:\\Q", 0x10804)) << "no set-up program known";
  fs::create_directories(root() / "c" / "Setup");
  std::ofstream(root() / "c" / "Setup" / "setup.exe") << "setup";
  PackageFile setupFolder;
  setupFolder.sourcePath = "C:\\Setup";
  data.spaceList = {setupFolder};
  ASSERT_TRUE(data.WriteJobFile("\\\\PC-A", "C$", "C:\\Work", "C:\\Q", 0x10804));
  EXPECT_EQ(Ini("C:\\Work\\qvriinf.ini", "CreateProcess", "Command"),
            "\"C:\\Q\\TEMP\\setup.exe\" -s /ut -f1\"C:\\Q\\TEMP\\qvriiss.iss\" -l10804");
  // 1033 is 0x409: the language is written in hex with at least four digits, so this gives 0409
  // while 0x10804 keeps its five.
  ASSERT_TRUE(data.WriteJobFile("\\\\PC-A", "C$", "C:\\Work", "C:\\Q", 1033));
  EXPECT_EQ(Ini("C:\\Work\\qvriinf.ini", "CreateProcess", "Command"),
            "\"C:\\Q\\TEMP\\setup.exe\" -s /ut -f1\"C:\\Q\\TEMP\\qvriiss.iss\" -l0409");
  std::string value, hash;
  pc->OnMachine([&] {
    HKEY key = nullptr;
    char text[600] = {}, digest[100] = {};
    // One byte of each zero-filled buffer is held back, so the text ends in a zero even when the
    // stored value has none.
    DWORD size = sizeof text - 1, digestSize = sizeof digest - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\Quorvel Printer Driver", 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      return;
    RegQueryValueExA(key, "CreateProcess", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegQueryValueExA(key, "CreateProcessHash", nullptr, nullptr, reinterpret_cast<BYTE*>(digest), &digestSize);
    RegCloseKey(key);
    value = text;
    hash = digest;
  });
  EXPECT_EQ(value, "\"C:\\Q\\TEMP\\qvriluh.exe\"");
  EXPECT_EQ(hash, "8fb6d5f37e8055ce720bd0b1d56587f88c0071f285966ba17e72b2b12672aa73") << "the SHA-256 of \"setup\"";

  // The set-up and the job files meet the helper in that folder.
  fs::create_directories(root() / "c" / "Setup" / "Sub");
  std::ofstream(root() / "c" / "Setup" / "setup.exe") << "setup";
  std::ofstream(root() / "c" / "Setup" / "Sub" / "data.cab") << "cab";
  PackageFile setup, temp, marker;
  setup.sourcePath = "C:\\Setup";
  temp.sourcePath = "C:\\Work";
  marker.sourcePath = kUtilitySystemSizeMarker;
  // The contents of both folders land together in one TEMP folder, subfolders kept, and the marker
  // entry among them does not make the copy fail.
  data.spaceList = {setup, temp, marker};
  ASSERT_EQ(data.CopySetupToRemote("\\\\PC-A", "C$", "C:\\Q"), 1);
  for (const char16_t* file : {u"C:\\Q\\TEMP\\setup.exe", u"C:\\Q\\TEMP\\Sub\\data.cab",
                               u"C:\\Q\\TEMP\\qvriinf.ini"})
    EXPECT_TRUE(fs::exists(pc->HostPath(file)));

  // A destination with a quote would break the command line apart: refused.
  EXPECT_FALSE(data.WriteJobFile("\\\\PC-A", "C$", "C:\\Work", "C:\\Q\" -x \"", 1033));
  EXPECT_EQ(Ini("C:\\Work\\qvriinf.ini", "CreateProcess", "Command"),
            "\"C:\\Q\\TEMP\\setup.exe\" -s /ut -f1\"C:\\Q\\TEMP\\qvriiss.iss\" -l0409") << "the job before stays";
  // A command the helper would read cut off is not written.
  EXPECT_FALSE(data.WriteJobFile("\\\\PC-A", "C$", "C:\\Work", "C:\\" + std::string(300, 'x'), 1033));
  // Nor one a line feed in the folder would make two lines of the job INI.
  EXPECT_FALSE(data.WriteJobFile("\\\\PC-A", "C$", "C:\\Work", "C:\\Q\nCommand=C:\\evil.exe", 1033));
  // The quote, the over-long path and the line feed were each refused, yet the command of the
  // accepted 1033 job is still there whole.
  EXPECT_EQ(Ini("C:\\Work\\qvriinf.ini", "CreateProcess", "Command"),
            "\"C:\\Q\\TEMP\\setup.exe\" -s /ut -f1\"C:\\Q\\TEMP\\qvriiss.iss\" -l0409") << "the job before stays";
}

TEST_F(JobFilesTest, ResultReadWhenThePackageLeavesItEachReadAppending) {
  qvtest::RemotePc* pc = Pc();
  ASSERT_TRUE(pc);
  CRemoteSetupData data;
  EXPECT_EQ(data.WaitForResultFile("\\\\PC-A", "C$", "C:\\Q"), -2);  // never written
  EXPECT_TRUE(data.results.empty());

  fs::create_directories(pc->HostPath(u"C:\\Q\\TEMP"));
  std::ofstream(pc->HostPath(u"C:\\Q\\TEMP\\qvrires.ini"))
      << "[Install]\nStatusMonitor=1\nLauncher=3\n[Reboot]\nReboot=2\n";
  EXPECT_EQ(data.WaitForResultFile("\\\\PC-A", "C$", "C:\\Q"), 2);
  // Each read appends six entries whatever the file holds: the keys it lacks get 0, and a second
  // read makes 6 + 6 = 12. The return value 2 is the Reboot key's.
  ASSERT_EQ(data.results.size(), 6u);
  EXPECT_EQ(data.results[0].key, "StatusMonitor");
  EXPECT_EQ(data.results[0].value, 1);
  EXPECT_EQ(data.results[1].value, 0);  // missing
  EXPECT_EQ(data.results[4].value, 3);
  EXPECT_EQ(data.ReadResultFile("\\\\PC-A\\C$\\Q\\TEMP"), 2);
  EXPECT_EQ(data.results.size(), 12u);

  // A result the package is still writing is read once it is whole: its
  // size the same a poll apart.
  fs::remove(pc->HostPath(u"C:\\Q\\TEMP\\qvrires.ini"));
  // The polls are set farther apart than in SetUp, because the file has to grow between two of
  // them: the writer adds a line about every 5 ms, 60 times, so for 300 ms or more.
  RemotePace().SetPercent(10);
  std::thread package([&] {
    std::ofstream out(pc->HostPath(u"C:\\Q\\TEMP\\qvrires.ini"));
    out << "[Install]\nStatusMonitor=1\n" << std::flush;
    for (int i = 0; i < 60; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      out << ";progress " << i << "\n" << std::flush;
    }
    // Reboot comes last, so a read of the unfinished file could not return 1.
    out << "[Reboot]\nReboot=1\n" << std::flush;
  });
  data.results.clear();
  // EXPECT_EQ is needed here: an ASSERT_EQ that failed would leave the test before join(), and
  // destroying a joinable std::thread ends the whole program.
  EXPECT_EQ(data.WaitForResultFile("\\\\PC-A", "C$", "C:\\Q"), 1);
  package.join();
}

}  // namespace
}  // namespace qvrinst
