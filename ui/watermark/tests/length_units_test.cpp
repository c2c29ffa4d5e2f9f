// Lengths in the user's unit: rounding, the separator, the digits each unit
// carries, signs and lengths whose point value would not fit 32 bits.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "LengthUnits.h"

namespace {

using namespace Kzpf;

// Lengths are built from micrometres and turned into text by FormatLength, or into a rounded but
// undivided number by LengthToUnit. A LengthValue carries the same length twice, in micrometres
// and in 1/100000 inch, so both fields have to be set together; 25400 um give 100000. The product
// is formed in 64 bits, because it passes 32 bits from 2148 um on.
LengthValue Micrometres(int32_t um, bool round = true, char separator = '.') {
  LengthValue v;
  v.decimalSeparator = separator;
  v.micrometres = um;
  v.inchUnits = static_cast<int32_t>(static_cast<int64_t>(um) * 1000000 / 254000);
  v.roundHalfUp = round;
  return v;
}

// The buffer is the caller's, and FormatLength has to leave a terminated text in it.
std::string Text(const LengthValue& v, int decimals, int unit) {
  char text[64];
  FormatLength(v, text, decimals, unit);
  return text;
}

// Rounding adds half of the last printed digit and then cuts: 12355 + 50 = 12405 gives "12.4",
// while 12345 + 50 = 12395 gives "12.3". Negative lengths round away from zero in the same way.
TEST(LengthUnits, TextsInEachUnit) {
  struct Case {
    int32_t um;
    bool round;
    char separator;
    int decimals;
    int unit;
    const char* text;
  } cases[] = {
      {12345, true, '.', 1, kLengthMillimetre, "12.3"},
      {12355, true, '.', 1, kLengthMillimetre, "12.4"},
      {12399, false, '.', 1, kLengthMillimetre, "12.3"},
      {12399, true, '.', 1, kLengthMillimetre, "12.4"},
      {12345, true, ',', 1, kLengthMillimetre, "12,3"},
      {12345, true, '.', 3, kLengthMillimetre, "12.345"},
      {12345, true, '.', 4, kLengthMillimetre, "12.345"},  // three digits are all a millimetre has
      {12345, true, '.', 5, kLengthMillimetre, "12.345"},
      {12500, true, '.', 0, kLengthMillimetre, "13"},
      {12345, true, '.', 2, kLengthAsStored, "12345.00"},
      {210000, true, '.', 2, kLengthInch, "8.27"},
      {210000, true, '.', 1, kLengthPoint, "595.3"},
      {-12355, true, '.', 1, kLengthMillimetre, "-12.4"},
      {-210000, true, '.', 2, kLengthInch, "-8.27"},
      {2000000, true, '.', 0, kLengthPoint, "5669"},  // 2 m: 72 x inch units passes 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(Micrometres(c.um, c.round, c.separator), c.decimals, c.unit), c.text)
        << c.um << " um, " << c.decimals << " decimals, unit " << c.unit;
  }
  EXPECT_EQ(LengthToUnit(Micrometres(12345), 1, kLengthMillimetre), 12395);
  // 210000 um are 826771 inch units; half of a hundredth of an inch, 500, is added.
  EXPECT_EQ(LengthToUnit(Micrometres(210000), 2, kLengthInch), 827271);
}

// A unit outside the known ones throws, so a wrong constant cannot print a length in some default
// unit.
TEST(LengthUnits, AnUnknownUnitIsACallersError) {
  EXPECT_THROW(LengthToUnit(Micrometres(1), 1, 4), std::invalid_argument);
  char text[64] = "kept";
  EXPECT_THROW(FormatLength(Micrometres(1), text, 1, -1), std::invalid_argument);
}

}  // namespace
