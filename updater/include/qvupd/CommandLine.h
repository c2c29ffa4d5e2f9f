// The updater's and the resident checker's own arguments: their command
// line after the program's name.
#pragma once

#include <windows.h>

#include "win/shlwapi.h"

namespace qvupd {

// The command line after the program's name and the blanks after it; null
// for no line.
inline LPWSTR ProgramArguments(LPWSTR line) {
  LPWSTR args = line ? PathGetArgsW(line) : nullptr;
  while (args && (*args == u' ' || *args == u'\t')) ++args;
  return args;
}

}  // namespace qvupd
