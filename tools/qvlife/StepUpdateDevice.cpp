// What the network printer answers to the firmware query a person's own
// PJL tool sends it (TCP 9100): the life reads the simulator's versions
// itself, apart from the updater's own query.
#include "StepUpdate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qvlife {

std::string AskPrinterPjl(const std::string& address, const std::string& line) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return {};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9100);
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string request = "\x1b%-12345X" + line + "\r\n\x1b%-12345X";
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // The answer ends with its form feed.
      while (answer.find('\f') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[1024];
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  close(s);
  return answer;
}

std::string PjlValue(const std::string& answer, const std::string& name) {
  const size_t at = answer.find(name + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + name.size() + 1;
  return answer.substr(from, answer.find_first_of("\r\n", from) - from);
}

}  // namespace qvlife
