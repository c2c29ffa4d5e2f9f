// Ports: made for each monitor without its dialog (the keys written while
// the spooler is stopped, the spooler running again after), listed by kind,
// their owners and settings read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

class EzPorts : public qvez_test::EzMachine {};

_KZEZ_TCPIP_INFO Record(const char* address, int protocol, int port, const char* queue) {
  _KZEZ_TCPIP_INFO r{};
  std::strcpy(r.IPAddress, address);
  r.Protocol = protocol;
  r.PortNumber = port;
  std::strcpy(r.Queue, queue);
  r.DoubleSpool = 0;
  r.SnmpEnabled = 1;
  std::strcpy(r.SnmpCommunity, "quorvel-ro");
  r.SnmpIndex = 1;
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
