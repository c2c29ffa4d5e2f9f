// Key protections: a subset of SDDL, the layer's descriptor block and the
// access check (internal/key_security.h).
#include "registry/key_security.h"

#include <cstring>
#include <vector>

#include "qvplat/accounts.h"
#include "qvplat/text.h"
#include "win/memory.h"
#include "win/sddl.h"

namespace qvplat::reg {

namespace {

// Turns access-list text into entries and decides from them whether an account gets the rights it
// asks for. Parse is the one gate: ValidAccessList, AccessGrantedTo and the reading of the layer's
// own blocks all go through it, so they agree on what is well formed. AccessGrantedTo parses the
// text anew at each call, collects the rights of the entries that Holds matches to the account and
// compares them with the mapped need. MakeDescriptor and DescriptorText carry the same text into
// and out of a tagged memory block, which the exported conversion function hands to its caller.
struct Entry {
  bool allow = true;
  uint32_t rights = 0;  // as written; generic rights are mapped at the check
  std::u16string trustee;
};

struct AccessList {
  bool everyone = false;  // no access list at all: every account gets everything
  std::vector<Entry> entries;
};

// Generic rights mapped to the object's rights they stand for.
uint32_t MapRights(uint32_t rights, const GenericMapping& map) {
  // The generic bits go out first, so the result holds them only in mapped form. Other bits pass
  // through unchanged, MAXIMUM_ALLOWED among them, and AccessGrantedTo relies on that.
  uint32_t mapped = rights & ~static_cast<uint32_t>(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
  if (rights & GENERIC_ALL) mapped |= map.all;
  if (rights & GENERIC_READ) mapped |= map.read;
  if (rights & GENERIC_WRITE) mapped |= map.write;
  if (rights & GENERIC_EXECUTE) mapped |= map.execute;
  return mapped;
}

// The same numbers as kFileMapping in the header; a change to one needs the same change in the
// other.
constexpr uint32_t kFileAll = 0x001F01FFu, kFileRead = 0x00120089u, kFileWrite = 0x00120116u,
                   kFileExecute = 0x001200A0u;

// Takes either one hexadecimal number or a run of two-letter codes joined by OR, so "KRKW" gives
// KEY_READ | KEY_WRITE. *rights is written only on success, and an empty field is refused.
bool ParseRights(std::u16string_view text, uint32_t* rights) {
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    uint32_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      char16_t c = text[i];
      int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      // The digits sit at indexes 2 to 9, eight at most, so the value cannot overflow 32 bits.
      // "0x1F" gives 1 * 16 + 15 = 31.
      if (digit < 0 || i > 9) return false;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    *rights = value;
    return true;
  }
  if (text.empty() || text.size() % 2) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    std::u16string_view code = text.substr(i, 2);
    if (code == u"KA") value |= KEY_ALL_ACCESS;
    else if (code == u"KR") value |= KEY_READ;
    else if (code == u"KW") value |= KEY_WRITE;
    else if (code == u"KX") value |= KEY_EXECUTE;
    else if (code == u"GA") value |= GENERIC_ALL;
    else if (code == u"GR") value |= GENERIC_READ;
    else if (code == u"GW") value |= GENERIC_WRITE;
    else if (code == u"GX") value |= GENERIC_EXECUTE;
    else if (code == u"FA") value |= kFileAll;
    else if (code == u"FR") value |= kFileRead;
    else if (code == u"FW") value |= kFileWrite;
    else if (code == u"FX") value |= kFileExecute;
    else return false;
  }
  *rights = value;
  return true;
}

// A SID in its text form: "S-1-" then decimal numbers.
bool IsSidText(std::u16string_view t) {
  if (t.size() < 5 || t.substr(0, 4) != u"S-1-") return false;
  bool digit = false;
  for (char16_t c : t.substr(4)) {
    // A dash needs a digit before it, and the final return asks for one after the last dash:
    // "S-1-5-18" passes, "S-1-5-" and "S-1--5" do not.
    if (c == u'-') {
      if (!digit) return false;
      digit = false;
    } else if (c >= u'0' && c <= u'9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

// The two-letter name of a well-known SID, else the SID itself.
std::u16string TrusteeOfSid(std::u16string_view sid) {
  static const std::pair<const char16_t*, const char16_t*> known[] = {
      {u"S-1-5-18", u"SY"}, {u"S-1-5-32-544", u"BA"}, {u"S-1-5-32-545", u"BU"},
      {u"S-1-5-4", u"IU"},  {u"S-1-5-11", u"AU"},     {u"S-1-1-0", u"WD"}};
  for (auto& [s, code] : known)
    if (sid == s) return code;
  return std::u16string(sid);
}

// Has to name the same codes as Holds, which answers false for a code it does not know.
bool KnownTrustee(std::u16string_view t) {
  return t == u"SY" || t == u"BA" || t == u"BU" || t == u"IU" || t == u"AU" || t == u"WD" || IsSidText(t);
}

bool Holds(std::u16string_view trustee, const std::u16string& account) {
  if (IsSidText(trustee)) {
    std::u16string code = TrusteeOfSid(trustee);
    // A result of two units means the SID had a short code, since SID text has at least five. The
    // call below then judges that code and goes no deeper.
    if (code.size() != 2) return CompareNoCase(AccountSid(account), trustee) == 0;
    return Holds(code, account);
  }
  const bool system = CompareNoCase(account, kSystemAccount) == 0;
  if (trustee == u"SY") return system;
  if (trustee == u"BA") return IsAdministrator(account);
  // Every account but the system one counts as BU and IU, while AU and WD take in the system
  // account too.
  if (trustee == u"BU" || trustee == u"IU") return !system;
  return trustee == u"AU" || trustee == u"WD";
}

// "D:" [flags] then "(type;flags;rights;object;inherit;trustee)" entries;
// "D:NO_ACCESS_CONTROL" for no access list.
std::optional<AccessList> Parse(std::u16string_view text) {
  if (text.substr(0, 2) != u"D:") return std::nullopt;
  if (text == u"D:NO_ACCESS_CONTROL") return AccessList{true, {}};
  size_t at = 2;
  // The flags are checked and then dropped. "D:P" alone yields an empty list, which grants no
  // right, the opposite of "D:NO_ACCESS_CONTROL".
  while (at < text.size() && text[at] != u'(') {
    if (text.substr(at, 2) == u"AI" || text.substr(at, 2) == u"AR") at += 2;
    else if (text[at] == u'P') at += 1;
    else return std::nullopt;
  }
  std::vector<Entry> entries;
  while (at < text.size()) {
    if (text[at] != u'(') return std::nullopt;
    size_t end = text.find(u')', at);
    if (end == std::u16string_view::npos) return std::nullopt;
    std::u16string_view body = text.substr(at + 1, end - at - 1);
    std::vector<std::u16string_view> fields;
    // The last field is pushed before the loop ends, so empty fields count: "A;;KA;;;WD" splits
    // into six, of which the second, fourth and fifth are empty.
    for (size_t start = 0;;) {
      size_t semi = body.find(u';', start);
      fields.push_back(body.substr(start, semi == std::u16string_view::npos ? body.size() - start : semi - start));
      if (semi == std::u16string_view::npos) break;
      start = semi + 1;
    }
    if (fields.size() != 6 || !fields[3].empty() || !fields[4].empty()) return std::nullopt;
    Entry entry;
    if (fields[0] == u"A") entry.allow = true;
    else if (fields[0] == u"D") entry.allow = false;
    else return std::nullopt;
    if (!ParseRights(fields[2], &entry.rights) || !KnownTrustee(fields[5])) return std::nullopt;
    entry.trustee = IsSidText(fields[5]) ? TrusteeOfSid(fields[5]) : std::u16string(fields[5]);
    entries.push_back(std::move(entry));
    at = end + 1;
  }
  return AccessList{false, std::move(entries)};
}

// The block: a tag, the text's length in units, the text and its NUL.
constexpr uint32_t kTag = 0x44535651;  // "QVSD"
struct Header {
  uint32_t tag;
  uint32_t units;
};
static_assert(sizeof(Header) == 8);
constexpr uint32_t kMaxUnits = 8192;

}  // namespace

bool ValidAccessList(std::u16string_view sddl) { return Parse(sddl).has_value(); }

bool AccessGranted(std::u16string_view sddl, REGSAM need) {
  return AccessGrantedTo(sddl, need, kKeyMapping, CurrentAccount());
}

bool AccessGrantedTo(std::u16string_view sddl, uint32_t need, const GenericMapping& map, std::u16string_view account) {
  auto list = Parse(sddl);
  if (!list) return false;  // a damaged protection grants nothing
  if (list->everyone) return true;
  const std::u16string who(account);
  // Collecting into two masks makes the order of entries irrelevant, and a denial anywhere wins:
  // allowing 0x3 and denying 0x2 leaves 0x1.
  uint32_t granted = 0, denied = 0;
  for (const Entry& e : list->entries)
    if (Holds(e.trustee, who)) (e.allow ? granted : denied) |= MapRights(e.rights, map);
  need = MapRights(need, map);
  if (need & MAXIMUM_ALLOWED) return (granted & ~denied) != 0;
  // Each bit of the need has to be granted and not denied. A need of 0 therefore passes for any
  // list that parses.
  return (need & ~(granted & ~denied)) == 0;
}

void* MakeDescriptor(std::u16string_view sddl, size_t* size) {
  *size = DescriptorSize(sddl);
  // The zeroed memory supplies the NUL that the copy below leaves out and that DescriptorText
  // looks for. The caller owns the block and frees it with LocalFree.
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, *size));
  if (!block) return nullptr;
  Header header{kTag, static_cast<uint32_t>(sddl.size())};
  std::memcpy(block, &header, sizeof header);
  std::memcpy(block + sizeof header, sddl.data(), sddl.size() * 2);
  return block;
}

std::optional<std::u16string> DescriptorText(const void* descriptor) {
  if (!descriptor) return std::nullopt;
  Header header;
  // Copied out, so the pointer needs no alignment. The first byte then tells the layouts apart: a
  // Windows descriptor starts with revision 1, the tag with 0x51 in memory.
  std::memcpy(&header, descriptor, sizeof header);
  // A descriptor built the Windows way (InitializeSecurityDescriptor...).
  if (static_cast<const BYTE*>(descriptor)[0] == 1) return WindowsDescriptorText(descriptor);
  if (header.tag != kTag || header.units > kMaxUnits) return std::nullopt;
  std::u16string text(header.units + 1, u'\0');
  std::memcpy(text.data(), static_cast<const BYTE*>(descriptor) + sizeof header, (header.units + 1) * 2);
  // A unit other than NUL here means the length in the header does not fit the text.
  if (text.back() != u'\0') return std::nullopt;
  text.pop_back();
  if (!ValidAccessList(text)) return std::nullopt;
  return text;
}

// The extra unit is the NUL: "D:P" takes 8 + (3 + 1) * 2 = 16 bytes.
size_t DescriptorSize(std::u16string_view sddl) { return sizeof(Header) + (sddl.size() + 1) * 2; }

}  // namespace qvplat::reg

extern "C" BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                            DWORD StringSDRevision,
                                                                            PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                            PULONG SecurityDescriptorSize) {
  // The null test has to come before ValidAccessList, because a string view cannot be built from a
  // null pointer.
  if (!StringSecurityDescriptor || !SecurityDescriptor || StringSDRevision != SDDL_REVISION_1 ||
      !qvplat::reg::ValidAccessList(StringSecurityDescriptor)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t size = 0;
  void* block = qvplat::reg::MakeDescriptor(StringSecurityDescriptor, &size);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *SecurityDescriptor = block;
  if (SecurityDescriptorSize) *SecurityDescriptorSize = static_cast<ULONG>(size);
  return TRUE;
}
