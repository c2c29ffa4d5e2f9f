/*
 * Measures a dialog template by walking it from the header through its last control, since its
 * strings and creation data vary in length. ReadTemplate drives a bounded cursor, Walk, whose
 * first failed read makes all later ones fail, so one check at the end covers the whole walk. The
 * result is written only on success.
 */
#include "comctl/dlgtemplate.h"

#include <cstring>

namespace qvplat::comctl {
namespace {

class Walk {
 public:
  Walk(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  template <class T>
  T Get() {
    T v{};
    // `at_` never passes `n_`, so the subtraction cannot wrap around.
    if (!ok_ || n_ - at_ < sizeof(T)) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, p_ + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  void Skip(size_t k) {
    if (!ok_ || n_ - at_ < k) ok_ = false;
    else at_ += k;
  }
  std::u16string String() {
    std::u16string s;
    for (char16_t c = Get<char16_t>(); ok_ && c; c = Get<char16_t>()) {
      s += c;
      if (s.size() > 32767) ok_ = false;
    }
    return s;
  }
  // A name or an ordinal (0xFFFF and a WORD).
  void NameOrId() {
    const char16_t first = Get<char16_t>();
    if (first == 0xFFFF) Get<uint16_t>();
    else if (first != 0) String();
  }
  void Align4() {
    while (ok_ && at_ % 4) Skip(1);
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

bool ReadTemplate(const uint8_t* data, size_t limit, TemplateInfo* out) {
  if (!data || !out) return false;
  Walk w(data, limit);
  TemplateInfo t;
  const uint16_t version = w.Get<uint16_t>(), signature = w.Get<uint16_t>();
  t.extended = version == 1 && signature == 0xFFFF;
  uint16_t count = 0;
  if (t.extended) {
    w.Get<uint32_t>();  // help id
    t.exStyleOffset = w.at();
    w.Get<uint32_t>();
    t.styleOffset = w.at();
    t.style = w.Get<uint32_t>();
    count = w.Get<uint16_t>();
  } else {
    // A plain template has no version or signature: those four bytes are its style, so reading
    // restarts from the beginning.
    Walk head(data, limit);
    t.styleOffset = 0;
    t.exStyleOffset = 4;
    t.style = head.Get<uint32_t>();
    head.Get<uint32_t>();
    count = head.Get<uint16_t>();
    w = head;
  }
  w.Get<short>(), w.Get<short>();
  t.cx = w.Get<short>();
  t.cy = w.Get<short>();
  w.NameOrId();  // menu
  w.NameOrId();  // class
  t.caption = w.String();
  if (t.style & 0x40L /* DS_SETFONT */) {
    w.Get<uint16_t>();
    if (t.extended) w.Get<uint16_t>(), w.Get<uint8_t>(), w.Get<uint8_t>();
    w.String();
  }
  for (uint16_t i = 0; i < count && w.ok(); ++i) {
    // Each control starts on a 4-byte boundary, counted from the start of the template.
    w.Align4();
    // The fixed part of a control before its class name.
    w.Skip(t.extended ? 24 : 18);
    w.NameOrId();  // class
    w.NameOrId();  // title
    const uint16_t extra = w.Get<uint16_t>();
    w.Skip(extra);
  }
  if (!w.ok()) return false;
  t.size = w.at();
  *out = std::move(t);
  return true;
}

}  // namespace qvplat::comctl
