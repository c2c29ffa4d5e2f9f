// The child processes of the driver install libraries (printui through
// rundll32, the expand tool, the fax set-up tool): each started by the full
// path of its program as the application name, with no window of its own,
// and waited for without a time limit. A command line is formatted whole or
// refused: a text holding a double quote, or a line over its limit, never
// runs cut.
#pragma once

#include <cstdarg>
#include <string>

#include "windows.h"

namespace qvinst {

// The system folder's program ("C:\Windows\System32\rundll32.exe"; a 32-bit
// process under WOW64 gets SysWOW64's as Windows gives it).
std::string SystemProgram(const char* fileName);

// printf into *line; false when the result would exceed `limit` characters
// or a %s argument holds a double quote (every %s of these lines is quoted).
bool FormatCommandLine(std::string* line, size_t limit, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Starts `application` with `commandLine` (no window, show state normal) and
// waits for it; false when it did not start. *exitCode (when given) gets
// its exit code.
bool RunAndWait(const std::string& application, const std::string& commandLine, DWORD* exitCode = nullptr);

// Starts `application` with `commandLine` in a new console whose window is
// hidden and waits for it at most `limitMs` (INFINITE: no limit); false when
// it did not start or did not end in time (it is left running then).
// *exitCode (when given) gets its exit code once it ended.
bool RunHiddenAndWait(const std::string& application, const std::string& commandLine, DWORD limitMs,
                      DWORD* exitCode = nullptr);

}  // namespace qvinst
