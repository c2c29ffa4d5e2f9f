// The messages of the set-up disk dialogs: a text of the library's string
// table, its %s or %d filled, captioned with the application's name.
#pragma once

#include <string>

#include "windows.h"

namespace qvezui {

// Shows message `id` over `owner`; true when the user answered Yes.
bool ShowMessage(HWND owner, int id, const std::string& argument = "");

// The wait cursor while a step that takes its time runs (the version test,
// a port's creation, the disk's writing); the cursor before it comes back
// when the step ends, whichever way.
class WaitCursor {
 public:
  WaitCursor() : before_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(before_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR before_;
};

}  // namespace qvezui
