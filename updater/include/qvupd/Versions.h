// Four-part versions and the two text forms of a printer's main firmware
// version, as the update description, the device and the package names
// write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvupd {

struct Version4 {
  uint32_t part[4] = {0, 0, 0, 0};
  bool IsZero() const { return !part[0] && !part[1] && !part[2] && !part[3]; }
  bool operator==(const Version4&) const = default;
};

// 1 when a is newer, 2 when a is older, 0 when equal (part by part,
// unsigned); without b: 1 when a is not 0.0.0.0, else 0; without a: 3.
int CompareVersion(const Version4* a, const Version4* b);
inline int CompareVersion(const Version4& a, const Version4& b) { return CompareVersion(&a, &b); }

// The forms of a main firmware text.
enum FirmwareForm : int { kFirmwareInvalid = 1, kFirmwareTwelveDigits = 2, kFirmwareVForm = 3 };
// 2: exactly twelve digits; 3: "V" and three "."-separated groups of digits
// (the first two 0 to 3 long, the last 1 to 3), each at most 255, 6 to 12
// characters in all; 1: anything else.
int ClassifyFirmwareVersion(std::u16string_view text);

// A decimal number as the description writes it: blanks, a sign, the digits
// up to the first other character; nothing readable is 0; beyond 32 bits the
// nearest limit.
int32_t ParseDecimal(std::u16string_view text);
// The same in base 16 with an optional "0x".
int32_t ParseHex(std::u16string_view text);
// Up to four "."-separated decimal parts; a missing or empty part is 0.
Version4 ParseVersionText(std::u16string_view text);
// The twelve-digit form's two halves (first and last six digits).
void SplitTwelveDigits(std::u16string_view text, uint32_t* high, uint32_t* low);
// The V form read as a.b.c.0.
Version4 ParseVForm(std::u16string_view text);

std::u16string FormatVersion(const Version4& v);             // "%d.%d.%d.%d"
std::u16string FormatTwelveDigits(uint32_t high, uint32_t low);  // "%06d%06d"
std::u16string FormatVForm(const Version4& v);               // "V%d.%d.%d"
std::u16string FormatThreeParts(const Version4& v);          // "%d.%d.%d"

}  // namespace qvupd
