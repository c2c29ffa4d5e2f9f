// Dialog templates as the dialog manager reads them (DLGTEMPLATE and
// DLGTEMPLATEEX), and what it keeps beside a dialog window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "window.h"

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
  BYTE italic = 0, charset = DEFAULT_CHARSET;
  std::u16string face;
  std::vector<DialogItem> items;
};

// Reads a template of at most `size` bytes; false (ERROR_INVALID_DATA) for
// a damaged or cut-short one.
bool ParseTemplate(const uint8_t* data, size_t size, DialogTemplate* out);

// The class name of a predefined control ordinal (0x80-0x85), empty for others.
std::u16string PredefinedClass(WORD ordinal);

// The base units of a font as the dialog manager computes them: the average
// width of the 52 Latin letters, rounded, and the character height.
SIZE BaseUnits(HFONT font);

struct DialogState : ControlState {
  HFONT font = nullptr;
  bool ownFont = false;
  SIZE base{0, 0};
  int defId = IDOK;
  bool ended = false;
  INT_PTR result = 0;
  HWND savedFocus = nullptr;
};

HWND CreateDialogFrom(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param);

}  // namespace qvplat::user
