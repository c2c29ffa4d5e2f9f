// The status a printer shows in the printer selection list: a status text
// (the list's string id), one of its three small icons and a sort key
// (smaller is more urgent), from the status manager's "CurrentStatus" and
// the spooler's status of the queue.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qvstatus {

inline constexpr unsigned kIconReady = 800;
inline constexpr unsigned kIconWarning = 801;
inline constexpr unsigned kIconError = 802;

struct StatusClass {
  unsigned text = 0;  // string id (150-175, 204)
  unsigned icon = 0;  // 800, 801 or 802
  unsigned key = 0;
  bool operator==(const StatusClass&) const = default;
};

inline constexpr StatusClass kUnknownStatus{173, kIconWarning, 13};
inline constexpr StatusClass kErrorStatus{151, kIconError, 3};
inline constexpr StatusClass kPrintingStatus{160, kIconReady, 22};
inline constexpr StatusClass kReadyStatus{175, kIconReady, 99};

// The spooler's part: the queue's PRINTER_INFO_2 status and attributes (a
// queue set to work offline counts as offline).
StatusClass ClassifySpoolerStatus(DWORD status, DWORD attributes);

// The whole rule. `live`: the printer's status is read back (the list's
// kind 1); `current`: the six "CurrentStatus" words, none when they could
// not be read; `spooler`: the queue's spooler status, none when the queue
// could not be opened.
struct SpoolerState {
  DWORD status = 0;
  DWORD attributes = 0;
};
StatusClass ClassifyPrinterStatus(bool live, const std::optional<std::array<uint32_t, 6>>& current,
                                  const std::optional<SpoolerState>& spooler);

// Reads both for the queue (the status manager from the system folder, the
// spooler) and classifies them.
StatusClass ReadPrinterStatusClass(const std::u16string& queue, bool live);

}  // namespace qvstatus
