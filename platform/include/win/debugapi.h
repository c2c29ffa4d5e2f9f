// Output to the debugger. No debugger is attached to the stand-in's
// processes: the text goes to the hook a host or test sets
// (qvplat::SetDebugOutputHook), else nowhere, as on Windows without one.
#pragma once

#include "win/base.h"

extern "C" {
VOID WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
VOID WINAPI OutputDebugStringA(LPCSTR lpOutputString);
BOOL WINAPI IsDebuggerPresent();
}  // extern "C"

namespace qvplat {
// Receives every OutputDebugString text (UTF-16); null removes the hook.
using DebugOutputHook = void (*)(const char16_t* text);
void SetDebugOutputHook(DebugOutputHook hook);
}  // namespace qvplat

#define OutputDebugString OutputDebugStringW
