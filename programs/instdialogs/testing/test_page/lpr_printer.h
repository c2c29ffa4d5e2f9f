// A network printer that takes its jobs by LPR only, for the tests of the
// test page the driver install library prints: the printer simulator with
// its queue "lp" on port 515 and neither a raw port nor SNMP, at an address
// of its own on 127.0.0.0/8, and the found printer the discovery library
// hands the package for it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "PrinterSim.h"
#include "install_host.h"
#include "win/winspool_print.h"

namespace qvlinsttest {

class LprPrinter {
 public:
  // A printer at 127.0.`subnet`.x: each test program its own `subnet`, each
  // process its own x, so that programs running side by side never share one.
  explicit LprPrinter(int subnet) : printer_(Options(subnet)) { started_ = printer_.Start(&why_); }
  bool started() const { return started_; }
  const std::string& why() const { return why_; }
  // As the discovery library hands it over, for a queue "P7410 by LPR".
  qvinst::DiscoveredPrinterInfo Found() const {
    return qvlinsttest::Found("P7410 by LPR", "IP_" + address_, qvinst::kSourceTcpIp, address_);
  }
  // printui's process sends its page before it ends: the printer has it,
  // once, by LPR, with nobody here restarting anything.
  void ExpectOneTestPageByLpr() {
    ASSERT_TRUE(printer_.WaitForPrinted(1, std::chrono::seconds(60)));
    const std::vector<qvsim::ReceivedJob> jobs = printer_.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].channel, "lpd");
    EXPECT_EQ(jobs[0].pages, 1);
    qvplat::ShutdownSpoolerMonitors();
  }

 private:
  qvsim::SimulatorOptions Options(int subnet) {
    address_ = "127.0." + std::to_string(subnet) + "." + std::to_string(1 + ::getpid() % 250);
    qvsim::SimulatorOptions options;
    options.address = address_;
    options.rawPort = 0;
    options.snmpPort = 0;
    options.lpdPort = 515;
    return options;
  }
  std::string address_;
  qvsim::PrinterSimulator printer_;
  bool started_ = false;
  std::string why_;
};

}  // namespace qvlinsttest
