/*
 * Lays out call parameters as bytes and reads them back. Writer appends to one growing vector, and
 * its compound methods are built from the aligned primitives. In Reader, Take is the one place
 * that checks bounds and moves the position; its first failure sticks, so a caller can read a
 * whole answer and test Ok() once. Padding is counted from the vector's start on both sides, so a
 * stub has to be built in a single Writer and read from its first byte. Counts taken from the wire
 * are held against Left() before anything is allocated.
 */
#include "net/ndr.h"

#include <cstring>

namespace qvplat::net::ndr {

bool Handle::IsNull() const {
  for (uint8_t b : bytes)
    if (b) return false;
  return true;
}

bool Handle::operator==(const Handle& other) const { return std::memcmp(bytes, other.bytes, sizeof bytes) == 0; }

// ---- Writer ------------------------------------------------------------------------------------

Writer& Writer::Align(size_t n) {
  while (data_.size() % n) data_.push_back(0);
  return *this;
}

Writer& Writer::U8(uint8_t v) {
  data_.push_back(v);
  return *this;
}

Writer& Writer::U16(uint16_t v) {
  Align(2);
  data_.push_back(static_cast<uint8_t>(v));
  data_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}

Writer& Writer::U32(uint32_t v) {
  Align(4);
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

Writer& Writer::U64(uint64_t v) {
  Align(8);
  for (int i = 0; i < 8; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

// Raw adds no padding; whatever needs alignment calls Align first, as Context does.
Writer& Writer::Raw(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (size) data_.insert(data_.end(), p, p + size);
  return *this;
}

Writer& Writer::Context(const Handle& h) {
  Align(4);
  return Raw(h.bytes, sizeof h.bytes);
}

Writer& Writer::Pointer(bool present) {
  if (!present) return U32(0);
  // Numbers start above zero and step by 4 (0x20000, 0x20004), so a present pointer does not read
  // as the null one.
  const uint32_t id = nextReferent_;
  nextReferent_ += 4;
  return U32(id);
}

// An empty text still counts its zero: lengths 1, 0, 1 and one unit.
Writer& Writer::String(std::u16string_view s) {
  const uint32_t units = static_cast<uint32_t>(s.size() + 1);
  U32(units).U32(0).U32(units);
  for (char16_t c : s) U16(c);
  return U16(0);
}

Writer& Writer::UniqueString(const char16_t* s) {
  Pointer(s != nullptr);
  if (s) String(s);
  return *this;
}

Writer& Writer::ConformantBytes(const void* data, size_t size) {
  U32(static_cast<uint32_t>(size));
  return Raw(data, size);
}

Writer& Writer::VaryingBytes(const void* data, size_t size, size_t room) {
  U32(static_cast<uint32_t>(room)).U32(0).U32(static_cast<uint32_t>(size));
  return Raw(data, size);
}

Writer& Writer::ConformantUnits(std::u16string_view units) {
  U32(static_cast<uint32_t>(units.size()));
  for (char16_t c : units) U16(c);
  return *this;
}

Writer& Writer::CountedString(const char16_t* s) {
  if (!s) return U16(0).U16(0).Pointer(false);
  const std::u16string_view text(s);
  // For "ab" both byte lengths are 6, and the unit counts behind the pointer are 3.
  const uint16_t bytes = static_cast<uint16_t>((text.size() + 1) * 2);
  U16(bytes).U16(bytes).Pointer(true);
  const uint32_t units = static_cast<uint32_t>(text.size() + 1);
  U32(units).U32(0).U32(units);
  for (char16_t c : text) U16(c);
  return U16(0);
}

// ---- Reader ------------------------------------------------------------------------------------

const uint8_t* Reader::Take(size_t n) {
  // pos_ stays within the size, so the subtraction cannot wrap, where pos_ + n could for a huge n.
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    return nullptr;
  }
  const uint8_t* at = data_.data() + pos_;
  pos_ += n;
  return at;
}

Reader& Reader::Align(size_t n) {
  // At position 6 with n = 4 the pad is 2; at position 8 the outer remainder turns 4 into 0.
  const size_t pad = (n - pos_ % n) % n;
  Take(pad);
  return *this;
}

uint8_t Reader::U8() {
  const uint8_t* at = Take(1);
  return at ? at[0] : 0;
}

uint16_t Reader::U16() {
  Align(2);
  const uint8_t* at = Take(2);
  return at ? static_cast<uint16_t>(at[0] | at[1] << 8) : 0;
}

uint32_t Reader::U32() {
  Align(4);
  const uint8_t* at = Take(4);
  if (!at) return 0;
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

uint64_t Reader::U64() {
  Align(8);
  const uint8_t* at = Take(8);
  if (!at) return 0;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
  return v;
}

bool Reader::Raw(void* out, size_t size) {
  const uint8_t* at = Take(size);
  if (!at) return false;
  if (size) std::memcpy(out, at, size);
  return true;
}

Handle Reader::Context() {
  Handle h;
  Align(4);
  if (!Raw(h.bytes, sizeof h.bytes)) h = Handle();
  return h;
}

// On a failed reader this is false, so no referent is looked for.
bool Reader::Pointer() { return U32() != 0; }

std::u16string Reader::String() {
  // Declarators are initialised left to right, so these reads follow the wire order.
  const uint32_t room = U32(), offset = U32(), units = U32();
  // The size is checked before the string is allocated, so a false length cannot ask for more
  // memory than the answer has bytes.
  if (!ok_ || offset != 0 || units > room || units > kMostUnits || units * 2ull > Left()) {
    ok_ = false;
    return {};
  }
  std::u16string s(units, u'\0');
  for (uint32_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(U16());
  if (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

std::optional<std::u16string> Reader::UniqueString() {
  if (!Pointer()) return std::nullopt;
  // A present pointer with a broken string gives an empty text, not nullopt; only Ok() tells it
  // from a real empty one.
  return String();
}

std::vector<uint8_t> Reader::ConformantBytes() {
  const uint32_t n = U32();
  std::vector<uint8_t> out;
  if (!ok_ || n > Left()) {
    ok_ = false;
    return out;
  }
  out.resize(n);
  Raw(out.data(), n);
  return out;
}

std::vector<uint8_t> Reader::VaryingBytes() {
  const uint32_t room = U32(), offset = U32(), n = U32();
  std::vector<uint8_t> out;
  if (!ok_ || offset != 0 || n > room || n > Left()) {
    ok_ = false;
    return out;
  }
  out.resize(n);
  Raw(out.data(), n);
  return out;
}

std::u16string Reader::ConformantUnits() {
  const uint32_t n = U32();
  if (!ok_ || n > kMostUnits || n * 2ull > Left()) {
    ok_ = false;
    return {};
  }
  std::u16string s(n, u'\0');
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(U16());
  return s;
}

std::optional<std::u16string> Reader::CountedString() {
  const uint16_t length = U16(), room = U16();
  const bool present = Pointer();
  if (!ok_) return std::nullopt;
  if (!present) {
    // A null buffer may come with room but not with a length.
    if (length) ok_ = false;
    return std::nullopt;
  }
  const uint32_t max = U32(), offset = U32(), units = U32();
  // Byte length and unit count have to agree: length 6 goes with units 3, and an odd length is
  // refused.
  if (!ok_ || length % 2 || length > room || offset != 0 || units > max || units != length / 2u ||
      units * 2ull > Left()) {
    ok_ = false;
    return std::nullopt;
  }
  std::u16string s(units, u'\0');
  for (uint32_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(U16());
  if (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

}  // namespace qvplat::net::ndr
