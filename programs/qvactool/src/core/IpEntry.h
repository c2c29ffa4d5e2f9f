// The checks of what the user types on the IP setting page: dotted IPv4
// texts in the socket library's forms (but a leading zero never makes a
// part octal), and the rules each entry must
// pass before it becomes part of a printer's settings.
#pragma once

#include <cstdint>
#include <string>

namespace qvactool {

// One to four dotted parts, each decimal (leading zeros too: never octal)
// or hexadecimal (0x), the last part filling the bytes left; false for
// anything else (the empty text included).
bool ParseDottedIpv4(const std::u16string& text, uint32_t* value);
std::u16string FormatDottedIpv4(uint32_t value);

// A host address: not 0.0.0.0, not in 127/8, below 224 in its first byte.
bool IsHostAddressEntry(uint32_t value);
// Leading ones without a gap, the last byte not 255.
bool IsMaskEntry(uint32_t value);
// 0 valid; 1 length outside 2-39, 2 not an IPv6 address, 3 outside
// 2000::/3, 4 the documentation prefix 2001:db8::/32.
int CheckGlobalIpv6Entry(const std::u16string& text);
// Decimal digits only, 1 to 128.
bool IsPrefixEntry(const std::u16string& text, int32_t* prefix);

}  // namespace qvactool
