// The driver install library's exports ("qvlinst.dll") as its callers bind
// them: the installation package's host, the installer dialogs' finish page,
// qvdrvinst and the tests. Each is bound by name with GetProcAddress.
#pragma once

#include "qvinst/discovery_records.h"
#include "windows.h"

namespace qvinst {

inline constexpr const char* kLinstLibrary = "qvlinst.dll";

using InitializePrinterInfoFn = int(WINAPI*)(const RecordVector* const* models, const RecordVector* const* printers,
                                             LPCSTR modelIni, int postScript);
using SetSetupModeFn = int(WINAPI*)(int mode);
using SetDefaultDuplexModeFn = int(WINAPI*)(int mode);
using GetInstallNumberFn = int(WINAPI*)();
using GetPrinterNumberFn = int(WINAPI*)(LPCSTR modelIni, LPCSTR kindKey);
using GetExistPrinterNumberFn = int(WINAPI*)(LPCSTR modelIni, LPCSTR kindKey);
using CopyDriverFilePnPFn = int(WINAPI*)(LPCSTR modelIni);
using InstallPrinterDriverFn = int(WINAPI*)();
// `buffer` takes the name (at most 259 characters and its NUL).
using GetCreatePrinterNameFn = int(WINAPI*)(int index, LPSTR buffer);
using CreatePrinterFn = int(WINAPI*)(int index);
using PrintTestPageFn = int(WINAPI*)();
using SendFaxParamsFn = void(WINAPI*)(LPCSTR text);
using ExecuteFaxSetupToolFn = int(WINAPI*)(LPCSTR folder, LPCSTR option);
using FreeINFFileFn = int(WINAPI*)();

// Results: a negative value is a stop; these bits of a non-negative one are
// notes (the queue or driver is there).
inline constexpr int kLinstRestartPending = 0x10000000;

}  // namespace qvinst
