// The spooler as a service: while "Spooler" is stopped every call that
// reaches it fails with RPC_S_SERVER_UNAVAILABLE; a port whose keys were
// written meanwhile, or while it ran, is the monitor's once it starts again.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "run_line.h"
#include "stand_in_queue.h"
#include "tcpip_port.h"
#include "win/winspool_print.h"

namespace {

// Gives each test a fresh machine and two helpers: Control stops or starts the spooler service,
// and PortListed asks the spooler which ports it has. The tests change registry keys or the
// service state between two PortListed calls and compare the answers.
class SpoolService : public qvtest::FreshMachine {
 protected:
  // Opens the service manager, then "Spooler", and starts or stops it depending on the flag. The
  // result is taken before both handles are closed and is what the caller gets. The status record
  // is needed by ControlService alone and is not looked at.
  static bool Control(bool start) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE spooler = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    const bool ok = start ? StartServiceW(spooler, 0, nullptr) : ControlService(spooler, SERVICE_CONTROL_STOP, &status);
    CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    return ok;
  }
  // Asks for the size first, then for the level 1 records. False has two meanings: the port is not
  // in the list, or the second call failed, so a test that expects false should know that the
  // spooler is running.
  static bool PortListed(const std::u16string& name) {
    DWORD needed = 0, count = 0;
    EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
    // One extra byte keeps the vector from being empty, so data() is a real address even when the
    // first call asked for 0 bytes.
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &count)) return false;
    for (DWORD i = 0; i < count; ++i)
      if (reinterpret_cast<PORT_INFO_1W*>(buffer.data())[i].pName == name) return true;
    return false;
  }
};

TEST_F(SpoolService, CallsFailAsAnUnavailableServerWhileTheSpoolerIsStopped) {
  // A listed port shows that the spooler answers before the stop, so the failures below come from
  // stopping it.
  ASSERT_TRUE(PortListed(u"LPT1:"));
  ASSERT_TRUE(Control(false));

  // The enumerations get a real buffer, so a failure for lack of space is not what the loop
  // expects to see.
  BYTE buffer[4096];
  DWORD needed = 0, count = 0;
  std::u16string name = u"P", port = u"LPT1:", driver = u"none", processor = u"winprint", monitor = u"M",
                 module = u"m.dll";
  // The records point into the local strings above, and the lambdas capture them by reference, so
  // the strings have to live until the loop is done.
  PRINTER_INFO_2W printer{};
  printer.pPrinterName = name.data();
  printer.pPortName = port.data();
  printer.pDriverName = driver.data();
  printer.pPrintProcessor = processor.data();
  MONITOR_INFO_2W monitorInfo{monitor.data(), nullptr, module.data()};
  DRIVER_INFO_3W driverInfo{};
  driverInfo.cVersion = 3;
  driverInfo.pName = driver.data();
  struct Call {
    const char* what;
    std::function<bool()> call;
  };
  // Each entry turns its call's own result, a BOOL or a handle, into true for success. One loop
  // can then hold all of them to the same failure and the same error.
  const Call calls[] = {
      {"OpenPrinter", [&] { HANDLE h = nullptr; return OpenPrinterW(nullptr, &h, nullptr) != FALSE; }},
      {"EnumPrinters", [&] { return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, sizeof buffer, &needed, &count) != FALSE; }},
      {"EnumPorts", [&] { return EnumPortsW(nullptr, 1, buffer, sizeof buffer, &needed, &count) != FALSE; }},
      {"EnumMonitors", [&] { return EnumMonitorsW(nullptr, 1, buffer, sizeof buffer, &needed, &count) != FALSE; }},
      {"EnumPrinterDrivers", [&] { return EnumPrinterDriversW(nullptr, nullptr, 3, buffer, sizeof buffer, &needed, &count) != FALSE; }},
      {"AddPrinter", [&] { return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer)) != nullptr; }},
      {"AddPrinterDriverEx", [&] { return AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&driverInfo), 0) != FALSE; }},
      {"AddMonitor", [&] { return AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&monitorInfo)) != FALSE; }},
      {"DeletePort", [&] { return DeletePortW(nullptr, nullptr, port.data()) != FALSE; }},
  };
  for (const Call& c : calls) {
    // Cleared before each call, so that the code left by the previous entry cannot pass for this
    // one's.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE)) << c.what;
  }

  // The port's keys written while it was stopped: the monitor's port once it runs.
  HKEY key = nullptr;
  // The registry is written directly, which works without the spooler. The key has no values: its
  // name under the monitor's Ports key is enough to make the port.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\LPR Port\\Ports\\10.0.0.7:lp", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(Control(true));
  EXPECT_TRUE(PortListed(u"10.0.0.7:lp"));
  HANDLE server = nullptr;
  // A null name opens the print server itself; the same call was the first to be refused while the
  // service was stopped.
  EXPECT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  ClosePrinter(server);
}

