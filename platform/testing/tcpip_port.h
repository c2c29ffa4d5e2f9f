// A standard TCP/IP port added while the spooler runs, as the monitor's
// installers add one on Windows: through the monitor's configuration
// channel (XcvData "AddPort" on ",XcvMonitor Standard TCP/IP Port"), so that
// the running spooler knows it at once. A key written by hand counts only
// after the spooler's next start (RestartSpooler). Fails the calling test
// where the monitor or the service manager refuses, with its status.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "windows.h"
#include "win/tcpxcv.h"
#include "win/winsvc.h"

namespace qvtest {

struct TcpIpPort {
  std::u16string name;
  std::u16string host;      // an address or a host name
  DWORD portNumber = 9100;  // 515 for LPR when 0
  DWORD protocol = PROTOCOL_RAWTCP_TYPE;
  std::u16string queue;     // LPR's queue
  DWORD snmpEnabled = 0;
  std::u16string community = u"public";
  DWORD version = 1;
};

inline bool AddTcpIpPort(const TcpIpPort& port) {
  PORT_DATA_1 data{};
  auto put = [](auto& field, const std::u16string& text) {
    const size_t n = std::min(text.size(), std::size(field) - 1);
    std::copy_n(text.data(), n, field);
  };
  put(data.sztPortName, port.name);
  put(data.sztHostAddress, port.host);
  put(data.sztQueue, port.queue);
  put(data.sztSNMPCommunity, port.community);
  data.dwVersion = port.version;
  data.dwProtocol = port.protocol;
  data.cbSize = sizeof data;
  data.dwPortNumber = port.portNumber;
  data.dwSNMPEnabled = port.snmpEnabled;
  data.dwSNMPDevIndex = 1;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  std::u16string monitor = u",XcvMonitor Standard TCP/IP Port";
  if (!OpenPrinterW(monitor.data(), &xcv, &admin)) {
    ADD_FAILURE() << "the standard TCP/IP monitor's channel: error " << GetLastError();
    return false;
  }
  DWORD needed = 0, status = ERROR_GEN_FAILURE;
  const BOOL sent = XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&data), sizeof data, nullptr, 0, &needed, &status);
  ClosePrinter(xcv);
  EXPECT_TRUE(sent && status == ERROR_SUCCESS) << "AddPort: error " << GetLastError() << ", status " << status;
  return sent && status == ERROR_SUCCESS;
}

// Stops and starts the Spooler service, as an installer does after writing
// port keys by hand: the monitors read them at the start.
inline void RestartSpooler() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE spooler = manager ? OpenServiceW(manager, u"Spooler", SERVICE_ALL_ACCESS) : nullptr;
  SERVICE_STATUS status{};
  EXPECT_TRUE(spooler && ControlService(spooler, SERVICE_CONTROL_STOP, &status)) << "stop: " << GetLastError();
  EXPECT_TRUE(spooler && StartServiceW(spooler, 0, nullptr)) << "start: " << GetLastError();
  if (spooler) CloseServiceHandle(spooler);
  if (manager) CloseServiceHandle(manager);
}

}  // namespace qvtest
