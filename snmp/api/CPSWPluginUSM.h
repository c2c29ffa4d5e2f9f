// CPSWPluginUSM: the SNMPv3 user of one context. Every search and every
// binding overwrites it from the caller's block; what the block leaves empty
// or out of range comes from the library's default user (a setting, see
// PSWSettings.h). The option and information objects of a binding keep
// pointers to its texts, so the object lives as long as its context.
#pragma once

#include <cstring>
#include <new>

#include "PSWText.h"
#include "PSWUsmParams.h"

class CPSWPluginUSM final : public IPSWPluginUSM {
 public:
  // `defaults` is the library's default user (its context text is ignored).
  explicit CPSWPluginUSM(const PSWUsmParams& defaults) : defaults_(defaults) { reset(); }

  static CPSWPluginUSM* create(const PSWUsmParams& defaults) { return new (std::nothrow) CPSWPluginUSM(defaults); }

  void set(int version, const PSWUsmParams& block) override {
    reset();
    if (version >= 0 && version <= 2) version_ = version;
    // Only a text that is given replaces the default; a text longer than its
    // field is cut at the field (the caller's block has the same field sizes,
    // so only an unterminated one is cut).
    if (block.userName[0] != '\0') psw_copy_text(userName_, block.userName, sizeof block.userName);
    if (in_range(block.securityLevel)) securityLevel_ = block.securityLevel;
    if (in_range(block.authProtocol)) authProtocol_ = block.authProtocol;
    if (in_range(block.privProtocol)) privProtocol_ = block.privProtocol;
    if (block.authPassphrase[0] != '\0')
      psw_copy_text(authPassphrase_, block.authPassphrase, sizeof block.authPassphrase);
    if (block.privPassphrase[0] != '\0')
      psw_copy_text(privPassphrase_, block.privPassphrase, sizeof block.privPassphrase);
    if (block.contextName[0] != '\0') psw_copy_text(contextName_, block.contextName, sizeof block.contextName);
  }
  void release() override { delete this; }
  int version() const override { return version_; }
  const char* user_name() const override { return userName_; }
  int security_level() const override { return securityLevel_; }
  int auth_protocol() const override { return authProtocol_; }
  int priv_protocol() const override { return privProtocol_; }
  const char* auth_passphrase() const override { return authPassphrase_; }
  const char* priv_passphrase() const override { return privPassphrase_; }
  const char* context_name() const override { return contextName_; }

 private:
  ~CPSWPluginUSM() override {
    // The pass phrases are secrets: do not leave them in freed memory.
    psw_wipe(authPassphrase_, sizeof authPassphrase_);
    psw_wipe(privPassphrase_, sizeof privPassphrase_);
  }
  static bool in_range(int code) { return code >= 0 && code <= 2; }

  void reset() {
    version_ = -1;
    std::memset(userName_, 0, sizeof userName_);
    psw_copy_text(userName_, defaults_.userName, sizeof defaults_.userName);
    securityLevel_ = defaults_.securityLevel;
    authProtocol_ = defaults_.authProtocol;
    privProtocol_ = defaults_.privProtocol;
    std::memset(authPassphrase_, 0, sizeof authPassphrase_);
    psw_copy_text(authPassphrase_, defaults_.authPassphrase, sizeof defaults_.authPassphrase);
    std::memset(privPassphrase_, 0, sizeof privPassphrase_);
    psw_copy_text(privPassphrase_, defaults_.privPassphrase, sizeof defaults_.privPassphrase);
    std::memset(contextName_, 0, sizeof contextName_);
  }

  const PSWUsmParams defaults_;
  int version_ = -1;
  char userName_[64];
  int securityLevel_ = 0;
  int authProtocol_ = 0;
  int privProtocol_ = 0;
  char authPassphrase_[64];
  char privPassphrase_[64];
  char contextName_[512];
};
