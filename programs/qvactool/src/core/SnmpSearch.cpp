/*
 * Builds SNMP version 1 GetRequests byte by byte, sends them over UDP and decodes the answers.
 * SnmpSearchClient::Run turns its OID text into numbers with ParseOid, has EncodeGetRequest write
 * the datagram, then puts each datagram received through Decode and keeps those that carry its own
 * request id. SearchNetwork uses one client to find the responders and another for each
 * responder's MAC, which MacText turns into text. Target, OID, type, community and port are set
 * before Run, and each Run starts with an empty reply list.
 */
#include "SnmpSearch.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "PmcResult.h"
#include "PmsBerCodec.h"
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace qvactool {

namespace snmp {

namespace {

// ---- writing: backwards from the end of the area, so every length is known
// when its header goes in (snmp/core's writer)

void Close(CPmsBerWriter& w, const unsigned char* mark, uint8_t tag) {
  // The writer moves towards the start of the area, so the length is written before the tag and
  // ends up behind it. `mark` is the position from before the contents were written; everything
  // since then counts as contents, headers of nested elements included.
  w.length(w.since(mark));
  w.byte(tag);
}

void WriteInteger(CPmsBerWriter& w, int32_t value) {
  const unsigned char* mark = w.position();
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
  // The fewest bytes that keep the sign: a top byte goes while it and the
  // next byte's top bit agree.
  int first = 0;
  // 128 is 00 00 00 80: two zero bytes go, the third stays because 80 alone would read as -128,
  // which leaves 00 80. -1 shrinks to a single FF, and 0 keeps its last byte because `first` stops
  // at 3.
  while (first < 3 && ((bytes[first] == 0 && !(bytes[first + 1] & 0x80)) ||
                       (bytes[first] == 0xFF && (bytes[first + 1] & 0x80))))
    ++first;
  w.bytes(bytes + first, static_cast<size_t>(4 - first));
  Close(w, mark, 2);
}

void WriteOid(CPmsBerWriter& w, const std::vector<uint32_t>& oid) {
  const unsigned char* mark = w.position();
  if (oid.size() < 2) {
    w.byte(oid.empty() ? 0 : static_cast<unsigned char>(40 * oid[0]));
  } else {
    // The sub-identifiers go in from the last down to the third. The first two numbers share one
    // byte, 40 times the first plus the second, so 1.3 becomes 43 (2B).
    for (size_t i = oid.size(); i-- > 2;) w.subid(oid[i]);
    w.byte(static_cast<unsigned char>(40 * oid[0] + oid[1]));
  }
  Close(w, mark, 6);
}

// ---- reading: every element within its container (snmp/core's reader)

class Decoder {
 public:
  // The reader covers exactly the datagram. Constructed narrows its end while it is inside an
  // element, so the checks against the bytes left hold for the innermost container and not just
  // for the whole datagram.
  Decoder(const uint8_t* data, size_t size) : r_(data, data + size) {}

  bool Message(snmp::Message* m);

 private:
  // One element's tag and a length that fits in what is left: short form,
  // or one or two length bytes.
  bool Header(uint8_t* tag, size_t* length) {
    unsigned char b = 0, first = 0;
    // Low five tag bits that are all ones announce a tag of several bytes, which is refused.
    if (r_.byte(b) != PMC_S_OK || (b & 0x1F) == 0x1F || r_.byte(first) != PMC_S_OK) return false;
    size_t n = first;
    if (first & 0x80) {
      const unsigned count = first & 0x7F;
      // A count of 0 is the indefinite length (80) and is refused with the counts above 2. 82 01
      // 00 has a count of 2 and gives 1 * 256 + 0 = 256.
      if (count != 1 && count != 2) return false;
      n = 0;
      for (unsigned i = 0; i < count; ++i) {
        unsigned char x = 0;
        if (r_.byte(x) != PMC_S_OK) return false;
        n = n << 8 | x;
      }
    }
    // Later steps rely on this check: Constructed adds the length to the current position without
    // testing it again.
    if (n > r_.remaining()) return false;
    *tag = b;
    *length = n;
    return true;
  }
  bool Expect(uint8_t want, size_t* length) {
    uint8_t tag = 0;
    return Header(&tag, length) && tag == want;
  }
  // A number of at most four bytes, with its sign.
  bool Number(size_t n, uint32_t* value) { return n <= 4 && r_.integer(n, *value) == PMC_S_OK; }
  bool Int(int32_t* value) {
    size_t n = 0;
    uint32_t v = 0;
    // An INTEGER without contents is refused here, because Number by itself only sets the upper
    // limit of four bytes.
    if (!Expect(2, &n) || n == 0 || !Number(n, &v)) return false;
    *value = static_cast<int32_t>(v);
    return true;
  }
  bool OidContent(size_t n, std::vector<uint32_t>* oid) {
    oid->clear();
    const unsigned char* c = nullptr;
    if (r_.bytes(n, c) != PMC_S_OK) return false;
    if (n == 0) return true;
    // A set top bit means that more bytes of the same number follow, so a last byte that has it
    // would leave a number unfinished.
    if (c[n - 1] & 0x80) return false;
    // Undoes the joining in WriteOid: 43 gives 43 / 40 = 1 and 43 % 40 = 3.
    oid->push_back(c[0] / 40);
    oid->push_back(c[0] % 40);
    uint64_t v = 0;
    for (size_t i = 1; i < n; ++i) {
      // Seven bits a byte, highest first: 86 48 gives 6 * 128 + 72 = 840. Since `v` is checked
      // against 32 bits after every byte, the next shift cannot overflow its 64 bits.
      v = v << 7 | (c[i] & 0x7F);
      if (v > 0xFFFFFFFFull) return false;
      if (!(c[i] & 0x80)) {
        oid->push_back(static_cast<uint32_t>(v));
        v = 0;
      }
      if (oid->size() > 60) return false;
    }
    return true;
  }
  bool Oid(std::vector<uint32_t>* oid) {
    size_t n = 0;
    return Expect(6, &n) && OidContent(n, oid);
  }
  // `body` over a constructed element's contents, which it must use whole.
  template <class Body>
  bool Constructed(uint8_t tag, Body body) {
    size_t n = 0;
    if (!Expect(tag, &n)) return false;
    const unsigned char* end = r_.current() + n;
    const unsigned char* outer = r_.end();
    // The old end is put back whether or not the body succeeds. Contents left over fail the
    // element just as contents that run out do.
    r_.set_end(end);
    const bool ok = body() && r_.current() == end;
    r_.set_end(outer);
    return ok;
  }
  bool Value(VarBind* b);
  bool Variables(snmp::Message* m);

  CPmsBerReader r_;
};

bool Decoder::Value(VarBind* b) {
  size_t n = 0;
  if (!Header(&b->type, &n)) return false;
  const unsigned char* c = nullptr;
  switch (b->type) {
    // INTEGER, Counter, Gauge and TimeTicks share the one `integer` field; `type` tells them
    // apart.
    case 2: case 0x41: case 0x42: case 0x43:
      return Number(n, &b->integer);
    // OCTET STRING, IpAddress and Opaque are kept as raw bytes, at most 1024 of them.
    case 4: case 0x40: case 0x44:
      if (n > 1024 || r_.bytes(n, c) != PMC_S_OK) return false;
      b->bytes.assign(c, c + n);
      return true;
    case 5:
      return n == 0;
    case 6:
      return OidContent(n, &b->oidValue);
    default:
      return false;
  }
}

bool Decoder::Variables(snmp::Message* m) {
  return Constructed(0x30, [&] {
    while (r_.remaining() > 0) {
      // Tested before the next binding is read, so 30 bindings pass and a 31st fails the message.
      if (m->variables.size() == 30) return false;
      VarBind b;
      if (!Constructed(0x30, [&] { return Oid(&b.oid) && Value(&b); })) return false;
      m->variables.push_back(std::move(b));
    }
    return true;
  });
}

bool Decoder::Message(snmp::Message* m) {
  const bool ok = Constructed(0x30, [&] {
    size_t n = 0;
    const unsigned char* c = nullptr;
    if (!Int(&m->version) || !Expect(4, &n) || n > 32 || r_.bytes(n, c) != PMC_S_OK) return false;
    m->community.assign(reinterpret_cast<const char*>(c), n);
    // The PDU tag is only looked at here, not consumed: Constructed reads it again as the header
    // of the element it opens.
    if (r_.peek(m->pdu) != PMC_S_OK) return false;
    if (m->pdu == 0xA2) {
      return Constructed(0xA2, [&] {
        return Int(&m->requestId) && Int(&m->errorStatus) && Int(&m->errorIndex) && Variables(m);
      });
    }
    if (m->pdu == 0xA4) {
      return Constructed(0xA4, [&] {
        // A Trap has other fields ahead of its variables. Enterprise, agent address, trap numbers
        // and time stamp are read to check their form and to reach the variables, then dropped;
        // requestId and the error fields stay 0.
        std::vector<uint32_t> enterprise;
        int32_t generic = 0, specific = 0;
        uint32_t stamp = 0;
        return Oid(&enterprise) && Expect(0x40, &n) && n == 4 && r_.skip(4) == PMC_S_OK && Int(&generic) &&
               Int(&specific) && Expect(0x43, &n) && Number(n, &stamp) && Variables(m);
      });
    }
    return false;
  });
  // Bytes after the outer sequence make the datagram invalid.
  return ok && r_.remaining() == 0;
}

}  // namespace

bool ParseOid(const std::string& text, std::vector<uint32_t>* oid) {
  oid->clear();
  uint64_t v = 0;
  bool digits = false;
  // One step past the end a separator is made up, so the last number is stored by the same branch
  // as the others.
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<uint64_t>(c - '0');
      if (v > 0xFFFFFFFFull) return false;
      digits = true;
    } else if (c == '.' || c == ',' || c == ' ' || c == '\t') {
      // `digits` tells a real 0 from no number at all: a leading dot or a doubled separator adds
      // nothing, so ".1.3" and "1..3" both give 1, 3.
      if (digits) oid->push_back(static_cast<uint32_t>(v));
      v = 0;
      digits = false;
    } else {
      return false;
    }
  }
  return !oid->empty() && oid->size() <= 60;
}

