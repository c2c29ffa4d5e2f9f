// The job-owner helper: an outside library, named by the description's
// global "*DHDLL:", that turns the job-owner settings into the job-control
// texts of the job owner and the host address. Print-time code makes one
// binding record on its stack, asks through it and frees it.
//
// The library is loaded only from the plug-in's own folder and only by a
// bare file name: a name with a folder, a drive, a device or ".." in it is
// refused, so a description cannot point the plug-in at another folder's
// code. The record is never shared; the system's reference count keeps
// concurrent callers apart.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

using DHIsValidJobOwnerStringCodeAndLengthW_t = int32_t(WINAPI*)();
using DHGetQJTLStringOfJobOwnerFromInputW_t = int32_t(WINAPI*)(uint16_t kind, const WCHAR* name, uint16_t flag,
                                                               void* reserved, char* out, uint16_t* capacity,
                                                               uint16_t* spare);
using DHGetQJTLStringOfJobOwnerStringFromUserHostName_t = int32_t(WINAPI*)(uint16_t kind, uint16_t flag,
                                                                           void* reserved, char* out,
                                                                           uint16_t* capacity, uint16_t* spare);
using DHGetQJTLStringOfHostAddress_t = int32_t(WINAPI*)(char* out, uint16_t* capacity, uint16_t* spare);
using DHGetQJTLStringOfNup_t = int32_t(WINAPI*)();

struct JobOwnerHelperBinding {
  IDeviceModelMgr* manager = nullptr;  // not owned
  HMODULE library = nullptr;
  DHIsValidJobOwnerStringCodeAndLengthW_t isValidJobOwner = nullptr;
  DHGetQJTLStringOfJobOwnerFromInputW_t jobOwnerFromInput = nullptr;
  DHGetQJTLStringOfJobOwnerStringFromUserHostName_t jobOwnerFromUserHost = nullptr;
  DHGetQJTLStringOfHostAddress_t hostAddress = nullptr;
  DHGetQJTLStringOfNup_t nup = nullptr;
  // The folder the library is taken from (with its closing backslash);
  // empty: the folder of the module this code is linked into.
  std::u16string folder;
};

// A "*DHDLL:" value the plug-in may load: a file name without any folder,
// drive, device or stream part, not "." or "..".
bool IsBareLibraryName(const std::u16string& name);

// Loads the library once and binds its entry points (a missing one stays
// null); true when it is loaded, now or before.
bool LoadJobOwnerHelper(JobOwnerHelperBinding& binding);
// The job-owner text the settings call for into `out` (`capacity` bytes);
// true when the helper made it. An option that needs no helper leaves an
// empty text and false.
bool GetJobOwnerFromHelper(JobOwnerHelperBinding& binding, char* out, uint16_t capacity);
void FreeJobOwnerHelper(JobOwnerHelperBinding& binding);

// Cuts the zero-terminated ANSI text in place to at most `limit` bytes,
// never inside a double-byte character; 0 for a null text, else 1. The walk
// stops at the terminator: a text shorter than the limit is left alone.
int CountAnsiBytes(int limit, char* text);

}  // namespace Kzpf
