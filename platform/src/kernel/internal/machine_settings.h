// What the layer's own caches of values drawn from the machine's settings
// (the code page) need to know of them.
#pragma once

#include <cstdint>

namespace qvplat {
// A number that changes whenever the machine's settings may have: a value
// derived from them is kept while this stays the same. Asking costs no call to
// the system but now and then (see machine.cpp).
uint64_t MachineSettingsVersion();
}  // namespace qvplat
