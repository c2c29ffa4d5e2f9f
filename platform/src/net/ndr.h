// NDR, the transfer syntax of DCE/RPC (version 2.0, little-endian, 32-bit
// pointers), as the calls of other computers' registry, service manager,
// spooler, server and workstation carry their parameters. Each primitive
// is aligned to its size from the start of the stub; a unique pointer is
// its referent number (0 for none) and, for a parameter, its referent right
// behind it; a pointer inside a structure has its referent after the
// structure (the caller writes the referents in that order). Strings are
// conformant and varying: their room, offset 0, their length in units
// with the closing zero, the units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvplat::net::ndr {

// An RPC context handle: what a server names an open key, service or
// printer by on one connection.
struct Handle {
  uint8_t bytes[20] = {};
  bool IsNull() const;
  bool operator==(const Handle& other) const;
};
static_assert(sizeof(Handle) == 20);

class Writer {
 public:
  Writer& Align(size_t n);
  Writer& U8(uint8_t v);
  Writer& U16(uint16_t v);
  Writer& U32(uint32_t v);
  Writer& U64(uint64_t v);  // aligned to 8 (a hyper)
  Writer& Raw(const void* data, size_t size);
  Writer& Context(const Handle& h);
  // A unique pointer: a fresh referent number, or 0 without a referent.
  Writer& Pointer(bool present);
  // [string] wchar_t* referent (the zero added).
  Writer& String(std::u16string_view s);
  // A [unique, string] wchar_t* parameter: its pointer and its string.
  Writer& UniqueString(const char16_t* s);
  // [size_is(n)] referent of bytes: the count, the bytes.
  Writer& ConformantBytes(const void* data, size_t size);
  // [size_is(room), length_is(size)] referent of bytes.
  Writer& VaryingBytes(const void* data, size_t size, size_t room);
  // [size_is(n)] referent of UTF-16 units, the units as given (a MULTI_SZ
  // with its closing zeros).
  Writer& ConformantUnits(std::u16string_view units);
  // The registry's counted string: lengths in bytes, the closing zero
  // counted in both (an absent text: lengths 0 and no buffer).
  Writer& CountedString(const char16_t* s);
  size_t Size() const { return data_.size(); }
  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t> Take() { return std::move(data_); }

 private:
  std::vector<uint8_t> data_;
  uint32_t nextReferent_ = 0x20000;
};

// Reads in order; anything out of place fails the reader, and every later
// read answers its empty value.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::vector<uint8_t> data) : data_(std::move(data)) {}
  Reader(const uint8_t* data, size_t size) : data_(data, data + size) {}
  Reader& Align(size_t n);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  bool Raw(void* out, size_t size);
  Handle Context();
  // A pointer's referent number: true when a referent follows.
  bool Pointer();
  // A conformant varying string referent, without its closing zero (a
  // string of no units stays empty). Fails on lengths that do not agree.
  std::u16string String();
  // A [unique, string] parameter: nullopt for a null pointer.
  std::optional<std::u16string> UniqueString();
  std::vector<uint8_t> ConformantBytes();
  std::vector<uint8_t> VaryingBytes();
  std::u16string ConformantUnits();
  // The registry's counted string: nullopt without a buffer; the closing
  // zero, when counted, left out.
  std::optional<std::u16string> CountedString();
  void Fail() { ok_ = false; }
  bool Ok() const { return ok_; }
  size_t Left() const { return ok_ ? data_.size() - pos_ : 0; }
  size_t Position() const { return pos_; }

 private:
  const uint8_t* Take(size_t n);
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The most units a string of the wire may have: no name or value of these
// calls comes near it, and a length beyond it is a broken stub.
inline constexpr uint32_t kMostUnits = 1u << 24;

}  // namespace qvplat::net::ndr
