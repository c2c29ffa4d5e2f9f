// The protections of files and folders: each keeps its owner (the account
// that made it) and, once one is set, its access list beside its attributes
// in the machine's own store (extended attributes of the host file). A file
// or folder without a list of its own has its nearest folder's, as a
// folder's inheritable list reaches what is made in it later, whoever makes
// it (a PC's smbd included). Files of another computer's share are asked of
// that PC's agent, which answers from its own machine.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "internal/files.h"
#include "net/remote.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "registry/key_security.h"
#include "win/memory.h"
#include "win/securitybase.h"

namespace {

// The list an SMB server serving the machine's files keeps for a file a
// client gave its descriptor (a simulated PC's smbd, whose acl_xattr
// module keeps it in its own record, the extended attribute
// "security.NTACL": a 16-bit version, then at 8 (version 1) or behind a
// 64-byte hash at 80 (version 3, what it writes without system lists) a
// self-relative descriptor whose offsets count from the record's start).
std::optional<std::vector<BYTE>> ServerList(const std::string& host) {
  std::vector<BYTE> raw(16384);
  const ssize_t got = lgetxattr(host.c_str(), "security.NTACL", raw.data(), raw.size());
  if (got < 8) return std::nullopt;
  const unsigned version = raw[0] | raw[1] << 8;
  const size_t at = version == 1 ? 8 : version == 3 ? 80 : 0;
  if (!at || static_cast<size_t>(got) < at + sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return std::nullopt;
  std::vector<BYTE> descriptor(raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + got);
  // Its parts' offsets count from the record's start: made the
  // descriptor's own.
  for (size_t field = 4; field < 20; field += 4) {
    uint32_t offset = 0;
    std::memcpy(&offset, descriptor.data() + field, 4);
    if (!offset) continue;
    if (offset < at) return std::nullopt;
    offset -= static_cast<uint32_t>(at);
    std::memcpy(descriptor.data() + field, &offset, 4);
  }
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!IsValidSecurityDescriptor(descriptor.data()) ||
      !GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted) || !present)
    return std::nullopt;
  if (!dacl) return std::vector<BYTE>();
  const auto* bytes = reinterpret_cast<const BYTE*>(dacl);
  if (bytes < descriptor.data() || bytes + dacl->AclSize > descriptor.data() + descriptor.size()) return std::nullopt;
  std::vector<BYTE> list(bytes, bytes + dacl->AclSize);
  if (!IsValidAcl(reinterpret_cast<PACL>(list.data()))) return std::nullopt;
  return list;
}

// The list stored on the host file: none when it has none; an empty
// vector is the null list (every right to every account). The layer's own
// list comes first, then one the machine's SMB server keeps.
std::optional<std::vector<BYTE>> StoredList(const std::string& host) {
  BYTE raw[8192];
  const ssize_t got = lgetxattr(host.c_str(), qvplat::files::kAccessListName, raw, sizeof raw);
  if (got < 0) return ServerList(host);
  std::vector<BYTE> list(raw, raw + got);
  // A damaged record grants nothing rather than everything.
  if (!list.empty() && !IsValidAcl(reinterpret_cast<PACL>(list.data()))) {
    list.assign(sizeof(ACL), 0);
    InitializeAcl(reinterpret_cast<PACL>(list.data()), sizeof(ACL), ACL_REVISION);
  }
  return list;
}

// The list that protects the host file: its own, else its nearest folder's.
std::optional<std::vector<BYTE>> EffectiveList(std::string host) {
  for (;;) {
    if (auto list = StoredList(host)) return list;
    const size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    host.resize(slash);
  }
}

std::u16string OwnerOf(const std::string& host) {
  char raw[512];
  const ssize_t got = lgetxattr(host.c_str(), qvplat::files::kOwnerName, raw, sizeof raw);
  return got > 0 ? qvplat::FromUtf8(std::string(raw, static_cast<size_t>(got))) : qvplat::CurrentUserName();
}

// The self-relative descriptor of what was asked for.
BOOL DescribeLocal(const std::string& host, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                   DWORD length, LPDWORD needed) {
  SECURITY_DESCRIPTOR absolute{};
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  PSID sid = nullptr;
  if (requested & OWNER_SECURITY_INFORMATION) {
    if (!ConvertStringSidToSidW(qvplat::AccountSid(OwnerOf(host)).c_str(), &sid)) return FALSE;
    SetSecurityDescriptorOwner(&absolute, sid, FALSE);
  }
  std::optional<std::vector<BYTE>> list;
  if (requested & DACL_SECURITY_INFORMATION) {
    // Without a list anywhere above it the file is open to every account,
    // which a descriptor without an access list says.
    list = EffectiveList(host);
    if (list) SetSecurityDescriptorDacl(&absolute, TRUE, list->empty() ? nullptr : reinterpret_cast<PACL>(list->data()), FALSE);
  }
  DWORD size = length;
  const BOOL made = MakeSelfRelativeSD(&absolute, descriptor, &size);
  const DWORD error = GetLastError();
  if (sid != nullptr) LocalFree(sid);
  *needed = size;
  if (!made) SetLastError(error);
  return made;
}

