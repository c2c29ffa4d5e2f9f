// The selection list's start: the one option "/P" (start the status console
// outside the set-up's job and end), one list per logon with a second start
// handing over to the first, and the main dialog.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qvprnlist {

// The command line after the program's name.
std::u16string ArgumentsOf(std::u16string_view line);

// "/P": starts the status console (HKLM "QVSTATPROV") outside the job the
// set-up runs in; true when the program is to end (any other option too).
bool StartProviderOutsideJob(const std::u16string& arguments);

// Creates "PSLMutex" (kept in *mutex); true when another list runs, after
// asking it to come to the front.
bool CheckSingleInstance(LANGID lang, const std::u16string& arguments, HANDLE* mutex);

// The whole program; its exit code.
int RunSelectionList(HINSTANCE instance, LPCWSTR commandLine);

}  // namespace qvprnlist
