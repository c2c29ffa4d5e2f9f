// What the wings above the kernel read of activation contexts: the version
// of the common controls the thread's active context asks for. The common
// controls decide their version here and nowhere else.
#pragma once

#include <string>

namespace qvplat::kernel {

// 6 when the active context (else the program's own manifest) names the
// common controls assembly of version 6, else 5.
int CommonControlsVersion();
// Whether a program's manifest asks to run as an administrator
// (requestedExecutionLevel "requireAdministrator").
bool ManifestRequiresAdministrator(const std::string& manifest);

}  // namespace qvplat::kernel
