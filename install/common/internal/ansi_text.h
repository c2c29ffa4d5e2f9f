// ANSI text helpers of the install routines.
#pragma once

#include <string>

#include "windows.h"

namespace qvinst {

// Equal ignoring case, as the system compares names.
inline bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// Without leading and trailing blanks and tabs.
inline std::string Trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

}  // namespace qvinst
