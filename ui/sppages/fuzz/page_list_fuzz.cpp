// A page list as typed or stored ("1, 3, 5-7, 10-"): checked against the
// document's page range and parsed as the special pages read it. The check
// answers one of its codes, the parse always ends, and a text the check
// passes gives ranges inside the limits, each in order.
#include <cstdint>
#include <string>
#include <vector>

#include "PageList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  constexpr int32_t kMinimum = 1, kMaximum = 9999;
  const int code = Kzpf::CheckPageList(text, kMinimum, kMaximum);
  if (code < 0 || code > 5) __builtin_trap();
  std::vector<Kzpf::PageRange> ranges;
  Kzpf::ParsePageList(text, ranges);
  if (ranges.size() > text.size() + 1) __builtin_trap();
  if (code == 0) {
    for (const Kzpf::PageRange& r : ranges) {
      const bool openStart = r.first == Kzpf::kPageOpenStart, openEnd = r.second == Kzpf::kPageOpenEnd;
      if (!openStart && (r.first < kMinimum || r.first > kMaximum)) __builtin_trap();
      if (!openEnd && (r.second < kMinimum || r.second > kMaximum)) __builtin_trap();
      if (!openStart && !openEnd && r.second < r.first) __builtin_trap();
    }
  }
  return 0;
}
