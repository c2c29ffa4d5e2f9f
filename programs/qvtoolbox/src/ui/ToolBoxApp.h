// The tool box application: its start-up (platform and files, the printer
// from the command line, one tool box per printer, the queues' bidirectional
// support switched off), the main window run modally, and the end steps.
#pragma once

#include <windows.h>

#include <string>

#include "akapp.h"
#include "core/Queues.h"

namespace qvtb {

inline constexpr char16_t kMainWindowClass[] = u"QVToolBoxWndClass";

// The window class of the tool box window: a copy of the dialog class under
// the name other programs find tool box windows by.
bool RegisterToolBoxClass();

// The printer named by "/P:" (upper-cased, to the end of the line); empty
// without it.
std::u16string PrinterArgument(const std::u16string& commandLine);

class ToolBoxApp : public CWinApp {
 public:
  ToolBoxApp() : CWinApp(u"Tool Box") {}
  BOOL InitInstance() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void RestoreQueues();

  HWND mainWindow = nullptr;

 private:
  // False when another tool box already serves this title (it is brought
  // to the front).
  bool SingleInstance(const std::u16string& title);
  // The printer the user picks; false when the dialog is closed or another
  // tool box shows it already.
  bool SelectPrinter(std::u16string* address, int32_t* kind);
  void EndSteps();

  HANDLE printerMutex_ = nullptr;
  bool restored_ = false;
  BidiSuspender suspender_;
  std::u16string title_;
};

ToolBoxApp* TheToolBox();

}  // namespace qvtb
