// A datagram as a device sends it to the WSD helper's probe: read as a
// ProbeMatches message, every device it names has a "urn:uuid:" endpoint
// and texts no longer than the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wsd_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  for (const wsdfind::Match& m : wsdfind::ProbeMatches(datagram)) {
    if (m.id.rfind("urn:uuid:", 0) != 0) std::abort();
    if (m.id.size() > size || m.name.size() > size || m.mac.size() > size) std::abort();
  }
  return 0;
}
