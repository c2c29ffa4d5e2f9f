// qvprnlist: the printer selection list of the status monitor.
#include <windows.h>

#include "PrnListApp.h"

int main() { return qvprnlist::RunSelectionList(GetModuleHandleW(nullptr), GetCommandLineW()); }
