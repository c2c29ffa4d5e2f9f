// The uninstall helper's work: the uninstall command the installation
// registered with Windows under the product code, started as it stands.
#pragma once

#include <string>

#include "windows.h"

namespace qvuninsthelper {

// The product code of the installation whose uninstaller is started.
inline constexpr const char16_t* kProductCode = u"{54D543FA-53D5-44EF-9801-86C21A06C972}";

// The outcome, which is also the program's exit code.
enum HelperResult : int {
  kStarted = 0,
  kNoUninstallKey = 1,   // the product's key cannot be read
  kNoUninstallString = 2,  // "UninstallString" missing, empty, not a text or 1000 bytes or longer
  kStartFailed = 3,      // the command did not start
};

// Reads HKLM "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<code>"
// "UninstallString" (for reading only: the uninstaller asks for the rights
// it needs) and starts that command line itself, its environment variables
// expanded, hidden, without waiting.
// *process (when given) gets the started process's handles to close.
HelperResult StartRegisteredUninstall(const std::u16string& productCode, PROCESS_INFORMATION* process = nullptr);

}  // namespace qvuninsthelper
