// The protection a program gives the named kernel objects it makes, from one
// SDDL text each. OwnObjectSecurity is what Windows gives a log-on's own
// objects by default: full access for the system, the administrators and the
// program's own account; with `othersMayWait` every account may also wait on
// the object (SYNCHRONIZE) but do nothing else with it. UserObjectSecurity
// names the rights of the program's own account and of everybody else
// (0: none), nobody more. Pass get() to Create*W; it is null when the
// descriptor could not be made (nothing is then made open to everybody).
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "win/sddl.h"

namespace qvplat {

// The SID of the account the calling thread acts as, in text form (the
// thread's token when it impersonates, else the process's); empty when it
// cannot be read.
inline std::u16string OwnSidText() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  BYTE buffer[256] = {};
  DWORD size = 0;
  std::u16string sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
      sid = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return sid;
}

class SddlSecurity {
 public:
  explicit SddlSecurity(const std::u16string& sddl) {
    if (sddl.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
      descriptor_ = nullptr;
    attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, descriptor_, FALSE};
  }
  ~SddlSecurity() {
    if (descriptor_) LocalFree(descriptor_);
  }
  SddlSecurity(const SddlSecurity&) = delete;
  SddlSecurity& operator=(const SddlSecurity&) = delete;
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }
  SECURITY_ATTRIBUTES* Attributes() { return get(); }

 protected:
  static std::u16string Ace(DWORD rights, const std::u16string& sid) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(rights));
    return u"(A;;" + std::u16string(hex, hex + std::char_traits<char>::length(hex)) + u";;;" + sid + u")";
  }

 private:
  SECURITY_ATTRIBUTES attributes_{};
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

class OwnObjectSecurity : public SddlSecurity {
 public:
  explicit OwnObjectSecurity(bool othersMayWait, bool ownAccount = true)
      : SddlSecurity(Text(othersMayWait, ownAccount)) {}

 private:
  static std::u16string Text(bool othersMayWait, bool ownAccount) {
    std::u16string sddl = u"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
    if (ownAccount) {
      const std::u16string own = OwnSidText();
      if (!own.empty()) sddl += u"(A;;GA;;;" + own + u")";
    }
    if (othersMayWait) sddl += Ace(SYNCHRONIZE, u"WD");
    return sddl;
  }
};

class UserObjectSecurity : public SddlSecurity {
 public:
  UserObjectSecurity(DWORD ownerRights, DWORD othersRights) : SddlSecurity(Text(ownerRights, othersRights)) {}

 private:
  static std::u16string Text(DWORD ownerRights, DWORD othersRights) {
    const std::u16string own = OwnSidText();
    if (own.empty()) return {};
    std::u16string sddl = u"D:P" + Ace(ownerRights, own);
    if (othersRights) sddl += Ace(othersRights, u"WD");
    return sddl;
  }
};

}  // namespace qvplat
