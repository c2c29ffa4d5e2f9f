// The shell's item of a file system path, for the wing's file dialogs.
#pragma once

#include <string>

#include "win/shobjidl.h"

namespace qvplat::shell {

// A new item of `path` (a full Windows path, not checked: a Save As answer
// need not exist yet) as `riid`.
HRESULT NewShellItem(std::u16string path, REFIID riid, void** ppv);

}  // namespace qvplat::shell