// The monitors read their ports' keys when the spooler starts: a key
// written while it runs is no port until its next start, in this process
// and every other of the machine; a port a monitor adds or deletes itself
// counts at once.
TEST_F(SpoolService, APortKeyWrittenWhileTheSpoolerRunsCountsAfterItsStart) {
  ASSERT_TRUE(PortListed(u"LPT1:"));  // the spooler has read its keys
  const std::u16string tcpKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.0.0.8";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tcpKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // For this port the name is that of a value under the Ports key, not of a key of its own as with
  // the TCP/IP port above.
  RegSetValueExW(key, u"C:\\late.prn", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2);
  RegCloseKey(key);
  EXPECT_FALSE(PortListed(u"IP_10.0.0.8"));
  EXPECT_FALSE(PortListed(u"C:\\late.prn"));
  // Another process of the machine asks the same spooler.
  const char16_t child[] = u"C:\\Program Files\\Quorvel\\child.exe";
  ASSERT_TRUE(qvplat::InstallProgram(child, "qvplat_process_child"));
  // Runs the child program with the port's name and hands back its result: 0 when the port is
  // listed there, 1 when it is not. The path and the port are quoted because the path contains
  // spaces.
  auto listedElsewhere = [&](const std::u16string& port) {
    return qvtest::RunLine(u"\"" + std::u16string(child) + u"\" port-listed \"" + port + u"\"");
  };
  // A port known to be there comes first. It shows that the child runs and can answer 0, so the 1
  // below is a real "not listed".
  EXPECT_EQ(listedElsewhere(u"LPT1:"), 0u);
  EXPECT_EQ(listedElsewhere(u"IP_10.0.0.8"), 1u);
  std::u16string name = u"P", port = u"IP_10.0.0.8", driver = u"QvService driver", processor = u"winprint";
  // The driver is installed before the queue is added, which leaves the port as the reason for the
  // refusal.
  qvtest::AddStandInDriver(driver);
  PRINTER_INFO_2W printer{};
  printer.pPrinterName = name.data();
  printer.pPortName = port.data();
  printer.pDriverName = driver.data();
  printer.pPrintProcessor = processor.data();
  EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));

  // Ports a monitor adds itself: at once.
  qvtest::TcpIpPort tcp;
  tcp.name = u"IP_10.0.0.9";
  tcp.host = u"10.0.0.9";
  ASSERT_TRUE(qvtest::AddTcpIpPort(tcp));
  ASSERT_TRUE(qvplat::AddLocalPort(u"C:\\now.prn"));
  EXPECT_TRUE(PortListed(u"IP_10.0.0.9"));
  // The port added through the monitor in this process is seen by the other one without a restart.
  EXPECT_EQ(listedElsewhere(u"IP_10.0.0.9"), 0u);
  EXPECT_TRUE(PortListed(u"C:\\now.prn"));
  ASSERT_TRUE(DeletePortW(nullptr, nullptr, const_cast<LPWSTR>(u"C:\\now.prn")));
  EXPECT_FALSE(PortListed(u"C:\\now.prn"));

  // Read at the next start.
  ASSERT_TRUE(Control(false));
  // The stop and start pair makes the monitors read their keys again; the two ports that were
  // refused above are now listed, and the one the monitor added itself is still there.
  ASSERT_TRUE(Control(true));
  EXPECT_TRUE(PortListed(u"IP_10.0.0.8"));
  EXPECT_TRUE(PortListed(u"C:\\late.prn"));
  EXPECT_TRUE(PortListed(u"IP_10.0.0.9"));
  EXPECT_EQ(listedElsewhere(u"IP_10.0.0.8"), 0u);
  // The very record that failed with ERROR_UNKNOWN_PORT is passed again unchanged, so the restart
  // alone makes the difference.
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer));
  EXPECT_NE(added, nullptr) << GetLastError();
  if (added) ClosePrinter(added);
}

}  // namespace
