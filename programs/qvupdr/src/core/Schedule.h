// When a check is due, and what one check thread does: at most one check
// per UTC calendar day, and only once DAY days have passed since the later
// of the updater's last run (or the installation) and the user's last "No"
// to an offer; the offer itself and the start of the updater are the
// window side's (CheckHost).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Checker.h"

namespace qvupdr {

// The checker's private window messages.
inline constexpr UINT WM_UPDR_SHUTDOWN = WM_USER + 101;
inline constexpr UINT WM_UPDR_CHECK_NOW = WM_USER + 102;
inline constexpr UINT WM_UPDR_CHECK_DONE = WM_USER + 103;
inline constexpr UINT WM_UPDR_QUIT = WM_USER + 301;
inline constexpr UINT WM_UPDR_CANCEL_CHECK = WM_USER + 302;

inline constexpr uint64_t kFileTimeDay = 864000000000ull;

// What a check thread asks of the program around it.
struct CheckHost {
  // The current UTC time as a FILETIME count.
  std::function<uint64_t()> utcNow = [] {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  };
  // The offer dialog: 6 Yes, 7 No, 0 or -1 when it could not run.
  std::function<int(const std::u16string& offer, LANGID language)> showOffer;
  std::function<void()> startUpdater;
};

// A stored time as hexadecimal text ("%08x%08x" of a FILETIME): 1 to 16
// hexadecimal digits, any case; anything else is 0.
uint64_t ParseBaseTime(std::string_view text);
// Midnight (UTC) of the day of a FILETIME count.
inline uint64_t DayStamp(uint64_t fileTime) { return fileTime - fileTime % kFileTimeDay; }

// The dialog language: HKLM LangID mapped to a language of the offer
// dialog; 1033 without it.
LANGID GetDialogLanguage();
// 1046 stays; otherwise the primary language's template language, 1033
// when none.
LANGID MapToDialogLanguage(LANGID language);

// One check thread's whole run; the message it posts at its end
// (WM_UPDR_SHUTDOWN or WM_UPDR_CHECK_DONE).
UINT RunScheduledCheck(CUpdateChecker& engine, const CheckHost& host);

}  // namespace qvupdr
