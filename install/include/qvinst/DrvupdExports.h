// The driver update library's exports ("qvdrvupd.dll") as its callers bind
// them: the installation package's host, qvdrvinst (an installed queue's
// driver brought up to date) and the tests. Each is bound by name with
// GetProcAddress.
#pragma once

#include <cstdint>

#include "windows.h"

namespace qvinst {

inline constexpr const char* kDrvupdLibrary = "qvdrvupd.dll";

// The variants by their bits (IsExistPrinterDriver's result set,
// UpdatePrinterDriver's flags and done set).
inline constexpr int kUpdateVariantX862 = 2;  // NT 4.0 kernel-mode driver
inline constexpr int kUpdateVariantX863 = 4;  // 32-bit user-mode driver
inline constexpr int kUpdateVariantX643 = 8;  // 64-bit driver

using IsExistPrinterDriverFn = int(WINAPI*)(LPCSTR updateIni, LPCSTR kindKey, int32_t* older);
// 0, 0x10000000 (a restart finishes it) or a negative route code.
using UpdatePrinterDriverFn = int(WINAPI*)(LPCSTR updateIni, LPCSTR kindKey, int flags, int32_t* done);
using RegisterINFFileFn = int(WINAPI*)(LPCSTR updateIni, LPCSTR name);
using RegisterPrinterDriverFn = int(WINAPI*)(LPCSTR updateIni, int ignored);

}  // namespace qvinst
