// The media's front end: the one application object, run by the class
// framework.
#include "LauncherApp.h"

qvcdfront::CLauncherApp theApp;

int main() { return AfxWinMain(::GetModuleHandleW(nullptr), nullptr, ::GetCommandLineW(), SW_SHOWNORMAL); }
