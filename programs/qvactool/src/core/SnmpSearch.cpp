#include "SnmpSearch.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace qvactool {

namespace snmp {

namespace {

void PutLength(std::vector<uint8_t>& out, size_t n) {
  if (n < 128) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 256) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
}

void PutElement(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& content) {
  out.push_back(tag);
  PutLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}

std::vector<uint8_t> Integer(int32_t value) {
  std::vector<uint8_t> bytes;
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
  // The fewest bytes that keep the sign: a top byte goes while it and the
  // next byte's top bit agree.
  while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) || (bytes[0] == 0xFF && (bytes[1] & 0x80))))
    bytes.erase(bytes.begin());
  return bytes;
}

std::vector<uint8_t> OidBytes(const std::vector<uint32_t>& oid) {
  std::vector<uint8_t> out;
  if (oid.empty()) return {0};
  if (oid.size() == 1) return {static_cast<uint8_t>(40 * oid[0])};
  out.push_back(static_cast<uint8_t>(40 * oid[0] + oid[1]));
  for (size_t i = 2; i < oid.size(); ++i) {
    uint8_t groups[5];
    int n = 0;
    uint32_t v = oid[i];
    do {
      groups[n++] = static_cast<uint8_t>(v & 0x7F);
      v >>= 7;
    } while (v && n < 5);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
  }
  return out;
}

