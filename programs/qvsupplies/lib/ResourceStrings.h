// Resources of the reorder resource library in the user-interface language:
// the language a resource is taken in (the chosen one, its relatives, the
// system's, theirs, neutral, the fallback), the program's own resources
// answering what the library lacks, and single strings of its tables.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvsupplies {

// The languages to try, in order, for a resource held in `present`: the
// chosen language, every present one of its primary language, the system
// language, every one of its primary language, the neutral ids 0x0000,
// 0x0400 and 0x0800, the fallback. Within a group the lowest id first; a
// language can come more than once.
std::vector<uint16_t> CandidateLanguages(std::vector<uint16_t> present, uint16_t chosen, uint16_t system,
                                         uint16_t fallback);

class ResourceStringLoader {
 public:
  ResourceStringLoader(HMODULE module, uint16_t chosen, uint16_t fallback);

  // The resource of the type and id in `module` in the first language of
  // CandidateLanguages; none when it is held in none of them.
  HRSRC FindInLanguage(HMODULE module, LPCWSTR type, uint16_t id) const;
  // The library's resource, else the program's own; its data, or nullptr.
  const void* LoadLangResource(LPCWSTR type, uint16_t id, DWORD* size = nullptr);
  // 1 when the lookup ran (an empty text for a string that is missing), 0
  // without a library or when the block cannot be read. At most 255
  // characters; `neutral` takes the block held in the neutral language.
  int LoadResString(uint32_t id, std::u16string* out, bool neutral = false);
  // The string, or the program's own string table's when the library gives
  // none (an empty text).
  std::u16string Text(uint32_t id);

 private:
  HMODULE module_;
  uint16_t chosen_, fallback_, system_;
};

// The text with its first "%s" replaced by the argument; every other
// character, another "%" too, stays as it is (a translated text is no
// format the program hands to a formatter).
std::u16string FillStringArgument(const std::u16string& text, const std::u16string& argument);

// The system language as the program's language detection finds it (the
// fallback when the system's version cannot be read).
uint16_t DetectedSystemLanguage(uint16_t fallback);

}  // namespace qvsupplies
