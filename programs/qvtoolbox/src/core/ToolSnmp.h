// The tool box's SNMP: a broadcast search for printers of its model and
// single reads of one printer (device ID, model identity, MAC address),
// both through the SNMP library QVSNMP.DLL of the program's folder, loaded
// by its full path.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qvtb {

inline constexpr char kModelObjectId[] = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074";
inline constexpr char kDeviceIdOid[] = "1.3.6.1.4.1.32473.1.8.64.4.2.1.7.2.28110202";
inline constexpr char kSysObjectIdOid[] = "1.3.6.1.2.1.1.2.0";
inline constexpr char kMacAddressOid[] = "1.3.6.1.2.1.2.2.1.6.1";

// The folder the program's files (QVSNMP.DLL, Help, CHARTFILE) are in, with
// its trailing backslash: the module's folder unless set.
std::u16string ProgramFolder();
void SetProgramFolder(const std::u16string& folder);
std::u16string SnmpLibraryPath();

// The SNMP version the reads start with (-1 unknown, 0 community, 2
// SNMPv3): what the last read switched to, for every later read.
int CurrentSnmpVersion();
void ResetSnmpVersion();

class SnmpGetRequest {
 public:
  // Null when the library or its factories are missing or the address is
  // empty. The community comes from the status programs' setting ("public"
  // when none) unless one is given.
  static SnmpGetRequest* Create(const std::string& address, const char* community = nullptr);
  ~SnmpGetRequest();
  SnmpGetRequest(const SnmpGetRequest&) = delete;
  SnmpGetRequest& operator=(const SnmpGetRequest&) = delete;

  // The value as text (up to its first zero byte), or all the bytes the
  // library wrote (a MAC address may hold zero bytes).
  bool GetText(const char* oid, std::string* text);
  bool GetBytes(const char* oid, std::string* bytes);
  bool GetInteger(const char* oid, int* value);
  const std::string& Address() const { return address_; }

 private:
  SnmpGetRequest() = default;
  bool Read(const char* oid, std::string* bytes, int* value);
  bool ReadOnce(const char* oid, int version, std::string* bytes, int* value);

  HMODULE module_ = nullptr;
  void* createGetData_ = nullptr;
  std::string address_;
  int protocol_ = 1;
  std::string community_;
};

// One network printer the search found (the selection dialog's row).
struct FoundNetworkPrinter {
  std::u16string macSuffix;
  std::u16string address;
  int ipVersion = 1;
  std::u16string ports;
  std::u16string displayName;
  std::u16string objectId;
};

// The address families the computer's wired (Ethernet) adapters have: an
// IPv4 or IPv6 unicast address on one. Before Vista, IPv4 alone.
struct SearchFamilies {
  bool ipv4 = false, ipv6 = false;
};
SearchFamilies AvailableSearchFamilies();

// Broadcast searches for the printers of this model, in each family the
// computer's wired adapters have: IPv4 (255.255.255.255), then IPv6 (the
// link-local all-nodes group), each with the community first and SNMPv3
// when nobody answered; appends to `found`. No search without a wired
// adapter.
void SearchNetworkPrinters(std::vector<FoundNetworkPrinter>* found, int timeoutMs = 1000);

}  // namespace qvtb
