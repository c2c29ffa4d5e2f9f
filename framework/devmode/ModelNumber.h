// The model number of a description: its top-level "*ModelID:" read as a
// number ("0x"/"0X" hexadecimal, else decimal) with the low four bits
// cleared; storages and adapters choose model-specific rules by it.
#pragma once

#include <windows.h>

#include "DeviceDescription.h"

namespace Kzpf {

// 0 without a description or a "*ModelID:" entry.
DWORD DescriptionModelNumber(CDeviceDescription_PlugIn* description);

}  // namespace Kzpf
