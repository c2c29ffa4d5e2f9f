/*
 * Keeps a terminated text in a buffer that grows in steps, and searches it by whole characters of
 * the ANSI code page. The assign and append forms end in store, the one place that allocates,
 * checks for overflow and writes the terminator. These calls return no error: when memory or the
 * length range runs out, the text becomes empty. Positions and lengths count bytes, not
 * characters.
 */
#include "CPmcText.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <utility>

const char CPmcText::kEmpty[1] = {0};

int pmc_text_compare(const char* a, const char* b) {
  // The bytes are compared as unsigned, so those from 0x80 up sort after ASCII whatever the sign
  // of char. For "ab" and "abc" the loop stops at the terminator of the first, and the answer is 0
  // - 99 = -99.
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

namespace {

// Storage sizes: the smallest step above the length, or exactly length + 1
// from 1024 on.
unsigned capacity_for(int length) {
  // The extra byte is for the terminator. Length 63 gets 64 bytes, length 64 gets 128, and length
  // 1500 gets exactly 1501.
  const unsigned needed = static_cast<unsigned>(length) + 1;
  if (needed >= 1024) return needed;
  for (unsigned step = 64; step <= 1024; step *= 2)
    if (step > static_cast<unsigned>(length)) return step;
  return needed;
}

bool lead_byte(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE; }

}  // namespace

// The member initializers have already made an empty buffer with capacity 0, so assign finds a
// valid state and allocates.
CPmcText::CPmcText(const char* text) { assign(text); }
CPmcText::CPmcText(const char* bytes, int length) { assign(bytes, length); }
CPmcText::CPmcText(const CPmcText& other) { assign(other.data_, other.length_); }
CPmcText::CPmcText(CPmcText&& other) noexcept
    : data_(other.data_), storage_(other.storage_), length_(other.length_), capacity_(other.capacity_) {
  // The source goes back to the empty state, so its destructor does not free the block that moved
  // here, and it can be used again.
  other.data_ = kEmpty;
  other.storage_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
}
CPmcText::~CPmcText() { delete[] storage_; }

CPmcText& CPmcText::operator=(const CPmcText& other) {
  assign(other);
  return *this;
}
CPmcText& CPmcText::operator=(CPmcText&& other) noexcept {
  // Without this test, a move onto itself would free the block and then keep the pointer to it.
  if (this != &other) {
    delete[] storage_;
    data_ = std::exchange(other.data_, kEmpty);
    storage_ = std::exchange(other.storage_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0u);
  }
  return *this;
}
CPmcText& CPmcText::operator=(const char* text) {
  assign(text);
  return *this;
}

void CPmcText::clear() {
  delete[] storage_;
  storage_ = nullptr;
  data_ = kEmpty;
  length_ = 0;
  capacity_ = 0;
}

// Writes `length` bytes after the first `keep` characters (keep_prefix: the
// current text stays in front, as for append).
void CPmcText::store(const char* bytes, int length, bool keep_prefix) {
  const int keep = keep_prefix ? length_ : 0;
  if (length < 0 || (length > 0 && bytes == nullptr)) length = 0;
  // Keeps total + 1 within int. With 10 characters kept, at most 0x7FFFFFF4 more fit. Beyond that
  // the kept text is dropped as well.
  if (length > 0x7FFFFFFE - keep) {
    clear();
    return;
  }
  const int total = keep + length;
  if (total == 0) {
    clear();
    return;
  }
  // Strictly less, because the terminator needs a byte: 63 characters fit a capacity of 64, but 64
  // do not. Without storage the capacity is 0, so this branch always has a block to write to.
  if (static_cast<unsigned>(total) < capacity_) {
    // memmove, because `bytes` may overlap this buffer, as when a text is assigned a part of
    // itself.
    std::memmove(storage_ + keep, bytes, static_cast<size_t>(length));
  } else {
    const unsigned capacity = capacity_for(total);
    char* storage = new (std::nothrow) char[capacity];
    if (storage == nullptr) {
      clear();
      return;
    }
    if (keep > 0) std::memcpy(storage, storage_, static_cast<size_t>(keep));
    std::memcpy(storage + keep, bytes, static_cast<size_t>(length));  // before the old storage goes
    delete[] storage_;
    storage_ = storage;
    capacity_ = capacity;
  }
  storage_[total] = 0;
  data_ = storage_;
  length_ = total;
}

void CPmcText::assign(const char* text) { assign(text, text != nullptr ? static_cast<int>(std::strlen(text)) : 0); }

void CPmcText::assign(const char* bytes, int length) {
  // The same bytes at the same length need no work; this also covers assigning an object to
  // itself.
  if (bytes == data_ && length == length_) return;
  store(bytes, length, false);
}

void CPmcText::assign(const CPmcText& other) { assign(other.data_, other.length_); }

void CPmcText::append(const char* text) {
  if (text != nullptr) append(text, static_cast<int>(std::strlen(text)));
}

void CPmcText::append(const char* bytes, int length) {
  if (length <= 0 || bytes == nullptr) return;
  store(bytes, length, true);
}

void CPmcText::append(const CPmcText& other) {
  if (&other == this) {
    // The copy gives a source that stays unchanged while this buffer is rewritten or replaced.
    const CPmcText copy(other);
    append(copy.data_, copy.length_);
    return;
  }
  append(other.data_, other.length_);
}

void CPmcText::append(char c) { append(&c, 1); }

// Character boundaries: a search only matches where a character starts.
int CPmcText::find(const char* text, int start) const {
  if (text == nullptr) return -1;
  const int n = static_cast<int>(std::strlen(text));
  if (start < 0) start = 0;
  // The walk begins at 0 even for a later start, since only the bytes before a position tell
  // whether a character begins there. A start on a trail byte thus moves on to the next character.
  for (int i = 0; i + n <= length_;) {
    if (i >= start && std::memcmp(data_ + i, text, static_cast<size_t>(n)) == 0) return i;
    i += (lead_byte(data_[i]) && i + 1 < length_) ? 2 : 1;
  }
  return -1;
}

int CPmcText::find(char c, int start) const {
  if (c == 0) return -1;
  if (start < 0) start = 0;
  for (int i = 0; i < length_;) {
    // In code page 932, the bytes 81 41 41 searched for 'A' (41) give position 2, because the 41
    // at position 1 is a trail byte. A lead byte at the very end counts as a single character.
    const bool lead = lead_byte(data_[i]) && i + 1 < length_;
    if (i >= start && data_[i] == c) return i;
    i += lead ? 2 : 1;
  }
  return -1;
}

int CPmcText::rfind(const char* text, int position) const {
  if (text == nullptr) return -1;
  const int n = static_cast<int>(std::strlen(text));
  // `position` is the last place where a match may begin, not where it must end.
  if (position < 0 || position > length_) position = length_;
  int found = -1;
  for (int i = 0; i <= position && i + n <= length_;) {
    // Characters can only be stepped forwards, so the search runs from the front and keeps the
    // latest match.
    if (std::memcmp(data_ + i, text, static_cast<size_t>(n)) == 0) found = i;
    if (i >= length_) break;
    i += (lead_byte(data_[i]) && i + 1 < length_) ? 2 : 1;
  }
  return found;
}

int CPmcText::rfind(char c, int position) const {
  if (c == 0) return -1;
  // For an empty text this gives -1, so the loop does not run.
  if (position < 0 || position >= length_) position = length_ - 1;
  int found = -1;
  for (int i = 0; i <= position && i < length_;) {
    const bool lead = lead_byte(data_[i]) && i + 1 < length_;
    if (data_[i] == c) found = i;
    i += lead ? 2 : 1;
  }
  return found;
}

void CPmcText::erase(int position, int count) {
  if (position < 0 || position >= length_) return;
  if (count < 0 || count > length_ - position) count = length_ - position;
  if (count == 0) return;
  if (position == 0 && count == length_) {
    clear();
    return;
  }
  // The extra byte moves the terminator along. Erasing 2 at position 1 of "abcdef" moves the 4
  // bytes of "def" and its zero, leaving "adef". The capacity stays as it was.
  std::memmove(storage_ + position, storage_ + position + count, static_cast<size_t>(length_ - position - count) + 1);
  length_ -= count;
}

void CPmcText::copy_range(CPmcText& target, int position, int count) const {
  if (&target == this) {
    // When source and target are the same object, the range is built in a temporary and then moved
    // in.
    CPmcText copy;
    copy_range(copy, position, count);
    target = std::move(copy);
    return;
  }
  if (length_ == 0 || position < 0 || position >= length_) {
    target.clear();
    return;
  }
  if (count < 0 || count > length_ - position) count = length_ - position;
  target.assign(data_ + position, count);
}

bool CPmcText::is_lead_byte(int position) const {
  if (position < 0 || position >= length_ || !lead_byte(data_[position])) return false;
  int run = 0;
  // Counts the bytes directly before that could be lead bytes. An even run pairs off among itself,
  // so this byte starts a character; an odd run makes it a trail byte. With three such bytes in a
  // row, positions 0 and 2 are leads and position 1 is not.
  for (int i = position - 1; i >= 0 && lead_byte(data_[i]); --i) ++run;
  return run % 2 == 0;
}
