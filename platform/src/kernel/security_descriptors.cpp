// Security descriptors, access lists and SIDs in the Windows layout, their
// SDDL text (which the access checks read), and process tokens.
#include <cstring>
#include <string>
#include <vector>

#include "registry/key_security.h"
#include "internal/kobject.h"
#include "internal/processes.h"
#include "internal/tokens.h"
#include "kernel/computer_name.h"
#include "kernel/tokens.h"
#include "registry/regkey.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/memory.h"
#include "win/processes.h"
#include "win/securitybase.h"

namespace qvplat {
namespace {

constexpr BYTE kMaxSubAuthorities = 15;

const SID* AsSid(const void* p) { return static_cast<const SID*>(p); }

// The fixed part is 8 bytes: revision, count and six authority bytes. S-1-5-32-544 has two
// sub-authorities, so it takes 8 + 4 * 2 = 16 bytes. The count is used as it stands, so check the
// SID with ValidSid first.
size_t SidLength(const SID* sid) { return 8 + 4u * sid->SubAuthorityCount; }

// Reads the first two bytes alone. It can't know how much memory lies behind the pointer, so a
// caller with a bounded block must compare SidLength with the bounds itself.
bool ValidSid(const void* p) {
  if (!p) return false;
  const SID* sid = AsSid(p);
  return sid->Revision == SID_REVISION && sid->SubAuthorityCount <= kMaxSubAuthorities;
}

// Expects a SID that passed ValidSid, because the loop trusts its count.
std::u16string SidText(const void* p) {
  const auto* bytes = static_cast<const BYTE*>(p);
  const SID* sid = AsSid(p);
  uint64_t authority = 0;
  // The authority is stored with its highest byte first, unlike the sub-authorities: bytes 0 0 0 0
  // 0 5 become 5.
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | sid->IdentifierAuthority.Value[i];
  std::string text = "S-1-" + std::to_string(authority);
  for (BYTE i = 0; i < sid->SubAuthorityCount; ++i) {
    DWORD sub;
    std::memcpy(&sub, bytes + 8 + 4 * i, 4);
    text += "-" + std::to_string(sub);
  }
  return FromUtf8(text);
}

// A SID from its text; empty when it is not one.
std::vector<BYTE> SidFromText(std::u16string_view text) {
  std::string t = ToUtf8(text);
  if (t.rfind("S-1-", 0) != 0) return {};
  std::vector<uint64_t> parts;
  size_t at = 4;
  // The test is <= so that a trailing dash still yields one more, empty part, which is refused
  // below; "S-1-" alone fails the same way.
  while (at <= t.size()) {
    size_t dash = t.find('-', at);
    if (dash == std::string::npos) dash = t.size();
    std::string part = t.substr(at, dash - at);
    // Digits only and at most twelve of them, so std::stoull can neither throw nor overflow on the
    // part.
    if (part.empty() || part.size() > 12 || part.find_first_not_of("0123456789") != std::string::npos) return {};
    parts.push_back(std::stoull(part));
    at = dash + 1;
  }
  // The first part is the authority and the rest are sub-authorities, hence the size minus one.
  // S-1-5 alone is accepted and gives an 8-byte SID with a count of zero.
  if (parts.empty() || parts.size() - 1 > kMaxSubAuthorities || parts[0] >= (1ull << 48)) return {};
  std::vector<BYTE> sid(8 + 4 * (parts.size() - 1));
  sid[0] = SID_REVISION;
  sid[1] = static_cast<BYTE>(parts.size() - 1);
  for (int i = 0; i < 6; ++i) sid[2 + i] = static_cast<BYTE>(parts[0] >> (8 * (5 - i)));
  for (size_t i = 1; i < parts.size(); ++i) {
    // Twelve digits can still exceed 32 bits: 4294967296 is refused here instead of being cut to
    // 0.
    if (parts[i] > 0xFFFFFFFFu) return {};
    DWORD sub = static_cast<DWORD>(parts[i]);
    std::memcpy(sid.data() + 8 + 4 * (i - 1), &sub, 4);
  }
  return sid;
}

// Walks the entries by their own sizes and checks that each lies within AclSize. The minimum entry
// size keeps the walk moving forward. What an entry holds after its header is not checked, so code
// that reads a SID from one must do that itself.
bool ValidAcl(const void* p) {
  if (!p) return false;
  ACL acl;
  std::memcpy(&acl, p, sizeof acl);
  if (acl.AclRevision < 2 || acl.AclRevision > 4 || acl.AclSize < sizeof(ACL)) return false;
  const auto* bytes = static_cast<const BYTE*>(p);
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl.AceCount; ++i) {
    if (at + sizeof(ACE_HEADER) > acl.AclSize) return false;
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    if (h.AceSize < sizeof(ACE_HEADER) || at + h.AceSize > acl.AclSize) return false;
    at += h.AceSize;
  }
  return true;
}

// The first free byte after the list's entries.
size_t AclUsed(const ACL* acl) {
  // Nothing is bounded here: the list must have passed ValidAcl, or the entry sizes could lead
  // past its end.
  const auto* bytes = reinterpret_cast<const BYTE*>(acl);
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    at += h.AceSize;
  }
  return at;
}

