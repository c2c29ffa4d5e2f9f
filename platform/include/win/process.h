// The C runtime's thread functions (<process.h> of the Windows C runtime).
// A thread made by _beginthreadex is a thread like any other: its handle is
// a thread handle (wait on it, GetExitCodeThread, CloseHandle).
#pragma once

#include "win/base.h"
#include "win/sync.h"

#ifndef __cdecl
#define __cdecl
#endif
#ifndef __stdcall
#define __stdcall
#endif

extern "C" {

// Returns the thread handle, 0 on failure (errno set).
uintptr_t __cdecl _beginthreadex(void* security, unsigned stack_size, unsigned(__stdcall* start_address)(void*),
                                 void* arglist, unsigned initflag, unsigned* thrdaddr);
[[noreturn]] void __cdecl _endthreadex(unsigned retval);

}  // extern "C"
