// The spooler as a service: while "Spooler" is stopped every call that
// reaches it fails with RPC_S_SERVER_UNAVAILABLE; a port whose keys were
// written meanwhile is the monitor's once the spooler runs again.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "fresh_machine.h"

namespace {

class SpoolService : public qvtest::FreshMachine {
 protected:
  static bool Control(bool start) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE spooler = OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status{};
    const bool ok = start ? StartServiceW(spooler, 0, nullptr) : ControlService(spooler, SERVICE_CONTROL_STOP, &status);
    CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    return ok;
  }
  static bool PortListed(const std::u16string& name) {
    DWORD needed = 0, count = 0;
    EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &count)) return false;
    for (DWORD i = 0; i < count; ++i)
      if (reinterpret_cast<PORT_INFO_1W*>(buffer.data())[i].pName == name) return true;
    return false;
  }
};

TEST_F(SpoolService, CallsFailAsAnUnavailableServerWhileTheSpoolerIsStopped) {
  ASSERT_TRUE(PortListed(u"LPT1:"));
  ASSERT_TRUE(Control(false));

  BYTE buffer[4096];
  DWORD needed = 0, count = 0;
  std::u16string name = u"P", port = u"LPT1:", driver = u"none", processor = u"winprint", monitor = u"M",
                 module = u"m.dll";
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
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE)) << c.what;
  }

  // The port's keys written while it was stopped: the monitor's port once it runs.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\LPR Port\\Ports\\10.0.0.7:lp", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(Control(true));
  EXPECT_TRUE(PortListed(u"10.0.0.7:lp"));
  HANDLE server = nullptr;
  EXPECT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  ClosePrinter(server);
}

}  // namespace
