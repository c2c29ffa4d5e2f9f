// The phone list the order dialog shows: the newest local copy found and
// read into the current data (the first read of a run also into the initial
// data), the download settings turned back from their scrambled form, and
// one refresh: HTTP first, FTP when HTTP cannot.
#pragma once

#include <atomic>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include "Contacts.h"
#include "Download.h"
#include "Scramble.h"
#include "Settings.h"

namespace qvsupplies {

enum class NoPhoneList { kNoFolder = 0, kNoFile = 1 };
// The newest "<name>*.<ext>" of the folder (the stamped copies included).
std::variant<std::u16string, NoPhoneList> FindNewestPhoneList(const std::u16string& folder,
                                                              const std::u16string& fileName);

struct PhoneBook {
  PhoneData current, initial;
  // Needs COM on the calling thread; false when the file cannot be read.
  // The current products and ids are replaced, numbers and locales updated.
  bool Load(const std::u16string& path);
};

struct DownloadSettings {
  std::u16string httpBase, ftpServer, ftpFolder, ftpUser, ftpPassword;
  std::u16string localFolder, fileName;
};
// The plain texts of XDATA0 to XDATA4 (a block shorter than 260 bytes as if
// padded with zeros); nullopt without the local folder or the file name.
std::optional<DownloadSettings> ReadDownloadSettings(const Settings& settings, const ScrambleKeys& keys);

// Whether the last check (UTC "%Y%m%d%H%M%S", as every writer stores it)
// lies more than the interval's days before `now`. No time, all zeros or a
// text that is no such time: due.
bool IsPhoneListCheckDue(const std::u16string& lastCheck, uint32_t intervalDays, std::time_t now);

// One refresh: the result of HTTP, or of FTP when HTTP gives 2 or 3.
DownloadResult RefreshPhoneList(const DownloadSettings& s, TransferStop& stop);

}  // namespace qvsupplies
