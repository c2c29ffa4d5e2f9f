// Which core printer driver hosts the plug-ins in this process: the UI
// plug-in learns it when the core driver hands over its helper interface
// (Unidrv or Pscript); until then it is not known. Devmode handling, the
// storages and the public-field rules choose host-specific steps by it, and
// the device-model manager maps description features onto the keywords of
// that core driver ("*GPDKeywordMap:" under Unidrv, "*PPDKeywordMap:" under
// Pscript). The rendering plug-in always runs under Unidrv.
//
// One process-wide number, read and written atomically.
#pragma once

namespace Kzpf {

inline constexpr int kHostUnidrv = 0;
inline constexpr int kHostPscript = 1;
inline constexpr int kHostUnknown = 2;  // the value at load

int GetPscriptHostFlag();
void SetPscriptHostFlag(int host);

}  // namespace Kzpf
