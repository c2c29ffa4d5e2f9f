// The simulator's own answers that its peers rely on, over its TCP port
// with plain sockets, each simulator on a loopback address of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "PrinterSim.h"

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
