// The local PC's network address, which the print-time job data sends to the
// printer: an IPv4 address in dotted text, or, when there is none, an IPv6
// address as 32 lower-case hexadecimal digits. Winsock is loaded for the call
// only (from the system folder) and never left started or loaded.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

// Result codes of the two lookups, for diagnosis.
enum LocalAddressCode : WORD {
  kAddressFound = 0,
  kWinsockStartFailed = 5,  // Winsock 2.2 did not start
  kHostNameFailed = 6,      // the host name could not be read
  kHostNotResolved = 7,     // the host name did not resolve (IPv4)
  kWinsockMissing = 8,      // the Winsock library or one of its functions is missing
  kNoUsableAddress = 9,
  kOnlyLoopback = 10,       // only loopback or passed-over link-local addresses
  kAddrInfoFailed = 113,    // getaddrinfo failed (IPv6)
};

// On success `out` receives the address text and `code` 0; on failure `out`
// is emptied and `code` tells why. `code` may be null.
bool GetLocalIPv4Address(std::string* out, WORD* code);
bool GetLocalHostAddress(std::string* out, WORD* code);

// ---- The choice among the host's addresses -------------------------------------------
// Converts the address at `index` to numeric text; false when it cannot.
using AddressText = std::function<bool(size_t index, std::string* text)>;

// IPv4: the first address, in the given order, that is not 127.0.0.1 and not
// the first 169.254 address (held as the fallback; later 169.254 addresses
// count like any other). Without one, the fallback; else 10 when the last
// address seen was 127.0.0.1, or 9.
WORD ChooseIPv4Address(const std::vector<std::array<BYTE, 4>>& addresses, const AddressText& toText,
                       std::string* chosen);
// IPv6: the first address that is not ::1 and not link-local (fe80::/16)
// while no link-local fallback is held; fe80::1 and fe80::ffff:ffff:fffd are
// passed over. Without one, the fallback; 10 when ::1 was the last text and
// there is no fallback, or when only passed-over addresses were seen; else 9.
WORD ChooseIPv6Address(const std::vector<std::array<BYTE, 16>>& addresses, const AddressText& toText,
                       std::string* chosen);

}  // namespace Kzpf
