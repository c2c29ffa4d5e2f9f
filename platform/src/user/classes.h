// How the wings above the window system (the common controls) add their
// window classes to the process's system classes. A set added here, at load
// time, is registered with USER's own classes the first time any class is
// needed: dialogs and CreateWindowExW of every module then find it by name,
// as they find "Button", with no call to InitCommonControls first.
#pragma once

#include <cstddef>

#include "win/user.h"

namespace qvplat::user {

struct SystemClass {
  const char16_t* name;
  WNDPROC proc;
  UINT style;
  int wndExtra;
  LPCWSTR cursor;
};

// Adds `count` classes of a static table (kept, not copied). Returns true, so
// that a wing can call it from a namespace-scope initializer.
bool AddSystemClasses(const SystemClass* classes, size_t count);

// A control that answers its colours itself, asking no parent (the rich
// edit), carries this window property: the window system's painting of its
// base class then sends the WM_CTLCOLOR* question to the control.
constexpr const char16_t* kOwnColoursProp = u"qvplat.owncolours";

}  // namespace qvplat::user
