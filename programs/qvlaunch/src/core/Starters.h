// What each tool button starts, found through the registry trees the
// printer set-up and the tools' installers write: the candidates the
// choosers offer and the programs, documents and help topics started.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Launcher.h"

namespace qvlaunch {

// The status manager "QVSRM.DLL" from the system folder, bound by the three
// functions the launcher calls; nothing bound when one is missing.
class CSRMImpl {
 public:
  CSRMImpl() = default;
  virtual ~CSRMImpl();
  CSRMImpl(const CSRMImpl&) = delete;
  CSRMImpl& operator=(const CSRMImpl&) = delete;
  int Bind();
  bool Open(const std::u16string& printer);
  // A status variable of the open printer; 0 when it cannot be read.
  DWORD Read(const char16_t* variable);

 private:
  HMODULE library_ = nullptr;
  FARPROC open_ = nullptr, close_ = nullptr, get_ = nullptr;
  unsigned long long handle_ = 0;  // the status manager's handle
};

// The local printers a per-printer tool may start for: their driver has a
// launcher printer key and its status-monitor key holds `value` ("PSW" for
// the status window, "TOOLPATH" for the tool box).
std::vector<std::u16string> PrinterCandidates(int command);
// The models a per-model tool may start for (1032 guide, 1034 address book,
// 1035 scan button), each once, in key order.
std::vector<std::u16string> ModelCandidates(int command);
std::optional<std::u16string> FindLauncherPrinterKey(const std::u16string& model);

struct Start {
  std::u16string application;  // the program's full path
  std::u16string commandLine;  // the program quoted, then its arguments
};
std::u16string Quoted(const std::u16string& path);
// The status console for a printer: `QVSTATPROV` quoted, " /P:" and the name.
std::optional<Start> StatusWindowStart(const std::u16string& printer);
std::optional<Start> ToolBoxStart(const std::u16string& printer);
// The updater: "Updater\QVUPD.exe" in the folder that holds the status
// programs' folder `DIRPATH`.
std::optional<std::u16string> UpdaterPath();
// The guide's troubleshooting topic ("<GUIDEPATH>::/ug_trbl_bsc.htm"), else
// the troubleshooting document; `isTopic` says which.
std::optional<std::u16string> TroubleshootingTarget(const std::u16string& model, bool* isTopic);
std::optional<Start> AioToolStart(int command, const std::u16string& launcherKey);
std::optional<Start> ScanProgramStart();

// Started with no inherited handles, nothing waited for.
bool StartProgram(const Start& start);

// Whether the status console runs (its hidden window exists).
bool StatusConsoleRuns();

}  // namespace qvlaunch
