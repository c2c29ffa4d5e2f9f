/*
 * Names, creates and checks the file that carries a job's data to the code that reads it later.
 * The name is a pure function of the spooler's job record: the record is packed into a fixed-size
 * key and the key is spelled in hexadecimal, so a writer and a reader with the same record arrive
 * at the same name. Creation and the ownership check form a pair: the file is made with an access
 * list for the caller's account, and a reader compares the file's owner with the account it
 * expects.
 */
#include "JobInfoFile.h"

#include <cstring>
#include <memory>
#include <vector>

#include "win/securitybase.h"

namespace Kzpf {

namespace {

// Stores each UTF-16 unit low byte first and adds no terminator. The caller must leave room for 2
// * text.size() bytes.
void PutUnits(uint8_t* to, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    to[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    to[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

// The SID of the account the calling thread acts as.
std::vector<BYTE> CallerSid() {
  HANDLE token = nullptr;
  // The thread's token is tried first, so an impersonating thread yields its client's SID; a
  // thread without a token falls back to the process. TRUE has the access check made against the
  // process, not the impersonated client.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  DWORD needed = 0;
  // This call is expected to fail; it only reports the size to allocate.
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  std::vector<BYTE> sid;
  if (needed >= sizeof(TOKEN_USER) && GetTokenInformation(token, TokenUser, info.data(), needed, &needed)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    const DWORD length = GetLengthSid(user);
    // The SID is copied because User.Sid points into info, which is gone when the function
    // returns.
    sid.assign(static_cast<const BYTE*>(user), static_cast<const BYTE*>(user) + length);
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

std::array<uint8_t, kJobInfoKeySize> JobInfoFileKey(const JOB_INFO_1W& job) {
  std::array<uint8_t, kJobInfoKeySize> key{};
  const SYSTEMTIME& t = job.Submitted;
  key[0] = static_cast<uint8_t>(t.wYear & 0xFF);
  key[1] = static_cast<uint8_t>(t.wYear >> 8);
  key[2] = static_cast<uint8_t>(t.wMonth);
  key[3] = static_cast<uint8_t>(t.wDay);
  key[4] = static_cast<uint8_t>(t.wHour);
  key[5] = static_cast<uint8_t>(t.wMinute);
  key[6] = static_cast<uint8_t>(t.wSecond);
  key[7] = static_cast<uint8_t>(t.wMilliseconds & 0xFF);
  key[8] = static_cast<uint8_t>(t.wMilliseconds >> 8);
  const std::u16string_view user = job.pUserName != nullptr ? std::u16string_view(job.pUserName) : u"";
  // At most 20 units fill bytes 9 to 48, so bytes 49 and 50 keep their initial zeros as the
  // terminator. The machine's 15 units likewise end at byte 80.
  PutUnits(key.data() + 9, user.size() > 20 ? user.substr(user.size() - 20) : user);
  const std::u16string_view machine = job.pMachineName != nullptr ? std::u16string_view(job.pMachineName) : u"";
  PutUnits(key.data() + 51, machine.substr(0, 15));
  return key;
}

std::u16string JobInfoFileName(const JOB_INFO_1W& job) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string name;
  name.reserve(kJobInfoFileNameLength);
  for (uint8_t byte : JobInfoFileKey(job)) {
    // High nibble first: the year 2024 is 0x07E8 with its low byte stored first, so the name
    // begins with E807.
    name.push_back(kDigits[byte >> 4]);
    name.push_back(kDigits[byte & 15]);
  }
  name += u".fif";
  return name;
}

bool IsJobInfoFileName(std::u16string_view name) {
  if (name.size() != kJobInfoFileNameLength || name.substr(kJobInfoFileNameLength - 4) != u".fif") return false;
  for (size_t i = 0; i + 4 < kJobInfoFileNameLength; ++i) {
    const char16_t c = name[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  }
  return true;
}

HANDLE CreateJobInfoFile(const std::u16string& path) {
  // An access list of the creator alone: the job data hold user IDs and
  // passcodes, and the temporary folder may be the system's, shared by all.
  std::vector<BYTE> sid = CallerSid();
  if (sid.empty()) {
    SetLastError(ERROR_NO_TOKEN);
    return INVALID_HANDLE_VALUE;
  }
  // The 8 bytes are the entry's header and access mask, which precede the SID. A 28-byte SID gives
  // 8 + 8 + 28 = 44 bytes.
  const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + 8 + sid.size());
  std::vector<BYTE> acl(aclSize);
  SECURITY_DESCRIPTOR descriptor{};
  // The descriptor only points at the list, so acl must stay alive until CreateFileW has returned.
  if (!InitializeAcl(reinterpret_cast<PACL>(acl.data()), aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, GENERIC_ALL, sid.data()) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE))
    return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  // CREATE_NEW fails if the name is already taken, and share mode 0 keeps others from opening the
  // file until this handle is closed.
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsJobInfoFileOwnedBy(const std::u16string& path, const std::u16string& user) {
  if (user.empty()) return false;
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> descriptor(needed);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed) ||
      !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr)
    return false;
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use{};
  // Another sizing call: a size still zero afterwards means the account was not found.
  LookupAccountNameW(nullptr, user.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  if (sidSize == 0) return false;
  std::vector<BYTE> sid(sidSize);
  std::vector<WCHAR> domain(domainSize + 1);
  return LookupAccountNameW(nullptr, user.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use) &&
         EqualSid(owner, sid.data());
}

}  // namespace Kzpf
