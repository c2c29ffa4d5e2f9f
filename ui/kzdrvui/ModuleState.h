// The UI plug-in module's own process-wide state: its instance handle, the
// COM server's counts (server locks and live objects, both interlocked) and
// the character-type locale the module's own text work uses.
#pragma once

#include <locale.h>

#include <atomic>

#include <windows.h>

namespace kzui {

// The module's handle, stored at process attach.
HMODULE ModuleHandle();
// Process attach and detach. The attach makes the module's own locale from
// the user's default (LC_CTYPE ""); the host's C locale is left as it was.
void ModuleAttach(HMODULE module);
void ModuleDetach();

// The user's character-type locale for the module's own conversions; the C
// locale when the user's cannot be made.
locale_t ModuleCtypeLocale();

// LockServer's count, and the objects of the module that are alive (plug-in
// objects and print-ticket providers): the module may go only when both
// are 0.
void LockServer(bool lock);
LONG ServerLocks();
void ObjectMade();
void ObjectGone();
LONG LiveObjects();
HRESULT CanUnloadNow();

}  // namespace kzui
