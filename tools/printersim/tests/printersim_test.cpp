// The simulator's own answers that its peers rely on, over its TCP port
// with plain sockets, each simulator on a loopback address of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <random>
#include <string>

#include "PrinterSim.h"
#include "fresh_machine.h"
#include "qvplat/wifi.h"

namespace {

std::string FreshLoopback() {
  static std::mt19937 random{std::random_device{}()};
  return "127." + std::to_string(20 + random() % 200) + "." + std::to_string(random() % 250) + "." +
         std::to_string(1 + random() % 250);
}

// Sends one framed PJL job and collects the reply up to its form feed
// (empty when none came within the time).
std::string Ask(const std::string& address, const std::string& commands) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9100);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string job = "\x1b%-12345X" + commands + "\x1b%-12345X";
    if (::send(fd, job.data(), job.size(), 0) == static_cast<ssize_t>(job.size())) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (reply.find('\f') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  ::close(fd);
  return reply;
}

TEST(PrinterSimulatorAnswers, InfoIdNamesTheModelThePrinterWasGiven) {
  struct Case {
    const char* model;
    const char* reply;
  } cases[] = {
      {"Printer P7410", "@PJL INFO ID\r\n\"Quorvel Printer P7410\"\r\n\f"},
      {"Printer P9999", "@PJL INFO ID\r\n\"Quorvel Printer P9999\"\r\n\f"},
  };
  for (const Case& c : cases) {
    qvsim::SimulatorOptions options;
    options.address = FreshLoopback();
    options.snmpPort = 0;
    options.model = c.model;
    qvsim::PrinterSimulator printer(options);
    std::string why;
    ASSERT_TRUE(printer.Start(&why)) << why;
    EXPECT_EQ(Ask(options.address, "@PJL INFO ID\r\n"), c.reply) << c.model;
  }
}

// One registration at a soft access point's endpoint: its status byte, or
// -1 when none came within the time.
int Register(const std::u16string& endpoint, const std::string& pin, const std::string& profile, int waitMs = 5000) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name(endpoint.begin() + 1, endpoint.end());
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  int status = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0) {
    auto u32 = [](uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)}; };
    const std::string payload = u32(static_cast<uint32_t>(pin.size())) + pin + u32(static_cast<uint32_t>(profile.size())) + profile;
    const std::string request = std::string(1, '\x01') + u32(static_cast<uint32_t>(payload.size())) + payload;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    uint8_t answer = 0;
    if (::poll(&p, 1, waitMs) == 1 && ::recv(fd, &answer, 1, 0) == 1) status = answer;
  }
  ::close(fd);
  return status;
}

const char kProfile[] =
    "<WLANProfile><name>Home</name><SSIDConfig><SSID><name>Home Net</name></SSID></SSIDConfig>"
    "<MSM><security><sharedKey><keyMaterial>correct horse</keyMaterial></sharedKey></security></MSM></WLANProfile>";

class SoftAccessPoint : public qvtest::FreshMachine {};

TEST_F(SoftAccessPoint, IsListedInSetupModeAndJoinsTheNetworkOnlyWithItsPin) {
  qvsim::SimulatorOptions options;
  options.address = FreshLoopback();
  options.snmpPort = 0;
  options.softAccessPoint = true;
  options.wpsPin = "87654325";
  options.serialNumber = "QV7410S0042";
  qvsim::PrinterSimulator printer(options);
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  auto listed = qvplat::wifi::SoftAccessPoints();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].modelName, u"Printer P7410");
  EXPECT_EQ(listed[0].serialNumber, u"QV7410S0042");
  EXPECT_EQ(listed[0].macAddress, std::string("\x00\x80\x92\x1a\x2b\x3c", 6));
  EXPECT_EQ(listed[0].category, 3u);

  EXPECT_EQ(Register(listed[0].endpoint, "12345670", kProfile), qvplat::wifi::kWrongPin);
  EXPECT_TRUE(printer.InWirelessSetup());
  EXPECT_EQ(Register(listed[0].endpoint, "87654325", "<WLANProfile/>"), qvplat::wifi::kBadProfile);
  EXPECT_EQ(Register(listed[0].endpoint, "87654325", kProfile), qvplat::wifi::kJoined);
  const qvsim::WirelessJoin join = printer.Join();
  EXPECT_EQ(join.registrations, 3);
  EXPECT_TRUE(join.joined);
  EXPECT_EQ(join.ssid, "Home Net");
  EXPECT_EQ(join.key, "correct horse");
  EXPECT_EQ(join.pin, "87654325");
  EXPECT_FALSE(printer.InWirelessSetup());
  EXPECT_TRUE(qvplat::wifi::SoftAccessPoints().empty()) << "joined: no longer offered";
}

TEST_F(SoftAccessPoint, TheCancelCommandEndsSetupModeAndASilentPrinterNeverAnswers) {
  qvsim::SimulatorOptions options;
  options.address = FreshLoopback();
  options.snmpPort = 0;
  options.softAccessPoint = true;
  options.softApSilent = true;
  qvsim::PrinterSimulator printer(options);
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  auto listed = qvplat::wifi::SoftAccessPoints();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(Register(listed[0].endpoint, options.wpsPin, kProfile, 300), -1);
  EXPECT_FALSE(printer.Join().joined);
  Ask(options.address, "@PJL IWA3CWIMODECANCEL\r\n@PJL ECHO done\r\n");
  EXPECT_FALSE(printer.InWirelessSetup());
  EXPECT_TRUE(qvplat::wifi::SoftAccessPoints().empty());
  const auto before = std::chrono::steady_clock::now();
  printer.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the held registration ends";
}

// An LPD client as RFC 1179 has it: the job's command, then its control and
// data files, each answered by one byte (0: taken). The answers in order;
// empty once the connection failed.
std::string SendByLpd(const std::string& address, uint16_t port, const std::string& queue,
                      const std::string& data, char command = 2) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  std::string answers;
  auto answer = [&] {
    pollfd p{fd, POLLIN, 0};
    char a = 0;
    if (::poll(&p, 1, 10000) <= 0 || ::recv(fd, &a, 1, 0) != 1) return false;
    answers += static_cast<char>('0' + a);
    return a == 0;
  };
  auto put = [&](const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  const std::string control = "Hqvtest\nPuser\nldfA001qvtest\nNjob\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      put(std::string(1, command) + queue + "\n") && answer() &&
      put("\x02" + std::to_string(control.size()) + " cfA001qvtest\n") && answer() &&
      put(control + std::string(1, '\0')) && answer() &&
      put("\x03" + std::to_string(data.size()) + " dfA001qvtest\n") && answer() &&
      put(data + std::string(1, '\0')))
    answer();
  ::close(fd);
  return answers;
}

TEST(PrinterSimulatorLpd, AJobSentByLpdPrintsAndAnUnknownCommandIsRefused) {
  qvsim::SimulatorOptions options;
  options.address = FreshLoopback();
  options.snmpPort = 0;
  options.lpdPort = 515;
  qvsim::PrinterSimulator printer(options);
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  EXPECT_EQ(SendByLpd(options.address, 515, "P7410", qvsim::SampleJob(2, "7")), "00000");
  ASSERT_TRUE(printer.WaitForPrinted(1, std::chrono::seconds(10)));
  const std::vector<qvsim::ReceivedJob> jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].channel, "lpd");
  EXPECT_EQ(jobs[0].pages, 2);
  // Only "receive a printer job" is taken; the rest is answered 1.
  EXPECT_EQ(SendByLpd(options.address, 515, "P7410", "x", 4), "1");
  EXPECT_EQ(printer.Jobs().size(), 1u);
}

}  // namespace
