// The driver install libraries' child processes (qvinst/ChildProcess.h).
#include "qvinst/ChildProcess.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qvinst {

std::string SystemProgram(const char* fileName) {
  char folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(folder, sizeof folder);
  if (n == 0 || n >= sizeof folder) return {};
  return std::string(folder) + "\\" + fileName;
}

bool FormatCommandLine(std::string* line, size_t limit, const char* format, ...) {
  // The %s arguments are checked for quotes first: a quote inside a quoted
  // part would end it and let the rest of the text become options.
  va_list args;
  va_start(args, format);
  va_list scan;
  va_copy(scan, args);
  bool quotable = true;
  for (const char* f = format; *f; ++f) {
    if (*f != '%') continue;
    ++f;
    if (*f == '%') continue;
    while (*f && std::strchr("-+ #0123456789.l", *f)) ++f;
    if (*f == 's') {
      const char* text = va_arg(scan, const char*);
      if (text && std::strchr(text, '"')) quotable = false;
    } else if (*f == 'd' || *f == 'u' || *f == 'x' || *f == 'X') {
      (void)va_arg(scan, int);
    }
  }
  va_end(scan);
  std::vector<char> buffer(limit + 2);
  const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  if (!quotable || n < 0 || static_cast<size_t>(n) > limit) return false;
  line->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

namespace {

// Starts the program with its whole command line and waits at most
// `limitMs`; false when it did not start or did not end in time.
bool StartAndWait(const std::string& application, const std::string& commandLine, WORD show, DWORD creation,
                  DWORD limitMs, DWORD* exitCode) {
  if (application.empty()) return false;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  PROCESS_INFORMATION process{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE, creation, nullptr, nullptr, &startup,
                      &process))
    return false;
  const bool ended = WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;
  DWORD code = 0;
  if (ended) GetExitCodeProcess(process.hProcess, &code);
  if (ended && exitCode) *exitCode = code;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended;
}

}  // namespace

bool RunAndWait(const std::string& application, const std::string& commandLine, DWORD* exitCode) {
  return StartAndWait(application, commandLine, SW_SHOW, CREATE_NO_WINDOW, INFINITE, exitCode);
}

bool RunHiddenAndWait(const std::string& application, const std::string& commandLine, DWORD limitMs,
                      DWORD* exitCode) {
  return StartAndWait(application, commandLine, SW_HIDE, CREATE_NEW_CONSOLE, limitMs, exitCode);
}

}  // namespace qvinst
