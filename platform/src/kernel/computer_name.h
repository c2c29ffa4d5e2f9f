// The machine's name as the layer's other parts need it (the spooler names
// the machine of a job and tells its own server name from others').
#pragma once

#include <string>

namespace qvplat {
// The NetBIOS name of the machine ("P7410-PC"), as GetComputerNameW gives it.
std::u16string NetBiosComputerName();
}  // namespace qvplat
