#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>

#include "qvdrvinst/DriverInstall.h"
#include "qvdrvinst/Media.h"
#include "qvinst/InfFiles.h"
#include "buffer_calls.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

// The shipped description files (the test runner sets QV_DATA_DIR).
fs::path DataDir() {
  const char* dir = std::getenv("QV_DATA_DIR");
  return fs::path(dir ? dir : "") / "P7410";
}
constexpr const char16_t* kFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using qvtest::Fetch;

std::u16string S(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

class DriverInstallTest : public qvtest::FreshMachine {
 protected:
  HANDLE OpenQueue(const char16_t* name) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) << qvplat::ToUtf8(name);
    return h;
  }
};

TEST_F(DriverInstallTest, QueueListsEveryDescriptionFileAmongItsDependentFiles) {
  qvdrvinst::InstallOptions options;
  options.dataDir = DataDir();
  auto result = qvdrvinst::InstallP7410(options);
  EXPECT_EQ(result.driverName, u"Quorvel Printer P7410 PCL6");
  EXPECT_EQ(result.printerName, u"P7410");

  HANDLE h = OpenQueue(u"P7410");
  ASSERT_TRUE(h);
  auto driver = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterDriverW(h, nullptr, 3, b, n, nd); });
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(driver.data());
  EXPECT_EQ(S(info->pName), u"Quorvel Printer P7410 PCL6");
  EXPECT_EQ(S(info->pDriverPath), std::u16string(kFolder) + u"kzrender.dll");
  EXPECT_EQ(S(info->pConfigFile), std::u16string(kFolder) + u"kzdrvui.dll");
  EXPECT_EQ(S(info->pDataFile), std::u16string(kFolder) + u"P7410.gpd");  // the core driver's data
  EXPECT_EQ(ReadAll(qvplat::ToHostPath(S(info->pDataFile))), ReadAll(DataDir() / "P7410.gpd"));

  std::vector<std::u16string> listed;
  for (const WCHAR* p = info->pDependentFiles; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
    listed.emplace_back(p);
  EXPECT_EQ(listed, result.dependentFiles);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), std::u16string(kFolder) + u"P7410.dxd");  // the main file leads
  size_t shipped = 0;
  for (auto& entry : fs::directory_iterator(DataDir())) {
    std::string ext = entry.path().extension().string();
    if (ext != ".dxd" && ext != ".dxi" && ext != ".cfg" && ext != ".ddd" && ext != ".cdd") continue;
    ++shipped;
    std::u16string path = kFolder + qvplat::FromUtf8(entry.path().filename().string());
    EXPECT_NE(std::find(listed.begin(), listed.end(), path), listed.end()) << entry.path();
    EXPECT_EQ(ReadAll(qvplat::ToHostPath(path)), ReadAll(entry.path())) << entry.path();
  }
  // The INF copies the core driver's data file too (a set-up disk or a
  // remote install copies only what it lists): it comes last, after the
  // customisation file and the renderer's device data files.
  EXPECT_EQ(listed.size(), shipped + 1);
  EXPECT_EQ(listed[listed.size() - 4].substr(listed[listed.size() - 4].size() - 4), u".cfg");
  EXPECT_EQ(listed[listed.size() - 2].substr(listed[listed.size() - 2].size() - 4), u".ddd");
  EXPECT_EQ(listed.back(), std::u16string(kFolder) + u"P7410.gpd");

  auto printer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterW(h, 2, b, n, nd); });
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(printer.data());
  EXPECT_EQ(S(p2->pPortName), u"IP_127.0.0.1");
  EXPECT_TRUE(p2->Attributes & PRINTER_ATTRIBUTE_LOCAL);
  ClosePrinter(h);
}

TEST_F(DriverInstallTest, WithoutCoreDriverDataTheMainDescriptionIsTheDataFile) {
  fs::path data = root() / "data-without-gpd";
  fs::create_directories(data);
  for (auto& entry : fs::directory_iterator(DataDir()))
    if (entry.is_regular_file() && entry.path().extension() != ".gpd")
      fs::copy_file(entry.path(), data / entry.path().filename());
  qvdrvinst::InstallOptions options;
  options.dataDir = data;
  auto result = qvdrvinst::InstallP7410(options);
  HANDLE h = OpenQueue(u"P7410");
  ASSERT_TRUE(h);
  auto driver = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterDriverW(h, nullptr, 3, b, n, nd); });
  ClosePrinter(h);
  EXPECT_EQ(S(reinterpret_cast<DRIVER_INFO_3W*>(driver.data())->pDataFile), std::u16string(kFolder) + u"P7410.dxd");
  EXPECT_EQ(result.dependentFiles.front(), std::u16string(kFolder) + u"P7410.dxd");
}

