// A remote PC's standard TCP/IP ports: found by the printer's host name or
// address as each Windows keeps them, and written as LPR ports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RemoteAccess.h"
#include "RemoteTcpIpPorts.h"
#include "remote_pcs.h"
#include "windows.h"

namespace qvrinst {
namespace {

// The path ends in a backslash, so a port's name is appended as it stands: kPorts + "IP_V6" names
// the key of the port IP_V6.
const char kPorts[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

// The braces zero the fields that are not set here, and a printer without a host name gets an
// empty one. Both texts must fit their arrays with the closing zero.
qvinst::DiscoveredPrinterInfo Printer(const char* address, const char* host = "") {
  qvinst::DiscoveredPrinterInfo p{};
  std::strcpy(p.ipAddress, address);
  std::strcpy(p.hostName, host);
  return p;
}

// Both values are written even when one is empty. These are the local registry calls, so the test
// runs them inside OnMachine to reach one PC's registry. A failed ASSERT_EQ leaves this function
// but not the test that called it.
void PutPort(const std::string& port, const char* host, const char* address) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kPorts + port).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), static_cast<DWORD>(strlen(host) + 1));
  RegSetValueExA(key, "IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address),
                 static_cast<DWORD>(strlen(address) + 1));
  RegCloseKey(key);
}

std::string PortText(const std::string& pc, const std::string& port, const char* name) {
  // GetValue is offered 259 of the 260 zeroed bytes, so the last one stays zero and ends the text.
  // A read that writes nothing comes back as "".
  char text[260] = {};
  CRemoteRegistry registry;
  registry.GetValue(pc, kHiveLocalMachine, kPorts + port, name, text, sizeof text - 1, kTypeAny, 0);
  return text;
}

class TcpIpPortsTest : public qvtest::RemotePcTest {};

TEST_F(TcpIpPortsTest, FoundByHostOrAddressAsEachWindowsKeepsThem) {
  qvtest::RemotePc* seven = StartPc(qvtest::PcDescription());
  qvtest::PcDescription xp;
  xp.name = "PC-B";
  xp.address = "127.0.0.3";
  xp.winver = "5.1.2600";
  xp.processor = "x86";
  qvtest::RemotePc* old = StartPc(xp);
  ASSERT_TRUE(seven && old);
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(ConnectAdminShare("\\\\PC-B", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  seven->OnMachine([] {
    PutPort("IP_10.0.0.5", "10.0.0.5", "");
    PutPort("IP_V6", "FE80::1", "");
    PutPort("BY_NAME", "printer.lan", "10.0.0.7");
  });
  old->OnMachine([] { PutPort("IP_HOST", "", "somehost"); });

  CRemoteTcpIpPorts ports;
  ASSERT_EQ(ports.Load("\\\\PC-A", 4), 1);
  std::string found;
  // A null port marks a printer that must not be found: FindPort then has to return 0 and leave
  // the name empty.
  struct Case {
    const char *address, *host, *port;
  } cases[] = {
      {"10.0.0.005", "", "IP_10.0.0.5"},  // inet_addr reads both alike
      {"fe80::1", "", "IP_V6"},
      {"10.0.0.9", "PRINTER.LAN", "BY_NAME"},
      {"10.0.0.7", "", nullptr},  // a port with a host name is not matched by address
      {"unknown", "", nullptr},
  };
  for (const auto& c : cases) {
    // Without this, the name found for the case before would still stand here and spoil the check
    // of a case without a match.
    found.clear();
    EXPECT_EQ(ports.FindPort(Printer(c.address, c.host), &found), c.port ? 1 : 0) << c.address;
    EXPECT_EQ(found, c.port ? c.port : "") << c.address;
  }
  // Read once: a port made since is not seen until it is added here.
  seven->OnMachine([] { PutPort("LATER", "10.0.0.8", ""); });
  ASSERT_EQ(ports.Load("\\\\PC-A", 4), 1);
  EXPECT_EQ(ports.FindPort(Printer("10.0.0.8"), &found), 0);

  ASSERT_EQ(ports.CreateLprPort("\\\\PC-A", 4, Printer("10.0.0.20"), "IP_10.0.0.20"), 1);
  EXPECT_EQ(PortText("\\\\PC-A", "IP_10.0.0.20", "HostName"), "10.0.0.20");
  EXPECT_EQ(PortText("\\\\PC-A", "IP_10.0.0.20", "IPAddress"), "");
  EXPECT_EQ(PortText("\\\\PC-A", "IP_10.0.0.20", "Queue"), "lp");
  DWORD number = 0;
  CRemoteRegistry registry;
  ASSERT_EQ(registry.GetValue("\\\\PC-A", kHiveLocalMachine, std::string(kPorts) + "IP_10.0.0.20", "PortNumber",
                              &number, 4, kTypeDword, 4),
            1);
  EXPECT_EQ(number, 515u);
  // The new port is found without another Load, so CreateLprPort has to add it to the list in
  // memory as well as to the registry.
  EXPECT_EQ(ports.FindPort(Printer("10.0.0.20"), &found), 1);
  EXPECT_EQ(found, "IP_10.0.0.20");

  CRemoteTcpIpPorts xpPorts;
  ASSERT_EQ(xpPorts.Load("\\\\PC-B", 3), 1);
  ASSERT_EQ(xpPorts.entries().size(), 1u);
  EXPECT_EQ(xpPorts.entries()[0].address, "");  // a host name in "IPAddress"
  // On this PC a bare address belongs in "IPAddress" and "HostName" stays empty, the reverse of
  // what PC-A got above.
  ASSERT_EQ(xpPorts.CreateLprPort("\\\\PC-B", 3, Printer("10.0.0.21"), "IP_10.0.0.21"), 1);
  EXPECT_EQ(PortText("\\\\PC-B", "IP_10.0.0.21", "HostName"), "");
  EXPECT_EQ(PortText("\\\\PC-B", "IP_10.0.0.21", "IPAddress"), "10.0.0.21");
  // Once the printer has a host name, that name goes into "HostName" on this PC too.
  ASSERT_EQ(xpPorts.CreateLprPort("\\\\PC-B", 3, Printer("10.0.0.22", "lab.lan"), "LAB"), 1);
  EXPECT_EQ(PortText("\\\\PC-B", "LAB", "HostName"), "lab.lan");
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-B"), static_cast<DWORD>(NO_ERROR));
}

}  // namespace
}  // namespace qvrinst
