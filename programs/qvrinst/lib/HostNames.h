// The facts the remote installer checks before it reaches a PC: the
// canonical names of this computer and of the PC the user named (so the
// local PC is never taken for a remote one), the kind of the local Windows,
// and whether the process sees a 64-bit system as a 32-bit one.
#pragma once

#include <cstdint>
#include <string>

namespace qvrinst {

// The classification of the local Windows.
enum LocalOsKind : int { kLocalOsUnknown = -1, kLocalOs9x = 0, kLocalOsNt351 = 1, kLocalOsNt4 = 2, kLocalOsNt5 = 3,
                         kLocalOsNt6 = 4 };

// Each empties the name first; 1 found, 0 failure. The socket library is
// bound from the system folder's "ws2_32.dll", started and released by
// each call.
int GetLocalCanonicalName(std::string* name);
// A name ("\\" before it is accepted) or a dotted IPv4 address; an address
// without a reverse entry gives its own text; a text that is neither a host
// name nor an address gives 0.
int GetCanonicalHostName(const std::string& pc, std::string* name);
int GetLocalOsKind();
int IsRunningUnderWow64();

// Whether a text the user typed for a PC is a host name (letters, digits,
// '-' and '.' in labels of 1 to 63 characters that neither begin nor end
// with '-', at most 253 in all) or a dotted IPv4 address; "\\" before it is
// accepted.
bool IsPcNameText(const std::string& pc);

// The address inet_addr reads from a text (the system folder's ws2_32);
// false for a text it does not read as one.
bool InetAddress(const std::string& text, uint32_t* address);

}  // namespace qvrinst