// Appends one entry behind the existing ones, so the list keeps the order of the calls. The
// revision is checked for range but not stored in the list.
BOOL AddAce(PACL acl, DWORD revision, BYTE type, DWORD mask, PSID sid) {
  if (!acl || !ValidAcl(acl) || revision < 2 || revision > 4) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  if (!ValidSid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  size_t sidLength = SidLength(AsSid(sid));
  // An entry is a 4-byte header, a 4-byte mask and the SID. For S-1-5-32-544 that is 8 + 16 = 24
  // bytes, so a list for this one entry needs 32 with its own 8-byte header.
  size_t aceSize = 8 + sidLength;
  size_t used = AclUsed(acl);
  if (used + aceSize > acl->AclSize) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  auto* at = reinterpret_cast<BYTE*>(acl) + used;
  ACE_HEADER h{type, 0, static_cast<WORD>(aceSize)};
  std::memcpy(at, &h, sizeof h);
  std::memcpy(at + 4, &mask, 4);
  std::memcpy(at + 8, sid, sidLength);
  // Counted last, after the room check and the writes, so a refused entry leaves the list as it
  // was.
  ++acl->AceCount;
  return TRUE;
}

// The parts of a descriptor in either layout.
struct Parts {
  // The pointers below lead into the caller's descriptor or to what it refers to. Nothing is
  // copied or owned, so Parts must not outlive that memory.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  const void* owner = nullptr;
  const void* group = nullptr;
  // Checked by PartsOf only when control has SE_DACL_PRESENT, so users must test that bit before
  // they follow the pointer. Null with the bit set is a state of its own: a descriptor without
  // access control.
  const void* dacl = nullptr;
};

std::optional<Parts> PartsOf(const void* p) {
  if (!p) return std::nullopt;
  const auto* bytes = static_cast<const BYTE*>(p);
  // The header first: a block with another revision or a non-zero filler
  // byte is no descriptor, and nothing past it is read.
  if (bytes[0] != SECURITY_DESCRIPTOR_REVISION || bytes[1] != 0) return std::nullopt;
  Parts parts;
  // The control word sits at offset 2 in both layouts, so it can be read before the layout is
  // known, and its SE_SELF_RELATIVE bit then decides how the rest is read.
  std::memcpy(&parts.control, bytes + 2, 2);
  if (parts.control & SE_SELF_RELATIVE) {
    SECURITY_DESCRIPTOR_RELATIVE r;
    std::memcpy(&r, p, sizeof r);
    // Offsets beyond any sane size are damage, not a descriptor.
    constexpr DWORD kLimit = 64 * 1024;
    if (r.Owner > kLimit || r.Group > kLimit || r.Dacl > kLimit) return std::nullopt;
    // Offsets count from the start of the descriptor; zero means the part is absent, not that it
    // starts at the header.
    parts.owner = r.Owner ? bytes + r.Owner : nullptr;
    parts.group = r.Group ? bytes + r.Group : nullptr;
    parts.dacl = r.Dacl ? bytes + r.Dacl : nullptr;
  } else {
    SECURITY_DESCRIPTOR a;
    std::memcpy(&a, p, sizeof a);
    parts.owner = a.Owner;
    parts.group = a.Group;
    parts.dacl = a.Dacl;
  }
  // Callers rely on this check: the owner and group of a returned Parts are null or valid, so
  // SidLength may be applied to them directly.
  if ((parts.owner && !ValidSid(parts.owner)) || (parts.group && !ValidSid(parts.group))) return std::nullopt;
  if ((parts.control & SE_DACL_PRESENT) && parts.dacl && !ValidAcl(parts.dacl)) return std::nullopt;
  return parts;
}

// The size of the self-relative form, header included. The access list counts with its full
// AclSize, free space too: with a 16-byte owner and a 32-byte list the result is 20 + 16 + 32 =
// 68.
DWORD DescriptorLength(const Parts& parts) {
  DWORD size = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  if (parts.owner) size += static_cast<DWORD>(SidLength(AsSid(parts.owner)));
  if (parts.group) size += static_cast<DWORD>(SidLength(AsSid(parts.group)));
  if ((parts.control & SE_DACL_PRESENT) && parts.dacl) {
    ACL acl;
    std::memcpy(&acl, parts.dacl, sizeof acl);
    size += acl.AclSize;
  }
  return size;
}

// A token is no more than an account name and a flag; its SID and group memberships are worked out
// from the name when they are asked for.
class TokenObject : public KernelObject {
 public:
  TokenObject(std::u16string a, bool impersonation) : account(std::move(a)), impersonation(impersonation) {}
  std::u16string account;
  const bool impersonation;  // made by DuplicateToken
};

}  // namespace

