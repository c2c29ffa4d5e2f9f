// Texts of attribute answers, as every feature class reads them: a narrow text
// is read no further than its size (a missing terminator cannot run past the
// block), a binary answer is a narrow text without its terminator, and a wide
// answer stops at its first terminator.
#pragma once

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

}  // namespace Kzpf::featuretext
