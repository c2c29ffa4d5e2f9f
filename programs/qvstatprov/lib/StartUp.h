// Run at start-up: the machine-wide default and the user's copy of the
// setting (the newer one wins), the machine's Run value that starts the
// console at log-on, and the removal of an older entry from "Userinit".
#pragma once

#include <string>
#include <string_view>

namespace qvstatprov {

inline constexpr const char16_t* kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char16_t* kWinlogonKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// The setting in force for this user; the user's copy is brought up to the
// machine-wide one when that is newer or the user has none.
bool EffectiveRunAtStartUp();
// The machine-wide value with the time of the change; through the status
// manager, which may write it for users who may not.
bool SetMachineRunAtStartUp(bool on);
bool SetUserRunAtStartUp(bool on);
// The console's menu command: on becomes the user's off; off makes sure
// the Run value exists and becomes the user's on.
void ToggleRunAtStartUp();
// Writes the Run value "QVSTATPROV" from "DIRPATH" unless it is there.
void EnsureRunValue();

// "Userinit" without its first whole entry "QVSTATPROV.EXE" (else
// "QVSTATPROV") and the separator before it; false when it has none.
bool RemoveConsoleEntry(std::u16string* userinit);

}  // namespace qvstatprov
