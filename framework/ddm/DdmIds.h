// The numbers of the device-data fields. A field has two 16-bit ids: the
// internal one, under which an adapter of the device-data manager answers
// (and which "*DdmMap:" in the description names), and the external one,
// which the field block of the device-data interface carries. The
// translation table relates them; no internal id occurs twice in it, so both
// directions are unambiguous. 0 stands for "no field" in both numberings.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Kzpf {

// The types a field presents to the device-data interface: a signed 32-bit
// integer, ANSI text of a fixed size (its terminating NUL included), or a
// LOGFONTA.
inline constexpr int kDdmTypeInteger = 0;
inline constexpr int kDdmTypeText = 1;
inline constexpr int kDdmTypeFont = 2;

// The kinds an adapter is made with: an option value and a number both
// present as integers, a text, a font, or a kind decided per field.
inline constexpr int kDdmKindOption = 0;
inline constexpr int kDdmKindNumber = 1;
inline constexpr int kDdmKindText = 2;
inline constexpr int kDdmKindFont = 3;
inline constexpr int kDdmKindPerField = 4;

inline constexpr unsigned kDdmIntegerSize = 4;
inline constexpr unsigned kDdmLogFontASize = 60;
inline constexpr unsigned kDdmLogFontWSize = 92;

// The internal id of an external one: the first group of the table whose
// range holds the id, then its pair; 0 when there is none.
WORD ExternalToInternalDdmId(WORD external);
// The external id of an internal one: the first pair of the table, group by
// group, that names it; 0 when there is none.
WORD InternalToExternalDdmId(WORD internal);

}  // namespace Kzpf
