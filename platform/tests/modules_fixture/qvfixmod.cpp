// A module that records what the loader does with it: the DllMain calls go
// into the environment variable QVFIX_EVENTS ("A" attach, "D" detach), and
// QVFIX_REFUSE=1 makes DllMain refuse to attach.
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

HINSTANCE g_instance = nullptr;

void Record(const char* event) {
  const char* old = std::getenv("QVFIX_EVENTS");
  std::string text = old ? old : "";
  text += event;
  setenv("QVFIX_EVENTS", text.c_str(), 1);
}

int Socket(int a, int b) { return a * 100 + b; }

}  // namespace

QV_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    Record("A");
    const char* refuse = std::getenv("QVFIX_REFUSE");
    return refuse && *refuse == '1' ? FALSE : TRUE;
  }
  if (reason == DLL_PROCESS_DETACH) Record("D");
  return TRUE;
}

QV_EXPORT int QvFixAdd(int a, int b) { return a + b; }
QV_EXPORT HINSTANCE QvFixInstance() { return g_instance; }

// "socket" is a name the host's C library has too: exported through the table.
QV_MODULE_EXPORTS = {{"socket", reinterpret_cast<void*>(&Socket)}, {nullptr, nullptr}};

namespace {

// Holds its own reference of the module and ends by dropping it, as a worker
// that outlives its caller's reference does.
DWORD WINAPI SelfReleasingThread(LPVOID) {
  struct Unwound {  // a frame of the module's code that must unwind before it goes
    ~Unwound() { Record("U"); }
  } unwound;
  FreeLibraryAndExitThread(g_instance, 7);
}

}  // namespace

QV_EXPORT HANDLE QvFixStartSelfReleasingThread() {
  if (!LoadLibraryW(u"qvfixmod.dll")) return nullptr;
  return CreateThread(nullptr, 0, &SelfReleasingThread, nullptr, 0, nullptr);
}