TEST_F(DriverInstallTest, ModulesAreInstalledAsDllsAndAReinstallMovesTheQueue) {
  fs::path modules = root() / "built";
  fs::create_directories(modules);
  std::ofstream(modules / "kzrender.so") << "render plug-in";
  std::ofstream(modules / "kzp7410s.so") << "strings";
  qvdrvinst::InstallOptions options;
  options.dataDir = DataDir();
  options.modules = {modules / "kzrender.so", modules / "kzp7410s.so", modules / "kzdrvui.so"};
  auto first = qvdrvinst::InstallP7410(options);
  ASSERT_EQ(first.skippedModules.size(), 1u);
  EXPECT_EQ(first.skippedModules[0].filename(), "kzdrvui.so");
  EXPECT_EQ(ReadAll(qvplat::ToHostPath(std::u16string(kFolder) + u"kzrender.dll")), "render plug-in");
  // A resource library is a dependent file; the plug-ins are the driver's own files.
  const std::u16string strings = std::u16string(kFolder) + u"kzp7410s.dll";
  EXPECT_NE(std::find(first.dependentFiles.begin(), first.dependentFiles.end(), strings), first.dependentFiles.end());

  options.portName = u"LPT1:";
  auto second = qvdrvinst::InstallP7410(options);
  HANDLE h = OpenQueue(u"P7410");
  ASSERT_TRUE(h);
  auto printer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterW(h, 5, b, n, nd); });
  EXPECT_EQ(S(reinterpret_cast<PRINTER_INFO_5W*>(printer.data())->pPortName), u"LPT1:");
  ClosePrinter(h);
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> list(needed);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, list.data(), needed, &needed, &count));
  EXPECT_EQ(count, 1u);

  options.dataDir = root() / "nowhere";
  EXPECT_THROW(qvdrvinst::InstallP7410(options), std::runtime_error);
}

// The language monitor comes with the driver when the media carry its
// module: the spooler installs it from the driver's package, and every queue
// of the driver then reads its printer's status back. Media without it give
// a driver with no monitor, as a named monitor the system lacks would leave
// the queue unable to print.
TEST_F(DriverInstallTest, MediaCarryingTheLanguageMonitorInstallItWithTheDriver) {
  fs::path modules = root() / "built";
  fs::create_directories(modules);
  std::ofstream(modules / "kzrender.so") << "render plug-in";
  std::ofstream(modules / "qvlangmon.so") << "language monitor";
  struct Case {
    std::vector<fs::path> modules;
    const char16_t* monitor;  // the driver's, null for none
  } cases[] = {{{modules / "kzrender.so"}, nullptr},
               {{modules / "kzrender.so", modules / "qvlangmon.so"}, qvdrvinst::kMonitorName}};
  for (const Case& c : cases) {
    qvdrvinst::InstallOptions options;
    options.dataDir = DataDir();
    options.modules = c.modules;
    const auto result = qvdrvinst::InstallP7410(options);
    HANDLE h = OpenQueue(u"P7410");
    ASSERT_TRUE(h);
    auto driver = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterDriverW(h, nullptr, 3, b, n, nd); });
    ClosePrinter(h);
    const auto* info = reinterpret_cast<DRIVER_INFO_3W*>(driver.data());
    const std::u16string said = c.monitor ? c.monitor : u"(null)";
    EXPECT_EQ(S(info->pMonitorName), said);
    for (const auto& file : result.dependentFiles)
      EXPECT_EQ(file.find(u"qvlangmon"), std::u16string::npos) << "the monitor is no file of the driver's";
  }
  WCHAR file[MAX_PATH] = {};
  DWORD size = sizeof file;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE,
                         (std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\") + qvdrvinst::kMonitorName).c_str(),
                         u"Driver", RRF_RT_REG_SZ, nullptr, file, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(S(file), u"qvlangmon.dll");
  EXPECT_EQ(ReadAll(qvplat::ToHostPath(u"C:\\Windows\\System32\\qvlangmon.dll")), "language monitor");
}

