#include "OsVersion.h"

#include <windows.h>

#include <cstdlib>

#include "qvplat/text.h"

namespace qvsupplies {

namespace {

// "*", or a decimal number as the C library reads one (leading blanks and a
// sign, up to the first other character).
bool FieldMatches(std::u16string_view field, uint32_t value) {
  if (field == u"*") return true;
  std::string narrow = qvplat::ToAnsi(field);
  return static_cast<uint32_t>(std::strtol(narrow.c_str(), nullptr, 10)) == value;
}

}  // namespace

OsVersion OsVersion::Query() {
  OsVersion v;
  DWORD packed = GetVersion();
  v.major = packed & 0xFF;
  v.minor = (packed >> 8) & 0xFF;
  if (packed & 0x80000000u) {
    v.platform = v.major < 4 ? 0 : 1;
    v.build = static_cast<uint16_t>((packed >> 16) & 0x7FFF);
  } else {
    v.platform = 2;
    v.build = static_cast<uint16_t>(packed >> 16);
  }
  if (v.platform == 0) return v;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (GetVersionExW(&info)) {
    v.platform = info.dwPlatformId;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.build = static_cast<uint16_t>(info.dwBuildNumber & 0xFFFF);
  }
  return v;
}

bool MatchesOsPattern(const OsVersion& version, const std::vector<std::u16string>& patterns) {
  for (const std::u16string& p : patterns) {
    size_t first = p.find(u',');
    if (first == std::u16string::npos) continue;
    size_t second = p.find(u',', first + 1);
    if (second == std::u16string::npos) continue;
    std::u16string_view view(p);
    if (FieldMatches(view.substr(0, first), version.platform) &&
        FieldMatches(view.substr(first + 1, second - first - 1), version.major) &&
        FieldMatches(view.substr(second + 1), version.minor))
      return true;
  }
  return false;
}

}  // namespace qvsupplies
