// MediaPrep's start-up: one instance, the program folder, the
// administrator, the spooler, the model tables, the installation source and
// an installed printer of a supported model, then the set-up disk dialogs.
#pragma once

#include <functional>
#include <string>

#include "qvez/inst.h"
#include "qvez/ini.h"
#include "qvez/model.h"
#include "windows.h"

namespace mediaprep {

inline constexpr char kAppName[] = "Creating Setup Disk";

struct Startup {
  // The program folder; empty: the program's own (KZEz_GetProgramDir).
  std::string programFolder;
  // In place of the set-up disk dialogs of qvezui, given the prepared
  // objects; empty: qvezui's dialogs run.
  std::function<void(CKZEzInst&, CKZEzIni&, CKZEzModel&)> openDialogs;
};

// What the start-up ended with.
enum class Outcome {
  kDialogs,         // the checks passed and the dialogs ran
  kAlreadyRunning,  // another instance was brought forward
  kMessage,         // a message of the string table was shown (its id in *message)
  kReported,        // a step that reports its own failure ended it
};

// The string table's messages come from `resources` (the program's module).
Outcome Run(HINSTANCE resources, const Startup& startup, int* message);

}  // namespace mediaprep
