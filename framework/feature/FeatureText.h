// Texts of attribute answers and description values, as every feature class
// reads them: a narrow text
// is read no further than its size (a missing terminator cannot run past the
// block), a binary answer is a narrow text without its terminator, and a wide
// answer stops at its first terminator.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <windows.h>

#include "DeviceModel.h"
#include "KzText.h"

namespace Kzpf::featuretext {

inline bool Equal(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

inline std::optional<std::string> AnswerText(DWORD type, const BYTE* data, DWORD size) {
  if (!data) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(data);
  if (type == kAttrTypeString) return std::string(text, strnlen(text, size));
  if (type == kAttrTypeBinary) return std::string(text, size);
  return std::nullopt;
}

// A wide answer, or a narrow one converted from UTF-8.
inline std::optional<std::u16string> AnswerWideText(DWORD type, const BYTE* data, DWORD size) {
  if (!data) return std::nullopt;
  if (type == kAttrTypeWideString) {
    const size_t units = size / sizeof(char16_t);
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), data, units * sizeof(char16_t));
    if (const size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
    return text;
  }
  if (std::optional<std::string> narrow = AnswerText(type, data, size)) return Utf8ToWide(*narrow);
  return std::nullopt;
}

// The first value of a description text: up to the first blank or comma.
inline std::string FirstValue(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_first_of(" \t,", begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A whole decimal number (an optional sign, digits, nothing else) that fits 32 bits.
inline bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace Kzpf::featuretext
