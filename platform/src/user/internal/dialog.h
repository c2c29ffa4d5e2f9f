// What the dialog manager keeps beside a dialog window (its templates are
// read by user/dlgtemplate.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "user/dlgtemplate.h"
#include "window.h"

namespace qvplat::user {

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
