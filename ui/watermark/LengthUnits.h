// Lengths as the job-option dialogs show them: kept in two exact integer
// forms (micrometres and 1/100000 inch) and shown in the user's unit,
// rounded or cut at a number of decimals, with a given decimal separator.
#pragma once

#include <cstdint>

namespace Kzpf {

struct LengthValue {
  char decimalSeparator = '.';
  int32_t micrometres = 0;
  int32_t inchUnits = 0;  // micrometres * 1,000,000 / 254,000
  bool roundHalfUp = false;
};

// Unit codes.
enum LengthUnit : int {
  kLengthAsStored = 0,  // micrometres, never rounded, no fraction
  kLengthMillimetre = 1,
  kLengthInch = 2,
  kLengthPoint = 3,
};

// The length in the unit's scale (1/1000 mm; 1/100000 inch or point),
// half a unit of the last kept decimal added when rounding; negative
// lengths keep their sign and round away from zero. Computed in 64 bits, so
// no length of a 32-bit field wraps. An unknown unit is a caller's error:
// std::invalid_argument "Unknown aUnit(<n>).".
int64_t LengthToUnit(const LengthValue& value, int decimals, int unit);

// The display text into `text` (NUL-terminated, cut to 64 bytes): the
// integer part, then for 1 to 5 decimals the separator and the fraction.
// Millimetres have three fraction digits at most and inches and points
// five; more decimals than the unit has show the digits it has. True.
bool FormatLength(const LengthValue& value, char (&text)[64], int decimals, int unit);

}  // namespace Kzpf
