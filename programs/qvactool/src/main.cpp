// The configuration tool's entry: the one application object, run by the
// class framework.
#include "ActoolApp.h"

CPrinterSettingUtilityApp theApp;

int main() { return AfxWinMain(::GetModuleHandleW(nullptr), nullptr, ::GetCommandLineW(), SW_SHOWNORMAL); }
