// SNMP targets: where a PDU goes and how (address, version code, time-out,
// retries, largest message size, local port) and its security data, either a
// community (SNMPv1/v2c) or an SNMPv3 user. The coders tell the two kinds
// apart through IPmsSnmpTargetVisitor.
#pragma once

#include "IPmcNetworkAddress.h"
#include "IPmcString.h"
#include "PmcResult.h"

class CPmsCommunityTarget;
class CPmsUsmTarget;

// Version codes as written in the message.
enum : int {
  PMS_VERSION_UNSET = -1,
  PMS_VERSION_1 = 0,
  PMS_VERSION_2C = 1,
  PMS_VERSION_3 = 2,
};

// Target kinds (IPmsSnmpTarget::kind, and the decoders' translate type).
enum : int {
  PMS_TARGET_COMMUNITY = 0,
  PMS_TARGET_USM = 1,
};

// Identities of IPmsSnmpTarget::get_interface.
enum : int {
  PMS_TARGET_VIEW_TARGET = 0,           // IPmsSnmpTarget
  PMS_TARGET_VIEW_CORE = 1,             // CPmsSnmpTargetCore
  PMS_TARGET_VIEW_COMMUNITY = 2,        // CPmsCommunityTarget
  PMS_TARGET_VIEW_COMMUNITY_OPS = 3,    // IPmsCommunityTarget
  PMS_TARGET_VIEW_USM = 4,              // CPmsUsmTarget
  PMS_TARGET_VIEW_USM_OPS = 5,          // IPmsUsmTarget
};

// SNMPv3 codes, stored unchecked.
enum : int {
  PMS_USM_NOAUTH_NOPRIV = 0,
  PMS_USM_AUTH_NOPRIV = 1,
  PMS_USM_AUTH_PRIV = 2,
  PMS_USM_AUTH_MD5 = 1,
  PMS_USM_AUTH_SHA = 2,
  PMS_USM_PRIV_DES = 1,
  PMS_USM_PRIV_AES = 2,
};
constexpr int PMS_USM_USER_MAX = 32;

class IPmsSnmpTargetVisitor {
 public:
  virtual long visit_community(CPmsCommunityTarget* target) = 0;  // 0
  virtual long visit_usm(CPmsUsmTarget* target) = 0;              // 1

 protected:
  ~IPmsSnmpTargetVisitor() = default;
};

class IPmsSnmpTarget {
 public:
  virtual long accept(IPmsSnmpTargetVisitor* visitor) = 0;        // 0
  virtual void release() = 0;                                     // 1
  virtual void clear_security() = 0;                              // 2
  virtual IPmsSnmpTarget* clone(long* err) = 0;                   // 3
  virtual long assign(IPmsSnmpTarget* other) = 0;                 // 4
  virtual bool equals(IPmsSnmpTarget* other) = 0;                 // 5
  virtual int kind() = 0;                                         // 6
  virtual void get_interface(int identity, void** out) = 0;       // 7
  virtual int set_version(int version) = 0;                       // 8: answers the value
  virtual void set_timeout(int milliseconds) = 0;                 // 9
  virtual void set_retries(int retries) = 0;                      // 10
  virtual void set_max_size(int bytes) = 0;                       // 11
  virtual void set_local_port(unsigned short port) = 0;           // 12
  virtual int version() = 0;                                      // 13
  virtual int timeout() = 0;                                      // 14
  virtual int retries() = 0;                                      // 15
  virtual int max_size() = 0;                                     // 16
  virtual unsigned short local_port() = 0;                        // 17
  virtual long set_address(IPmcNetworkAddress* address) = 0;      // 18: stores a clone
  virtual IPmcNetworkAddress* address() = 0;                      // 19

 protected:
  ~IPmsSnmpTarget() = default;
};

class IPmsCommunityTarget {
 public:
  virtual long set_community(const char* community) = 0;  // 0
  virtual const char* community() = 0;                    // 1: null when none
  virtual void release() = 0;                             // 2

 protected:
  ~IPmsCommunityTarget() = default;
};

class IPmsUsmTarget {
 public:
  virtual const char* user() = 0;                                          // 0
  virtual int security_level() = 0;                                        // 1
  virtual int auth_protocol() = 0;                                         // 2
  virtual int priv_protocol() = 0;                                         // 3
  virtual const char* auth_passphrase() = 0;                               // 4
  virtual const char* priv_passphrase() = 0;                               // 5
  virtual const char* context_name() = 0;                                  // 6
  virtual IPmcString* engine_id() = 0;                                     // 7
  virtual long set_user(const char* user) = 0;                             // 8
  virtual long set_security_level(int level) = 0;                          // 9
  virtual long set_auth_protocol(int protocol) = 0;                        // 10
  virtual long set_priv_protocol(int protocol) = 0;                        // 11
  virtual long set_auth_passphrase(const char* passphrase) = 0;            // 12
  virtual long set_priv_passphrase(const char* passphrase) = 0;            // 13
  virtual long set_context_name(const char* name) = 0;                     // 14
  virtual long set_engine_id(const unsigned char* bytes, unsigned length) = 0;  // 15
  virtual void release() = 0;                                              // 16

 protected:
  ~IPmsUsmTarget() = default;
};

// A new community target (version and time-out unset, retries 0, no
// address, no community), as its IPmsSnmpTarget.
IPmsSnmpTarget* pms_create_community_target(long* result);
// The same object, for holders that use both of its interfaces.
CPmsCommunityTarget* pms_create_community_target_object(long* result);
// A new USM target, all texts empty.
CPmsUsmTarget* pms_create_usm_target(long* result);
