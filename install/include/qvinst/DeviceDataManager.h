// The device-data manager library of the driver family, which the driver
// install binds by name after it made a queue (its path from the model
// INI's "DDMIF"/"DLLPATH"). Its ten entries as they are called; the handle an
// initialisation returns is pointer-sized on this platform (0: failed), and
// every other call answers 1 for success.
#pragma once

#include <cstdint>

#include "windows.h"

namespace qvinst {

using DdmHandle = uintptr_t;

// Item numbers the install uses.
inline constexpr DWORD kDdmDuplex = 16;         // 1 simplex, 2 long edge, 3 short edge
inline constexpr DWORD kDdmInitialFlag = 1109;  // initial device data present
inline constexpr DWORD kDdmTextFlag = 1110;     // with a text
inline constexpr DWORD kDdmInitialText = 1111;  // the text

using DdmInitializeEx = DdmHandle(WINAPI*)(LPCSTR queue, DWORD reserved);
using DdmInitializeExSpecialOne = DdmHandle(WINAPI*)(LPCSTR queue, DWORD reserved, int32_t* kind);
using DdmGetValue = int32_t(WINAPI*)(DdmHandle, DWORD item, int32_t* value);
using DdmSetValue = int32_t(WINAPI*)(DdmHandle, DWORD item, int32_t value);
using DdmGetStringData = int32_t(WINAPI*)(DdmHandle, DWORD item, LPSTR text, DWORD size);
using DdmSetStringData = int32_t(WINAPI*)(DdmHandle, DWORD item, LPCSTR text, DWORD length);
using DdmSaveData = int32_t(WINAPI*)(DdmHandle);
using DdmSaveDataForUser = int32_t(WINAPI*)(DdmHandle, LPCSTR user);
using DdmTermination = int32_t(WINAPI*)(DdmHandle);
using DdmUpdateDeviceOptions = int32_t(WINAPI*)(DdmHandle, LPCSTR, LPCSTR);

// The entries' names, in the order they are bound.
inline constexpr const char* kDdmEntryNames[] = {
    "DdmDLL_InitializeEx",    "DdmDLL_InitializeExSpecialOne", "DdmDLL_GetValue",     "DdmDLL_SetValue",
    "DdmDLL_GetStringData",   "DdmDLL_SetStringData",          "DdmDLL_SaveData",     "DdmDLL_SaveDataForUser",
    "DdmDLL_Termination",     "DdmDLL_UpdateDeviceOptions"};

}  // namespace qvinst
