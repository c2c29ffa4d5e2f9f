// A printer library with the entry point the loader binds.
#include <windows.h>

QV_EXPORT int WINAPI OupmFunction(int command) { return 7410 + command; }
