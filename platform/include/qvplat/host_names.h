// The forms a printer's address may take before the suite builds a web
// address or a browser's argument from it: an IPv4 or IPv6 literal or a
// host name, nothing else (no scheme, path, port, user, zone or blank).
// The one reader of a dotted IPv4 address every component parses with.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvplat {

// A dotted IPv4 address as the system's strict reader (inet_pton) takes
// it: four decimal numbers of 0 to 255 without leading zeros, and nothing
// before, between or after them. Windows' inet_addr also reads octal, hex
// and short forms ("010.1", "0x7f.1"); ws2_32's inet_addr keeps them, this
// reader takes none. The address in network byte order in *networkOrder
// when given.
bool ParseIpv4(std::string_view text, uint32_t* networkOrder = nullptr);
bool ParseIpv4(std::u16string_view text, uint32_t* networkOrder = nullptr);
// A dotted IPv4 address ParseIpv4 reads.
bool IsIpv4Literal(std::u16string_view text);
// Eight groups of up to four hexadecimal digits, one "::" for a run of
// zero groups, the last two groups optionally an IPv4 literal; without
// brackets and without a zone.
bool IsIpv6Literal(std::u16string_view text);
// Labels of ASCII letters, digits and "-" joined by ".": none empty, none
// beginning or ending with "-", at most 63 characters each and 253 in all.
bool IsHostName(std::u16string_view text);
// Any of the three.
inline bool IsHostAddress(std::u16string_view text) {
  return IsIpv4Literal(text) || IsIpv6Literal(text) || IsHostName(text);
}

}  // namespace qvplat
