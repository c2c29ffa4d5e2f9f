// qvstatprov: the per-user status console of the status monitor.
#include <windows.h>

#include "Commands.h"
#include "Program.h"

int main() {
  return qvstatprov::RunProgram(GetModuleHandleW(nullptr), qvstatprov::ArgumentsOf(GetCommandLineW()));
}
