// Reading the window system's resource templates (dialogs, menus): fixed
// fields, zero-ended UTF-16 texts, name-or-ordinal fields and alignment,
// every read bounded by the template's size. A read past the end sets the
// reader bad and answers zeros, so a damaged template fails as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dlgtemplate.h"

namespace qvplat::user {

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  template <class T>
  T Get() {
    T v{};
    if (!ok_ || n_ - at_ < sizeof(T)) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, p_ + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::u16string String() {
    std::u16string s;
    for (;;) {
      char16_t c = Get<char16_t>();
      if (!ok_ || c == 0) break;
      s += c;
      if (s.size() > 32767) {
        ok_ = false;
        break;
      }
    }
    return s;
  }
  NameOrId Field() {
    NameOrId f;
    char16_t first = Get<char16_t>();
    if (!ok_) return f;
    if (first == 0xFFFF) {
      f.isId = true;
      f.id = Get<WORD>();
      return f;
    }
    if (first == 0) return f;
    f.name = std::u16string(1, first) + String();
    return f;
  }
  void Align(size_t n) {
    while (ok_ && at_ % n) {
      if (at_ >= n_) {
        // The last item may end without padding.
        return;
      }
      ++at_;
    }
  }
  void Skip(size_t n) {
    if (n_ - at_ < n) {
      ok_ = false;
      return;
    }
    at_ += n;
  }
  const uint8_t* Here() const { return p_ + at_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace qvplat::user