bool IsTokenHandle(HANDLE handle) { return std::dynamic_pointer_cast<TokenObject>(ResolveHandle(handle)) != nullptr; }

namespace {

// Makes a new TokenObject for each call, so two tokens for the same account are separate objects.
BOOL OpenToken(const std::u16string& account, PHANDLE token, bool impersonation = false) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = RegisterHandle(std::make_shared<TokenObject>(account, impersonation));
  return TRUE;
}

}  // namespace

// Empty when the handle is not a token; *impersonation is then left untouched, so callers should
// look at the result first.
std::optional<std::u16string> TokenAccount(HANDLE token, bool* impersonation) {
  auto object = ResolveHandleAs<TokenObject>(token);
  if (!object) return std::nullopt;
  if (impersonation) *impersonation = object->impersonation;
  return object->account;
}

BOOL OpenAccountToken(const std::u16string& account, bool impersonation, PHANDLE token) {
  return OpenToken(account, token, impersonation);
}

namespace reg {

// Turns the access list into the text the access checks read; owner and group do not appear in it.
// An allow entry with mask 0x1 for Everyone becomes D:(A;;0x1;;;S-1-1-0). The field for the entry
// flags stays empty, so inheritance flags are dropped.
std::optional<std::u16string> WindowsDescriptorText(const void* descriptor) {
  auto parts = PartsOf(descriptor);
  if (!parts) return std::nullopt;
  // No list and an empty list are opposites: without one access is not restricted, while a list
  // without entries gives plain "D:", which grants nothing. The two must not share a text.
  if (!(parts->control & SE_DACL_PRESENT) || !parts->dacl) return std::u16string(u"D:NO_ACCESS_CONTROL");
  std::u16string text = u"D:";
  ACL acl;
  std::memcpy(&acl, parts->dacl, sizeof acl);
  const auto* bytes = static_cast<const BYTE*>(parts->dacl);
  size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl.AceCount; ++i) {
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    // Only the allow and deny entries are kept; other kinds (audit, object
    // entries) grant nothing here.
    if ((h.AceType == ACCESS_ALLOWED_ACE_TYPE || h.AceType == ACCESS_DENIED_ACE_TYPE) && h.AceSize >= 16 &&
        ValidSid(bytes + at + 8) && 8 + SidLength(AsSid(bytes + at + 8)) <= h.AceSize) {
      // The order of the tests above matters. 16 bytes cover header, mask and the fixed part of a
      // SID, so its count can be read; only then is the full SID measured against the entry. With
      // two sub-authorities AceSize must be at least 24.
      DWORD mask;
      std::memcpy(&mask, bytes + at + 4, 4);
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%x", mask);
      text += h.AceType == ACCESS_ALLOWED_ACE_TYPE ? u"(A;;" : u"(D;;";
      text += FromUtf8(hex) + u";;;" + SidText(bytes + at + 8) + u")";
    }
    // Runs for skipped entries as well, or the walk would read the same entry again.
    at += h.AceSize;
  }
  return text;
}

