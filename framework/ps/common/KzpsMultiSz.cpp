/*
 * Packs narrow strings one after another into a fixed buffer inside the object, with an empty
 * entry marking the end. Appending copies to the write end, end_, which stays on that empty entry;
 * After steps between entries and turns the write end into null, and Next and GetAt walk with it.
 * The pair list shares the buffer but is filled in one go by SetText, and its Contains and
 * FindValue rest on FindKey. No method locks, and pointers into the buffer lose their text when
 * the list is reset.
 */
#include "KzpsMultiSz.h"

#include <cstring>

namespace Kzps {

namespace {

// Length of the entry at p, never reading at or past `limit`; the entries of
// the object's buffer always end before it, since its last byte stays 0.
size_t EntryLength(const char* p, const char* limit) {
  const void* nul = std::memchr(p, '\0', static_cast<size_t>(limit - p));
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : static_cast<size_t>(limit - p);
}

}  // namespace

CMultiSzA::CMultiSzA() { Reset(); }

CMultiSzA::~CMultiSzA() { Reset(); }

void CMultiSzA::Reset() {
  std::memset(buffer_, 0, sizeof(buffer_));
  count_ = 0;
  cursor_ = buffer_;
  end_ = buffer_;
}

const char* CMultiSzA::After(const char* p) const {
  // With "a" and "b" stored, end_ is 4 bytes in: the step from "a" gives offset 2, the step from
  // "b" gives 4 and so null.
  const char* next = p + EntryLength(p, buffer_ + kBufferSize) + 1;
  return next < end_ ? next : nullptr;
}

const char* CMultiSzA::Next() {
  // A new list has its cursor on the first entry, so the first call returns the second one; the
  // first is read through Data or GetAt(0). At the last entry the cursor stays put, so the walk
  // can go on after a later Append.
  if (!*cursor_) return nullptr;
  const char* next = After(cursor_);
  if (!next) return nullptr;
  cursor_ = buffer_ + (next - buffer_);
  return *cursor_ ? cursor_ : nullptr;
}

bool CMultiSzA::Append(const char* text) {
  if (!text || !*text) return false;
  size_t length = std::strlen(text);
  // The 2 stands for the text's own NUL and the final empty entry: an empty list takes up to 3070
  // characters.
  if (UsedBytes() + length + 2 > kBufferSize) return false;
  std::memcpy(end_, text, length + 1);
  end_ += length + 1;
  *end_ = '\0';
  ++count_;
  return true;
}

bool CMultiSzA::Contains(const char* text) const {
  if (!text) return false;
  return FindMultiSzEntry(buffer_, text) != nullptr;
}

bool CMultiSzA::AppendMulti(const char* multi) {
  if (!multi) return false;
  uint32_t entries = 0;
  size_t bytes = 0;  // the entries with their NULs
  for (const char* p = multi; *p; p += std::strlen(p) + 1) {
    size_t length = std::strlen(p);
    bytes += length + 1;
    ++entries;
  }
  // UsedBytes is at most 3071, so the subtraction cannot wrap. An empty multi-string returns true
  // with nothing added.
  if (kBufferSize - UsedBytes() < bytes + 1) return false;
  std::memcpy(end_, multi, bytes);
  end_ += bytes;
  *end_ = '\0';
  count_ += entries;
  return true;
}

const char* CMultiSzA::GetAt(int index) const {
  if (index < 0 || static_cast<uint32_t>(index) >= count_) return nullptr;
  const char* p = buffer_;
  for (int i = 0; i < index && p; ++i) p = After(p);
  return p;
}

const char* CMultiSzA::FindMultiSzEntry(const char* multi, const char* text) {
  if (!multi || !text) return nullptr;
  for (const char* p = multi; *p; p += std::strlen(p) + 1)
    if (std::strcmp(p, text) == 0) return p;
  return nullptr;
}

// ---- Pairs --------------------------------------------------------------------------

CMultiSzPairA::~CMultiSzPairA() { Reset(); }

const char* CMultiSzPairA::Next() {
  if (separator_ || !*cursor_) return CMultiSzA::Next();
  // From a name over its value to the next name.
  const char* value = After(cursor_);
  if (!value || !*value) return nullptr;
  const char* next = After(value);
  if (!next) return nullptr;
  cursor_ = buffer_ + (next - buffer_);
  return *cursor_ ? cursor_ : nullptr;
}

bool CMultiSzPairA::Append(const char*) { return false; }

bool CMultiSzPairA::AppendMulti(const char*) { return false; }

bool CMultiSzPairA::Contains(const char* name) const { return name && FindKey(name); }

const char* CMultiSzPairA::GetAt(int index) const {
  if (index >= 0 && static_cast<uint32_t>(index) >= count_) return nullptr;
  if (count_ == 0) return nullptr;
  const char* p = buffer_;
  // The index counts pairs, the check above counts names plus values. With the entries a, 1, b, 2
  // and no separator, index 1 skips two entries to "b"; index 2 passes the check, but After runs
  // out and gives null.
  int skip = index <= 0 ? 0 : (separator_ ? index : index * 2);
  for (int i = 0; i < skip && p; ++i) p = After(p);
  return p && *p ? p : nullptr;
}

const char* CMultiSzPairA::FindKey(const char* name) const {
  if (!name) return nullptr;
  const size_t length = std::strlen(name);
  for (const char* entry = buffer_; entry < end_ && *entry; entry += std::strlen(entry) + 1) {
    if (!separator_) {
      if (std::strcmp(entry, name) == 0) return entry;
      continue;
    }
    const char* entryEnd = entry + std::strlen(entry);
    for (const char* p = entry; p <= entryEnd;) {
      // The length test comes first so that memcmp and p[length] stay within the entry and its
      // NUL. In "a=b=c" the name "b" matches at offset 2, since the pieces after a separator are
      // tried too.
      if (static_cast<size_t>(entryEnd - p) >= length && std::memcmp(p, name, length) == 0 &&
          (p[length] == separator_ || p[length] == '\0'))
        return p;
      const void* sep = std::memchr(p, separator_, static_cast<size_t>(entryEnd - p));
      if (!sep) break;
      p = static_cast<const char*>(sep) + 1;
    }
  }
  return nullptr;
}

void CMultiSzPairA::SetText(const char* multi) {
  // The list is emptied before `multi` is read, so `multi` must not point into this object's own
  // buffer.
  Reset();
  if (!multi || !*multi) return;
  uint32_t count = 0;
  size_t bytes = 0;
  for (const char* p = multi; *p; p += std::strlen(p) + 1) {
    bytes += std::strlen(p) + 1;
    count += separator_ ? 2 : 1;
    if (bytes + 1 > kBufferSize) return;  // the list does not fit: it stays empty
  }
  std::memcpy(buffer_, multi, bytes);
  buffer_[bytes] = '\0';
  end_ = buffer_ + bytes;
  count_ = count;
}

const char* CMultiSzPairA::FindValue(const char* name) const {
  const char* match = FindKey(name);
  if (!match) return nullptr;
  const size_t length = std::strlen(name);
  // A match that ends at the entry's end has no value and gives null, while "a=" gives an empty
  // string.
  if (separator_) return match[length] == separator_ ? match + length + 1 : nullptr;
  // The two-entry form: the match must be a name, an even number of entries
  // from the start, and have a value after it.
  size_t before = 0;
  for (const char* p = buffer_; p < match; p += std::strlen(p) + 1) ++before;
  if (before % 2 != 0) return nullptr;
  const char* value = After(match);
  return value && *value ? value : nullptr;
}

}  // namespace Kzps
