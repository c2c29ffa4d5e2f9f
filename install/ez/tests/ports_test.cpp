// Ports: made for each monitor without its dialog (the keys written while
// the spooler is stopped, the spooler running again after), listed by kind,
// their owners and settings read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "compressed_media.h"
#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"
#include "win/winspool_print.h"

namespace {

class EzPorts : public qvez_test::EzMachine {};

_KZEZ_TCPIP_INFO Record(const char* address, int protocol, int port, const char* queue) {
  _KZEZ_TCPIP_INFO r = qvez_test::TcpipRecord(address, protocol, port, queue);
  r.DoubleSpool = 0;
  std::strcpy(r.SnmpCommunity, "quorvel-ro");
  return r;
}

TEST_F(EzPorts, PortsOfEachKindMadeListedAndReadBack) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  ASSERT_TRUE(inst.AddPrinterLocalPort_NT("C:\\Output\\qv.prn"));
  ASSERT_TRUE(inst.AddPrinterLPRPort_NT("printhost:lp1:raw"));
  const _KZEZ_TCPIP_INFO tcp = Record("127.0.0.1", 1, 9100, "lp");
  ASSERT_TRUE(inst.AddPrinterTCPIPPort_2000("IP_127.0.0.1", &tcp));
  const _KZEZ_TCPIP_INFO dpu = Record("127.0.0.2", 2, 515, "queue2");
  ASSERT_TRUE(inst.AddPrinterDPUPort_NT("DPU_127.0.0.2", &dpu));
  EXPECT_TRUE(inst.InitSpooler());

  // The LPR port's name: server before the first colon, the rest the queue.
  char text[MAX_PATH] = {};
  const char* lpr = "System\\CurrentControlSet\\Control\\Print\\Monitors\\LPR Port\\Ports\\printhost:lp1:raw";
  ASSERT_TRUE(KZEz_GetRegString(HKEY_LOCAL_MACHINE, lpr, "Server Name", text, sizeof text));
  EXPECT_STREQ(text, "printhost");
  ASSERT_TRUE(KZEz_GetRegString(HKEY_LOCAL_MACHINE, lpr, "Printer Name", text, sizeof text));
  EXPECT_STREQ(text, "lp1:raw");
  EXPECT_TRUE(inst.IsLPRPort("printhost:lp1:raw"));
  EXPECT_FALSE(inst.IsLPRPort("PRINTHOST:lp1:raw"));

  _KZEZ_TCPIP_INFO back{};
  ASSERT_TRUE(inst.GetTcpipInfo("IP_127.0.0.1", &back, false));
  EXPECT_STREQ(back.IPAddress, "127.0.0.1");
  EXPECT_EQ(back.Protocol, 1);
  EXPECT_EQ(back.PortNumber, 9100);
  EXPECT_STREQ(back.SnmpCommunity, "quorvel-ro");  // kept protected, read back whole
  EXPECT_FALSE(inst.GetTcpipInfo("IP_nowhere", &back, false));
  back = {};
  ASSERT_TRUE(inst.GetTcpipInfo("DPU_127.0.0.2", &back, true));
  EXPECT_STREQ(back.IPAddress, "127.0.0.2");
  EXPECT_EQ(back.Protocol, 2);
  EXPECT_EQ(back.PortNumber, 515);
  EXPECT_STREQ(back.Queue, "queue2");

  // Local ports and the network ports by kind, each group sorted.
  KZEzStringList *names = nullptr, *descriptions = nullptr;
  inst.GetPortList(1, &names, &descriptions);
  EXPECT_NE(std::find(names->begin(), names->end(), "C:\\Output\\qv.prn"), names->end());
  EXPECT_TRUE(std::is_sorted(names->begin(), names->end()));
  EXPECT_EQ(std::find(names->begin(), names->end(), "IP_127.0.0.1"), names->end());
  inst.GetPortList(8, &names, &descriptions);
  EXPECT_NE(std::find(names->begin(), names->end(), "IP_127.0.0.1"), names->end());
  char monitor[MAX_PATH] = {};
  inst.GetPortMonitorUsedPort("IP_127.0.0.1", monitor);
  EXPECT_STREQ(monitor, "Standard TCP/IP Port");
  inst.GetPortMonitorUsedPort("C:\\Output\\qv.prn", monitor);
  EXPECT_STREQ(monitor, "Local Port");
  EXPECT_TRUE(inst.IsExistPort("c:\\output\\QV.PRN"));
  EXPECT_FALSE(inst.IsExistPort("   "));

