// Scrambled data: the update-server values of the registry and the data
// files beside the packages are kept XOR-scrambled with tables built into
// the program. One routine scrambles and unscrambles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvupd {

// The table of the data files (any kind but 0 to 5 selects it).
inline constexpr int kDataFileTable = 7;

// Each byte combined with two characters of the kind's table: the one at the
// byte's position among the first 80 (modulo 79 past the first 80 bytes)
// and one of the next 12 (modulo 11 past the first 12 bytes).
std::vector<uint8_t> UnscrambleBuffer(const void* data, size_t length, int kind);

// The whole file unscrambled with the data-file table; false for a file that
// is missing, unreadable or empty.
bool ReadScrambledFile(const std::u16string& path, std::string* bytes);

// The value of `key` in an unscrambled INI-like file: the first line of the
// whole file (whatever its section) that starts with the key, compared
// without case, followed by "=" or a blank; its text after "=" without the
// blanks around it. The default when the file or the line is missing or the
// line has no "="; an empty value is "". `section` is not used: the first
// match in the file wins.
std::u16string ReadScrambledProfileString(const std::u16string& section, const std::u16string& key,
                                          const std::u16string& fallback, const std::u16string& path);

}  // namespace qvupd
