// The quick launch utility's application object: how to start from its
// command line, one copy per session, the tools installed, the user's
// settings, the window shown modally for the whole run.
#pragma once

#include "LaunchWindows.h"
#include "SingleInstance.h"
#include "akapp.h"

namespace qvlaunch {

class CLauncherApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;

  ToolTable m_tools = DefaultToolTable();
  HWND m_mainWindow = nullptr;

 private:
  bool RelaunchOutsideInstallerJob();
  HANDLE m_mutex = nullptr;
  BOOL m_ownsMutex = FALSE;
};

// Registers the main window's class: the dialog class under the launcher's
// name, with its icon.
void RegisterLauncherClass(HINSTANCE instance);

}  // namespace qvlaunch
