#include "StatusMonitorTree.h"

namespace qvstatus {
namespace {

// The program's own scrambling key, the same for every reader and writer of
// the community: 32 characters.
constexpr char kKey[] = "Qv7410-StatusMonitor/Community#K";
static_assert(sizeof(kKey) == 33);

}  // namespace

uint8_t CommunityKeyByte(std::size_t i) { return i < 32 ? static_cast<uint8_t>(kKey[i]) : 0; }

std::vector<uint8_t> ScrambleCommunity(std::u16string_view community) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < community.size(); ++i) {
    uint8_t b = static_cast<uint8_t>((static_cast<uint8_t>(community[i] & 0xFF) + CommunityKeyByte(i)) & 0xFF);
    if (b == 0) break;
    out.push_back(b);
  }
  return out;
}

}  // namespace qvstatus
