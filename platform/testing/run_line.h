// Runs a command line of the current machine as a program started by the
// user would run, waiting for its end.
#pragma once

#include <string>

#include "windows.h"
#include "win/processes.h"

namespace qvtest {

// The program's exit code, or ~0 when it did not start.
inline DWORD RunLine(std::u16string line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return ~0u;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = ~0u;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace qvtest
