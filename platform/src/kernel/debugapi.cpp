// Debugger output: handed to the process's hook, if any.
#include <atomic>
#include <string>

#include "qvplat/machine.h"
#include "win/debugapi.h"

namespace {
std::atomic<qvplat::DebugOutputHook> g_hook{nullptr};
}  // namespace

namespace qvplat {
void SetDebugOutputHook(DebugOutputHook hook) { g_hook = hook; }
}  // namespace qvplat

extern "C" {

VOID WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (qvplat::DebugOutputHook hook = g_hook.load(); hook && lpOutputString) hook(lpOutputString);
}

VOID WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (qvplat::DebugOutputHook hook = g_hook.load(); hook && lpOutputString) {
    const std::u16string text = qvplat::FromUtf8(lpOutputString);
    hook(text.c_str());
  }
}

BOOL WINAPI IsDebuggerPresent() { return FALSE; }

}  // extern "C"