// Whether the calling thread may change the file's list: its owner may,
// others where the list grants them WRITE_DAC.
bool MayChangeList(const std::string& host) {
  const std::u16string account = qvplat::CurrentAccount();
  if (qvplat::AccountSid(OwnerOf(host)) == qvplat::AccountSid(account)) return true;
  DWORD needed = 0;
  std::vector<BYTE> descriptor(8192);
  if (!DescribeLocal(host, DACL_SECURITY_INFORMATION, descriptor.data(), static_cast<DWORD>(descriptor.size()), &needed))
    return false;
  const auto sddl = qvplat::reg::WindowsDescriptorText(descriptor.data());
  return sddl && qvplat::reg::AccessGrantedTo(*sddl, WRITE_DAC, qvplat::reg::kFileMapping, account);
}

BOOL SetLocal(const std::string& host, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor) {
  if (!MayChangeList(host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (info & OWNER_SECURITY_INFORMATION) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    char16_t name[256], domain[256];
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use{};
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr ||
        !LookupAccountSidW(nullptr, owner, reinterpret_cast<LPWSTR>(name), &nameLength,
                           reinterpret_cast<LPWSTR>(domain), &domainLength, &use)) {
      SetLastError(ERROR_INVALID_OWNER);
      return FALSE;
    }
    const std::string text = qvplat::ToUtf8(std::u16string(name, nameLength));
    if (lsetxattr(host.c_str(), qvplat::files::kOwnerName, text.data(), text.size(), 0) != 0) {
      qvplat::files::SetErrorFromErrno(errno, host);
      return FALSE;
    }
  }
  if (info & DACL_SECURITY_INFORMATION) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return FALSE;
    const int done = !present ? lremovexattr(host.c_str(), qvplat::files::kAccessListName)
                              : lsetxattr(host.c_str(), qvplat::files::kAccessListName, dacl,
                                          dacl ? dacl->AclSize : 0, 0);
    if (done != 0 && !(!present && errno == ENODATA)) {
      qvplat::files::SetErrorFromErrno(errno, host);
      return FALSE;
    }
  }
  return TRUE;
}

constexpr SECURITY_INFORMATION kKept = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The host file of `name`, there itself (a link is not followed); false
// with the last error set when it is not.
bool ExistingHostFile(LPCWSTR name, bool forWriting, std::string* host) {
  if (!(forWriting ? qvplat::files::MapPathForWriting(name, host) : qvplat::files::MapPath(name, host))) return false;
  struct stat st {};
  if (lstat(host->c_str(), &st) != 0) {
    qvplat::files::SetErrorFromErrno(errno, *host);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                             DWORD length, LPDWORD needed) {
  if (name == nullptr || needed == nullptr || (descriptor == nullptr && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (qvplat::net::IsRemoteFilePath(name)) {
    std::vector<uint8_t> remote;
    const DWORD rc = qvplat::net::RemoteGetSecurity(name, requested, &remote);
    if (rc) {
      SetLastError(rc);
      return FALSE;
    }
    *needed = static_cast<DWORD>(remote.size());
    if (length < remote.size()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(descriptor, remote.data(), remote.size());
    return TRUE;
  }
  std::string host;
  if (!ExistingHostFile(name, false, &host)) return FALSE;
  return DescribeLocal(host, requested, descriptor, length, needed);
}

BOOL WINAPI SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor) {
  if (name == nullptr || descriptor == nullptr || (info & kKept) == 0 || (info & ~(kKept | PROTECTED_DACL_SECURITY_INFORMATION))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsValidSecurityDescriptor(descriptor)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  if (qvplat::net::IsRemoteFilePath(name)) {
    DWORD size = 0;
    MakeSelfRelativeSD(descriptor, nullptr, &size);
    std::vector<uint8_t> relative(size);
    if (!MakeSelfRelativeSD(descriptor, relative.data(), &size)) return FALSE;
    const DWORD rc = qvplat::net::RemoteSetSecurity(name, info, relative);
    if (rc) SetLastError(rc);
    return rc == 0;
  }
  std::string host;
  if (!ExistingHostFile(name, true, &host)) return FALSE;
  return SetLocal(host, info, descriptor);
}

BOOL WINAPI SetFileSecurityA(LPCSTR name, SECURITY_INFORMATION info, PSECURITY_DESCRIPTOR descriptor) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string wide = qvplat::FromAnsi(name);
  return SetFileSecurityW(wide.c_str(), info, descriptor);
}

}  // extern "C"
