// The discovery library's one question the installer dialogs ask, answered
// as for a printer set that installs a PostScript driver.
#include <windows.h>

QV_EXPORT int WINAPI IsAdobePSDriver() { return 1; }
