// Dialog templates (DLGTEMPLATE and DLGTEMPLATEEX) as the dialog manager
// reads them, offered to the wings above the window system: the common
// controls' property sheets read a page's template with this same reader
// before they hand a restyled copy of it back to the dialog manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/user.h"

namespace qvplat::user {

// A name or an ordinal of a template: class, menu, title.
struct NameOrId {
  bool isId = false;
  WORD id = 0;
  std::u16string name;
};

struct DialogItem {
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  NameOrId cls, title;
  std::vector<uint8_t> data;  // creation data
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  NameOrId menu, cls;
  std::u16string title;
  bool hasFont = false;
  WORD pointSize = 0, weight = 0;
  BYTE italic = 0, charset = 1 /* DEFAULT_CHARSET */;
  std::u16string face;
  std::vector<DialogItem> items;
  // Where the template's bytes hold its style and extended style, and how
  // many bytes it has up to the end of its last control: what a caller
  // needs to copy the template and change its styles in the copy.
  size_t styleOffset = 0, exStyleOffset = 0, size = 0;
};

// Reads a template of at most `size` bytes; false (ERROR_INVALID_DATA) for
// a damaged or cut-short one.
bool ParseTemplate(const uint8_t* data, size_t size, DialogTemplate* out);

// The class name of a predefined control ordinal (0x80-0x85), empty for others.
std::u16string PredefinedClass(WORD ordinal);

}  // namespace qvplat::user
