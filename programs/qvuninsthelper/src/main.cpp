// qvuninsthelper: starts the uninstallation of the printer software, the
// command registered under the product code, and ends without waiting for
// it. It reads no command line and shows nothing; its exit code says what
// happened (0 started, see UninstallHelper.h).
#include "UninstallHelper.h"

int main() { return qvuninsthelper::StartRegisteredUninstall(qvuninsthelper::kProductCode); }
