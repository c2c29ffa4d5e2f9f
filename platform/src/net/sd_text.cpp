/*
 * Turns a binary security descriptor into the comma-separated text that libsmbclient reads, and
 * such text back into a descriptor. Both ways use the Win32 security functions for SIDs and
 * descriptors, and the information bits choose which parts are carried over. Going back, the
 * access list is laid out byte by byte, then joined with the owner and group in an absolute
 * descriptor that is packed into one self-relative block.
 */
#include "net/sd_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvplat/machine.h"
#include "win/memory.h"
#include "win/securitybase.h"

namespace qvplat::net {
namespace {

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
  std::string s = ToUtf8(reinterpret_cast<const char16_t*>(text));
  LocalFree(text);
  return s;
}

bool SidBytes(std::string_view text, std::vector<uint8_t>* out) {
  PSID sid = nullptr;
  const std::u16string wide = FromUtf8(text);
  if (!ConvertStringSidToSidW(wide.c_str(), &sid)) return false;
  const auto* bytes = static_cast<const uint8_t*>(sid);
  // Copied out because the SID belongs to a LocalAlloc block that is freed next. S-1-5-32-544
  // takes 16 bytes.
  out->assign(bytes, bytes + GetLengthSid(sid));
  LocalFree(sid);
  return true;
}

bool Number(std::string_view text, uint32_t* out) {
  const std::string s(text);
  char* end = nullptr;
  // Base 0 takes decimal, 0x hex and, after a leading zero, octal: "010" is 8. An empty text would
  // pass the end check as 0, hence its own test.
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (s.empty() || *end || v > 0xFFFFFFFFul) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Writes little-endian into room that must already exist: 0x1F01FF in 4 bytes becomes FF 01 1F 00.
void PutWord(std::vector<uint8_t>* b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::string DescriptorToText(const std::vector<uint8_t>& descriptor, DWORD information) {
  // The Win32 calls take a non-const pointer. The owner and list found below point into this copy.
  std::vector<uint8_t> copy = descriptor;
  if (copy.empty() || !IsValidSecurityDescriptor(copy.data())) return {};
  std::string text = "REVISION:1";
  BOOL defaulted = FALSE;
  if (information & OWNER_SECURITY_INFORMATION) {
    PSID owner = nullptr;
    if (GetSecurityDescriptorOwner(copy.data(), &owner, &defaulted) && owner) text += ",OWNER:" + SidText(owner);
  }
  if (information & DACL_SECURITY_INFORMATION) {
    BOOL present = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(copy.data(), &present, &acl, &defaulted)) return {};
    if (present && acl) {
      for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace)) return {};
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Allowed and denied entries share this layout: header, mask, SID.
        const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        char fields[48];
        // All three as decimal numbers: libsmbclient reads no other form.
        std::snprintf(fields, sizeof fields, ":%u/%u/%u", static_cast<unsigned>(header->AceType),
                      static_cast<unsigned>(header->AceFlags), static_cast<unsigned>(entry->Mask));
        // SidStart is just the first word of the SID, so its address is passed on. Full control
        // for Everyone gives ",ACL:S-1-1-0:0/0/2032127".
        text += ",ACL:" + SidText(const_cast<DWORD*>(&entry->SidStart)) + fields;
      }
    }
  }
  return text;
}

bool DescriptorFromText(std::string_view text, DWORD information, std::vector<uint8_t>* descriptor) {
  std::vector<uint8_t> owner, group;
  // The list: its header, then each entry (type, flags, size, rights, SID).
  std::vector<uint8_t> acl(8, 0);
  uint16_t entries = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view field = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!field.empty() && (field.back() == '\n' || field.back() == ' ')) field.remove_suffix(1);
    if (field.empty()) continue;
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = field.substr(0, colon), value = field.substr(colon + 1);
    if (name == "REVISION" || name == "CONTROL") continue;
    if (name == "OWNER") {
      if (!SidBytes(value, &owner)) return false;
    } else if (name == "GROUP") {
      if (!SidBytes(value, &group)) return false;
    } else if (name == "ACL") {
      // <sid>:<type>/<flags>/<rights>
      const size_t at = value.rfind(':');
      if (at == std::string_view::npos) return false;
      const std::string_view rest = value.substr(at + 1);
      // When the first slash is missing, the second search starts at npos and fails too; npos + 1
      // would wrap round to 0.
      const size_t a = rest.find('/'), b = rest.find('/', a == std::string_view::npos ? a : a + 1);
      uint32_t type = 0, flags = 0, mask = 0;
      std::vector<uint8_t> sid;
      // Type 0 allows and 1 denies; other types are refused.
      if (a == std::string_view::npos || b == std::string_view::npos || !Number(rest.substr(0, a), &type) ||
          !Number(rest.substr(a + 1, b - a - 1), &flags) || !Number(rest.substr(b + 1), &mask) || type > 1 ||
          flags > 0xFF || !SidBytes(value.substr(0, at), &sid))
        return false;
      const size_t start = acl.size();
      // Eight bytes of fields, then the SID: S-1-1-0 has 12 bytes, so its entry takes 20 and a
      // list with it alone 28.
      acl.resize(start + 8 + sid.size());
      PutWord(&acl, start, type, 1);
      PutWord(&acl, start + 1, flags, 1);
      PutWord(&acl, start + 2, static_cast<uint32_t>(8 + sid.size()), 2);
      PutWord(&acl, start + 4, mask, 4);
      std::memcpy(acl.data() + start + 8, sid.data(), sid.size());
      ++entries;
    } else {
      return false;
    }
  }
  acl[0] = 2;  // ACL_REVISION
  // Size and count go into the header last, when the entries are all in.
  PutWord(&acl, 2, static_cast<uint32_t>(acl.size()), 2);
  PutWord(&acl, 4, entries, 2);
  // Holds only pointers to owner, group and acl, which must live until the packing below has
  // copied them.
  SECURITY_DESCRIPTOR absolute{};
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  if ((information & OWNER_SECURITY_INFORMATION) && !owner.empty())
    SetSecurityDescriptorOwner(&absolute, owner.data(), FALSE);
  if ((information & GROUP_SECURITY_INFORMATION) && !group.empty())
    SetSecurityDescriptorGroup(&absolute, group.data(), FALSE);
  // A list without entries stays a list: it grants nothing.
  if (information & DACL_SECURITY_INFORMATION)
    SetSecurityDescriptorDacl(&absolute, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
  DWORD size = 0;
  // This first call has no buffer and fails by design, leaving the needed size; the second one
  // fills the descriptor.
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  descriptor->assign(size, 0);
  return size && MakeSelfRelativeSD(&absolute, descriptor->data(), &size);
}

}  // namespace qvplat::net