std::vector<uint8_t> EncodeGetRequest(const std::string& community, int32_t requestId,
                                      const std::vector<uint32_t>& oid, uint8_t type) {
  // Room for the headers, the community and five bytes a sub-identifier.
  std::vector<unsigned char> area(64 + community.size() + 5 * oid.size());
  CPmsBerWriter w(area.data(), area.size());
  // Written backwards: the message's last element first.
  const unsigned char* message = w.position();
  const unsigned char* pdu = w.position();
  const unsigned char* list = w.position();
  const unsigned char* binding = w.position();
  {
    // The value asked for: the requested type with one zero byte.
    const unsigned char* mark = w.position();
    w.byte(0);
    Close(w, mark, type);
  }
  WriteOid(w, oid);
  Close(w, binding, 0x30);
  Close(w, list, 0x30);
  WriteInteger(w, 0);  // error index
  WriteInteger(w, 0);  // error status
  WriteInteger(w, requestId);
  Close(w, pdu, 0xA0);
  {
    const unsigned char* mark = w.position();
    w.bytes(reinterpret_cast<const unsigned char*>(community.data()), community.size());
    Close(w, mark, 4);
  }
  WriteInteger(w, 0);  // SNMP version 1
  Close(w, message, 0x30);
  if (w.overflow()) return {};
  // The message fills the tail of the area, from the writer's last position to the area's end; the
  // unused front is left out.
  return std::vector<uint8_t>(w.position(), area.data() + area.size());
}

