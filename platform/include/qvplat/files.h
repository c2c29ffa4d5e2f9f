// The file helpers behind win/files.h, for the layer's own C++ code.
#pragma once

#include <string_view>

#include "win/base.h"

namespace qvplat {

// Windows wildcard matching of one name: '*' any run, '?' one character,
// without regard to case. "*.*" matches every name, and a pattern that ends
// in ".*" also matches the name without any extension ("readme.*" matches
// "README").
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name);

// The machine's start: carries out the moves and deletions that MoveFileExW
// recorded with MOVEFILE_DELAY_UNTIL_REBOOT (the Session Manager's
// "PendingFileRenameOperations", where installers read them), in their order,
// then the [rename] section of the Windows folder's WININIT.INI (the Windows
// 95 family's record: "destination=source", a destination "NUL" deleting the
// source), which is then renamed WININIT.BAK; returns how many succeeded. The
// records are cleared.
size_t RunPendingFileMoves();

}  // namespace qvplat
