// The search for printers of one model: an SNMP GET of sysObjectID to the
// IPv4 broadcast address and (on newer systems) the IPv6 all-nodes group,
// keeping the agents of the model, then asking each for its MAC address and
// one input tray's type. Before the first IPv4 broadcast a route to the
// link-local network goes through this computer's address, so that printers
// that gave themselves an auto-IP address answer too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvdisc {

inline constexpr size_t kMaxSearchResults = 65;

struct SnmpSearchResult {
  std::string address;       // numeric; an IPv6 one without its zone
  std::string queryAddress;  // as it answered, zone kept (what its follow-up queries go to)
  std::string mac;           // 12 upper-case hex digits; empty unless the printer gave exactly six bytes
  std::string objectId;
  uint32_t configBits = 0;   // bit 0 and bit 16 always; 0x10 the tray check held
  uint32_t fixedValue = 0x40000;
  uint32_t kind = 0;         // 1 IPv4, 2 IPv6
};

// Runs the route program; what a test puts in its place records the line.
// The default runs "<System32>\route.exe <arguments>" hidden, waiting at
// most a paced 10 s.
using RouteRunner = void (*)(const std::string& arguments);
void RunRouteProgram(const std::string& arguments);

class CSnmpSearch {
 public:
  ~CSnmpSearch();
  // Bit 0 the IPv4 pass, bit 1 the IPv6 pass, both at the same time; the
  // number of results (the IPv4 pass's first, then the IPv6 pass's).
  int Search(int families);
  void SetExpectedObjectId(const std::string& oid) { expected_ = oid; }
  const std::vector<SnmpSearchResult>& results() const { return results_; }
  const std::string& localAddress() const { return localAddress_; }
  // Runs "route delete" for the route the search added, if it did.
  void RemoveRoute();

 private:
  std::vector<SnmpSearchResult> Pass(int kind);
  std::vector<SnmpSearchResult> results_;
  std::string expected_, localAddress_ = "0.0.0.0";
  bool routeAdded_ = false;
};

// The route a search added is recorded under the library's settings key,
// in "Routes\<process id>" ("Address", and the process's start as "Start"),
// before it is added, and the record removed with the route: a search whose
// process was killed leaves its record, and the next search deletes that
// route before it adds its own. The routes of processes that still run are
// left to them.
void RemoveLeftRoutes();

// The route the search adds and removes; the tests read what went where.
void SetRouteRunner(RouteRunner runner);
std::string RouteAddArguments(const std::string& localAddress);
std::string RouteDeleteArguments(const std::string& localAddress);

// Twelve upper-case hexadecimal digits of exactly six bytes; empty for any
// other length.
std::string MacText(const std::string& bytes);

}  // namespace qvdisc
