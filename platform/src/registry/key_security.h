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

// What the generic rights stand for on one kind of object.
struct GenericMapping {
  uint32_t read, write, execute, all;
};
inline constexpr GenericMapping kKeyMapping{KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
// Events, mutexes and semaphores: reading is SYNCHRONIZE and the query
// right, writing the modify right.
inline constexpr GenericMapping kSyncMapping{0x00120001u, 0x00020002u, 0x00120000u, 0x001F0003u};
// Files and pipes.
inline constexpr GenericMapping kFileMapping{0x00120089u, 0x00120116u, 0x001200A0u, 0x001F01FFu};

// Whether the access list grants `need` (rights of the object's kind,
// generic rights mapped by `map`; MAXIMUM_ALLOWED asks for any right) to
// `account`.
bool AccessGrantedTo(std::u16string_view sddl, uint32_t need, const GenericMapping& map, std::u16string_view account);

// The SDDL text of a descriptor in the Windows layout (absolute or
// self-relative), with SIDs of accounts as "S-1-5-21-..."; none when it is
// not a valid one.
std::optional<std::u16string> WindowsDescriptorText(const void* descriptor);

// The SDDL text a SECURITY_ATTRIBUTES carries: none for no descriptor (the
// object is open to every account), an error (ERROR_INVALID_SECURITY_DESCR)
// for one that is not valid.
struct AttributesText {
  std::optional<std::u16string> sddl;
  bool valid = true;
};
AttributesText TextOfAttributes(const SECURITY_ATTRIBUTES* attributes);

}  // namespace qvplat::reg
