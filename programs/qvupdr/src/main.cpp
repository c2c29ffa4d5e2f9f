// qvupdr: the resident update checker.
#include <windows.h>

#include "win/shlwapi.h"

#include "ui/Resident.h"

namespace {

// The command line after the program's name and the blanks after it.
LPWSTR Arguments(LPWSTR line) {
  LPWSTR args = line ? PathGetArgsW(line) : nullptr;
  while (args && (*args == u' ' || *args == u'\t')) ++args;
  return args;
}

}  // namespace

int main() {
  LPWSTR args = Arguments(GetCommandLineW());
  return qvupdr::ResidentMain(args ? args : u"");
}
