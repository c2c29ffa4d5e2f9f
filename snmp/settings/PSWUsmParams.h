// PSWUsmParams: the SNMPv3 user of the user-based security model as a caller
// of qvsnmp describes it (user name, security level, protocols, pass phrases
// and context). It crosses the library boundary by value, so its layout is
// fixed: 716 bytes, 32-bit little-endian integers, zero-terminated texts.
// An all-zero block is valid: its texts count as not given, its codes are 0.
//
// IPSWPluginUSM is the per-context user object inside the library; the
// search, binding and readers take the user values from it.
#pragma once

#include <cstddef>
#include <cstdint>

// Security level codes.
enum : int32_t {
  PSW_USM_NOAUTH_NOPRIV = 0,
  PSW_USM_AUTH_NOPRIV = 1,
  PSW_USM_AUTH_PRIV = 2,
};
// Authentication protocol codes.
enum : int32_t {
  PSW_USM_AUTH_HMAC_MD5 = 1,
  PSW_USM_AUTH_HMAC_SHA = 2,
};
// Privacy protocol codes.
enum : int32_t {
  PSW_USM_PRIV_DES = 1,
  PSW_USM_PRIV_AES = 2,
};

struct PSWUsmParams {
  char userName[64];          // security name
  int32_t securityLevel;      // PSW_USM_NOAUTH_NOPRIV ... PSW_USM_AUTH_PRIV
  int32_t authProtocol;       // PSW_USM_AUTH_*
  int32_t privProtocol;       // PSW_USM_PRIV_*
  char authPassphrase[64];
  char privPassphrase[64];
  char contextName[512];
};
static_assert(sizeof(PSWUsmParams) == 716);
static_assert(offsetof(PSWUsmParams, securityLevel) == 64);
static_assert(offsetof(PSWUsmParams, authProtocol) == 68);
static_assert(offsetof(PSWUsmParams, privProtocol) == 72);
static_assert(offsetof(PSWUsmParams, authPassphrase) == 76);
static_assert(offsetof(PSWUsmParams, privPassphrase) == 140);
static_assert(offsetof(PSWUsmParams, contextName) == 204);

// The user object of one context. The text getters return pointers into the
// object, valid while it lives (as long as its context).
class IPSWPluginUSM {
 public:
  virtual void set(int version, const PSWUsmParams& params) = 0;  // 0
  virtual void release() = 0;                                     // 1
  virtual int version() const = 0;                                // 2: -1 when not set
  virtual const char* user_name() const = 0;                      // 3
  virtual int security_level() const = 0;                         // 4
  virtual int auth_protocol() const = 0;                          // 5
  virtual int priv_protocol() const = 0;                          // 6
  virtual const char* auth_passphrase() const = 0;                // 7
  virtual const char* priv_passphrase() const = 0;                // 8
  virtual const char* context_name() const = 0;                   // 9

 protected:
  virtual ~IPSWPluginUSM() = default;                             // 10
};

// The user values that a search, binding or reader takes from the context's
// user object when it is set up: borrowed texts, valid while the context lives.
struct PSWUserValues {
  int version = -1;
  const char* user = nullptr;
  int security_level = 0;
  int auth_protocol = 0;
  int priv_protocol = 0;
  const char* auth_passphrase = nullptr;
  const char* priv_passphrase = nullptr;
  const char* context_name = nullptr;

  void take(const IPSWPluginUSM& from) {
    version = from.version();
    user = from.user_name();
    security_level = from.security_level();
    auth_protocol = from.auth_protocol();
    priv_protocol = from.priv_protocol();
    auth_passphrase = from.auth_passphrase();
    priv_passphrase = from.priv_passphrase();
    context_name = from.context_name();
  }
};
