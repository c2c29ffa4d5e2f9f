// The records' fixed text fields and the case-blind comparison every part of
// the engine uses on names.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "windows.h"

namespace qvlinst {

// A record field's text, up to its first zero or its size.
inline std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Writes text into a record field, cut to leave the terminating zero.
inline void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Names compared as Windows compares them, whole and without regard to case.
inline bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

}  // namespace qvlinst
