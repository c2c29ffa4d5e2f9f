// The discovery library's own settings, under HKLM\SOFTWARE\Quorvel\Discovery:
//   "PacePercent" (DWORD, 1-100): every fixed wait (the SNMP silence rounds,
//     the polls, the WSD waits, the countdown) follows it, so tests run fast;
//   "ReadCommunity", "WriteCommunity" (REG_SZ, or REG_BINARY protected with
//     the machine's key): the SNMP communities of the search and of the
//     re-addressing; the printer's factory ones ("public", "private")
//     without them.
#pragma once

#include <windows.h>

#include <string>

#include "qvplat/pace.h"

namespace qvdisc {

inline constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Quorvel\\Discovery";

const qvplat::Pace& DiscoveryPace();
inline DWORD Paced(DWORD ms) { return DiscoveryPace().Paced(ms); }
inline void PacedSleep(DWORD ms) { DiscoveryPace().PacedSleep(ms); }
// Tests set the pace of their own process (0: read the setting again).
void SetPacePercent(DWORD percent);

std::string ReadCommunity();
std::string WriteCommunity();

}  // namespace qvdisc