AttributesText TextOfAttributes(const SECURITY_ATTRIBUTES* attributes) {
  AttributesText out;
  // Having no descriptor is not an error: the default result goes back, and valid is set from the
  // conversion only when there was something to convert.
  if (!attributes || !attributes->lpSecurityDescriptor) return out;
  out.sddl = DescriptorText(attributes->lpSecurityDescriptor);
  out.valid = out.sddl.has_value();
  return out;
}

}  // namespace reg
}  // namespace qvplat

using namespace qvplat;

extern "C" {

// Must run before the setters below, since Absolute refuses a block without the right revision.
BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
  if (!sd || revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(sd ? ERROR_INVALID_SECURITY_DESCR : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Clearing everything also clears SE_SELF_RELATIVE, which makes this an absolute descriptor with
  // no owner, group or access list.
  std::memset(sd, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR*>(sd)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

namespace {
// Gate for the calls that need the pointer layout. A self-relative descriptor holds offsets in
// those places, so storing a pointer there would corrupt it.
SECURITY_DESCRIPTOR* Absolute(PSECURITY_DESCRIPTOR sd) {
  auto* d = static_cast<SECURITY_DESCRIPTOR*>(sd);
  if (!d || d->Revision != SECURITY_DESCRIPTOR_REVISION || (d->Control & SE_SELF_RELATIVE)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return d;
}
}  // namespace

// Stores the pointer, not a copy, so the list must live as long as the descriptor. With present
// set and a null list, the descriptor says that there is no access control.
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL dacl, BOOL defaulted) {
  auto* d = Absolute(sd);
  if (!d) return FALSE;
  if (present && dacl && !ValidAcl(dacl)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  // Both bits are cleared first, so a second call fully replaces the first, including a change
  // from present to absent.
  d->Control = static_cast<WORD>(d->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (present) d->Control |= SE_DACL_PRESENT;
  if (present && defaulted) d->Control |= SE_DACL_DEFAULTED;
  d->Dacl = present ? dacl : nullptr;
  return TRUE;
}

// The SID is referenced, not copied, and must outlive the descriptor. Null is accepted and removes
// the owner.
BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted) {
  auto* d = Absolute(sd);
  if (!d) return FALSE;
  if (owner && !ValidSid(owner)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  d->Owner = owner;
  d->Control = static_cast<WORD>(defaulted ? d->Control | SE_OWNER_DEFAULTED : d->Control & ~SE_OWNER_DEFAULTED);
  return TRUE;
}

// Works as the owner setter does: the caller keeps ownership of the SID, and null removes the
// group.
BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted) {
  auto* d = Absolute(sd);
  if (!d) return FALSE;
  if (group && !ValidSid(group)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  d->Group = group;
  d->Control = static_cast<WORD>(defaulted ? d->Control | SE_GROUP_DEFAULTED : d->Control & ~SE_GROUP_DEFAULTED);
  return TRUE;
}

// Accepts both layouts. The returned list points into the caller's memory and must not be freed on
// its own. *dacl may be null while *present is TRUE, so callers need both values.
BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, LPBOOL present, PACL* dacl, LPBOOL defaulted) {
  auto parts = PartsOf(sd);
  if (!parts || !present || !dacl || !defaulted) {
    SetLastError(parts ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  *present = (parts->control & SE_DACL_PRESENT) ? TRUE : FALSE;
  *dacl = *present ? static_cast<PACL>(const_cast<void*>(parts->dacl)) : nullptr;
  *defaulted = (parts->control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

// The result is a pointer into the descriptor's own data, null when no owner is set; that still
// counts as success. The defaulted flag is optional here, unlike in GetSecurityDescriptorDacl.
BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID* owner, LPBOOL defaulted) {
  auto parts = PartsOf(sd);
  if (!parts || !owner) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *owner = const_cast<void*>(parts->owner);
  if (defaulted) *defaulted = (parts->control & SE_OWNER_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd) { return PartsOf(sd) ? TRUE : FALSE; }

DWORD WINAPI GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR sd) {
  auto parts = PartsOf(sd);
  if (!parts) return 0;
  if (parts->control & SE_SELF_RELATIVE) return DescriptorLength(*parts);
  // DescriptorLength already includes the self-relative header, so only the difference to the
  // larger absolute one is added. On a 64-bit build with a 16-byte owner: (40 - 20) + (20 + 16) =
  // 56.
  return static_cast<DWORD>(sizeof(SECURITY_DESCRIPTOR) - sizeof(SECURITY_DESCRIPTOR_RELATIVE)) +
         DescriptorLength(*parts);
}

// Packs an absolute descriptor and the parts it points to into one block. Callers can pass a null
// block first to learn the size in *length, then call again with that much room.
BOOL WINAPI MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR relative, LPDWORD length) {
  auto* d = Absolute(absolute);
  if (!d) return FALSE;
  auto parts = PartsOf(d);
  if (!parts || !length) {
    SetLastError(parts ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  DWORD need = DescriptorLength(*parts);
  if (!relative || *length < need) {
    *length = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(relative);
  std::memset(out, 0, need);
  SECURITY_DESCRIPTOR_RELATIVE r{};
  r.Revision = SECURITY_DESCRIPTOR_REVISION;
  r.Control = static_cast<WORD>(parts->control | SE_SELF_RELATIVE);
  DWORD at = sizeof r;
  // Copies a part to the next free place and returns its offset, or 0 for a missing part. With a
  // 16-byte owner, a 12-byte group and a 32-byte list the offsets are 20, 36 and 48, and the total
  // is 80.
  auto place = [&](const void* part, size_t size) -> DWORD {
    if (!part) return 0;
    std::memcpy(out + at, part, size);
    DWORD offset = at;
    at += static_cast<DWORD>(size);
    return offset;
  };
  r.Owner = place(parts->owner, parts->owner ? SidLength(AsSid(parts->owner)) : 0);
  r.Group = place(parts->group, parts->group ? SidLength(AsSid(parts->group)) : 0);
  // A null list with SE_DACL_PRESENT keeps its bit in Control and an offset of 0, which PartsOf
  // reads back as the same state.
  if ((parts->control & SE_DACL_PRESENT) && parts->dacl) {
    ACL acl;
    std::memcpy(&acl, parts->dacl, sizeof acl);
    r.Dacl = place(parts->dacl, acl.AclSize);
  }
  // The header goes in last because its offsets are known only after the parts have been placed.
  std::memcpy(out, &r, sizeof r);
  *length = need;
  return TRUE;
}

BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  // 0xFFFC is the largest multiple of four that fits the 16-bit AclSize.
  if (!acl || length < sizeof(ACL) || length > 0xFFFC || revision < 2 || revision > 4) {
    SetLastError(acl && length < sizeof(ACL) ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(acl, 0, sizeof(ACL));
  acl->AclRevision = static_cast<BYTE>(revision);
  // Rounds down to a multiple of four, so the list never claims more than the caller gave: 35
  // becomes 32.
  acl->AclSize = static_cast<WORD>(length & ~3u);
  return TRUE;
}

BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  return AddAce(acl, revision, ACCESS_ALLOWED_ACE_TYPE, mask, sid);
}

BOOL WINAPI AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  return AddAce(acl, revision, ACCESS_DENIED_ACE_TYPE, mask, sid);
}

BOOL WINAPI GetAce(PACL acl, DWORD index, LPVOID* ace) {
  // ValidAcl comes first because it also catches a null list; AceCount is read only after that.
  if (!ValidAcl(acl) || !ace || index >= acl->AceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* bytes = reinterpret_cast<BYTE*>(acl);
  size_t at = sizeof(ACL);
  // Entries vary in length, so the one wanted is reached by stepping over those before it. The
  // result points into the list itself, and changes through it change the list.
  for (DWORD i = 0; i < index; ++i) {
    ACE_HEADER h;
    std::memcpy(&h, bytes + at, sizeof h);
    at += h.AceSize;
  }
  *ace = bytes + at;
  return TRUE;
}

BOOL WINAPI IsValidAcl(PACL acl) { return ValidAcl(acl) ? TRUE : FALSE; }

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // Eight is the number of values this call can carry, fewer than the 15 a SID may hold.
  if (!authority || !sid || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, 8 + 4u * count));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  out[0] = SID_REVISION;
  out[1] = count;
  std::memcpy(out + 2, authority->Value, 6);
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  // Copies the first count values; the remaining arguments are ignored.
  std::memcpy(out + 8, subs, 4u * count);
  *sid = out;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) {
  // Matches the LocalAlloc in AllocateAndInitializeSid; a SID from other storage must not be
  // passed here.
  LocalFree(sid);
  return nullptr;
}

DWORD WINAPI GetLengthSid(PSID sid) { return ValidSid(sid) ? static_cast<DWORD>(SidLength(AsSid(sid))) : 0; }

BOOL WINAPI IsValidSid(PSID sid) { return ValidSid(sid) ? TRUE : FALSE; }

BOOL WINAPI EqualSid(PSID a, PSID b) {
  if (!ValidSid(a) || !ValidSid(b)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  // FALSE can mean "different" or "not a SID". Clearing the last error here lets a caller tell the
  // two apart.
  SetLastError(ERROR_SUCCESS);
  // Lengths are compared first so that memcmp stays within both SIDs.
  return SidLength(AsSid(a)) == SidLength(AsSid(b)) && std::memcmp(a, b, SidLength(AsSid(a))) == 0;
}

BOOL WINAPI CopySid(DWORD length, PSID destination, PSID source) {
  if (!ValidSid(source)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  size_t need = SidLength(AsSid(source));
  if (!destination || length < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(destination, source, need);
  return TRUE;
}

// The text comes from LocalAlloc and belongs to the caller, who releases it with LocalFree.
BOOL WINAPI ConvertSidToStringSidW(PSID sid, LPWSTR* text) {
  if (!ValidSid(sid) || !text) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  std::u16string s = SidText(sid);
  auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_ZEROINIT, (s.size() + 1) * 2));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, s.c_str(), (s.size() + 1) * 2);
  *text = out;
  return TRUE;
}

BOOL WINAPI ConvertStringSidToSidW(LPCWSTR text, PSID* sid) {
  if (!text || !sid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Takes the numeric form alone: SDDL short names such as BA do not start with "S-1-" and end in
  // ERROR_INVALID_SID.
  std::vector<BYTE> bytes = SidFromText(text);
  if (bytes.empty()) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  void* out = LocalAlloc(LMEM_ZEROINIT, bytes.size());
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::memcpy(out, bytes.data(), bytes.size());
  *sid = out;
  return TRUE;
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  auto record = ProcessOfHandle(process, 0);
  if (!record) return FALSE;
  // The calling process's own account ignores a RunAs scope of the thread.
  std::u16string account = record->pid == static_cast<uint32_t>(getpid()) ? std::u16string() : record->account;
  if (account.empty()) {
    // Has to be a named object: it lives until the end of the block and so is in place while
    // CurrentAccount runs. A temporary would be gone before that call.
    RunAs none(u"");
    account = CurrentAccount();
  }
  return OpenToken(account, token);
}

BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD, BOOL, PHANDLE token) {
  // Accepts the current-thread pseudo handle alone; any other thread handle is answered as a
  // thread without a token.
  if (thread != GetCurrentThread()) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  std::u16string account = ThreadAccount();
  if (account.empty()) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  return OpenToken(account, token);
}

BOOL WINAPI GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS cls, LPVOID info, DWORD length,
                                PDWORD returned) {
  auto token = ResolveHandleAs<TokenObject>(handle);
  if (!token) return FALSE;
  if (!returned || (cls != TokenUser && cls != TokenOwner)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The token stores no SID, so it is derived from the account name on each query.
  std::vector<BYTE> sid = SidFromText(AccountSid(token->account));
  // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer; the SID follows.
  DWORD header = cls == TokenUser ? sizeof(TOKEN_USER) : sizeof(PSID);
  DWORD need = header + static_cast<DWORD>(sid.size());
  *returned = need;
  if (!info || length < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<BYTE*>(info);
  std::memset(out, 0, header);
  // The pointer leads into the caller's own buffer, so a copy of that buffer elsewhere would still
  // refer to the first one. For S-1-5-18 on a 64-bit build, TokenUser needs 16 + 12 = 28 bytes.
  PSID where = out + header;
  std::memcpy(out, &where, sizeof where);
  std::memcpy(out + header, sid.data(), sid.size());
  return TRUE;
}

BOOL WINAPI CheckTokenMembership(HANDLE handle, PSID sid, PBOOL member) {
  if (!sid || !member || !IsValidSid(sid)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string account;
  if (handle) {
    auto token = ResolveHandleAs<TokenObject>(handle);
    if (!token) return FALSE;
    account = token->account;
  } else {
    // Without a token, the account the thread runs as is used, and the current account when the
    // thread has none.
    account = ThreadAccount();
    if (account.empty()) account = CurrentAccount();
  }
  // Membership follows fixed rules: the account's own SID, Everyone for all, Users for all but
  // SYSTEM, Administrators for SYSTEM and administrators. Any other SID gives FALSE in *member
  // while the call itself succeeds.
  const std::u16string wanted = SidText(sid);
  const bool system = EqualNoCase(account, u"SYSTEM");
  *member = wanted == AccountSid(account) || wanted == u"S-1-1-0" || (wanted == u"S-1-5-32-545" && !system) ||
            (wanted == u"S-1-5-32-544" && (system || IsAdministrator(account)));
  return TRUE;
}

namespace {
// Sets *small when the text does not fit but never clears it, so several copies can share one
// flag. size must not be null. "NT AUTHORITY" needs 13 places and reports 12 on success.
BOOL CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD size, bool* small) {
  if (!buffer || *size <= name.size()) {
    *size = static_cast<DWORD>(name.size() + 1);
    *small = true;
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * 2);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}
}  // namespace

BOOL WINAPI LookupAccountNameW(LPCWSTR, LPCWSTR name, PSID sid, LPDWORD cbSid, LPWSTR domain, LPDWORD cchDomain,
                               PSID_NAME_USE use) {
  if (!name || !*name || !cbSid || !cchDomain || !use) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string account(name);
  // Drops everything up to the first backslash, so the domain part is not compared with anything:
  // PC\name is looked up as name.
  if (size_t slash = account.find(u'\\'); slash != std::u16string::npos) account = account.substr(slash + 1);
  // The machine knows its user, SYSTEM, its administrators and the accounts in use.
  if (AccountOfSid(AccountSid(account)).empty()) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  std::vector<BYTE> bytes = SidFromText(AccountSid(account));
  std::u16string dom = CompareNoCase(account, kSystemAccount) == 0 ? u"NT AUTHORITY" : NetBiosComputerName();
  bool small = false;
  // A short SID buffer does not end the call: the domain is still handled, so one failed call
  // reports both sizes. A buffer that was large enough may already be filled by then.
  if (!sid || *cbSid < bytes.size()) {
    small = true;
  } else {
    std::memcpy(sid, bytes.data(), bytes.size());
  }
  *cbSid = static_cast<DWORD>(bytes.size());
  CopyName(dom, domain, cchDomain, &small);
  if (small) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *use = CompareNoCase(account, kSystemAccount) == 0 ? SidTypeWellKnownGroup : SidTypeUser;
  return TRUE;
}

BOOL WINAPI LookupAccountSidW(LPCWSTR, PSID sid, LPWSTR name, LPDWORD cchName, LPWSTR domain, LPDWORD cchDomain,
                              PSID_NAME_USE use) {
  if (!ValidSid(sid) || !cchName || !cchDomain || !use) {
    SetLastError(ValidSid(sid) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_SID);
    return FALSE;
  }
  // Goes through the text form, the key AccountOfSid takes; an empty answer means that no known
  // account has this SID.
  std::u16string account = AccountOfSid(SidText(sid));
  if (account.empty()) {
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
  }
  std::u16string dom = CompareNoCase(account, kSystemAccount) == 0 ? u"NT AUTHORITY" : NetBiosComputerName();
  bool small = false;
  // Both copies run even if the first finds too little room, so the caller learns both sizes at
  // once.
  CopyName(account, name, cchName, &small);
  CopyName(dom, domain, cchDomain, &small);
  if (small) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *use = CompareNoCase(account, kSystemAccount) == 0 ? SidTypeWellKnownGroup : SidTypeUser;
  return TRUE;
}

}  // extern "C"
