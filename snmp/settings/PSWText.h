// Bounded text handling of the device API: every text that comes from a
// caller or from the network goes into a fixed field through these, so a
// field is never overrun and always ends with a 0 byte.
#pragma once

#include <cstddef>
#include <cstring>

// Copies at most size - 1 bytes of `source` (up to its first 0 byte) into
// `field` and terminates it; the rest of the field is left as it is. A null
// source stores the empty text. Returns the number of bytes copied.
inline size_t psw_copy_text(char* field, const char* source, size_t size) {
  if (field == nullptr || size == 0) return 0;
  size_t n = 0;
  if (source != nullptr) {
    while (n + 1 < size && source[n] != '\0') ++n;
    std::memcpy(field, source, n);
  }
  field[n] = '\0';
  return n;
}

// Copies `length` bytes (cut at size - 1) and terminates the field.
inline size_t psw_copy_bytes(char* field, size_t size, const void* bytes, size_t length) {
  if (field == nullptr || size == 0) return 0;
  size_t n = length < size - 1 ? length : size - 1;
  if (n != 0 && bytes != nullptr) std::memcpy(field, bytes, n);
  else n = 0;
  field[n] = '\0';
  return n;
}

// True when `text` (non-null) has fewer than `size` characters, so that it
// fits a field of `size` bytes with its terminator.
inline bool psw_fits(const char* text, size_t size) {
  return text != nullptr && ::strnlen(text, size) < size;
}

// Overwrites a buffer that held a secret; the compiler may not drop it.
inline void psw_wipe(void* buffer, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(buffer);
  while (size-- != 0) *p++ = 0;
}
