// An FTP server's folder listing, as the client reads it: each line in the
// machine-readable form and in the classic one, and every name it gives
// matched against the search patterns callers pass (the one matcher, whose
// time must stay linear in the name).
#include <windows.h>

#include <cstdint>
#include <string>

#include "inet/internal/ftp_listing.h"
#include "qvplat/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first line is a search pattern, the rest the listing.
  size_t start = text.find('\n');
  const std::string pattern = text.substr(0, start);
  const std::u16string wide(pattern.begin(), pattern.end());
  start = start == std::string::npos ? text.size() : start + 1;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    for (bool machine : {true, false}) {
      WIN32_FIND_DATAW entry{};
      if (!qvplat::inet::ParseListingLine(line, machine, &entry)) continue;
      if (entry.cFileName[MAX_PATH - 1] != 0) __builtin_trap();  // the name ends inside its field
      qvplat::WildcardMatch(wide, entry.cFileName);
      qvplat::WildcardMatch(u"*.*", entry.cFileName);
    }
  }
  return 0;
}
