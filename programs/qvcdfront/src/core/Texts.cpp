#include "Texts.h"

namespace qvcdfront {

namespace {

// The text of `id` in exactly `language`'s block; empty when it has none.
std::u16string TextIn(HMODULE module, LANGID language, UINT id) {
  HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const auto* p = static_cast<const char16_t*>(LockResource(loaded));
  const DWORD size = SizeofResource(module, found) / sizeof(char16_t);
  if (!p) return {};
  const char16_t* end = p + size;
  for (UINT i = 0; i < id % 16; ++i) {
    if (p >= end) return {};
    p += 1 + *p;
  }
  if (p >= end || p + 1 + *p > end) return {};
  return std::u16string(p + 1, *p);
}

}  // namespace

bool HasStringBlock(HMODULE module, LANGID language) {
  return FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(1), language) != nullptr;
}

std::u16string LoadText(HMODULE module, LANGID language, UINT id) {
  std::u16string text = TextIn(module, language, id);
  if (text.empty()) text = TextIn(module, kNeutralTable, id);
  return text;
}

}  // namespace qvcdfront
