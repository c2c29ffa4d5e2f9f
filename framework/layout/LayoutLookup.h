// What CLayoutHandler's lookups by an item's name answer for a name that is
// no layout item ("Root" included): false from the enumerations, resources
// and features, the empty text from GetLayoutAttrID, and these two. A miss
// is an answer, not an exception: the property sheets look items up by
// names taken from the description.
#pragma once

#include <windows.h>

namespace Kzpf {

inline constexpr DWORD kLayoutTypeUnknown = 0xFFFFFFFF;
inline constexpr int kLayoutLevelUnknown = -1;

}  // namespace Kzpf
