// The program's string table in the menu's language: a language with its
// own table but without a text takes that one text from the neutral table
// (stored as the invariant language's), so no label stays empty.
#pragma once

#include <string>

#include "windows.h"

namespace qvcdfront {

inline constexpr LANGID kNeutralTable = MAKELANGID(LANG_INVARIANT, SUBLANG_NEUTRAL);

// Whether the program has string block 1 (ids 0 to 15) in exactly `language`.
bool HasStringBlock(HMODULE module, LANGID language);
std::u16string LoadText(HMODULE module, LANGID language, UINT id);

}  // namespace qvcdfront
