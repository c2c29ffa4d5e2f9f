// The registry helpers of registry/regkey.h.
#include "registry/regkey.h"

#include <cstring>

#include "internal/registry_store.h"
#include "qvplat/text.h"

namespace qvplat::regkey {

// ---- Key --------------------------------------------------------------------------------
Key Key::Open(HKEY root, std::u16string_view path, REGSAM access, LONG* rc) {
  // The view may not end in a NUL, and the registry call needs one, so the path is copied into a
  // string first.
  std::u16string p(path);
  HKEY key = nullptr;
  LONG r = RegOpenKeyExW(root, p.c_str(), 0, access, &key);
  if (rc) *rc = r;
  // A failed open yields an empty Key, whose reads then report nothing; the reason is available
  // only through rc.
  return Key(r == ERROR_SUCCESS ? key : nullptr);
}

Key Key::Create(HKEY root, std::u16string_view path, bool* created, LONG* rc) {
  std::u16string p(path);
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG r = RegCreateKeyExW(root, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition);
  if (rc) *rc = r;
  // The call also succeeds when the key already exists, so the disposition decides: created is
  // true only for a key this call made.
  if (created) *created = r == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
  return Key(r == ERROR_SUCCESS ? key : nullptr);
}

void Key::Reset() {
  if (key_) RegCloseKey(key_);
  // Clearing the handle makes a second Reset harmless, since a handle must not be closed twice.
  key_ = nullptr;
}

std::optional<std::u16string> Key::String(const char16_t* name) const {
  auto data = Binary(name);
  if (!data) return std::nullopt;
  // The value's type is not checked. Halving the size drops an odd trailing byte: 7 bytes become 3
  // units.
  std::u16string s(data->size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data->data(), s.size() * 2);
  // Stored text may or may not carry its terminator, so it is cut at the first NUL if there is
  // one. A multi-string value therefore gives just its first entry.
  if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return s;
}

std::u16string Key::StringOr(const char16_t* name, std::u16string_view fallback) const {
  auto s = String(name);
  return s ? *s : std::u16string(fallback);
}

std::optional<DWORD> Key::Dword(const char16_t* name) const {
  auto data = Binary(name);
  // Only the size is tested, so a value of any type passes if it holds exactly 4 bytes.
  if (!data || data->size() != 4) return std::nullopt;
  DWORD v;
  std::memcpy(&v, data->data(), 4);
  return v;
}

DWORD Key::DwordOr(const char16_t* name, DWORD fallback) const { return Dword(name).value_or(fallback); }

std::optional<std::vector<BYTE>> Key::Binary(const char16_t* name) const {
  if (!key_) return std::nullopt;
  // The size and the data come from two separate calls, and the value can change between them. A
  // value that outgrew the buffer is measured again, up to four attempts, after which it counts as
  // unreadable.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> data(size);
    LONG rc = RegQueryValueExW(key_, name, nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // another process grew it meanwhile
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The value may have shrunk since it was measured; size now holds the bytes actually written.
    data.resize(size);
    return data;
  }
  return std::nullopt;
}

std::vector<std::u16string> Key::MultiSz(const char16_t* name) const {
  auto data = Binary(name);
  // A missing or unreadable value looks the same to the caller as an empty list.
  if (!data) return {};
  return SplitMultiSz(reinterpret_cast<const char16_t*>(data->data()), data->size() / 2);
}

LONG Key::SetString(const char16_t* name, std::u16string_view value) const {
  std::u16string s(value);
  // The size is in bytes and includes the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
  return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                        static_cast<DWORD>((s.size() + 1) * 2));
}

