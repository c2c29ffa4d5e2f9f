// The DPU port monitor as the driver install and the uninstaller meet it on
// a fresh machine: installed from the media into the system folder, a port
// handed over to it that prints raw to the printer simulator, and the
// uninstaller's removal taking the port, the monitor and its files away.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PrinterSim.h"
#include "Uninst.h"
#include "compressed_media.h"
#include "dpu_monitor.h"
#include "stand_in_queue.h"
#include "qvinst/InfFiles.h"
#include "qvinst/Ports.h"
#include "qvinst/Services.h"
#include "qvinst/SystemKind.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "uninst_machine.h"
#include "win/winspool.h"
#include "win/winspool_print.h"

namespace {

constexpr char kSystem[] = "C:\\Windows\\System32\\";

class DpuPort : public uninsttest::UninstMachine {
 protected:
  void SetUp() override {
    UninstMachine::SetUp();
    // The media hold the build's monitor module under its Windows name.
    std::ifstream in(qvplat::ModuleOutputDir() / "qvdpumon.so", std::ios::binary);
    std::stringstream module;
    module << in.rdbuf();
    ASSERT_FALSE(module.str().empty());
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.dll", module.str()), "");
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.hlp", "the monitor's help"), "");
    ASSERT_TRUE(qvinst::InstallDpuMonitor("C:\\Media", qvinst::kEnv9x, false, qvinst::Expander::kLz32))
        << GetLastError();
    ASSERT_TRUE(qvinst::EnsureDpuMonitorKeys());
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    qvplat::ShutdownSpoolerMonitors();
    UninstMachine::TearDown();
  }
  void AddQueue(const std::string& port) {
    qvtest::AddStandInDriver(u"DPU test driver");
    printer_ = qvtest::AddStandInQueue(u"P7410 on DPU", qvplat::FromUtf8(port), u"DPU test driver");
  }
  void Print(const std::string& data) { qvtest::PrintRaw(printer_, data); }
  std::u16string XcvAddress(const std::string& port) {
    HANDLE xcv = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    std::u16string object = u",XcvPort " + qvplat::FromUtf8(port);
    if (!OpenPrinterW(object.data(), &xcv, &admin)) return u"(no Xcv)";
    char16_t address[64] = {};
    DWORD needed = 0, status = 99;
    XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(address), sizeof address, &needed, &status);
    ClosePrinter(xcv);
    return status == 0 ? std::u16string(address) : u"(status " + qvplat::FromUtf8(std::to_string(status)) + u")";
  }
  HANDLE printer_ = nullptr;
};

TEST_F(DpuPort, AHandedOverPortPrintsRawAndTheUninstallerTakesItAndTheMonitorAway) {
  qvsim::SimulatorOptions options;
  options.address = "127.0.42." + std::to_string(1 + ::getpid() % 250);
  options.snmpPort = 0;
  qvsim::PrinterSimulator simulator(options);
  std::string why;
  ASSERT_TRUE(simulator.Start(&why)) << why;

  ASSERT_NO_FATAL_FAILURE(qvinsttest::ShortenDpuWriteTimeout());

  const std::string port = "DPU_" + options.address;
  ASSERT_TRUE(qvinst::AddDpuPort9x(port, options.address, 3));
  EXPECT_TRUE(qvinst::PortExists(port));
  std::vector<qvinst::DpuPort> ports;
  ASSERT_TRUE(qvinst::ReadDpuPorts(&ports));
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].name, port);
  EXPECT_EQ(ports[0].address, options.address);
  EXPECT_EQ(ports[0].protocol, 3u);
  EXPECT_EQ(ports[0].serverPort, 9100u);
  EXPECT_EQ(XcvAddress(port), qvplat::FromUtf8(options.address));

  ASSERT_NO_FATAL_FAILURE(AddQueue(port));
  ASSERT_NO_FATAL_FAILURE(Print(qvsim::SampleJob(2, "DPU1")));
  ASSERT_TRUE(simulator.WaitForPrinted(1, std::chrono::seconds(30))) << simulator.Received("tcp").size();
  const auto jobs = simulator.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].channel, "tcp");
  EXPECT_EQ(jobs[0].pages, 2);

  // A port a queue prints to stays; once the queue is gone, the port, the
  // monitor and its two files go.
  EXPECT_EQ(qvuninst::DeleteDPUPort(), 1);
  EXPECT_TRUE(qvinst::PortExists(port)) << "the queue still prints to it";
  ASSERT_TRUE(DeletePrinter(printer_));
  ClosePrinter(printer_);
  printer_ = nullptr;
  // The spooler keeps the port open (and its monitor loaded) until it
  // stops: the package restarts it first.
  ASSERT_EQ(qvuninst::RebootSpooler(), 1);
  qvuninst::ResetState();
  qvuninst::DeleteDPUPort();
  EXPECT_FALSE(qvinst::PortExists(port));
  ASSERT_TRUE(qvinst::ReadDpuPorts(&ports));
  EXPECT_TRUE(ports.empty()) << "its address stays behind";
  // The monitor its DeletePort loaded goes with the next restart.
  ASSERT_EQ(qvuninst::RebootSpooler(), 1);
  EXPECT_EQ(qvuninst::DeleteDPUPort(), 1) << GetLastError();
  EXPECT_FALSE(qvinst::DpuMonitorListed());
  EXPECT_GE(qvuninst::DeleteUsedFile(), 0);
  EXPECT_FALSE(Exists(std::string(kSystem) + "QvDPUmon.dll"));
  EXPECT_FALSE(Exists(std::string(kSystem) + "QvDPUmon.hlp"));
}

// The installed monitor reads back its file version, so that the same
// media find it current and leave it as it is.
TEST_F(DpuPort, TheInstalledMonitorIsCurrentAgainstItsOwnMedia) {
  EXPECT_EQ(qvinst::GetFileVersionText(std::string(kSystem) + "QvDPUmon.dll", qvinst::Expander::kLz32), "1.0.0.1");
  qvinst::ServiceTimings timings;
  timings.pace = &qvuninst::kPace;
  EXPECT_TRUE(qvinst::EnsureDpuMonitor("C:\\Media", qvinst::kEnv9x, timings));
  EXPECT_TRUE(qvinst::DpuMonitorListed());
}

// A hand-over the monitor cannot take adds no port and leaves the one there
// as it was; every hand-over value is gone after each.
TEST_F(DpuPort, AHandOverWithoutANameOrAddressOrOfATakenNameAddsNothing) {
  ASSERT_TRUE(qvinst::AddDpuPort9x("DPU_kept", "127.0.0.9", 3));
  struct Case {
    const char *what, *name, *address;
  } cases[] = {
      {"a name with a backslash", "DPU\\sub", "127.0.0.5"},
      {"a name with a comma", "DPU,2", "127.0.0.5"},
      {"no name", "", "127.0.0.5"},
      {"no address", "DPU_blank", ""},
      {"a taken name", "DPU_kept", "127.0.0.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvinst::AddDpuPort9x(c.name, c.address, 1);
    std::vector<qvinst::DpuPort> ports;
    ASSERT_TRUE(qvinst::ReadDpuPorts(&ports));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].name, "DPU_kept");
    EXPECT_EQ(ports[0].address, "127.0.0.9");
    EXPECT_EQ(ports[0].protocol, 3u);
    HKEY handOver = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, " ", 0, KEY_READ, &handOver), ERROR_SUCCESS);
    DWORD values = 99;
    RegQueryInfoKeyW(handOver, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(handOver);
    EXPECT_EQ(values, 0u);
  }
}

}  // namespace
