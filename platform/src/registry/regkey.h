// Typed access to registry keys and values over the Win32 registry calls,
// for the layer's own code that keeps its state in the registry (the
// spooler, SetupAPI, the environment): an owning key handle, one read of a
// key's values, and transactions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/registry.h"

namespace qvplat::regkey {

class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  ~Key() { Reset(); }
  Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      Reset();
      key_ = other.key_;
      other.key_ = nullptr;
    }
    return *this;
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Opens (or, with create, creates) root\path; false and an empty key when
  // it cannot. `created` tells whether create made a new key.
  static Key Open(HKEY root, std::u16string_view path, REGSAM access = KEY_READ, LONG* rc = nullptr);
  static Key Create(HKEY root, std::u16string_view path, bool* created = nullptr, LONG* rc = nullptr);

  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  std::optional<std::u16string> String(const char16_t* name) const;
  std::u16string StringOr(const char16_t* name, std::u16string_view fallback = {}) const;
  std::optional<DWORD> Dword(const char16_t* name) const;
  DWORD DwordOr(const char16_t* name, DWORD fallback) const;
  std::optional<std::vector<BYTE>> Binary(const char16_t* name) const;
  std::vector<std::u16string> MultiSz(const char16_t* name) const;

  LONG SetString(const char16_t* name, std::u16string_view value) const;
  LONG SetDword(const char16_t* name, DWORD value) const;
  LONG SetBinary(const char16_t* name, const void* data, size_t size, DWORD type = REG_BINARY) const;
  LONG SetMultiSz(const char16_t* name, const std::vector<std::u16string>& entries) const;

  std::vector<std::u16string> SubkeyNames() const;
  std::vector<std::u16string> ValueNames() const;

 private:
  void Reset();
  HKEY key_ = nullptr;
};

// All values of one key, read in one go: a record is read whole, as one
// writer left it, at the cost of one query.
class ValueSet {
 public:
  // False when root\path is not there. With `onlyValue`, only that value is read.
  bool Read(HKEY root, std::u16string_view path, const char16_t* onlyValue = nullptr);
  const std::u16string& KeyName() const { return name_; }

  std::optional<std::u16string> String(const char16_t* name) const;
  std::u16string StringOr(const char16_t* name, std::u16string_view fallback = {}) const;
  std::optional<DWORD> Dword(const char16_t* name) const;
  DWORD DwordOr(const char16_t* name, DWORD fallback) const { return Dword(name).value_or(fallback); }
  std::optional<std::vector<BYTE>> Binary(const char16_t* name) const;
  std::vector<std::u16string> MultiSz(const char16_t* name) const;

 private:
  const std::vector<BYTE>* Find(const char16_t* name) const;
  std::u16string name_;
  std::vector<std::pair<std::u16string, std::vector<BYTE>>> values_;
};

// Runs `body` with all the registry calls it makes in one transaction, so a
// record it changes is replaced whole or not at all, even when the process is
// killed meanwhile. FALSE with the last error set when `body` returns an error
// (the changes are then undone) or the transaction fails.
BOOL InOneTransaction(const std::function<DWORD()>& body);

// Runs `body`, whose registry reads then see one state of the registry and
// cost one transaction together; returns what `body` returns.
BOOL ReadTogether(const std::function<BOOL()>& body);

std::u16string Join(std::u16string_view a, std::u16string_view b);  // a + "\" + b
std::vector<BYTE> MultiSzBytes(const std::vector<std::u16string>& entries);
std::vector<std::u16string> SplitMultiSz(const char16_t* p, size_t units);

}  // namespace qvplat::regkey
