// The spooler's records by the places of their pointers: the A and W
// records share one layout, so a record is its fixed part and what its
// texts, lists and DEVMODEs point to. The ANSI calls convert through them,
// and the agent protocol carries records of another computer by them.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "win/winspool.h"

namespace qvplat::spool {

enum class Kind { Text, MultiText, DevMode };
struct Pointer {
  size_t offset;
  Kind kind;
};
struct Shape {
  Shape(size_t size = 0, std::vector<Pointer> pointers = {}, std::vector<size_t> opaque = {})
      : size(size), pointers(std::move(pointers)), opaque(std::move(opaque)) {}
  size_t size;  // 0: the level has no record here (the W call judges it)
  std::vector<Pointer> pointers;
  std::vector<size_t> opaque;  // other pointers of the record, which no copy of it carries (a security descriptor)
};

Shape PrinterShape(DWORD level);
Shape DriverShape(DWORD level);
Shape PortShape(DWORD level);
Shape MonitorShape(DWORD level);
Shape FormShape(DWORD level);

template <class T>
T* PointerAt(const BYTE* record, size_t offset) {
  T* p;
  std::memcpy(&p, record + offset, sizeof p);
  return p;
}
inline void SetPointerAt(BYTE* record, size_t offset, const void* p) { std::memcpy(record + offset, &p, sizeof p); }

// A MULTI_SZ's length in characters with its closing zero; an empty list is
// the one zero.
template <class C>
size_t MultiLength(const C* p) {
  size_t n = 0;
  while (p[n] != 0) n += std::char_traits<C>::length(p + n) + 1;
  return n + 1;
}

// The whole answer of a W buffer call (with its record count), asked for
// again while it grows between the calls; nullopt when the call fails
// otherwise (its last error stands).
template <class Call>
std::optional<std::vector<BYTE>> FetchWide(const Call& call, DWORD* count) {
  std::vector<BYTE> buffer;
  for (int tries = 0; tries < 8; ++tries) {
    DWORD needed = 0;
    *count = 0;
    if (call(buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &needed, count)) {
      buffer.resize(needed < buffer.size() ? buffer.size() : needed);
      return buffer;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return std::nullopt;
    buffer.assign(needed, 0);
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return std::nullopt;
}

}  // namespace qvplat::spool