bool Decode(const uint8_t* data, size_t size, Message* m) {
  *m = Message();
  // The message was reset just before, so no field survives from an earlier decode. On false it
  // may be partly filled.
  return Decoder(data, size).Message(m);
}

}  // namespace snmp

namespace {

std::string NumericHost(const sockaddr* address, int length) {
  char host[NI_MAXHOST] = {};
  // The numeric form needs no name lookup. Run compares two such texts to match a sender with its
  // target, so both have to come from here.
  if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return {};
  return host;
}

int32_t FreshRequestId() {
  static std::mt19937 random{std::random_device{}()};
  // The remainder is 0 to 0x7FFFFFFD, so the id is 1 to 0x7FFFFFFE: never zero or negative.
  return static_cast<int32_t>(1 + random() % 0x7FFFFFFE);
}

}  // namespace

void SnmpSearchClient::SetRequest(const std::string& target, const std::string& oid, uint8_t type) {
  // An empty target becomes the broadcast address here, and IsBroadcast then makes Run collect
  // many answers instead of one.
  m_target = target.empty() ? "255.255.255.255" : target;
  m_oid = oid;
  m_type = type;
}

bool SnmpSearchClient::Run() {
  m_replies.clear();
  std::vector<uint32_t> oid;
  // Parsed before Winsock is started, so this return has nothing to undo. After WSAStartup
  // succeeds, each way out has to call WSACleanup.
  if (!snmp::ParseOid(m_oid, &oid)) return false;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  // Numeric targets only: a name would be looked up wherever the resolver
  // points.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(m_port);
  if (getaddrinfo(m_target.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    WSACleanup();
    return false;
  }
  SOCKET s = INVALID_SOCKET;
  sockaddr_storage to{};
  int toLength = 0;
  // The first address for which a socket can be made is the one used.
  for (addrinfo* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long on = 1;
    // Non-blocking, so recvfrom returns at once when nothing is waiting and the select below does
    // the waiting with its time limit.
    ioctlsocket(s, FIONBIO, &on);
    const BOOL yes = TRUE;
    // Without this option Winsock refuses to send to 255.255.255.255.
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&yes), sizeof yes);
    // Copied out because the address list is freed before the request is sent.
    std::memcpy(&to, a->ai_addr, a->ai_addrlen);
    toLength = static_cast<int>(a->ai_addrlen);
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) {
    WSACleanup();
    return false;
  }
  const std::string targetHost = NumericHost(reinterpret_cast<const sockaddr*>(&to), toLength);
  m_requestId = FreshRequestId();
  const std::vector<uint8_t> request = snmp::EncodeGetRequest(m_community, m_requestId, oid, m_type);
  bool accepted = false;
  if (sendto(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), toLength) == static_cast<int>(request.size())) {
    uint8_t buffer[2048];
    // Counts passes, not replies, so a stream of foreign datagrams cannot keep the loop going. A
    // datagram that had to be waited for uses two passes, one for the select and one for the read.
    for (int attempt = 0; attempt < 256 && m_replies.size() < kMaxReplies; ++attempt) {
      sockaddr_storage from{};
      int fromLength = sizeof from;
      const int n = recvfrom(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
      if (n < 0) {
        // Two seconds of silence end the search.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        // Set anew for every wait, so the two seconds run from the last activity and not from the
        // send. Winsock ignores select's first argument.
        timeval wait{2, 0};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
        continue;
      }
      snmp::Message m;
      if (!snmp::Decode(buffer, static_cast<size_t>(n), &m) || m.pdu != 0xA2 || m.requestId != m_requestId ||
          m.variables.empty())
        continue;
      SnmpReply reply;
      reply.address = NumericHost(reinterpret_cast<const sockaddr*>(&from), fromLength);
      // A request to one printer takes its answer from that printer only.
      if (!IsBroadcast() && reply.address != targetHost) continue;
      const snmp::VarBind& v = m.variables[0];
      // The type asked for, not the type that came, picks the field. A Null answer to a string
      // request gives an empty value and still counts as a reply.
      if (m_type == 4) {
        reply.value.assign(v.bytes.begin(), v.bytes.begin() + static_cast<long>(std::min<size_t>(v.bytes.size(), 256)));
      } else if (m_type == 6) {
        std::string text;
        for (size_t i = 0; i < v.oidValue.size(); ++i) text += (i ? "." : "") + std::to_string(v.oidValue[i]);
        if (text.size() > 255) text.resize(255);
        reply.value.assign(text.begin(), text.end());
      } else {
        reply.integer = static_cast<int32_t>(v.integer);
      }
      m_replies.push_back(std::move(reply));
      accepted = true;
      // A single target is done with its first accepted answer. A broadcast goes on until silence,
      // 64 replies or 256 passes; a responder that answers twice is listed twice.
      if (!IsBroadcast()) break;
    }
  }
  u_long off = 0;
  ioctlsocket(s, FIONBIO, &off);
  closesocket(s);
  WSACleanup();
  std::sort(m_replies.begin(), m_replies.end(),
            [](const SnmpReply& a, const SnmpReply& b) { return a.address < b.address; });
  return accepted;
}

