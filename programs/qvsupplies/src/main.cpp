// The supplies reorder program: started by the status window with the
// printer's options (or by the user without), it opens the order page or
// the recycling page in the default browser, or shows its order dialog.
#include <windows.h>

#include <string>
#include <vector>

#include "App.h"
#include "win/shellapi.h"

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> arguments;
  for (int i = 1; argv && i < count; ++i) arguments.emplace_back(argv[i]);
  if (argv) LocalFree(argv);
  qvsupplies::ReorderApp app;
  if (!app.InitApplication()) return 1;
  app.InitInstance(arguments);
  return app.ExitInstance();
}
