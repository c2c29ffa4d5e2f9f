// What the kernel's other files read of access tokens.
#pragma once

#include "win/base.h"

namespace qvplat {
// Whether the handle is a token of OpenProcessToken or OpenThreadToken.
bool IsTokenHandle(HANDLE handle);
}  // namespace qvplat
