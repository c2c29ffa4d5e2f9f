/*
 * Turns one datagram from a WS-Discovery device into the list of devices it names. ProbeMatches
 * parses the XML, checks the envelope and walks to each match by namespace and local name. It
 * keeps a match only if its endpoint is a "urn:uuid:" address, then has Scope cut the name and MAC
 * out of the match's scope list. Nothing is kept between calls.
 */
#include "wsd_answers.h"

#include <cstring>

#include "qvplat/xml.h"

namespace wsdfind {
namespace {

constexpr char kEnvelopeNs[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kAddressingNs[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr char kDiscoveryNs[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr char kNameScope[] = "/wsd/name/";
constexpr char kMacScope[] = "/wsd/mac/";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes percent-escapes in one pass, so decoded text is not decoded again: "%2F" gives 2 << 4 |
// 15 = 47, a slash, while "%2541" gives "%41". A percent sign without two hex digits after it
// stays as it is.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string Trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && IsXmlBlank(text[a])) ++a;
  while (b > a && IsXmlBlank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// The value after `marker` of the first scope that holds it; the scopes
// are a list of addresses between blanks.
std::string Scope(const std::string& scopes, const char* marker) {
  for (size_t at = 0; at < scopes.size();) {
    while (at < scopes.size() && IsXmlBlank(scopes[at])) ++at;
    size_t end = at;
    while (end < scopes.size() && !IsXmlBlank(scopes[end])) ++end;
    const std::string scope = scopes.substr(at, end - at);
    const size_t found = scope.find(marker);
    // Unescaping comes after the split at blanks, so a name sent as "My%20Printer" stays in one
    // piece.
    if (found != std::string::npos) return Unescaped(scope.substr(found + std::strlen(marker)));
    at = end;
  }
  return {};
}

}  // namespace

std::vector<Match> ProbeMatches(std::string_view datagram) {
  std::vector<Match> matches;
  const qvplat::xml::Document doc = qvplat::xml::Document::Parse(datagram);
  const qvplat::xml::Element envelope = doc.Root();
  if (!envelope || envelope.LocalName() != "Envelope" || envelope.Namespace() != kEnvelopeNs) return matches;
  const auto list = envelope.Child(kEnvelopeNs, "Body").Child(kDiscoveryNs, "ProbeMatches");
  for (const qvplat::xml::Element& match : list.Children(kDiscoveryNs, "ProbeMatch")) {
    const auto address = match.Child(kAddressingNs, "EndpointReference").Child(kAddressingNs, "Address");
    Match m{Trimmed(address.Text()), {}, {}};
    // rfind from position 0 is a prefix test. Trimming has to come first, because an address set
    // on its own line in the XML starts with blanks.
    if (m.id.rfind("urn:uuid:", 0) != 0) continue;
    const std::string scopes = match.Child(kDiscoveryNs, "Scopes").Text();
    m.name = Scope(scopes, kNameScope);
    m.mac = Scope(scopes, kMacScope);
    matches.push_back(std::move(m));
  }
  return matches;
}

}  // namespace wsdfind
