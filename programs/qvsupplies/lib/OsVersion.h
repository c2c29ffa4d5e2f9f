// The running system's version and the version patterns of the settings
// ("platform,major,minor", each a number or "*") that decide whether the
// user-interface language follows the installation's choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsupplies {

struct OsVersion {
  uint32_t platform = 0;  // 0 Win32s, 1 the 9x family, 2 the NT family
  uint32_t major = 0;
  uint32_t minor = 0;
  uint16_t build = 0;
  static OsVersion Query();
};

// True when one pattern matches; a pattern without two commas is skipped.
bool MatchesOsPattern(const OsVersion& version, const std::vector<std::u16string>& patterns);

}  // namespace qvsupplies
