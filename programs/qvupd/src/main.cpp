// qvupd: the printer software updater (a wizard).
#include <windows.h>

#include "qvupd/CommandLine.h"
#include "ui/Wizard.h"

int main() {
  qvupd::CUpdaterApp app;
  return AfxWinMain(nullptr, nullptr, qvupd::ProgramArguments(GetCommandLineW()), SW_SHOWNORMAL);
}
