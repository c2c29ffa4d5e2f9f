// What the common controls read of a dialog template (DLGTEMPLATE or
// DLGTEMPLATEEX) before handing it to the dialog manager: its length, so
// it can be copied, and its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvplat::comctl {

struct TemplateInfo {
  bool extended = false;
  size_t size = 0;  // bytes up to the end of the last control
  size_t styleOffset = 0, exStyleOffset = 0;
  uint32_t style = 0;
  short cx = 0, cy = 0;
  std::u16string caption;
};

// False for a template that is damaged or runs past `limit` bytes.
bool ReadTemplate(const uint8_t* data, size_t limit, TemplateInfo* out);

}  // namespace qvplat::comctl
