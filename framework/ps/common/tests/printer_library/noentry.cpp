// A printer library without the entry point.
#include <windows.h>

QV_EXPORT int WINAPI SomethingElse(int command) { return command; }
