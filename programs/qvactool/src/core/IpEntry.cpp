/*
 * Reads and judges the address, mask and prefix texts of an IP settings entry. ParseDottedIpv4
 * makes a number with the first byte on top, the form that FormatDottedIpv4, IsHostAddressEntry
 * and IsMaskEntry take. The IPv6 and prefix checks work on the text itself. The parsers write
 * their result only on success, so a caller's value survives a refused entry.
 */
#include "IpEntry.h"

#include "Queues.h"

namespace qvactool {

namespace {

// Accepts decimal, or hexadecimal after 0x: "0x1F" gives 31, while "0x" alone is refused.
bool ParsePart(const std::u16string& part, uint64_t* value) {
  if (part.empty()) return false;
  int radix = 10;
  size_t i = 0;
  if (part.size() > 1 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
    radix = 16;
    i = 2;
    if (i == part.size()) return false;
  }
  // A part with leading zeros ("010") is read as the decimal the user
  // means, not as octal: "192.168.010.020" is 192.168.10.20.
  uint64_t v = 0;
  for (; i < part.size(); ++i) {
    const char16_t c = part[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0 || digit >= radix) return false;
    v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    // Checked at each digit, so v stays within 32 bits and the next multiplication cannot overflow
    // 64.
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = v;
  return true;
}

}  // namespace

bool ParseDottedIpv4(const std::u16string& text, uint32_t* value) {
  uint64_t parts[4] = {};
  size_t count = 0, start = 0;
  for (;;) {
    const size_t dot = text.find(u'.', start);
    // Must come before ParsePart, which would otherwise write a fifth part past the array.
    if (count == 4) return false;
    if (!ParsePart(text.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start), &parts[count]))
      return false;
    ++count;
    if (dot == std::u16string::npos) break;
    start = dot + 1;
  }
  // Every part before the last is one byte; the last fills what is left.
  uint64_t result = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return false;
    result |= parts[i] << (24 - 8 * i);
  }
  // Three parts leave 16 bits for the last, a limit of 0xFFFF: "10.1.2" becomes 10.1.0.2.
  const uint64_t lastLimit = 0xFFFFFFFFull >> (8 * (count - 1));
  if (parts[count - 1] > lastLimit) return false;
  *value = static_cast<uint32_t>(result | parts[count - 1]);
  return true;
}

std::u16string FormatDottedIpv4(uint32_t value) {
  std::string s = std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
                  std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
  return std::u16string(s.begin(), s.end());
}

bool IsHostAddressEntry(uint32_t value) {
  const uint32_t first = value >> 24;
  return value != 0 && first != 127 && first < 224;
}

bool IsMaskEntry(uint32_t value) {
  if ((value & 0xFF) == 0xFF) return false;
  // Leading ones: the complement plus one is a power of two.
  const uint32_t inverse = ~value;
  return (inverse & (inverse + 1)) == 0;
}

// Returns 0 for a usable address, 1 for a wrong length, 2 for bad syntax, 3 for one outside
// 2000::/3 and 4 for the documentation range 2001:db8::/32.
int CheckGlobalIpv6Entry(const std::u16string& text) {
  if (text.size() < 2 || text.size() > 39) return 1;
  std::u16string full;
  if (!ipv6::IsValidAddress(text) || !ipv6::ToFullForm(text, &full)) return 2;
  uint32_t first = 0;
  for (size_t i = 0; i < 4; ++i) {
    const char16_t c = full[i];
    first = first * 16 + static_cast<uint32_t>(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
  }
  // Only the top three bits count: 2001 and 3FFF pass, FE80 does not.
  if ((first & 0xE000) != 0x2000) return 3;
  for (char16_t& c : full)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
  // The full form pads each group to four digits, so "2001:db8::1" is caught as well.
  if (full.rfind(u"2001:0DB8", 0) == 0) return 4;
  return 0;
}

bool IsPrefixEntry(const std::u16string& text, int32_t* prefix) {
  // Three digits at most, so the value stays below 1000 before the range check.
  if (text.empty() || text.size() > 3) return false;
  int32_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (v < 1 || v > 128) return false;
  *prefix = v;
  return true;
}

}  // namespace qvactool
