// What a printer answers on the back channel (PJL INFO, INQUIRE, DINQUIRE
// and USTATUS replies, each ended by a form feed), fed to the reply parser
// as the reply reader does: whole, then in two pieces with an unfinished
// reply kept for the next one. The parser consumes every text without reading past its end.
#include <cstdint>
#include <string>

#include "lm_fuzz_port.h"

namespace {

// Parses `text` from its start; answers what is left of an unfinished reply.
std::string Feed(qvlm::PortContext* port, const std::string& text) {
  const char* cursor = text.c_str();
  uint32_t flags = 0;
  for (int steps = 0;; ++steps) {
    const char* before = cursor;
    int r = qvlm::ParseReplyStep(text.c_str(), &cursor, port, &flags, false);
    if (cursor < text.c_str() || cursor > text.c_str() + text.size()) __builtin_trap();
    if (r == 1) return cursor;
    if (r != 0 || !*cursor) return {};
    // Every step takes something, so the parser always ends.
    if (cursor == before && steps > 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    qvlm::FuzzPort fuzz;
    Feed(fuzz.port, text);
  }
  // The same replies cut in the middle of the stream.
  qvlm::FuzzPort fuzz;
  const std::string first = text.substr(0, size / 2);
  const std::string rest = Feed(fuzz.port, first);
  Feed(fuzz.port, rest + text.substr(first.size()));
  return 0;
}
