// The quick launch utility's entry: the one application object, run by the
// class framework with the arguments after the program's name, as a Windows
// program's entry receives them.
#include <shlwapi.h>

#include "LauncherApp.h"

qvlaunch::CLauncherApp theApp;

int main() { return AfxWinMain(::GetModuleHandleW(nullptr), nullptr, ::PathGetArgsW(::GetCommandLineW()), SW_SHOWNORMAL); }
