// A file's security descriptor in the text form libsmbclient gives and
// takes for the descriptor an SMB server keeps ("system.nt_sec_desc.*"):
// "REVISION:1,OWNER:<sid>,GROUP:<sid>,ACL:<sid>:<type>/<flags>/<mask>,..."
// with numeric SIDs, each entry's type, flags and rights as numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/base.h"

namespace qvplat::net {

// The parts the information bits ask for (owner, group, access list) of a
// self-relative descriptor; empty when it does not read. A present null
// list has no text (the server cannot be given one).
std::string DescriptorToText(const std::vector<uint8_t>& descriptor, DWORD information);
// The self-relative descriptor of the parts asked for; false when the text
// does not read (an unknown field, a SID or number that does not parse).
bool DescriptorFromText(std::string_view text, DWORD information, std::vector<uint8_t>* descriptor);

}  // namespace qvplat::net