// Reads one element of a bounded area; every read checks what is left.
class Reader {
 public:
  Reader(const uint8_t* p, const uint8_t* end) : m_p(p), m_end(end) {}
  bool Element(uint8_t* tag, const uint8_t** content, size_t* length) {
    if (m_p >= m_end) return false;
    *tag = *m_p++;
    if ((*tag & 0x1F) == 0x1F) return false;
    if (m_p >= m_end) return false;
    size_t n = *m_p++;
    if (n & 0x80) {
      const size_t bytes = n & 0x7F;
      if (bytes == 0 || bytes > 2 || static_cast<size_t>(m_end - m_p) < bytes) return false;
      n = 0;
      for (size_t i = 0; i < bytes; ++i) n = n << 8 | *m_p++;
    }
    if (static_cast<size_t>(m_end - m_p) < n) return false;
    *content = m_p;
    *length = n;
    m_p += n;
    return true;
  }
  bool Expect(uint8_t want, Reader* inner) {
    uint8_t tag;
    const uint8_t* c;
    size_t n;
    if (!Element(&tag, &c, &n) || tag != want) return false;
    *inner = Reader(c, c + n);
    return true;
  }
  bool Int(int32_t* value) {
    uint8_t tag;
    const uint8_t* c;
    size_t n;
    if (!Element(&tag, &c, &n) || tag != 2 || n == 0 || n > 4) return false;
    uint32_t v = (c[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | c[i];
    *value = static_cast<int32_t>(v);
    return true;
  }
  bool Done() const { return m_p == m_end; }

 private:
  const uint8_t* m_p;
  const uint8_t* m_end;
};

bool DecodeOid(const uint8_t* c, size_t n, std::vector<uint32_t>* oid) {
  oid->clear();
  if (n == 0) return true;
  if (c[n - 1] & 0x80) return false;
  oid->push_back(c[0] / 40);
  oid->push_back(c[0] % 40);
  uint64_t v = 0;
  for (size_t i = 1; i < n; ++i) {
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

bool DecodeVariables(Reader& pdu, Message* m) {
  Reader list(nullptr, nullptr);
  if (!pdu.Expect(0x30, &list)) return false;
  while (!list.Done()) {
    if (m->variables.size() == 30) return false;
    Reader var(nullptr, nullptr);
    if (!list.Expect(0x30, &var)) return false;
    VarBind b;
    uint8_t tag;
    const uint8_t* c;
    size_t n;
    if (!var.Element(&tag, &c, &n) || tag != 6 || !DecodeOid(c, n, &b.oid)) return false;
    if (!var.Element(&b.type, &c, &n)) return false;
    switch (b.type) {
      case 2: case 0x41: case 0x42: case 0x43:
        if (n > 4) return false;
        for (size_t i = 0; i < n; ++i) b.integer = b.integer << 8 | c[i];
        break;
      case 4: case 0x40: case 0x44:
        if (n > 1024) return false;
        b.bytes.assign(c, c + n);
        break;
      case 5:
        if (n != 0) return false;
        break;
      case 6:
        if (!DecodeOid(c, n, &b.oidValue)) return false;
        break;
      default:
        return false;
    }
    if (!var.Done()) return false;
    m->variables.push_back(std::move(b));
  }
  return pdu.Done();
}

}  // namespace

bool ParseOid(const std::string& text, std::vector<uint32_t>* oid) {
  oid->clear();
  uint64_t v = 0;
  bool digits = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<uint64_t>(c - '0');
      if (v > 0xFFFFFFFFull) return false;
      digits = true;
    } else if (c == '.' || c == ',' || c == ' ' || c == '\t') {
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
  std::vector<uint8_t> var, vars, pdu, message;
  PutElement(var, 6, OidBytes(oid));
  PutElement(var, type, {0});
  PutElement(vars, 0x30, var);
  PutElement(pdu, 2, Integer(requestId));
  PutElement(pdu, 2, Integer(0));
  PutElement(pdu, 2, Integer(0));
  PutElement(pdu, 0x30, vars);
  std::vector<uint8_t> body;
  PutElement(body, 2, Integer(0));
  PutElement(body, 4, std::vector<uint8_t>(community.begin(), community.end()));
  PutElement(body, 0xA0, pdu);
  PutElement(message, 0x30, body);
  return message;
}

bool Decode(const uint8_t* data, size_t size, Message* m) {
  *m = Message();
  Reader whole(data, data + size), seq(nullptr, nullptr);
  if (!whole.Expect(0x30, &seq) || !whole.Done()) return false;
  if (!seq.Int(&m->version)) return false;
  uint8_t tag;
  const uint8_t* c;
  size_t n;
  if (!seq.Element(&tag, &c, &n) || tag != 4 || n > 32) return false;
  m->community.assign(reinterpret_cast<const char*>(c), n);
  if (!seq.Element(&m->pdu, &c, &n)) return false;
  Reader pdu(c, c + n);
  if (m->pdu == 0xA2) {
    if (!pdu.Int(&m->requestId) || !pdu.Int(&m->errorStatus) || !pdu.Int(&m->errorIndex)) return false;
  } else if (m->pdu == 0xA4) {
    std::vector<uint32_t> enterprise;
    int32_t generic, specific;
    if (!pdu.Element(&tag, &c, &n) || tag != 6 || !DecodeOid(c, n, &enterprise)) return false;
    if (!pdu.Element(&tag, &c, &n) || tag != 0x40 || n != 4) return false;
    if (!pdu.Int(&generic) || !pdu.Int(&specific)) return false;
    if (!pdu.Element(&tag, &c, &n) || tag != 0x43 || n > 4) return false;
  } else {
    return false;
  }
  return DecodeVariables(pdu, m) && seq.Done();
}

}  // namespace snmp

namespace {

std::string NumericHost(const sockaddr* address, int length) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return {};
  return host;
}

int32_t FreshRequestId() {
  static std::mt19937 random{std::random_device{}()};
  return static_cast<int32_t>(1 + random() % 0x7FFFFFFE);
}

}  // namespace

void SnmpSearchClient::SetRequest(const std::string& target, const std::string& oid, uint8_t type) {
  m_target = target.empty() ? "255.255.255.255" : target;
  m_oid = oid;
  m_type = type;
}

bool SnmpSearchClient::Run() {
  m_replies.clear();
  std::vector<uint32_t> oid;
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
  for (addrinfo* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    const BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&yes), sizeof yes);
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
  if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
    const hostent* host = gethostbyname(name);
    if (host && host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list && host->h_addr_list[0]) {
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
  search.SetRequest(target, "1.3.6.1.2.1.1.2.0", 6);
  if (!search.Run()) return found;
  for (const auto& reply : search.Replies()) {
    NetSearchResult r;
    r.address = reply.address;
    r.sysObjectId.assign(reply.value.begin(), reply.value.end());
    SnmpSearchClient mac;
    mac.SetCommunity(community);
    mac.SetPort(port);
    mac.SetRequest(reply.address, "1.3.6.1.2.1.2.2.1.6.1", 4);
    if (mac.Run() && !mac.Replies().empty()) r.macAddress = MacText(mac.Replies()[0].value);
    found.push_back(std::move(r));
  }
  return found;
}

}  // namespace qvactool
