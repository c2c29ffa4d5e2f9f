// Little-endian fields of the byte blocks that cross the escape and job-data
// interfaces, whatever the byte order of the machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzr {

inline uint16_t Get16(const void* p, size_t at) {
  const auto* b = static_cast<const uint8_t*>(p) + at;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t Get32(const void* p, size_t at) {
  const auto* b = static_cast<const uint8_t*>(p) + at;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

inline void Put16(void* p, size_t at, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p) + at;
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(void* p, size_t at, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p) + at;
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace kzr
