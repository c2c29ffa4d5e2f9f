// The installation package's uninstall script, as the host plays it: the
// uninstaller library loaded by name and its exports called in the order the
// package calls them (the driver's printers listed and deleted, the driver
// removed, the DPU ports, the driver packages, the devices, then the files
// left in use), each call and its result logged; then the shortcut clean-up
// library tidies the package's shortcut folders. What the package removes
// itself follows: the Standard TCP/IP ports its queues printed to that no
// printer uses any more, and the colour profile it installed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvuninsthost {

struct ScriptOptions {
  std::string driverName = "Quorvel Printer P7410 PCL6";
  std::string modelName = "Quorvel Printer P7410 PCL6";
  // The Plug and Play device IDs (comma-separated), the folder of the
  // device-console program (ending with a backslash) and the key whose
  // presence keeps the last device; none when the IDs are empty.
  std::string deviceIds, deviceConsoleFolder, deviceKey;
  // The package's shortcut folder (its start menu folder), and the folder
  // of its model shortcuts "Quorvel <model word> - <suffix>.lnk" (the
  // desktop) with the suffix and the model list; none when empty.
  std::string shortcutFolder, modelShortcutFolder, shortcutSuffix, models = "Quorvel P7410";
  // The colour profile the installation installed (none when empty).
  std::string colourProfile = "P7410.icm";
  // Told each line of the log as it is made (the program prints it at once,
  // so that a run killed in the middle shows how far it came).
  std::function<void(const std::string&)> echo;
};

struct ScriptResult {
  bool loaded = false;           // the library and every export were found
  std::vector<std::string> log;  // "<export>(<arguments>) = <result>"
  int usedFileResult = -1;       // DeleteUsedFile: 1 a restart is needed
};

ScriptResult RunUninstallScript(const ScriptOptions& options);

}  // namespace qvuninsthost
