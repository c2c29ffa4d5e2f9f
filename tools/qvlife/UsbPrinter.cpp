/*
 * Runs the printer simulator as a child process, with one pipe into its standard input and one
 * carrying back its output and errors together. Plug starts it and waits for its ready line, Ask
 * writes lines and collects the reply, and Unplug ends it by closing its input. What the child
 * prints gathers in said_, and Read hands back the part that came in during its own call.
 */
#include "UsbPrinter.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

extern char** environ;

namespace qvlife {

bool UsbPrinter::Plug(const std::filesystem::path& program, const std::filesystem::path& machine, std::string* why) {
  if (Plugged()) return true;
  const std::string device =
      "@qv-life-usb-" + std::to_string(std::hash<std::string>{}(machine.string()) % 1000000007u);
  // Its network side on loopback ports of its own (the USB printer is not
  // reached over them).
  const int port = 20000 + static_cast<int>(getpid() % 20000);
  // A process id of 45123 gives ports 25123 and 25124; the highest pair is 39999 and 40000.
  std::vector<std::string> args = {program.string(), "--usb", device, "--machine", machine.string(), "--address",
                                   "127.0.0.1", "--raw-port", std::to_string(port), "--snmp-port",
                                   std::to_string(port + 1)};
  int in[2], out[2];
  if (pipe(in) != 0) return false;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  // The child must not hold the writing end of its own input, or closing input_ would never give
  // it an end of file.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  // Kept before the spawn's result is looked at, so that Unplug closes both ends after a failure
  // too.
  input_ = in[1];
  output_ = out[0];
  said_.clear();
  if (spawned != 0) {
    // A failed spawn leaves the id unspecified; zero keeps Unplug from waiting for a process that
    // isn't there.
    pid_ = 0;
    Unplug();
    *why = "the printer simulator does not start";
    return false;
  }
  // Read comes back alike on a match, an end of file and the limit, so its text is searched again.
  if (Read("printersim: ready", std::chrono::seconds(60)).find("printersim: ready") == std::string::npos) {
    *why = "the USB printer simulator did not come up:\n" + said_;
    Unplug();
    return false;
  }
  return true;
}

std::string UsbPrinter::Ask(const std::string& lines, const std::string& until, std::chrono::seconds limit) {
  if (input_ < 0) return {};
  const std::string text = lines + "\n";
  if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
  return Read(until, limit);
}

void UsbPrinter::Unplug() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(20 * 1000);
    }
    pid_ = 0;
  }
  // Closed after the child has ended, so its last words still find an open pipe.
  if (output_ >= 0) close(output_);
  output_ = -1;
}

// What it said from now, up to a line with `until` or the limit.
std::string UsbPrinter::Read(const std::string& until, std::chrono::seconds limit) {
  // The search starts here, so an earlier answer holding the same text does not count.
  const size_t from = said_.size();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (said_.find(until, from) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{output_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) break;
    said_.append(buffer, static_cast<size_t>(n));
  }
  return said_.substr(from);
}

}  // namespace qvlife
