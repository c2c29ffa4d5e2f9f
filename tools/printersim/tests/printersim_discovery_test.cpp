// The simulator's parts the discovery library reads: the state lines its
// agent serves and the SET that moves an auto-IP printer's address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "PrinterSim.h"

namespace {

class DiscoveryState : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("printersim-discovery-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    state_ = folder_ / "state";
    options_.address = "169.254.7.10";
    options_.autoIp = true;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write() {
    std::ostringstream out;
    qvsim::WriteDiscoveryState(options_, state_, out);
    std::ofstream(state_) << out.str();
    return out.str();
  }
  std::string State() const {
    std::ifstream in(state_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_, state_;
  qvsim::SimulatorOptions options_;
};

TEST_F(DiscoveryState, AnAutoIpPrinterServesItsLinkLocalStateUntilASetMovesIt) {
  const std::string first = Write();
  EXPECT_NE(first.find(".1.3.6.1.2.1.43.8.2.1.2.1.3 integer 3\n"), std::string::npos);
  EXPECT_NE(first.find(std::string(qvsim::kAddressModeOid) + " integer 32\n"), std::string::npos);
  EXPECT_NE(first.find(std::string(qvsim::kAddressBlockOid) + " string 169.254.7.10 255.255.0.0 0.0.0.0\n"),
            std::string::npos);

  // Bad values are refused and change nothing; a value cannot smuggle
  // anything past the address.
  for (const char* bad : {"string 10.78.0.40;reboot 255.255.255.0 10.78.0.1", "string 10.78.0.40 0.0.0.0 10.78.0.1",
                          "integer 10.78.0.40 255.255.255.0 10.78.0.1", "string 10.78.0.40",
                          "string 10.78.0.40 255.255.255.0 10.78.0.1 more"})
    EXPECT_EQ(qvsim::HandleDiscoverySet(state_, qvsim::kAddressBlockOid, bad), "wrong-value") << bad;
  EXPECT_EQ(State(), first);
  EXPECT_EQ(qvsim::HandleDiscoverySet(state_, ".1.3.6.1.2.1.1.5.0", "string x"), "");

  // As snmpd hands a string: quoted.
  EXPECT_EQ(qvsim::HandleDiscoverySet(state_, qvsim::kAddressBlockOid, "string \"10.78.0.40 255.255.255.0 10.78.0.1\""),
            "DONE");
  EXPECT_NE(State().find(std::string(qvsim::kAddressModeOid) + " integer 1\n"), std::string::npos);
  EXPECT_NE(State().find(std::string(qvsim::kAddressBlockOid) + " string 10.78.0.40 255.255.255.0 10.78.0.1\n"),
            std::string::npos);
  // The state written again (the printer's other values changed) keeps it.
  EXPECT_NE(Write().find(" string 10.78.0.40 255.255.255.0 10.78.0.1\n"), std::string::npos);
}

TEST_F(DiscoveryState, APrinterThatRefusesItsAddressSaysSoAndAFixedOneHasNoAddressObjects) {
  options_.refuseAddress = true;
  Write();
  EXPECT_EQ(qvsim::HandleDiscoverySet(state_, qvsim::kAddressBlockOid, "string 10.78.0.40 255.255.255.0 10.78.0.1"),
            "not-writable");
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  options_.autoIp = false;
  options_.input3Type = 0;
  EXPECT_EQ(Write(), "");
  EXPECT_EQ(qvsim::HandleDiscoverySet(state_, qvsim::kAddressBlockOid, "string 10.78.0.40 255.255.255.0 10.78.0.1"),
            "");
}

}  // namespace
