// The two target classes. Holders that need both the target operations and
// the community or USM operations keep the object itself; everyone else keeps
// its IPmsSnmpTarget. Either way the object is ended once, with release.
#pragma once

#include "CPmcString.h"
#include "CPmcText.h"
#include "IPmsSnmpTarget.h"

// The part both kinds share.
class CPmsSnmpTargetCore : public IPmsSnmpTarget {
 public:
  // A memberwise copy would put the same raw address_ pointer into two targets; clone and assign
  // are the ways to copy, and they can report failure.
  CPmsSnmpTargetCore(const CPmsSnmpTargetCore&) = delete;
  CPmsSnmpTargetCore& operator=(const CPmsSnmpTargetCore&) = delete;

  // Any number is stored unchecked, so the answer is always the argument. The setters for
  // time-out, retries, size and port do not check either.
  int set_version(int version) override { version_ = version; return version_; }
  void set_timeout(int milliseconds) override { timeout_ = milliseconds; }
  void set_retries(int retries) override { retries_ = retries; }
  void set_max_size(int bytes) override { max_size_ = bytes; }
  void set_local_port(unsigned short port) override { local_port_ = port; }
  int version() override { return version_; }
  int timeout() override { return timeout_; }
  int retries() override { return retries_; }
  int max_size() override { return max_size_; }
  unsigned short local_port() override { return local_port_; }
  long set_address(IPmcNetworkAddress* address) override;
  // Gives out the held pointer itself, not a copy; it is null in a new target.
  IPmcNetworkAddress* address() override { return address_; }

  // Address, version, time-out, retries, max size and local port of `other`.
  long copy_core(IPmsSnmpTarget* other);

 protected:
  // With constructor and destructor protected, a bare core cannot be made, and outside code cannot
  // delete a target through a core pointer.
  CPmsSnmpTargetCore() = default;
  virtual ~CPmsSnmpTargetCore();

 private:
  // These are the answers of the getters until a setter runs: the time-out starts at -1, the other
  // numbers below it at 0.
  int version_ = PMS_VERSION_UNSET;
  int timeout_ = -1;
  int retries_ = 0;
  int max_size_ = 0;
  unsigned short local_port_ = 0;
  IPmcNetworkAddress* address_ = nullptr;
};

// The two interfaces are separate bases, so their pointers into one object can differ. Convert
// between them through the class or get_interface, never by casting a void pointer.
class CPmsCommunityTarget final : public CPmsSnmpTargetCore, public IPmsCommunityTarget {
 public:
  CPmsCommunityTarget() = default;
  ~CPmsCommunityTarget() override;

  long accept(IPmsSnmpTargetVisitor* visitor) override;
  void release() override;
  void clear_security() override;
  IPmsSnmpTarget* clone(long* err) override;
  long assign(IPmsSnmpTarget* other) override;
  bool equals(IPmsSnmpTarget* other) override;
  // Lets a holder of the plain target interface tell the two classes apart before it asks for the
  // community or USM operations.
  int kind() override { return PMS_TARGET_COMMUNITY; }
  void get_interface(int identity, void** out) override;

  long set_community(const char* community) override;
  // Null in a new target, unlike the texts of the USM target, which are never null.
  const char* community() override { return community_; }

  // The conversion to the base happens here, so callers get the right pointer for the target
  // interface.
  IPmsSnmpTarget* target() { return this; }

 private:
  char* community_ = nullptr;
};

class CPmsUsmTarget final : public CPmsSnmpTargetCore, public IPmsUsmTarget {
 public:
  CPmsUsmTarget() = default;
  ~CPmsUsmTarget() override;

  long accept(IPmsSnmpTargetVisitor* visitor) override;
  void release() override;
  // A call through the target interface changes nothing here: user, passphrases and engine id keep
  // their values.
  void clear_security() override {}
  IPmsSnmpTarget* clone(long* err) override;
  long assign(IPmsSnmpTarget* other) override;
  bool equals(IPmsSnmpTarget* other) override;
  int kind() override { return PMS_TARGET_USM; }
  void get_interface(int identity, void** out) override;

  // This and the other text getters point into the member's buffer, so a pointer may be stale once
  // that text is set again.
  const char* user() override { return user_.data(); }
  int security_level() override { return level_; }
  int auth_protocol() override { return auth_protocol_; }
  int priv_protocol() override { return priv_protocol_; }
  const char* auth_passphrase() override { return auth_passphrase_.data(); }
  const char* priv_passphrase() override { return priv_passphrase_.data(); }
  const char* context_name() override { return context_name_.data(); }
  // Points at the embedded member. The caller must not release it, because release deletes the
  // object, and the pointer ends with the target.
  IPmcString* engine_id() override { return &engine_id_; }
  long set_user(const char* user) override;
  // Level and protocols are stored independently and not checked against each other, so they can
  // be set in any order and the code is always PMC_S_OK.
  long set_security_level(int level) override { level_ = level; return PMC_S_OK; }
  long set_auth_protocol(int protocol) override { auth_protocol_ = protocol; return PMC_S_OK; }
  long set_priv_protocol(int protocol) override { priv_protocol_ = protocol; return PMC_S_OK; }
  long set_auth_passphrase(const char* passphrase) override;
  long set_priv_passphrase(const char* passphrase) override;
  long set_context_name(const char* name) override;
  long set_engine_id(const unsigned char* bytes, unsigned length) override;

  IPmsSnmpTarget* target() { return this; }

 private:
  // The texts and the engine id are held by value, so their own destructors free them with the
  // target.
  CPmcText user_;
  int level_ = PMS_USM_NOAUTH_NOPRIV;
  int auth_protocol_ = 0;
  int priv_protocol_ = 0;
  CPmcText auth_passphrase_;
  CPmcText priv_passphrase_;
  CPmcText context_name_;
  CPmcString engine_id_;
};
