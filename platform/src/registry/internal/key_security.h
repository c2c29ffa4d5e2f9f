// The protections of registry keys: their access lists in SDDL text, the
// descriptor blocks that carry them, and the check against the calling
// thread's account (win/sddl.h, RegSetKeySecurity).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "win/registry.h"

namespace qvplat::reg {

// The SDDL text a descriptor block holds; none for a block that is not one
// of this layer's, or whose text does not parse.
std::optional<std::u16string> DescriptorText(const void* descriptor);
// The bytes of the block that holds `sddl`.
size_t DescriptorSize(std::u16string_view sddl);
// A descriptor block (LocalAlloc) holding `sddl`; its size in *size.
void* MakeDescriptor(std::u16string_view sddl, size_t* size);
// Whether the text is an access list this layer understands.
bool ValidAccessList(std::u16string_view sddl);
// Whether the access list grants `need` (key rights) to the calling
// thread's account.
bool AccessGranted(std::u16string_view sddl, REGSAM need);

}  // namespace qvplat::reg
