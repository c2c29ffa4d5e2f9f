// The shortcut clean-up library's exports: undecorated names, ANSI texts.
// Its entry point only accepts the load. No exception leaves an export.
#include <windows.h>

#include "Shortcuts.h"
#include "qvplat/guard.h"

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

QV_EXPORT int WINAPI RemoveInvalidShortcuts(LPCSTR folder) {
  return qvplat::Guarded("RemoveInvalidShortcuts", 1, [&] {
    if (folder) qvshortcuts::RemoveInvalidShortcuts(folder);
    return 1;
  });
}

QV_EXPORT int WINAPI RemoveInvalidShortcuts2(LPCSTR folder, LPCSTR suffix, LPCSTR models) {
  return qvplat::Guarded("RemoveInvalidShortcuts2", 0, [&] {
    if (!folder || !suffix || !models) return 0;
    qvshortcuts::RemoveModelShortcuts(folder, suffix, models);
    return 1;
  });
}
