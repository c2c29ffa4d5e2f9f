// What the rest of the layer needs of the module loader (resources, for
// instance, are found as symbols of a module).
#pragma once

#include <string>

#include "win/base.h"

namespace qvplat {

// The host file of a module handle (one loaded by LoadLibrary, the program
// for null, or any object mapped at that address); empty when none.
std::string ModuleHostPath(HMODULE module);

// A symbol that the module itself defines (never one of its dependencies),
// or null.
void* ModuleSymbol(HMODULE module, const char* name);

}  // namespace qvplat
