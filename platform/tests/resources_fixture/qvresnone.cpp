// A module without resources of its own that links the resource test module:
// the resource functions must not serve that module's resources for it.
#include <windows.h>

extern "C" const unsigned char QvResourceDirectory[];

QV_EXPORT const void* QvResNoneLinked() { return QvResourceDirectory; }
