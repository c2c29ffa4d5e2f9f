// qvupd: the printer software updater (a wizard).
#include <windows.h>

#include "win/shlwapi.h"

#include "ui/Wizard.h"

namespace {

// The command line after the program's name and the blanks after it.
LPWSTR Arguments(LPWSTR line) {
  LPWSTR args = line ? PathGetArgsW(line) : nullptr;
  while (args && (*args == u' ' || *args == u'\t')) ++args;
  return args;
}

}  // namespace

int main() {
  qvupd::CUpdaterApp app;
  return AfxWinMain(nullptr, nullptr, Arguments(GetCommandLineW()), SW_SHOWNORMAL);
}
