// The scrambled form of the phone-list download settings (XDATA0 to XDATA4):
// each byte XORed with a long and a short key of its kind; scrambling twice
// gives the bytes back. The keys are built in and can be replaced by the
// machine's settings, so that an installation can use keys of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvsupplies {

struct KeyPair {
  std::array<uint8_t, 80> longKey{};   // 78 characters and two zero bytes
  std::array<uint8_t, 12> shortKey{};  // 11 bytes and a zero byte
};

struct ScrambleKeys {
  ScrambleKeys();  // the built-in pairs
  // A pair of kind 0 to 5 (5: every other kind) from a 92-byte block (the
  // long key, then the short key); false, and nothing changed, for any
  // other size or kind.
  bool Replace(size_t kind, const std::vector<uint8_t>& block);
  // The pairs the machine's settings hold (binary values "XKEY0" to
  // "XKEY5" of the reorder tree); a missing or malformed one keeps its pair.
  void ReplaceFrom(const std::map<std::u16string, std::vector<uint8_t>>& blocks);
  std::array<KeyPair, 6> pairs;
};

// The same length back; kinds outside 0 to 4 use the sixth pair.
std::vector<uint8_t> ScrambleXData(const uint8_t* input, size_t length, int kind, const ScrambleKeys& keys);

}  // namespace qvsupplies
