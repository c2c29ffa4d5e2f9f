/*
 * Converts a stored length to a scaled integer of the chosen unit and prints it as text.
 * FormatLength calls LengthToUnit for the rounded value, then splits it into whole part and
 * fraction by integer arithmetic, so no floating point is involved.
 */
#include "LengthUnits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Kzpf {

namespace {

int64_t PowerOfTen(int exponent) {
  int64_t p = 1;
  for (int i = 0; i < exponent; ++i) p *= 10;
  return p;
}

// The fraction digits a unit carries.
int UnitDigits(int unit) { return unit == kLengthAsStored ? 0 : unit == kLengthMillimetre ? 3 : 5; }

}  // namespace

int64_t LengthToUnit(const LengthValue& value, int decimals, int unit) {
  int64_t v = 0;
  switch (unit) {
    case kLengthAsStored:
      v = value.micrometres;
      break;
    case kLengthMillimetre:
      v = value.micrometres;
      break;
    case kLengthInch:
      v = value.inchUnits;
      break;
    case kLengthPoint:
      v = static_cast<int64_t>(value.inchUnits) * 72;
      break;
    default:
      throw std::invalid_argument("Unknown aUnit(" + std::to_string(unit) + ").\n");
  }
  const int d = unit == kLengthAsStored ? 0 : UnitDigits(unit) - decimals;
  // Works in tenths of the scale. 12.350 mm at one decimal: d is 2, a is 500, (123500 + 500) / 10
  // = 12400, shown as 12.4. With d at 0 or below, the added 5 is lost in the division.
  const int64_t a = !value.roundHalfUp ? 0 : d > 0 ? 5 * PowerOfTen(d) : 5;
  const int64_t magnitude = (std::llabs(v) * 10 + a) / 10;
  return v < 0 ? -magnitude : magnitude;
}

bool FormatLength(const LengthValue& value, char (&text)[64], int decimals, int unit) {
  const int64_t r = LengthToUnit(value, decimals, unit);
  const int digits = UnitDigits(unit);
  const int64_t scale = PowerOfTen(digits);
  const int64_t magnitude = std::llabs(r);
  const int64_t whole = magnitude / scale;
  // The sign is kept apart because a whole part of 0 would lose it, as in -0.500.
  const char* sign = r < 0 ? "-" : "";
  decimals = std::clamp(decimals, 0, 5);
  if (decimals == 0) {
    std::snprintf(text, sizeof text, "%s%lld", sign, static_cast<long long>(whole));
    return true;
  }
  // More decimals than the unit carries show the digits it has, not a
  // fraction padded in front ("12.345", never "12.0345").
  const int shown = unit == kLengthAsStored ? decimals : std::min(decimals, digits);
  // 12345 at two decimals: 345 / 10 leaves 34. The zero padding below keeps 12.005 from printing
  // as 12.5.
  const int64_t fraction = unit == kLengthAsStored ? 0 : (magnitude % scale) / PowerOfTen(digits - shown);
  std::snprintf(text, sizeof text, "%s%lld%c%0*lld", sign, static_cast<long long>(whole), value.decimalSeparator,
                shown, static_cast<long long>(fraction));
  return true;
}

}  // namespace Kzpf
