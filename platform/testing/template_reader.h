// Walks a DLGTEMPLATEEX the way a dialog manager reads it, with bounds
// checks, so that tests can see whether resource bytes parse as Windows
// expects them to.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvtest {

// A field whose first word is 0 is neither ordinal nor text: isOrdinal stays false and text empty.
struct NameOrOrdinal {
  bool isOrdinal = false;
  uint16_t ordinal = 0;
  std::u16string text;
};

struct DialogItemEx {
  size_t offset = 0;  // from the start of the template
  uint32_t helpId = 0, exStyle = 0, style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  NameOrOrdinal windowClass, title;
  uint16_t extraCount = 0;
};

struct DialogTemplateEx {
  uint16_t version = 0, signature = 0;
  uint32_t helpId = 0, exStyle = 0, style = 0;
  uint16_t itemCount = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu, windowClass;
  std::u16string title;
  uint16_t pointSize = 0, weight = 0;
  uint8_t italic = 0, charset = 0;
  std::u16string face;
  std::vector<DialogItemEx> items;
};

// A failed read clears ok_ for good but leaves the position, so values count only while ok()
// holds.
class TemplateCursor {
 public:
  TemplateCursor(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  template <class T>
  T Get() {
    T v{};
    // With size 10 and position 8, a four-byte read fails and yields zero.
    if (at_ + sizeof(T) > size_) {
      ok_ = false;
      return v;
    }
    std::memcpy(&v, p_ + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::u16string Str() {
    std::u16string s;
    // A read past the end returns 0 and clears ok_, so a string without its terminator still ends
    // the loop.
    for (char16_t c = Get<char16_t>(); ok_ && c; c = Get<char16_t>()) s += c;
    return s;
  }
  NameOrOrdinal Field() {
    NameOrOrdinal f;
    char16_t first = Get<char16_t>();
    if (first == 0xFFFF) {
      f.isOrdinal = true;
      f.ordinal = Get<uint16_t>();
    } else if (first != 0) {
      // The first character is already consumed, so it is put back before the rest.
      f.text = std::u16string(1, first) + Str();
    }
    return f;
  }
  // Rounds the offset from the template's start, not the memory address: 13 becomes 16, 16 stays.
  void Align4() { at_ = (at_ + 3) & ~size_t{3}; }

 private:
  const uint8_t* p_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Items are appended, so `t` must come in fresh; on false it may be partly filled.
inline bool ReadDialogTemplateEx(const void* data, size_t size, DialogTemplateEx* t) {
  TemplateCursor c(data, size);
  t->version = c.Get<uint16_t>();
  t->signature = c.Get<uint16_t>();
  // A plain DLGTEMPLATE begins with its style instead and is refused here.
  if (t->version != 1 || t->signature != 0xFFFF) return false;
  t->helpId = c.Get<uint32_t>();
  t->exStyle = c.Get<uint32_t>();
  t->style = c.Get<uint32_t>();
  t->itemCount = c.Get<uint16_t>();
  t->x = c.Get<int16_t>();
  t->y = c.Get<int16_t>();
  t->cx = c.Get<int16_t>();
  t->cy = c.Get<int16_t>();
  t->menu = c.Field();
  t->windowClass = c.Field();
  t->title = c.Str();
  // Without this bit the font fields are absent from the bytes, and reading them would shift every
  // item.
  if (t->style & 0x40) {  // DS_SETFONT (and DS_SHELLFONT)
    t->pointSize = c.Get<uint16_t>();
    t->weight = c.Get<uint16_t>();
    t->italic = c.Get<uint8_t>();
    t->charset = c.Get<uint8_t>();
    t->face = c.Str();
  }
  // The ok() test keeps a truncated template with a large itemCount from adding thousands of
  // zeroed items.
  for (uint16_t i = 0; i < t->itemCount && c.ok(); ++i) {
    // Strings and extra data can end off a four-byte boundary, where no item may start.
    c.Align4();
    DialogItemEx item;
    item.offset = c.at();
    item.helpId = c.Get<uint32_t>();
    item.exStyle = c.Get<uint32_t>();
    item.style = c.Get<uint32_t>();
    item.x = c.Get<int16_t>();
    item.y = c.Get<int16_t>();
    item.cx = c.Get<int16_t>();
    item.cy = c.Get<int16_t>();
    item.id = c.Get<uint32_t>();
    item.windowClass = c.Field();
    item.title = c.Field();
    item.extraCount = c.Get<uint16_t>();
    // The creation data is skipped, not kept, under the same bounds check.
    for (uint16_t k = 0; k < item.extraCount; ++k) c.Get<uint8_t>();
    t->items.push_back(item);
  }
  return c.ok() && c.at() <= size;
}

}  // namespace qvtest
