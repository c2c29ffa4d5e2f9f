// The stored form of the font substitution table in the printer's data
// ("FontSubTable", see FontSubstitute.h), for every reader and writer of it:
// the UI's table and the document events' device-data interface.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace Kzpf {

// TrueType name and "*XFMName:" pairs, in order.
using FontSubstitutionPairs = std::vector<std::pair<std::u16string, std::u16string>>;

// "FontSubTable" bytes of the pairs (UTF-16LE, each text NUL-ended), with
// the closing NUL.
std::vector<BYTE> EncodeFontSubTable(const FontSubstitutionPairs& pairs);
// The pairs of "FontSubTable" bytes: the walk ends at an empty TrueType name
// or at the end of the data (a last text without its NUL ends there, an odd
// last byte is ignored).
FontSubstitutionPairs DecodeFontSubTable(const std::vector<BYTE>& bytes);

}  // namespace Kzpf
