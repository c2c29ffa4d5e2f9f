#include "qvplat/host_names.h"

#include <arpa/inet.h>

#include <string>

namespace qvplat {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The stretches of `text` between the separators, handed to `each` in order
// (empty ones included); false as soon as `each` refuses one.
template <typename Each>
bool EachPart(std::u16string_view text, char16_t separator, Each each) {
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(separator, at);
    const std::u16string_view part = text.substr(at, end == std::u16string_view::npos ? text.size() - at : end - at);
    if (!each(part, end == std::u16string_view::npos)) return false;
    if (end == std::u16string_view::npos) return true;
    at = end + 1;
  }
}

}  // namespace

bool ParseIpv4(std::string_view text, uint32_t* networkOrder) {
  // inet_pton reads up to a zero: a text that holds one, or is longer than
  // any address, is none.
  if (text.size() > 15 || text.find('\0') != std::string_view::npos) return false;
  const std::string terminated(text);
  in_addr address{};
  if (::inet_pton(AF_INET, terminated.c_str(), &address) != 1) return false;
  if (networkOrder) *networkOrder = address.s_addr;
  return true;
}

bool ParseIpv4(std::u16string_view text, uint32_t* networkOrder) {
  if (text.size() > 15) return false;
  std::string narrow;
  for (char16_t c : text) {
    if (c == 0 || c > 0x7F) return false;
    narrow += static_cast<char>(c);
  }
  return ParseIpv4(std::string_view(narrow), networkOrder);
}

bool IsIpv4Literal(std::u16string_view text) { return ParseIpv4(text); }

bool IsIpv6Literal(std::u16string_view text) {
  if (text.size() < 2 || text.size() > 45) return false;
  const size_t gap = text.find(u"::");
  if (gap != std::u16string_view::npos && text.find(u"::", gap + 1) != std::u16string_view::npos) return false;
  int groups = 0;
  // One side of the "::" (or the whole text without one): groups between
  // single colons, none empty; an IPv4 tail only at the text's end.
  auto side = [&](std::u16string_view part, bool last) {
    if (part.empty()) return true;
    return EachPart(part, u':', [&](std::u16string_view group, bool final) {
      if (last && final && group.find(u'.') != std::u16string_view::npos) {
        groups += 2;
        return IsIpv4Literal(group);
      }
      if (group.empty() || group.size() > 4) return false;
      for (char16_t c : group)
        if (!IsHexDigit(c)) return false;
      ++groups;
      return true;
    });
  };
  if (gap == std::u16string_view::npos) return side(text, true) && groups == 8;
  return side(text.substr(0, gap), false) && side(text.substr(gap + 2), true) && groups < 8;
}

bool IsHostName(std::u16string_view text) {
  if (text.empty() || text.size() > 253) return false;
  return EachPart(text, u'.', [](std::u16string_view label, bool) {
    if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
    for (char16_t c : label)
      if (!IsLetter(c) && !IsDigit(c) && c != u'-') return false;
    return true;
  });
}

}  // namespace qvplat
