// The rich edit modules: loading one makes sure the window system (and with
// it the rich edit classes) is in the process.
#include "win/richedit.h"
#include "windows.h"

extern "C" __attribute__((visibility("default"))) const char16_t* QvRichEditClass() { return RICHEDIT_CLASSW; }
