// Host names and the local system kind, with PCs of the test's own network
// namespace and a hosts file that names this computer too; the system
// libraries they bind, from the system folder only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HostNames.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "remote_pcs.h"

namespace qvrinst {
namespace {

class HostNamesTest : public qvtest::RemotePcTest {};

TEST_F(HostNamesTest, TheLocalPcIsKnownByEveryNameAndAddress) {
  ASSERT_TRUE(StartPc(qvtest::PcDescription()));
  std::string local;
  ASSERT_EQ(GetLocalCanonicalName(&local), 1);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const std::string& form : {std::string(host), local, std::string("127.0.0.1"), std::string("\\\\") + host}) {
    std::string name = "stale";
    ASSERT_EQ(GetCanonicalHostName(form, &name), 1) << form;
    EXPECT_TRUE(qvplat::EqualNoCase(name, local)) << form << " gave " << name;
  }
  struct Case {
    const char *pc, *canonical;
  } cases[] = {{"PC-A", "PC-A"}, {"\\\\PC-A", "PC-A"}, {"127.0.0.2", "PC-A"}, {"127.0.0.9", "127.0.0.9"}};
  for (const auto& c : cases) {
    std::string name;
    ASSERT_EQ(GetCanonicalHostName(c.pc, &name), 1) << c.pc;
    EXPECT_EQ(name, c.canonical);
  }
  for (const char* none : {"PC-NONE", "\\\\PC-A\\C$", "PC-A PC-B", "PC-A;x"}) {
    std::string name = "stale";
    EXPECT_EQ(GetCanonicalHostName(none, &name), 0) << none;
    EXPECT_EQ(name, "");
  }
}

TEST(PcNameTextTest, HostNamesOrAddressesOnly) {
  for (const char* good : {"PC-A", "\\\\PC-A", "pc1.example.lan", "10.0.0.5"}) EXPECT_TRUE(IsPcNameText(good)) << good;
  for (const char* bad : {"", "\\\\", "-pc", "pc-", "a..b", "pc\\c$", "pc name", "pc\"x", "a/b"})
    EXPECT_FALSE(IsPcNameText(bad)) << bad;
}

class LocalOsKindTest : public qvtest::FreshMachine {};

TEST_F(LocalOsKindTest, VersionsGiveKinds) {
  struct Case {
    const char *platform, *winver;
    int kind;
  } cases[] = {{"9x", "4.10.1998", 0},   {"nt", "3.51.1057", 1}, {"nt", "3.10.511", -1}, {"nt", "3.50.807", -1},
               {"nt", "4.0.1381", 2},    {"nt", "5.2.3790", 3},  {"nt", "6.2.9200", 4},  {"nt", "10.0.19041", 4}};
  for (const auto& c : cases) {
    qvplat::SetMachineSetting("platform", c.platform);
    qvplat::SetMachineSetting("winver", c.winver);
    EXPECT_EQ(GetLocalOsKind(), c.kind) << c.winver;
  }
}

class SystemLibrariesTest : public qvtest::FreshMachine {
 protected:
  // The files the planted module was loaded from.
  static std::vector<std::string> PlantedLoads() {
    std::vector<std::string> files;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvTest\\Planted", 0, KEY_READ, &key) != ERROR_SUCCESS)
      return files;
    char name[MAX_PATH];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      files.push_back(name);
    }
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\QvTest\\Planted");
    return files;
  }
  // The probe run from C:\App with C:\Work as its current folder; its exit code.
  static DWORD RunProbe(const char* arguments) {
    std::string line = std::string("\"C:\\App\\probe.exe\" ") + arguments;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\Work", &start, &process))
      return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
  }
};

// Stand-ins of the socket, network and security libraries planted in the
// program's folder and in its current folder, where a search by bare name
// looks before the system folder or after it, are never loaded by the
// installer's calls.
TEST_F(SystemLibrariesTest, APlantedLibraryBesideTheProgramOrInItsCurrentFolderIsNeverLoaded) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\App\\probe.exe", "qvrinst_loadprobe"));
  const std::filesystem::path planted = qvplat::ModuleOutputDir() / "qvrinst_planted.so";
  for (const char* folder : {"App", "Work"}) {
    std::filesystem::create_directories(root() / "c" / folder);
    for (const char* name : {"ws2_32.dll", "netapi32.dll", "advapi32.dll"})
      std::filesystem::copy_file(planted, root() / "c" / folder / name,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // A bare name finds the planted one: the stand-in records its loads.
  ASSERT_EQ(RunProbe("--bare"), 0u);
  EXPECT_EQ(PlantedLoads(), std::vector<std::string>{"C:\\App\\ws2_32.dll"});
  EXPECT_EQ(RunProbe(""), 0u) << "the system folder's socket library answered";
  EXPECT_EQ(PlantedLoads(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qvrinst
