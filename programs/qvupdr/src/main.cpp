// qvupdr: the resident update checker.
#include <windows.h>

#include "qvupd/CommandLine.h"
#include "ui/Resident.h"

int main() {
  LPWSTR args = qvupd::ProgramArguments(GetCommandLineW());
  return qvupdr::ResidentMain(args ? args : u"");
}
