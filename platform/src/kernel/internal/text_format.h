// The formatter with an output limit, for the functions that write into a
// caller's buffer.
#pragma once

#include <cstdarg>
#include <string>

namespace qvplat {

// Formats at most `limit` characters; *truncated (optional) tells whether the
// full text would have been longer.
std::u16string FormatBounded(const char16_t* format, va_list args, size_t limit, bool* truncated);

}  // namespace qvplat
