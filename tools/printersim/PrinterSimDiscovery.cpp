// The parts of the simulated P7410 that the discovery library reads: the
// type of input 3, the auto-IP mode with the SET that moves the printer's
// address, and the WS-Discovery responder that announces it as a WSD device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "PrinterSim.h"

namespace qvsim {
namespace {

// Supplies the discovery side of the simulated printer in two independent halves. The SNMP half
// keeps its state in a key=value file beside the agent's state file: WriteDiscoveryState seeds
// that file on its first auto-IP call and turns it into object lines, and HandleDiscoverySet later
// changes both files and schedules the move of the interface address. The file carries the options
// the SET needs, because that function receives only the state file's path. The other half is
// WsdResponder, whose Start joins the multicast group and then runs Serve on a thread until the
// destructor shuts the socket down.
constexpr char kInputTypeColumn[] = ".1.3.6.1.2.1.43.8.2.1.2.1";  // prtInputType, device 1

// The auto-IP state beside the agent's state file: what the handler moved
// the printer to, and how it is to answer.
std::filesystem::path AddressFile(const std::filesystem::path& stateFile) {
  std::filesystem::path p = stateFile;
  p += ".address";
  return p;
}

// Splits at the first '=', so a value may itself contain one; lines without '=' are skipped and a
// repeated key keeps its last value. A file that cannot be opened gives an empty map, which the
// callers take as "no auto-IP state yet".
std::map<std::string, std::string> ReadKeys(const std::filesystem::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// Writes a neighbouring file and renames it over the old one, so a reader finds either the old
// keys or the new ones, never half of them. A failed rename leaves the old file in place.
void WriteKeys(const std::filesystem::path& file, const std::map<std::string, std::string>& keys) {
  std::filesystem::path temporary = file;
  temporary += ".new";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [k, v] : keys) out << k << "=" << v << "\n";
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
}

bool IsDotted(const std::string& text) {
  in_addr a{};
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

int PrefixOf(const std::string& mask) {
  in_addr a{};
  if (::inet_pton(AF_INET, mask.c_str(), &a) != 1) return -1;
  return __builtin_popcount(ntohl(a.s_addr));
}

}  // namespace

// Each line is "<oid> <type> <value>", the form HandleDiscoverySet later matches by its leading
// object id. An input type of 0 leaves the tray line out.
void WriteDiscoveryState(const SimulatorOptions& options, const std::filesystem::path& stateFile, std::ostream& out) {
  if (options.input3Type) out << kInputTypeColumn << ".3 integer " << options.input3Type << "\n";
  if (!options.autoIp) return;
  std::map<std::string, std::string> keys = ReadKeys(AddressFile(stateFile));
  // Seeded only when nothing is stored, so writing the state again after a SET reports the address
  // it moved to instead of going back to the starting one.
  if (keys.empty()) {
    // The first state: the printer runs with its link-local address.
    keys = {{"mode", "32"},
            {"address", options.address},
            {"block", options.address + " 255.255.0.0 0.0.0.0"},
            {"refuse", options.refuseAddress ? "1" : "0"},
            {"device", options.readdressDevice}};
    WriteKeys(AddressFile(stateFile), keys);
  }
  out << kAddressModeOid << " integer " << keys["mode"] << "\n";
  out << kAddressBlockOid << " string " << keys["block"] << "\n";
}

void AddDiscoverySnmpdLines(const SimulatorOptions& options, const std::filesystem::path&,
                            std::vector<std::string>* lines) {
  // The re-addressing writes with the printer's write community.
  if (options.autoIp && !options.writeCommunity.empty())
    lines->push_back("rwcommunity " + options.writeCommunity + " default");
}

// The whole request is checked before anything is written, so a refused SET leaves both files as
// they were. A SET without stored auto-IP state gets the same empty reply as an unknown object.
std::string HandleDiscoverySet(const std::filesystem::path& stateFile, const std::string& oid,
                               const std::string& value) {
  if (oid != kAddressBlockOid) return {};
  const std::filesystem::path file = AddressFile(stateFile);
  std::map<std::string, std::string> keys = ReadKeys(file);
  if (keys.empty()) return {};
  if (keys["refuse"] == "1") return "not-writable";
  // "string <address> <mask> <gateway>", the text quoted as snmpd hands it.
  std::istringstream in(value);
  std::string type, text, address, mask, gateway;
  in >> type;
  std::getline(in >> std::ws, text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  std::istringstream parts(text);
  std::string more;
  parts >> address >> mask >> gateway;
  // A fourth word is refused; missing words stay empty and fail the address checks below.
  if (parts >> more) return "wrong-value";
  if (type != "string" || !IsDotted(address) || PrefixOf(mask) <= 0 || !IsDotted(gateway)) return "wrong-value";
  // Kept before the key is overwritten, because the command below must remove this address from
  // the device.
  const std::string old = keys["address"];
  keys["mode"] = "1";
  keys["address"] = address;
  keys["block"] = address + " " + mask + " " + gateway;
  WriteKeys(file, keys);
  // The state file answers the new values at once; the address moves a
  // moment after this SET has been answered from the old one.
  std::ifstream current(stateFile);
  std::ostringstream rest;
  // Replaces just the mode and block lines and copies the others unchanged, so the values written
  // by the rest of the simulator survive.
  for (std::string line; std::getline(current, line);) {
    if (line.rfind(kAddressModeOid, 0) == 0)
      line = std::string(kAddressModeOid) + " integer 1";
    else if (line.rfind(kAddressBlockOid, 0) == 0)
      line = std::string(kAddressBlockOid) + " string " + keys["block"];
    rest << line << "\n";
  }
  {
    std::filesystem::path temporary = stateFile;
    temporary += ".set";
    std::ofstream out(temporary, std::ios::trunc);
    out << rest.str();
    // Closed before the rename so that the complete text is on file when the new name takes
    // effect.
    out.close();
    std::error_code ec;
    std::filesystem::rename(temporary, stateFile, ec);
  }
  const std::string device = keys["device"];
  // Without a device the SET changes only the reported values and touches no interface.
  if (!device.empty()) {
    // The trailing & lets system return at once, so the reply can leave during the 0.3 second
    // sleep; its status therefore tells only whether the shell launched the group, not how the ip
    // commands ended. The output is discarded because the handler's standard output carries its
    // replies to snmpd.
    const std::string command = "(sleep 0.3; ip addr add " + address + "/" + std::to_string(PrefixOf(mask)) +
                                " dev " + device + "; ip addr del " + old + "/16 dev " + device +
                                ") >/dev/null 2>&1 &";
    if (std::system(command.c_str()) != 0) return "commit-failed";
  }
  return "DONE";
}

// ---- WS-Discovery --------------------------------------------------------------------------

WsdResponder::WsdResponder(const SimulatorOptions& options, std::string address)
    : options_(options), address_(std::move(address)) {}

// The order matters: the shutdown wakes the blocked recvfrom, Serve returns, and the join then
// completes. Closing comes last so the descriptor number cannot be reused while the thread still
// reads from it.
WsdResponder::~WsdResponder() {
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
}

bool WsdResponder::Start(std::string* why) {
  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Lets several responders on one machine bind the same port.
  int one = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The address stays zero, meaning any: a socket bound to the printer's own address would not
  // receive datagrams sent to the group. The group is joined on the interface that holds address_.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kWsdPort);
  ip_mreq group{};
  ::inet_pton(AF_INET, kWsdGroup, &group.imr_multiaddr);
  ::inet_pton(AF_INET, address_.c_str(), &group.imr_interface);
  // After a failure no thread runs, and the destructor closes the socket if one was opened.
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
    if (why) *why = "the WS-Discovery responder cannot join " + std::string(kWsdGroup) + " on " + address_ + ": " +
                    std::strerror(errno);
    return false;
  }
  // Started last, since Serve uses the socket, options and address without a lock.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

namespace {

// Plain text search without XML parsing: the first opening tag and the next closing tag after it.
// Either one missing gives an empty string.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return {};
  const size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

// Scopes are a list separated by spaces, so a space within a name would split it: "Quorvel Printer
// P7410" becomes "Quorvel%20Printer%20P7410".
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

}  // namespace

void WsdResponder::Serve() {
  for (;;) {
    char buffer[8192];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer - 1, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0) return;
    const std::string probe(buffer, static_cast<size_t>(n));
    // The closing '<' pins the end of the action, so the ProbeMatches replies of other devices are
    // passed over.
    if (probe.find("/discovery/Probe<") == std::string::npos) continue;
    // Only a probe for printers (or for anything) is one for this device.
    const std::string types = Between(probe, "<wsd:Types>", "</wsd:Types>");
    if (!types.empty() && types.find("PrintDeviceType") == std::string::npos) continue;
    // Keeps the hex digits in upper case: 00:80:92:1a:2b:3c becomes 0080921A2B3C.
    std::string mac;
    for (char c : options_.macAddress)
      if (std::isxdigit(static_cast<unsigned char>(c))) mac += static_cast<char>(std::toupper(c));
    // Returned in RelatesTo, by which the searcher pairs the answer with its probe.
    const std::string relates = Between(probe, "<wsa:MessageID>", "</wsa:MessageID>");
    const std::string match =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
        "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
        "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\" "
        "xmlns:wprt=\"http://schemas.microsoft.com/windows/2006/08/wdp/print\">"
        "<soap:Header><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
        "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
        "<wsa:MessageID>urn:uuid:" + options_.wsdUuid + "-match</wsa:MessageID>"
        "<wsa:RelatesTo>" + relates + "</wsa:RelatesTo></soap:Header>"
        "<soap:Body><wsd:ProbeMatches><wsd:ProbeMatch>"
        "<wsa:EndpointReference><wsa:Address>urn:uuid:" + options_.wsdUuid + "</wsa:Address></wsa:EndpointReference>"
        "<wsd:Types>wsdp:Device wprt:PrintDeviceType</wsd:Types>"
        "<wsd:Scopes>http://schemas.quorvel.example/wsd/name/" + Escaped("Quorvel " + options_.model) +
        " http://schemas.quorvel.example/wsd/mac/" + mac + "</wsd:Scopes>"
        "<wsd:XAddrs>http://" + address_ + ":5357/" + options_.wsdUuid + "</wsd:XAddrs>"
        "<wsd:MetadataVersion>1</wsd:MetadataVersion></wsd:ProbeMatch></wsd:ProbeMatches></soap:Body>"
        "</soap:Envelope>";
    ::sendto(socket_, match.data(), match.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
  }
}

}  // namespace qvsim
