// The answers devices send the WSD helper's probe: ProbeMatches messages of
// WS-Discovery, read as XML by their namespaces, whatever prefixes the
// device writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wsdfind {

// One device an answer names.
struct Match {
  std::string id;    // its endpoint address, "urn:uuid:<uuid>"
  std::string name;  // its ".../wsd/name/<name>" scope, unescaped
  std::string mac;   // its ".../wsd/mac/<12 hex>" scope
};

// The devices of a ProbeMatches message, each ProbeMatch of it whose
// endpoint is a "urn:uuid:" address, in order; none for a datagram that is
// no such message (not XML, a DTD, another message or namespace).
std::vector<Match> ProbeMatches(std::string_view datagram);

}  // namespace wsdfind
