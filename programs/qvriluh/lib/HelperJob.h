// The helper's one run: the job the remote installer left on this PC taken
// and started. Its result is the program's exit code.
#pragma once

#include <windows.h>

namespace qvriluh {

enum HelperResult : int {
  kStarted = 0,
  kNoMutex = 1,       // another instance runs, an unknown system, or no mutex
  kNoKey = 2,         // the key (or the 64-bit test) failed
  kNoValue = 3,       // no "CreateProcess" value
  kValueKept = 4,     // the value could not be deleted
  kNoCommand = 5,     // the job INI holds no command
  kJobKept = 6,       // the job INI could not be deleted
  kNotStarted = 7,    // the command did not start
  kNoJobFile = 8,     // no job INI, or it stays read-only
  kRefused = 9,       // the command names no full path, not the set-up program the installer recorded,
                      // or a job file others than SYSTEM and the administrators may change
};

// Whether only SYSTEM and the administrators may change what the
// descriptor protects: it has an access list, and no entry that grants a
// right to write, delete or change the protection names anyone else (a
// missing or null list lets every account write).
bool OnlyAdministratorsMayWrite(PSECURITY_DESCRIPTOR descriptor);
// The same for a file or folder, by its access list; false when it cannot be read.
bool OnlyAdministratorsMayWrite(const char* path);

// The mutex that keeps one helper running on the PC, every log-on included.
const char* HelperMutexName(bool nt4);
// That mutex, made and owned by the caller (ERROR_ALREADY_EXISTS when
// another helper has it): others may only wait on it.
HANDLE CreateHelperMutex(bool nt4);

int RunHelperJob();

}  // namespace qvriluh
