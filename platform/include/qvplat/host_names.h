// The forms a printer's address may take before the suite builds a web
// address or a browser's argument from it: an IPv4 or IPv6 literal or a
// host name, nothing else (no scheme, path, port, user, zone or blank).
#pragma once

#include <string_view>

namespace qvplat {

// Four decimal fields of one to three digits, each at most 255.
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
