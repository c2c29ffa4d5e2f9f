// The common shape of every read and write of the device API: a new request
// object per exchange, the community when one is given, init with the
// device's address and the user values, the objects, then one GET, SET or
// walk. Failing steps are logged to the "PSW" channel with their step text
// and code, and the code is returned unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "IPmcNetworkAddress.h"
#include "PSWUsmParams.h"

// Everything an exchange with one device needs. The texts are borrowed.
struct PSWEndpoint {
  IPmcNetworkAddress::EProtocol kind = IPmcNetworkAddress::PROTOCOL_NONE;
  const char* address = nullptr;
  unsigned short port = 161;
  int version = -1;
  const char* user = nullptr;
  int security_level = 0;
  int auth_protocol = 0;
  int priv_protocol = 0;
  const char* auth_passphrase = nullptr;
  const char* priv_passphrase = nullptr;
  const char* context_name = nullptr;
  int timeout_ms = 0;
  int retries = 0;
  int max_size = 0;
  const char* community = nullptr;  // null: the request keeps its own default
};

// The user part of an endpoint.
inline void psw_set_user(PSWEndpoint& endpoint, const PSWUserValues& user) {
  endpoint.version = user.version;
  endpoint.user = user.user;
  endpoint.security_level = user.security_level;
  endpoint.auth_protocol = user.auth_protocol;
  endpoint.priv_protocol = user.priv_protocol;
  endpoint.auth_passphrase = user.auth_passphrase;
  endpoint.priv_passphrase = user.priv_passphrase;
  endpoint.context_name = user.context_name;
}

// One variable of a reply, as the readers use it.
struct PSWCell {
  std::string oid;         // dotted text of the variable's name
  int type = -1;           // value type code; -1 when the binding has no value
  int as_int = 0;          // signed reading (-1 for kinds other than INTEGER)
  unsigned as_uint = 0;    // unsigned reading (0 when the kind has none)
  bool has_text = false;   // the value has a text form
  std::string text;        // its bytes (octet strings raw, numbers and OIDs as text)

  bool is_exception() const { return type >= 128 && type <= 130; }
};
using PSWRow = std::vector<PSWCell>;

// A row's variable i, or a zero/empty one when the row is shorter.
inline const PSWCell& psw_cell(const PSWRow& row, size_t i) {
  static const PSWCell empty;
  return i < row.size() ? row[i] : empty;
}
inline int psw_int_at(const PSWRow& row, size_t i) { return i < row.size() ? row[i].as_int : 0; }
inline unsigned psw_uint_at(const PSWRow& row, size_t i) { return i < row.size() ? row[i].as_uint : 0; }

// sysObjectID, the maker's identification of the device, and sysName, the
// name the agent's administrator gave it.
inline constexpr const char* kPswSysObjectId = "1.3.6.1.2.1.1.2";
inline constexpr const char* kPswSysName = "1.3.6.1.2.1.1.5";

// Logs "<step>" with the code on the "PSW" channel at level 1.
void psw_log_step(const char* step, long code);

// GET of one object as text into `out` (a field of `size` bytes, always
// terminated). `instance_zero` appends ".0".
long psw_read_text(const PSWEndpoint& endpoint, const char* oid, bool instance_zero, char* out, size_t size);
// GET of one object as a signed integer.
long psw_read_int(const PSWEndpoint& endpoint, const char* oid, bool instance_zero, int* out);
// Walks the table whose first column is columns[0], asking for every column
// in each step; each reply in the subtree becomes one row (its variables in
// column order). Rows read before a failure are kept in `rows`.
long psw_walk(const PSWEndpoint& endpoint, const std::vector<const char*>& columns, std::vector<PSWRow>* rows);
// SET of OID.instance to an INTEGER value.
long psw_set_int(const PSWEndpoint& endpoint, const char* oid, const char* instance, int value);
// Sub-identifiers of a dotted OID text; false for a text that is not one.
bool psw_parse_oid(const std::string& text, std::vector<unsigned>* ids);
// The sub-identifiers of `oid` after `prefix` (false when it is not below it).
bool psw_oid_suffix(const std::string& oid, const char* prefix, std::vector<unsigned>* suffix);