  // A monitor this tool cannot fill without its dialog: silently, exit code 3.
  KZEz_SetExitCode(0);
  EXPECT_FALSE(inst.AddPrinterPortAutomatic(nullptr, "Some Other Port", "OTHER1:", nullptr));
  EXPECT_EQ(KZEz_GetExitCode(), 3);
  ASSERT_TRUE(inst.AddPrinterPortAutomatic(nullptr, "Local Port", "C:\\Output\\two.prn", nullptr));
}

TEST_F(EzPorts, TheDpuSupportTableAndPathSplitting) {
  CKZEzInst inst;  // OS kind 3
  struct Case {
    int model, supported;
  } cases[] = {{18, 1}, {20, 1}, {21, 0}, {23, 1}, {24, 0}, {36, 0}, {-1, 0}, {42, 0}};
  for (const Case& c : cases) EXPECT_EQ(inst.IsDPUSupport(c.model), c.supported) << c.model;
  EXPECT_TRUE(CKZEzInst::IsDPUMonitor("QV TCP/IP DPU Port"));
  EXPECT_FALSE(CKZEzInst::IsDPUMonitor("qv tcp/ip dpu port"));
  char folder[MAX_PATH], name[MAX_PATH];
  CKZEzInst::SplitPortName("C:\\Output\\Jobs\\qv.prn", folder, name);
  EXPECT_STREQ(folder, "\\Output\\Jobs");
  EXPECT_STREQ(name, "qv");
}

}  // namespace

namespace {

constexpr char kDpuMonitor[] = "QV TCP/IP DPU Port";
constexpr char kSystemDpu[] = "C:\\Windows\\System32\\QvDPUmon.dll";
constexpr char kSystemHelp[] = "C:\\Windows\\System32\\QvDPUmon.hlp";

// The DPU monitor on the media beside the program: the build's monitor
// module compressed as QvDPUmon_NT.dl_ with its help file, in the test
// program's folder mapped as drive E:.
class EzDpuMonitor : public qvez_test::EzMachine {
 protected:
  void SetUp() override {
    EzMachine::SetUp();
    programFolder_.emplace();
    ASSERT_TRUE(programFolder_->held());
    const std::filesystem::path& folder = programFolder_->folder();
    std::ifstream in(qvplat::ModuleOutputDir() / "qvdpumon.so", std::ios::binary);
    module_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(module_.empty());
    // Compressed on the machine, then laid beside the program (drive E: is
    // read only, as the media are).
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon_NT.dll", module_), "");
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon_NT.hlp", "the monitor's help"), "");
    for (const char16_t* name : {u"QvDPUmon_NT.dl_", u"QvDPUmon_NT.hl_"}) {
      const std::filesystem::path file = folder / qvplat::ToUtf8(name);
      std::filesystem::copy_file(qvplat::ToHostPath(std::u16string(u"C:\\Media\\") + name), file,
                                 std::filesystem::copy_options::overwrite_existing);
      media_.push_back(file);
    }
  }
  void TearDown() override {
    qvplat::ShutdownSpoolerMonitors();
    std::error_code ec;
    for (const auto& file : media_) std::filesystem::remove(file, ec);
    programFolder_.reset();
    EzMachine::TearDown();
  }
  std::optional<qvez_test::ProgramFolderMedia> programFolder_;
  std::string module_;
  std::vector<std::filesystem::path> media_;
};

}  // namespace

// Installed from the media when missing, left alone when the media's is the
// same version, removed with its files.
TEST_F(EzDpuMonitor, InstalledFromTheMediaLeftAloneAtItsVersionAndRemoved) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  EXPECT_FALSE(inst.IsExistPortMonitor(kDpuMonitor));
  ASSERT_TRUE(inst.InstallDPUMonitorAutomatic()) << KZEz_GetExitCode();
  EXPECT_TRUE(inst.IsExistPortMonitor(kDpuMonitor));
  EXPECT_EQ(Get(kSystemDpu), module_);
  EXPECT_EQ(Get(kSystemHelp), "the monitor's help");
  char installed[MAX_PATH] = {}, media[MAX_PATH] = {};
  ASSERT_TRUE(inst.GetDPUVersion(installed));
  ASSERT_TRUE(inst.GetCurrentDPUVersion(media));
  EXPECT_STREQ(installed, media);

  Put(kSystemHelp, "the help as the user left it");  // a reinstallation would copy it again
  ASSERT_TRUE(inst.InstallDPUMonitorAutomatic());
  EXPECT_EQ(Get(kSystemHelp), "the help as the user left it");

  ASSERT_TRUE(inst.UnInstallDPUMonitor());
  EXPECT_FALSE(inst.IsExistPortMonitor(kDpuMonitor));
  EXPECT_EQ(GetFileAttributesA(kSystemDpu), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(kSystemHelp), INVALID_FILE_ATTRIBUTES);
}

