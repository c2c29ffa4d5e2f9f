/*
 * Searches a table of entries in which the children of one parent are a run of consecutive indexes
 * closed by a terminator. A lookup turns its parent into the first index of the run with
 * ListStart, then steps forward and compares keys. The base class keeps the option, the source
 * folder and the list splitter; the derived class does the searches. Its value lists and feature
 * index are filled on first use under lock_ and kept until destruction. GetValue calls other
 * locking methods while it holds lock_, so the lock must let the same thread enter again.
 */
#include "DeviceDescription.h"

#include <atomic>
#include <cstring>

namespace Kzpf {

namespace {

constexpr char kFeatureKey[] = "*Feature:";

// The list that GetValueList hands out when nothing matches.
const char* const kNoValues[1] = {nullptr};

bool IsListBlank(char c) { return c == ' ' || c == '\n'; }
bool IsListDelimiter(char c) { return c == '(' || c == ',' || c == ')'; }

}  // namespace

// ---- CDeviceDescription_PlugIn ---------------------------------------------

HRESULT CDeviceDescription_PlugIn::FindChildByKey(const DxdNodeKey*, const char*, std::vector<DxdNodeKey>*) {
  // The base answers success (0 is S_OK) and appends nothing.
  return 0;
}
uint64_t CDeviceDescription_PlugIn::NextInstanceId() {
  // One atomic counter serves the whole process, so descriptions made on different threads still
  // get different numbers; the first gets 1.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

DWORD CDeviceDescription_PlugIn::GetFirstChild(const DxdNodeKey*) { return 0; }
const char* CDeviceDescription_PlugIn::GetTextByIndex(DWORD) { return nullptr; }
const char* CDeviceDescription_PlugIn::GetText(const DxdNodeKey*) { return nullptr; }

// Each round takes the text from the first non-blank byte to the next delimiter and cuts trailing
// blanks. In "A, B (C)" the first round ends at index 1 and gives A, the next starts at 3, stops
// at the '(' at 5 and gives B, the last gives C. Two delimiters in a row yield the second as an
// item: "A,,B" gives "A", "," and "B". Items are appended, so `out` keeps what it held.
bool CDeviceDescription_PlugIn::SplitList(const char* text, std::vector<std::string>* out) {
  if (text == nullptr || out == nullptr) return false;
  const std::string_view s(text);
  auto lastNonBlankIn = [&](size_t from, size_t to) -> size_t {  // in [from, to), or npos
    for (size_t i = to; i > from; --i) {
      if (!IsListBlank(s[i - 1])) return i - 1;
    }
    return std::string_view::npos;
  };
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    while (start < s.size() && IsListBlank(s[start])) ++start;
    if (start == s.size()) break;  // only blanks remain
    size_t delimiter = start;
    while (delimiter < s.size() && !IsListDelimiter(s[delimiter])) ++delimiter;
    size_t end;
    if (delimiter == s.size()) {
      end = lastNonBlankIn(start, s.size());
    } else if (delimiter == start) {
      // A delimiter where an item would start: at the head of the text the
      // item runs to the text's last non-blank byte; elsewhere the delimiter
      // itself is the item.
      end = lastNonBlankIn(0, start) == std::string_view::npos ? lastNonBlankIn(start, s.size()) : start;
    } else {
      end = lastNonBlankIn(start, delimiter);
    }
    // `end` is a real index here, since s[start] is not blank and so the backward search finds at
    // least that byte.
    out->emplace_back(s.substr(start, end - start + 1));
    // When no delimiter was left this lies past the end of the text, which stops the loop.
    pos = delimiter + 1;
  }
  return true;
}

void CDeviceDescription_PlugIn::SetOption(DWORD option) { option_ = option; }
DWORD CDeviceDescription_PlugIn::GetOption() { return option_; }

void CDeviceDescription_PlugIn::SetSourcePath(const std::u16string& path) {
  size_t slash = path.rfind(u'\\');
  // A path without a backslash leaves the folder set earlier in place.
  if (slash != std::u16string::npos) sourceFolder_ = path.substr(0, slash + 1);
}

std::u16string CDeviceDescription_PlugIn::GetSourcePath() { return sourceFolder_; }

// ---- CDeviceDescription_PlugIn_bin -----------------------------------------

CDeviceDescription_PlugIn_bin::CDeviceDescription_PlugIn_bin(std::unique_ptr<DxdBinaryImage> image)
    : image_(image ? std::move(image) : DxdBinaryImage::Empty()) {}

CDeviceDescription_PlugIn_bin::~CDeviceDescription_PlugIn_bin() {
  CCriticalSection2Lock hold(lock_);
  // This frees the arrays that GetValueList lent out, so no caller may still hold one.
  valueLists_.clear();
  featureIndex_.clear();
}

DWORD CDeviceDescription_PlugIn_bin::ListStart(const DxdNodeKey* parent) const {
  if (parent == nullptr) return 1;
  return image_->FirstChild(parent->index);  // 0 for index 0, a terminator or an index outside
}

// The hash covers the whole key, so it can only speed up the exact test; strcmp still decides,
// because different keys may share a hash. Prefix mode compares the first keyLength bytes and
// ignores the hash, while exact mode ignores keyLength, which is why exact callers may pass 0.
bool CDeviceDescription_PlugIn_bin::KeyMatches(DWORD entry, const char* key, uint16_t keyHash, size_t keyLength,
                                               bool prefix) const {
  const char* entryKey = image_->KeyText(entry);
  if (prefix) return std::strncmp(entryKey, key, keyLength) == 0;
  return image_->KeyHash(entry) == keyHash && std::strcmp(entryKey, key) == 0;
}

HRESULT CDeviceDescription_PlugIn_bin::FindChildByKey(const DxdNodeKey* parent, const char* key,
                                                      std::vector<DxdNodeKey>* out) {
  if (key == nullptr || out == nullptr) return E_FAIL;
  CCriticalSection2Lock hold(lock_);
  const uint16_t hash = DxdHash(key);
  // The test for 0 matters only for the first index, when the parent has no list; after that the
  // terminator ends the walk.
  for (DWORD i = ListStart(parent); i != 0 && !image_->IsTerminator(i); ++i) {
    if (KeyMatches(i, key, hash, 0, false)) out->push_back(DxdNodeKey{nullptr, i});
  }
  return S_OK;
}

HRESULT CDeviceDescription_PlugIn_bin::GetChildValues(const DxdNodeKey* parent, std::vector<std::string>* out,
                                                      const char* key, bool prefix) {
  if (key == nullptr || out == nullptr) return E_FAIL;
  CCriticalSection2Lock hold(lock_);
  const uint16_t hash = DxdHash(key);
  const size_t length = std::strlen(key);
  for (DWORD i = ListStart(parent); i != 0 && !image_->IsTerminator(i); ++i) {
    // An empty key in prefix mode has length 0 and so matches every child, unlike in
    // CountChildren, which answers 0 for it.
    if (KeyMatches(i, key, hash, length, prefix)) out->emplace_back(image_->ValueText(i));
  }
  return S_OK;
}

HRESULT CDeviceDescription_PlugIn_bin::GetValueList(const DxdNodeKey* parent, const char* const** values,
                                                    DWORD* count, const char* key, bool prefix) {
  if (key == nullptr || values == nullptr || count == nullptr) return E_FAIL;
  CCriticalSection2Lock hold(lock_);
  *values = kNoValues;
  *count = 0;
  const DWORD start = ListStart(parent);
  if (start == 0) return S_OK;
  // The list's start stands for the parent, so different handles that lead to the same list share
  // one cached array.
  auto cacheKey = std::make_tuple(start, std::string(key), prefix);
  auto cached = valueLists_.find(cacheKey);
  if (cached == valueLists_.end()) {
    ValueList list;
    list.count = CountChildren(parent, &list.values, key, prefix);
    // No match is still a success: the caller keeps the empty list set above, and nothing is
    // cached.
    if (list.count == 0) return S_OK;
    cached = valueLists_.emplace(std::move(cacheKey), std::move(list)).first;
  }
  *values = cached->second.values.get();
  *count = cached->second.count;
  return S_OK;
}

DWORD CDeviceDescription_PlugIn_bin::GetFirstChild(const DxdNodeKey* node) {
  if (node == nullptr) return 1;
  return image_->FirstChild(node->index);
}

// FindEntry calls this with lock_ held. The flag records that the walk was done, so a description
// without features is not walked again. emplace keeps the entry already there, so of two features
// with the same name the first wins, as in a plain search.
void CDeviceDescription_PlugIn_bin::BuildFeatureIndex() {
  featureIndexBuilt_ = true;
  for (DWORD i = 1; !image_->IsTerminator(i); ++i) {
    if (std::strcmp(image_->KeyText(i), kFeatureKey) == 0) featureIndex_.emplace(image_->ValueText(i), i);
  }
}

HRESULT CDeviceDescription_PlugIn_bin::FindEntry(const DxdNodeKey* parent, DxdNodeKey* out, const char* key,
                                                 const char* value) {
  if (out == nullptr || key == nullptr || value == nullptr) return E_FAIL;
  if (*key == '\0') return E_INVALIDARG;
  CCriticalSection2Lock hold(lock_);
  // Features are looked up by name in the index and the parent is not used. A missing feature
  // gives E_FAIL, while a miss in the search below gives E_INVALIDARG.
  if (std::strcmp(key, kFeatureKey) == 0) {
    if (!featureIndexBuilt_) BuildFeatureIndex();
    auto found = featureIndex_.find(value);
    if (found == featureIndex_.end()) return E_FAIL;
    *out = DxdNodeKey{nullptr, found->second};
    return S_OK;
  }
  const uint16_t keyHash = DxdHash(key);
  const uint16_t valueHash = DxdHash(value);
  for (DWORD i = ListStart(parent); i != 0 && !image_->IsTerminator(i); ++i) {
    // Both hashes are compared first, so the strings are read only for likely matches.
    if (image_->ValueHash(i) == valueHash && image_->KeyHash(i) == keyHash &&
        std::strcmp(image_->ValueText(i), value) == 0 && std::strcmp(image_->KeyText(i), key) == 0) {
      *out = DxdNodeKey{nullptr, i};
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT CDeviceDescription_PlugIn_bin::FindChild(const DxdNodeKey* parent, DxdNodeKey* out, const char* key,
                                                 DWORD n) {
  if (out == nullptr || key == nullptr) return E_FAIL;
  if (*key == '\0') return E_INVALIDARG;
  CCriticalSection2Lock hold(lock_);
  const uint16_t hash = DxdHash(key);
  DWORD seen = 0;
  for (DWORD i = ListStart(parent); i != 0 && !image_->IsTerminator(i); ++i) {
    // `seen` grows only on a key match, because && skips the right side otherwise. With n = 1 the
    // first match compares 0 and moves on, and the second compares 1 and is returned.
    if (KeyMatches(i, key, hash, 0, false) && seen++ == n) {
      *out = DxdNodeKey{nullptr, i};
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

const char* CDeviceDescription_PlugIn_bin::GetTextByIndex(DWORD index) { return image_->ValueText(index); }

const char* CDeviceDescription_PlugIn_bin::GetText(const DxdNodeKey* node) {
  return node == nullptr ? nullptr : image_->ValueText(node->index);
}

HRESULT CDeviceDescription_PlugIn_bin::GetNodeText(const DxdNodeKey* node, const char** text, DWORD* size) {
  // A node that names no entry answers E_INVALIDARG and leaves the outputs
  // alone, so that no caller takes an unset text for an answer.
  if (node == nullptr || text == nullptr) return E_INVALIDARG;
  CCriticalSection2Lock hold(lock_);
  const char* value = image_->ValueText(node->index);
  if (value == nullptr) return E_INVALIDARG;
  *text = value;
  // The size counts the closing zero: "A4" gives 3.
  if (size) *size = static_cast<DWORD>(std::strlen(value) + 1);
  return S_OK;
}

HRESULT CDeviceDescription_PlugIn_bin::GetValue(const DxdNodeKey* parent, const char** text, DWORD* size,
                                                const char* key, DWORD n) {
  if (text == nullptr || key == nullptr || *key == '\0') return E_INVALIDARG;
  CCriticalSection2Lock hold(lock_);
  DxdNodeKey node;
  HRESULT hr = FindChild(parent, &node, key, n);
  if (FAILED(hr)) return hr;
  return GetNodeText(&node, text, size);
}

// The first pass counts and the second fills, so both must use the same test or the array would
// not fit. Three matches make four slots, the last one null. Without a match `values` is left
// untouched.
DWORD CDeviceDescription_PlugIn_bin::CountChildren(const DxdNodeKey* parent, std::unique_ptr<const char*[]>* values,
                                                   const char* key, bool prefix) {
  if (key == nullptr || *key == '\0') return 0;
  const DWORD start = ListStart(parent);
  if (start == 0) return 0;
  const uint16_t hash = DxdHash(key);
  const size_t length = std::strlen(key);
  DWORD count = 0;
  for (DWORD i = start; !image_->IsTerminator(i); ++i) {
    if (KeyMatches(i, key, hash, length, prefix)) ++count;
  }
  if (count > 0 && values != nullptr) {
    auto array = std::make_unique<const char*[]>(count + 1);
    DWORD k = 0;
    for (DWORD i = start; !image_->IsTerminator(i); ++i) {
      if (KeyMatches(i, key, hash, length, prefix)) array[k++] = image_->ValueText(i);
    }
    array[count] = nullptr;
    *values = std::move(array);
  }
  return count;
}

bool CDeviceDescription_PlugIn_bin::GetRoot(DxdNodeKey* out) {
  if (out == nullptr) return false;
  *out = DxdNodeKey{nullptr, 1};
  return true;
}

bool CDeviceDescription_PlugIn_bin::MoveToFirstChild(const DxdNodeKey* node, DxdNodeKey* out) {
  if (out == nullptr) return false;
  if (node == nullptr) return GetRoot(out);
  DWORD child = image_->FirstChild(node->index);
  // A child list may exist and yet be empty, in which case its first index is already the
  // terminator.
  if (child == 0 || image_->IsTerminator(child)) return false;
  *out = DxdNodeKey{nullptr, child};
  return true;
}

}  // namespace Kzpf
