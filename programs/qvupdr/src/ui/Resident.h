// The resident program's shell: administrators only, one instance per
// log-on (a second start makes the running one check at once), the
// machine's and the user's on/off switch, the hidden window with its timer
// and private messages, the thread that listens to the stop and reset
// events, the check threads and the offer dialog.
#pragma once

#include <windows.h>

#include <string>
#include "qvplat/administrator.h"

namespace qvupdr {

inline constexpr const char16_t* kCheckerClass = u"QVUPDRWndClass";
inline constexpr const char16_t* kCheckerTitle = u"QVUPDR";
inline constexpr const char16_t* kInstanceMutex = u"QVUPDRMutex";
inline constexpr const char16_t* kResetEvent = u"QVUPDRResetTimer";
inline constexpr const char16_t* kStopEvent = u"Global\\QVSTATPROV_STOP";
// The timer's periods: the first check after a start or a resume, and the
// next after a finished check (both follow the pace setting).
inline constexpr DWORD kFirstCheckMs = 300000;
inline constexpr DWORD kNextCheckMs = 86400000;
// How long a stop request waits for the check thread.
inline constexpr DWORD kStopWaitMs = 3000;

// Whether the process's user is a member of the Administrators group
// (CheckTokenMembership: a deny-only entry does not count).
using qvplat::IsAdministrator;
// UPDATE of HKCU, else of HKLM; 0 when neither can be read.
DWORD ReadUpdateSwitch();

// The program: 0 on every path.
int ResidentMain(const std::u16string& commandLine);

// The offer dialog in `language` (1033 when the dialog lacks it), owned by
// `owner`: 6 Yes, 7 No; 0 or -1 when it could not run.
int ShowOfferDialog(const std::u16string& offer, LANGID language, HWND owner);
// "qvupd.exe" of the checker's own folder, by its full path.
std::u16string UpdaterPath();
void StartUpdater(HWND owner);

}  // namespace qvupdr
