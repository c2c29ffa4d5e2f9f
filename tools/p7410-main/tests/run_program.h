// The tests' runs of a command line (the main job's among them) through the
// shell, its output read to its end.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace p7410test {

struct RunResult {
  int exitCode = -1;        // -1 when it did not start or did not exit
  bool signalled = false;   // ended by a signal (or the shell's report of one)
  std::string out;
  std::string err;          // what the caller sent to a file of its own
};

// A word the shell takes as it is.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The main job runs without the leak check at its exit: the checker's own
// tracer crashed in the children of this harness (not when the program is
// run by itself).
inline std::string WithoutExitLeakCheck(const std::string& command) {
  return "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " + command;
}

// A started command's output read to its end, and how it ended; the pipe
// closed. Nothing for a command that did not start.
inline RunResult ReadToEnd(FILE* pipe) {
  RunResult result;
  if (pipe == nullptr) return result;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.out.append(chunk, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signalled = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 128);
  return result;
}

inline RunResult RunShell(const std::string& command) { return ReadToEnd(popen(command.c_str(), "r")); }

}  // namespace p7410test
