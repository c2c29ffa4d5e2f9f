// The tool box's fixed pauses (the waits after a command, before a retry,
// after a restart) follow one pace setting, so that tests run them in
// seconds: HKLM\SOFTWARE\Quorvel\Tool Box, DWORD "PacePercent" (1 to 100;
// 100 without it), read once per process.
#pragma once

#include <windows.h>

namespace qvtb {

inline constexpr const char16_t* kToolBoxKey = u"SOFTWARE\\Quorvel\\Tool Box";

DWORD Paced(DWORD ms);
void PacedSleep(DWORD ms);
// Tests set the pace of their own process (0: read the setting again).
void SetPacePercent(DWORD percent);

}  // namespace qvtb
