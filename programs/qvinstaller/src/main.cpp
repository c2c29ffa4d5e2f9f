// The installer's entry: the one application object, run by the class
// framework.
#include "InstallerApp.h"

qvinst::CQvWirelessApp theApp;

int main() { return AfxWinMain(::GetModuleHandleW(nullptr), nullptr, ::GetCommandLineW(), SW_SHOWNORMAL); }
