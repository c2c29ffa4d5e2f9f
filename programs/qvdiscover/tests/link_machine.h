// The machine of the tests on a link of network namespaces (root only): the
// discovery machine with the simulated printers' link, skipped where the link
// cannot be made, and the stand-in route program the library calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SimulatorLink.h"
#include "discovery_machine.h"
#include "win/processes.h"

namespace qvdisctest {

class LinkMachine : public DiscoveryMachine {
 protected:
  void SetUp() override {
    std::string why;
    if (!qvsimtest::SimulatorLink::Open(&why)) GTEST_SKIP() << why;
    DiscoveryMachine::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Windows\\System32\\route.exe", "qvactool_standin_route"));
  }
  void TearDown() override {
    link_.Stop();
    DiscoveryMachine::TearDown();
  }

  void Add(const qvsimtest::LinkPrinter& printer) {
    std::string why;
    ASSERT_TRUE(link_.StartPrinter(printer, &why)) << why;
  }
  // A simulated P7410 at `host` of the link, its MAC address made from it.
  static qvsimtest::LinkPrinter P7410(int host) {
    qvsimtest::LinkPrinter p;
    p.host = host;
    p.objectId = kModelObjectId;
    char mac[24];
    std::snprintf(mac, sizeof mac, "00:80:92:74:10:%02X", host);
    p.mac = mac;
    return p;
  }
  // Two auto-IP P7410s on IPv4 only, with no address of their own: the first
  // (169.254.7.10) refuses the address it is sent, the second (.11) takes it.
  void AddAutoIpPair() {
    qvsimtest::LinkPrinter refusing = P7410(10);
    refusing.autoIpAddress = "169.254.7.10";
    refusing.refuseAddress = true;
    refusing.ipv6 = false;
    qvsimtest::LinkPrinter taking = P7410(11);
    taking.autoIpAddress = "169.254.7.11";
    taking.ipv6 = false;
    Add(refusing);
    Add(taking);
  }

  qvsimtest::SimulatorLink link_;
};

}  // namespace qvdisctest