LONG Key::SetDword(const char16_t* name, DWORD value) const {
  return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

LONG Key::SetBinary(const char16_t* name, const void* data, size_t size, DWORD type) const {
  return RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

LONG Key::SetMultiSz(const char16_t* name, const std::vector<std::u16string>& entries) const {
  auto bytes = MultiSzBytes(entries);
  return SetBinary(name, bytes.data(), bytes.size(), REG_MULTI_SZ);
}

std::vector<std::u16string> Key::SubkeyNames() const {
  std::vector<std::u16string> names;
  if (!key_) return names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    // len is the buffer's capacity on the way in and the name's length, without its NUL, on the
    // way out, so it must be set again for each key.
    DWORD len = 512;
    if (RegEnumKeyExW(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

std::vector<std::u16string> Key::ValueNames() const {
  std::vector<std::u16string> names;
  if (!key_) return names;
  for (DWORD i = 0;; ++i) {
    // Value names can be up to 16383 characters long, which with the NUL fills this buffer
    // exactly.
    WCHAR name[16384];
    DWORD len = 16384;
    if (RegEnumValueW(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

// ---- ValueSet ------------------------------------------------------------------------------
bool ValueSet::Read(HKEY root, std::u16string_view path, const char16_t* onlyValue) {
  reg::KeySnapshot snapshot;
  // A failed read returns before anything is assigned, so the set keeps its earlier name and
  // values.
  if (reg::ReadKeySnapshot(root, path, &snapshot, onlyValue) != ERROR_SUCCESS) return false;
  name_ = std::move(snapshot.name);
  values_.clear();
  for (auto& v : snapshot.values) values_.emplace_back(std::move(v.name), std::move(v.data));
  return true;
}

// The pointer refers into values_, so it is valid only until the next successful Read.
const std::vector<BYTE>* ValueSet::Find(const char16_t* name) const {
  // A null name looks for the empty name, which is how the registry names a key's default value.
  std::u16string_view wanted = name ? std::u16string_view(name) : std::u16string_view();
  for (auto& [n, data] : values_)
    if (EqualNoCase(n, wanted)) return &data;
  return nullptr;
}

std::optional<std::u16string> ValueSet::String(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data) return std::nullopt;
  std::u16string s(data->size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data->data(), s.size() * 2);
  if (auto nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return s;
}

std::u16string ValueSet::StringOr(const char16_t* name, std::u16string_view fallback) const {
  auto s = String(name);
  return s ? *s : std::u16string(fallback);
}

std::optional<DWORD> ValueSet::Dword(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data || data->size() != 4) return std::nullopt;
  DWORD v;
  std::memcpy(&v, data->data(), 4);
  return v;
}

std::optional<std::vector<BYTE>> ValueSet::Binary(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data) return std::nullopt;
  // Returns a copy, which stays valid after a later Read, unlike the pointer from Find.
  return *data;
}

std::vector<std::u16string> ValueSet::MultiSz(const char16_t* name) const {
  const auto* data = Find(name);
  if (!data) return {};
  return SplitMultiSz(reinterpret_cast<const char16_t*>(data->data()), data->size() / 2);
}

BOOL InOneTransaction(const std::function<DWORD()>& body) {
  DWORD failure = ERROR_SUCCESS;
  // The body's own code is kept aside in failure, and the transaction sees only success or
  // ERROR_CANCELLED.
  LONG rc = reg::InOneTransaction([&]() -> LONG {
    failure = body();
    return failure == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_CANCELLED;
  });
  if (rc == ERROR_SUCCESS) return TRUE;
  // If the body returned 5 and rc is ERROR_CANCELLED, the last error becomes 5; any other rc came
  // from the transaction itself and is reported as it is.
  SetLastError(rc == ERROR_CANCELLED && failure ? failure : static_cast<DWORD>(rc));
  return FALSE;
}

BOOL ReadTogether(const std::function<BOOL()>& body) {
  BOOL result = FALSE;
  DWORD error = ERROR_SUCCESS;
  LONG rc = reg::InOneReadTransaction([&]() -> LONG {
    result = body();
    // Taken straight after the body, before ending the transaction can overwrite the thread's last
    // error. Returning success keeps a FALSE from the body apart from a failure of the
    // transaction.
    error = GetLastError();
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(rc));
    return FALSE;
  }
  SetLastError(error);
  return result;
}

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  // The separator is added unconditionally, so an empty first part gives a leading backslash.
  std::u16string s(a);
  s += u'\\';
  s += b;
  return s;
}

std::vector<BYTE> MultiSzBytes(const std::vector<std::u16string>& entries) {
  std::u16string all;
  for (auto& e : entries) {
    all += e;
    all += u'\0';
  }
  // The extra NUL closes the list: "ab" and "c" take 3 + 2 + 1 = 6 units, or 12 bytes, and an
  // empty list takes 2 bytes. An empty entry would read back as the end of the list.
  all += u'\0';
  std::vector<BYTE> bytes(all.size() * 2);
  std::memcpy(bytes.data(), all.data(), bytes.size());
  return bytes;
}

std::vector<std::u16string> SplitMultiSz(const char16_t* p, size_t units) {
  std::vector<std::u16string> entries;
  size_t i = 0;
  // An empty entry or the end of the buffer stops the loop, so a list without its final NULs still
  // yields its last entry.
  while (p && i < units && p[i]) {
    size_t start = i;
    while (i < units && p[i]) ++i;
    entries.emplace_back(p + start, i - start);
    // Steps over the NUL that ended this entry to reach the start of the next.
    ++i;
  }
  return entries;
}

}  // namespace qvplat::regkey
