/*
 * Keeps a counted byte string in one heap block, with a zero after the last byte that the length
 * leaves out. Content changes go through assign or append, which build a complete new block before
 * they free the old one. A failed allocation therefore leaves the old content intact, and the
 * source bytes may lie inside the string itself. The text and string variants only work out a
 * length and pass it on.
 */
#include "CPmcString.h"

#include <cstring>
#include <new>

CPmcString::~CPmcString() { clear(); }

// Valid only for an object made with new, and nothing may touch the object afterwards. An embedded
// string must never get this call.
void CPmcString::release() { delete this; }

// An empty string has a null data pointer, so callers must go by the length.
void CPmcString::clear() {
  delete[] data_;
  data_ = nullptr;
  length_ = 0;
}

long CPmcString::assign(const void* bytes, unsigned length) {
  if (length == 0 || bytes == nullptr) {
    clear();
    return PMC_S_OK;
  }
  unsigned char* storage = new (std::nothrow) unsigned char[static_cast<size_t>(length) + 1];
  if (storage == nullptr) return PMC_E_OUTOFMEMORY;
  std::memcpy(storage, bytes, length);  // `bytes` may point into data_: copy before freeing
  storage[length] = 0;
  delete[] data_;
  data_ = storage;
  length_ = length;
  return PMC_S_OK;
}

long CPmcString::assign_text(const char* text) {
  if (text == nullptr) {
    clear();
    return PMC_S_OK;
  }
  return assign(text, static_cast<unsigned>(std::strlen(text)));
}

long CPmcString::append(const void* bytes, unsigned count) {
  if (count == 0 || bytes == nullptr) return PMC_S_OK;
  const size_t total = static_cast<size_t>(length_) + count;
  // The largest total leaves room for the terminator: 0xFFFFFFFE + 1 is 0xFFFFFFFF, which still
  // fits 32 bits.
  if (total > 0xFFFFFFFEu) return PMC_E_OUTOFMEMORY;
  unsigned char* storage = new (std::nothrow) unsigned char[total + 1];
  if (storage == nullptr) return PMC_E_OUTOFMEMORY;
  // data_ is null while the string is empty, and memcpy must not be given a null source.
  if (length_ != 0) std::memcpy(storage, data_, length_);
  std::memcpy(storage + length_, bytes, count);
  storage[total] = 0;
  delete[] data_;
  data_ = storage;
  length_ = static_cast<unsigned>(total);
  return PMC_S_OK;
}

long CPmcString::append_text(const char* text) {
  if (text == nullptr) return PMC_S_OK;
  return append(text, static_cast<unsigned>(std::strlen(text)));
}

long CPmcString::append_string(IPmcString* other) {
  if (other == nullptr) return PMC_S_OK;
  // Appending a string to itself works: with 3 bytes held, both copies read the old block and the
  // total becomes 6.
  return append(other->data(), other->length());
}

long CPmcString::clone(IPmcString** copy) {
  if (copy == nullptr) return PMC_E_INVALIDARG;
  CPmcString* string = new (std::nothrow) CPmcString;
  if (string == nullptr) {
    *copy = nullptr;
    return PMC_E_OUTOFMEMORY;
  }
  // A copy that could not take the bytes is no copy: its failure is the
  // answer, never success with nothing stored.
  const long code = string->assign(data_, length_);
  if (code != PMC_S_OK) {
    // The caller never sees the half-made copy, so it has to be ended here.
    string->release();
    *copy = nullptr;
    return code;
  }
  *copy = string;
  return PMC_S_OK;
}

bool CPmcString::equals(const void* bytes, unsigned length) {
  // Length 0 is settled before the null test, so a null pointer with length 0 equals an empty
  // string. Past the next line both lengths are equal and not 0, so data_ is not null.
  if (length == 0) return length_ == 0;
  if (bytes == nullptr || length != length_) return false;
  return std::memcmp(bytes, data_, length) == 0;
}

bool CPmcString::equals_text(const char* text) {
  // Unlike equals with length 0, a null text matches nothing, not even an empty string.
  if (text == nullptr) return false;
  return equals(text, static_cast<unsigned>(std::strlen(text)));
}

bool CPmcString::equals_string(IPmcString* other) {
  if (other == nullptr) return false;
  return equals(other->data(), other->length());
}

IPmcString* pmc_create_string(long* result) {
  CPmcString* string = new (std::nothrow) CPmcString;
  // `result` is optional; a null return reports the same failure.
  if (result != nullptr) *result = string != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return string;
}
