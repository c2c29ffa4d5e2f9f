// The checks of session start that belong to the feature controls, which
// build on the display framework: the module that holds both registers
// them before the first sheet opens. Without one the step is left out.
#pragma once

#include <windows.h>

namespace Kzpf {

class IDataMgr;

struct SessionStartChecks {
  // Remembers the poster and zoom settings of the opened document and
  // raises the poster messages of a combination that cannot print.
  void (*posterCheck)(IDataMgr& data, HWND owner) = nullptr;
};

void RegisterSessionStartChecks(const SessionStartChecks& checks);

}  // namespace Kzpf