// The store's package folders, each with the bytes its files take.
std::map<std::string, uintmax_t> StorePackages() {
  std::map<std::string, uintmax_t> packages;
  std::error_code ec;
  for (auto& folder : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\System32\\DriverStore\\FileRepository"), ec))
    for (auto& file : fs::directory_iterator(folder.path(), ec))
      packages[folder.path().filename().string()] += file.file_size(ec);
  return packages;
}

// The INF folder's copies of packages.
size_t OemInfs() {
  size_t n = 0;
  std::error_code ec;
  for (auto& file : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\INF"), ec))
    n += file.path().extension() == ".inf";
  return n;
}

// An install again brings the driver up to date as it is: the media laid out
// anew stage no second package, and only what changed is copied (the
// renderer is large); a file changed on the machine (the customisation file)
// is brought back; a changed module replaces the installed one and its
// package the older one.
TEST_F(DriverInstallTest, AnUpdateCopiesOnlyTheFilesThatChanged) {
  fs::path modules = root() / "built";
  fs::create_directories(modules);
  std::ofstream(modules / "kzrender.so") << "render plug-in";
  qvdrvinst::InstallOptions options;
  options.dataDir = DataDir();
  options.modules = {modules / "kzrender.so"};
  qvdrvinst::InstallP7410(options);
  const fs::path installed = qvplat::ToHostPath(std::u16string(kFolder) + u"kzrender.dll");
  const fs::path cfg = qvplat::ToHostPath(std::u16string(kFolder) + u"P7410.cfg");
  struct stat before {}, cfgBefore {};
  ASSERT_EQ(stat(installed.c_str(), &before), 0);
  ASSERT_EQ(stat(cfg.c_str(), &cfgBefore), 0);
  const auto package = StorePackages();
  ASSERT_EQ(package.size(), 1u);
  EXPECT_EQ(OemInfs(), 1u);

  qvdrvinst::InstallP7410(options);
  struct stat after {}, cfgAfter {};
  ASSERT_EQ(stat(installed.c_str(), &after), 0);
  ASSERT_EQ(stat(cfg.c_str(), &cfgAfter), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged module was copied again";
  EXPECT_EQ(cfgAfter.st_ino, cfgBefore.st_ino) << "an unchanged description file was copied again";
  EXPECT_FALSE(fs::exists(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\kzrender.dll")));
  EXPECT_EQ(StorePackages(), package) << "the same media staged a second package";
  EXPECT_EQ(OemInfs(), 1u);

  // An administrator's line in the customisation file (newer than the
  // media's) goes at the next install.
  const std::string shipped = ReadAll(DataDir() / "P7410.cfg");
  std::ofstream(cfg, std::ios::binary | std::ios::app) << "Duplex.enforced=duplex_long\r\n";
  fs::last_write_time(cfg, fs::last_write_time(cfg) + std::chrono::hours(1));
  qvdrvinst::InstallP7410(options);
  EXPECT_EQ(ReadAll(cfg), shipped);
  EXPECT_EQ(StorePackages(), package);

  std::ofstream(modules / "kzrender.so") << "render plug-in, rebuilt";
  fs::last_write_time(modules / "kzrender.so", fs::last_write_time(modules / "kzrender.so") + std::chrono::seconds(5));
  qvdrvinst::InstallP7410(options);
  EXPECT_EQ(ReadAll(installed), "render plug-in, rebuilt");
  const auto rebuilt = StorePackages();
  ASSERT_EQ(rebuilt.size(), 1u) << "the older package stayed";
  EXPECT_NE(rebuilt.begin()->first, package.begin()->first);
  EXPECT_EQ(rebuilt.begin()->second, package.begin()->second + std::string(", rebuilt").size());
  EXPECT_EQ(OemInfs(), 1u);
}

// The program does the same for the README's main job.
int RunTool(const std::string& args, std::string* output) {
  std::string command = std::string(QVDRVINST_TOOL) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[512];
  while (size_t n = fread(chunk, 1, sizeof(chunk), pipe)) output->append(chunk, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DriverInstallTest, ProgramInstallsIntoTheNamedMachine) {
  fs::path machine = root() / "other-machine";
  std::string out;
  ASSERT_EQ(RunTool("--machine '" + machine.string() + "' --data '" + DataDir().string() +
                        "' --printer 'P7410 Office' --port IP_10.1.2.3",
                    &out),
            0)
      << out;
  EXPECT_NE(out.find("printer: P7410 Office\n"), std::string::npos) << out;
  EXPECT_NE(out.find("dependent file: C:\\Windows\\System32\\spool\\drivers\\x64\\3\\P7410.cfg\n"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(machine / "c/Windows/System32/spool/drivers/x64/3/P7410.dxd"));

  // This process sees the queue that the program made, on a port it added.
  qvplat::UseMachine(machine);
  HANDLE h = OpenQueue(u"P7410 Office");
  ASSERT_TRUE(h);
  auto printer = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterW(h, 5, b, n, nd); });
  EXPECT_EQ(S(reinterpret_cast<PRINTER_INFO_5W*>(printer.data())->pPortName), u"IP_10.1.2.3");
  ClosePrinter(h);

  out.clear();
  EXPECT_EQ(RunTool("--machine '" + machine.string() + "' --data '" + (root() / "nowhere").string() + "'", &out), 1);
  EXPECT_NE(out.find("no such description file"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunTool("--bogus", &out), 2);
}

// What the program refuses, each with a text a person can act on; nothing is
// installed by a refused run.
TEST_F(DriverInstallTest, ProgramRefusesUnknownPortsMissingModulesAndNamesWindowsErrors) {
  fs::path machine = root() / "refusing";
  fs::create_directories(machine / "c/Windows/System32/config");
  const std::string base = "--machine '" + machine.string() + "' --data '" + DataDir().string() + "'";
  struct Case {
    std::string args;
    const char* says;
  } cases[] = {
      {" --port LTP1:", "unknown port LTP1:"},
      {" --port IP_10.0.0.300", "the port IP_10.0.0.300 names no IP address"},
      {" --module '" + (root() / "missing.so").string() + "'", "missing.so: no such module"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunTool(base + c.args, &out), 1) << c.args;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(machine / "c/Windows/System32/spool/drivers/x64/3/P7410.dxd")) << c.args;
  }

  // A Windows error comes with its text; a registry that cannot be read, with its file and why.
  std::ofstream(machine / "c/Windows/System32/config/registry.db") << std::string(4096, 'x');
  std::string out;
  EXPECT_EQ(RunTool(base, &out), 1);
  EXPECT_NE(out.find("error 1015: The registry is corrupted."), std::string::npos) << out;
  EXPECT_NE(out.find("registry.db: file is not a database"), std::string::npos) << out;
}

// The version each INI of the media gives its driver is the one the driver's
// own file carries: the installer and the updater compare it with the
// installed file's, so a media that understated it would never update an
// older driver of the same line.
TEST_F(DriverInstallTest, TheMediasIniGivesTheVersionItsModulesCarry) {
  qvdrvinst::MediaOptions options;
  options.dataDir = DataDir();
  options.modules = qvdrvinst::BuiltDriverModules();
  const qvdrvinst::Media media = qvdrvinst::LayOutMedia(options, qvplat::ToHostPath(u"C:\\Media"));
  int compared = 0;
  for (const fs::path& ini : {media.modelIni, media.updateIni}) {
    std::istringstream lines(ReadAll(ini));
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      if (eq != std::string::npos && line[0] != ';') values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const auto& [key, value] : values) {
      if (key.size() < 4 || key.compare(key.size() - 3, 3, "VER") != 0) continue;
      const std::string folder = values[key.substr(0, key.size() - 3)];
      const std::string version = value.substr(0, value.find(','));
      const std::string file = value.substr(value.rfind(',') + 1);
      const std::string path = "C:\\Media\\" + folder + "\\" + file;
      EXPECT_EQ(version, qvinst::GetFileVersionText(path, qvinst::Expander::kExpandTool)) << ini << ": " << key;
      ++compared;
    }
  }
  EXPECT_GE(compared, 4) << "both INIs give both variants a version";
}

}  // namespace