namespace {

// The monitor module with the version texts of its resources `version` (of
// the same length as its own "1.0.0.1").
std::string WithVersion(std::string module, const std::u16string& version) {
  const std::u16string own = u"1.0.0.1";
  const std::string from(reinterpret_cast<const char*>(own.data()), own.size() * 2),
      to(reinterpret_cast<const char*>(version.data()), version.size() * 2);
  for (size_t at = module.find(from); at != std::string::npos; at = module.find(from, at + to.size()))
    module.replace(at, from.size(), to);
  return module;
}

std::string PortOf(const char* printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterA(const_cast<char*>(printer), &h, nullptr)) return "(no printer)";
  DWORD needed = 0;
  GetPrinterA(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  const bool ok = GetPrinterA(h, 2, info.data(), needed, &needed);
  ClosePrinter(h);
  return ok ? reinterpret_cast<const PRINTER_INFO_2A*>(info.data())->pPortName : "(unread)";
}

}  // namespace

// An older monitor installed with printers on its ports: the media's newer
// one replaces it, and the printers stay on their ports; when the
// replacement fails (the old one still in use), they stay on them too.
TEST_F(EzDpuMonitor, AnOlderMonitorIsUpgradedAndItsPrintersKeepTheirPorts) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  auto media = [&](const std::string& module) {
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon_NT.dll", module), "");
    std::filesystem::copy_file(qvplat::ToHostPath(u"C:\\Media\\QvDPUmon_NT.dl_"), media_[0],
                               std::filesystem::copy_options::overwrite_existing);
  };
  media(WithVersion(module_, u"0.9.0.1"));
  ASSERT_TRUE(inst.InstallDPUMonitorAutomatic()) << KZEz_GetExitCode();
  const _KZEZ_TCPIP_INFO dpu = Record("127.0.0.2", 1, 9100, "");
  ASSERT_TRUE(inst.AddPrinterDPUPort_NT("DPU_127.0.0.2", &dpu));
  InstallDriver("Quorvel Printer P7410 PCL6");
  AddQueue("Hall", "Quorvel Printer P7410 PCL6", nullptr);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterA(const_cast<char*>("Hall"), &h, &all));
  DWORD needed = 0;
  GetPrinterA(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterA(h, 2, info.data(), needed, &needed));
  reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pPortName = const_cast<char*>("DPU_127.0.0.2");
  ASSERT_TRUE(SetPrinterA(h, 2, info.data(), 0));
  ClosePrinter(h);
  ASSERT_EQ(PortOf("Hall"), "DPU_127.0.0.2");

  media(module_);  // 1.0.0.1
  qvplat::ShutdownSpoolerMonitors();
  ASSERT_TRUE(inst.InstallDPUMonitorAutomatic()) << KZEz_GetExitCode();
  EXPECT_EQ(Get(kSystemDpu), module_);
  char installed[MAX_PATH] = {};
  ASSERT_TRUE(inst.GetDPUVersion(installed));
  EXPECT_STREQ(installed, "1.0.0.1");
  EXPECT_EQ(PortOf("Hall"), "DPU_127.0.0.2");
  _KZEZ_TCPIP_INFO back{};
  ASSERT_TRUE(inst.GetTcpipInfo("DPU_127.0.0.2", &back, true));
  EXPECT_STREQ(back.IPAddress, "127.0.0.2");

  // A newer one still, while the installed monitor serves the spooler.
  media(WithVersion(module_, u"1.0.0.2"));
  EXPECT_TRUE(inst.IsExistPort("DPU_127.0.0.2"));  // the monitor loaded
  KZEz_SetExitCode(0);
  EXPECT_FALSE(inst.InstallDPUMonitorAutomatic());
  EXPECT_EQ(KZEz_GetExitCode(), -1);
  EXPECT_EQ(PortOf("Hall"), "DPU_127.0.0.2");
  EXPECT_TRUE(inst.IsExistPortMonitor(kDpuMonitor));
}
