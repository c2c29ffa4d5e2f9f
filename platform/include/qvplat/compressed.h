// The SZDD compressed-file form (LZ32, expand.exe, SetupAPI's decompressing
// copies), for the layer's own code and its programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvplat {

// The whole contents of a file, to tell an SZDD file from a plain one and
// expand or read it; false with the CreateFile error when it cannot be opened.
bool ReadWhole(const std::u16string& path, std::vector<char>* out, std::uint32_t* error);
// Whether the bytes begin with the SZDD signature.
bool IsSzdd(const std::vector<char>& bytes);
// The expanded contents of SZDD bytes and the name's stored last character
// ('\0' when none was stored); false for damaged data.
bool ExpandSzdd(const std::vector<char>& compressed, std::vector<char>* expanded, char* missingChar);
// The name a file compressed under `compressedName` had ("x.dl_" and 'l':
// "x.dll"); the name as it is when nothing was stored.
std::string ExpandedName(const std::string& compressedName, char missingChar);

}  // namespace qvplat
