// qvupd: the printer software updater (a wizard).
#include <windows.h>

#include "ui/Wizard.h"

namespace {

// The command line after the program's name.
LPWSTR Arguments(LPWSTR line) {
  if (!line) return line;
  if (*line == u'"') {
    ++line;
    while (*line && *line != u'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != u' ' && *line != u'\t') ++line;
  }
  while (*line == u' ' || *line == u'\t') ++line;
  return line;
}

}  // namespace

int main() {
  qvupd::CUpdaterApp app;
  return AfxWinMain(nullptr, nullptr, Arguments(GetCommandLineW()), SW_SHOWNORMAL);
}
