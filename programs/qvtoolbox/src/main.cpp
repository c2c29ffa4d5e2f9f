// qvtoolbox: the printer tool box.
#include <windows.h>

#include "ui/ToolBoxApp.h"

int main() {
  qvtb::ToolBoxApp app;
  return AfxWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOWNORMAL);
}