bool LocalIpv4Address(std::string* dotted) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  char name[257] = {};
  bool found = false;
  // One byte less than the buffer is offered, so the name keeps a terminating zero even at full
  // length.
  if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
    const hostent* host = gethostbyname(name);
    if (host && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list && host->h_addr_list[0]) {
      // The octets lie in network order, so b[0] is the first one shown. They belong to Winsock's
      // own storage and are read before WSACleanup.
      const auto* b = reinterpret_cast<const uint8_t*>(host->h_addr_list[0]);
      *dotted = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
      found = true;
    }
  }
  WSACleanup();
  return found;
}

std::u16string MacText(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != 6) return {};
  static const char16_t* digits = u"0123456789ABCDEF";
  std::u16string text;
  for (uint8_t b : bytes) {
    // High half first, so 0A gives "0A" and every byte takes two digits.
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::vector<NetSearchResult> SearchNetwork(const std::string& target, const std::string& community, uint16_t port) {
  std::vector<NetSearchResult> found;
  SnmpSearchClient search;
  search.SetCommunity(community);
  search.SetPort(port);
  // sysObjectID, asked for as an OID, so each reply's value is dotted text.
  search.SetRequest(target, "1.3.6.1.2.1.1.2.0", 6);
  if (!search.Run()) return found;
  for (const auto& reply : search.Replies()) {
    NetSearchResult r;
    r.address = reply.address;
    r.sysObjectId.assign(reply.value.begin(), reply.value.end());
    SnmpSearchClient mac;
    mac.SetCommunity(community);
    mac.SetPort(port);
    // One blocking request per responder, in turn. Each one that stays silent costs two seconds,
    // so 64 of them take about 128 seconds.
    mac.SetRequest(reply.address, "1.3.6.1.2.1.2.2.1.6.1", 4);
    // A responder without a readable MAC stays in the list with an empty macAddress.
    if (mac.Run() && !mac.Replies().empty()) r.macAddress = MacText(mac.Replies()[0].value);
    found.push_back(std::move(r));
  }
  return found;
}

}  // namespace qvactool
