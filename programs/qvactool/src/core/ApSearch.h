// The access points the printer found in its wireless scan
// ("@PJL IWAWLSERCHRESULTGET"), read from its reply lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ConnectNames.h"

namespace qvactool {

struct ApInfo {
  std::u16string ssid;      // without its quotes
  int32_t security = 0;     // 1 to 4, as in WirelessSettingData
  int32_t linkQuality = 0;  // 1 good, 2 acceptable, 3 low
  int32_t channel = 0;
};

class ApSearch {
 public:
  // A printer's count beyond this is not believed: the list stops there.
  static constexpr int32_t kMaxAccessPoints = 64;
  static const char16_t kQuery[];

  // Reads the reply lines of the scan query; true when the printer had scan
  // data and at least one entry was taken. An entry without an SSID, with
  // an unknown security or link quality, or with an SSID that could not be
  // sent back in a PJL value, is left out.
  bool TakeReply(const std::vector<std::u16string>& lines);
  int32_t GetDataStatus() const { return m_dataStatus; }  // -1 unknown, 0 no data, 1 data
  int32_t GetApCount() const { return static_cast<int32_t>(m_list.size()); }
  // The index of the entry copied, or -1 at the end (which rewinds).
  int32_t GetFirstAp(ApInfo* ap);
  int32_t GetNextAp(ApInfo* ap);
  bool GetAp(int32_t index, ApInfo* ap) const;

 private:
  int32_t m_dataStatus = -1;
  int32_t m_position = 0;
  std::vector<ApInfo> m_list;
  KeyValueMap m_reply;
};

}  // namespace qvactool
