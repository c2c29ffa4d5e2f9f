// Which resident font prints a TrueType font's text when TrueType fonts are
// replaced by printer fonts: the font substitution table's pair for the face,
// else, when the device data asks for it, a similarity score over all
// resident fonts (character set, families that count as one, pitch and
// family class, italic and weight).
#pragma once

#include <cstdint>

#include <windows.h>

#include "win/winddi.h"

namespace kzr {

struct DeviceFontEntry;

inline constexpr uint16_t kSubstNone = 1, kSubstFound = 2, kSubstNoMemory = 3, kSubstNoMetrics = 4,
                          kSubstFailed = 5;

// `table` is the context's cached substitution table (loaded for the printer
// on first use); `candidates` the device-font table. On kSubstFound `index`
// is the chosen candidate.
uint16_t SubstituteByTable(WCHAR** table, FONTOBJ* font, const WCHAR* face, HANDLE printer, void* spare,
                           uint32_t count, DeviceFontEntry* const* candidates, uint16_t* index);
uint16_t SubstituteBySimilarity(WCHAR** table, FONTOBJ* font, const WCHAR* face, HANDLE printer, void* spare,
                                uint32_t count, DeviceFontEntry* const* candidates, uint16_t* index);

// what 1: the number of family groups into `count`; 2: a copy of name
// `name` of group `group` (freed with delete[]). 1, or 0 when there is none.
int GetFamilyGroup(int what, int group, int name, int* count, WCHAR** copy);
// 1 when the name matches a member of the group.
int InFamilyGroup(const WCHAR* name, int group);
// 0 when the names are equal over the length of the shorter one (ASCII
// letters without regard to case).
int NamePrefixEqual(const WCHAR* a, const WCHAR* b);

}  // namespace kzr
