// A test's own server on 127.0.0.1 (servers/: Python's http.server,
// pyftpdlib): it prints its port on one line and runs until its standard
// input closes (the object holds the other end; the destructor ends it).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace qvtest {

class LocalServer {
 public:
  // `interpreter` a path or a name looked up on PATH; `script` under
  // platform/testing/servers/.
  LocalServer(const std::string& interpreter, const std::string& script, std::vector<std::string> extra = {}) {
    std::string path = std::string(std::getenv("QV_SOURCE_DIR")) + "/platform/testing/servers/" + script;
    std::vector<std::string> args = {interpreter, path};
    args.insert(args.end(), extra.begin(), extra.end());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, interpreter.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : static_cast<unsigned short>(std::stoi(line));
  }
  ~LocalServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  unsigned short port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  unsigned short port_ = 0;
};

// pyftpdlib is installed for the system's Python (scripts/setup.sh), which
// a Python of the user's own on PATH may lack.
inline std::string SystemPython() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

}  // namespace qvtest
