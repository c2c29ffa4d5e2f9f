// The library's use of Net-SNMP: the scope around every SNMPv3 operation and
// the package's cryptographic entry points, served by the library's back end.
// The entry points carry the package's own declarations, so a signature that
// differs from the installed Net-SNMP does not compile.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/scapi.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "PmcCrypt.h"
#include "PmcNetSnmp.h"

#define PMS_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

// At most one back-end operation at a time.
std::mutex g_crypt_lock;
std::atomic<unsigned long> g_calls{0};

const oid kHmacMd5[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
const oid kHmacSha[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 3};
const oid kDes[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 2};
const oid kAes[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 4};
constexpr size_t kOidLength = 10;

bool same_oid(const oid* a, size_t length, const oid* b) {
  if (a == nullptr || length != kOidLength) return false;
  for (size_t i = 0; i < kOidLength; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// 1 MD5, 0 SHA-1, -1 another protocol.
int digest_flag(const oid* protocol, size_t length) {
  if (same_oid(protocol, length, kHmacMd5)) return PMC_CRYPT_MD5;
  if (same_oid(protocol, length, kHmacSha)) return PMC_CRYPT_SHA1;
  return -1;
}

enum class Cipher { kNone, kDes, kAes };

Cipher cipher_of(const oid* protocol, size_t length) {
  if (same_oid(protocol, length, kDes)) return Cipher::kDes;
  if (same_oid(protocol, length, kAes)) return Cipher::kAes;
  return Cipher::kNone;
}

// Held from the library's start to its shutdown around every SNMPv3 operation.
std::mutex g_library_lock;

// What the library may touch on this computer: no configuration or
// persistent files of the user or the system, no MIB files, and no output of
// its own (its failures are logged by the sessions with their own texts).
void prepare_start() {
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
  netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
  netsnmp_set_mib_directory("");
  if (netsnmp_log_handler* quiet = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG))
    netsnmp_enable_this_loghandler(quiet);
}

}  // namespace

PmcNetSnmpScope::PmcNetSnmpScope() {
  g_library_lock.lock();
  // The package's resource locks (a no-op unless it was built reentrant).
  snmp_res_init();
  prepare_start();
  init_snmp("");
}

PmcNetSnmpScope::~PmcNetSnmpScope() {
  snmp_shutdown("");
  g_library_lock.unlock();
}

unsigned long pms_netsnmp_crypto_calls() { return g_calls.load(); }

PMS_ENTRY int sc_random(u_char* buf, size_t* buflen) {
  ++g_calls;
  if (buf == nullptr || buflen == nullptr) return SNMPERR_GENERR;
  std::lock_guard<std::mutex> guard(g_crypt_lock);
  // Salts and vectors made of anything but random bytes would be guessable.
  return pmc_crypt_random(buf, *buflen) ? SNMPERR_SUCCESS : SNMPERR_GENERR;
}

PMS_ENTRY int sc_generate_keyed_hash(const oid* authtype, size_t authtypelen, const u_char* key, u_int keylen,
                                     const u_char* message, u_int msglen, u_char* MAC, size_t* maclen) {
  ++g_calls;
  int md5 = digest_flag(authtype, authtypelen);
  if (md5 < 0 || key == nullptr || message == nullptr || MAC == nullptr || maclen == nullptr) return SNMPERR_GENERR;
  unsigned char work[512];
  size_t length = sizeof work;
  {
    std::lock_guard<std::mutex> guard(g_crypt_lock);
    if (!pmc_crypt_hmac(md5, key, keylen, message, msglen, work, &length)) return SNMPERR_GENERR;
  }
  size_t n = *maclen < length ? *maclen : length;
  std::memcpy(MAC, work, n);
  *maclen = n;
  return SNMPERR_SUCCESS;
}

PMS_ENTRY int sc_hash(const oid* hashtype, size_t hashtypelen, const u_char* buf, size_t buf_len, u_char* MAC,
                      size_t* MAC_len) {
  ++g_calls;
  int md5 = digest_flag(hashtype, hashtypelen);
  if (md5 < 0 || buf == nullptr || MAC == nullptr || MAC_len == nullptr) return SNMPERR_GENERR;
  std::lock_guard<std::mutex> guard(g_crypt_lock);
  return pmc_crypt_hash(md5, buf, buf_len, MAC, MAC_len) ? SNMPERR_SUCCESS : SNMPERR_GENERR;
}

PMS_ENTRY int generate_Ku(const oid* hashtype, u_int hashtype_len, const u_char* P, size_t pplen, u_char* Ku,
                          size_t* kulen) {
  ++g_calls;
  int md5 = digest_flag(hashtype, hashtype_len);
  if (md5 < 0 || P == nullptr || Ku == nullptr || kulen == nullptr) return SNMPERR_GENERR;
  std::lock_guard<std::mutex> guard(g_crypt_lock);
  return pmc_crypt_password_to_key(md5, 1048576, P, pplen, Ku, kulen) ? SNMPERR_SUCCESS : SNMPERR_GENERR;
}

PMS_ENTRY int sc_encrypt(const oid* privtype, size_t privtypelen, u_char* key, u_int keylen, u_char* iv, u_int ivlen,
                         const u_char* plaintext, u_int ptlen, u_char* ciphertext, size_t* ctlen) {
  ++g_calls;
  Cipher cipher = cipher_of(privtype, privtypelen);
  if (cipher == Cipher::kNone || key == nullptr || iv == nullptr || plaintext == nullptr || ciphertext == nullptr ||
      ctlen == nullptr)
    return SNMPERR_GENERR;
  size_t block = cipher == Cipher::kDes ? 8 : 16;
  size_t needed = cipher == Cipher::kDes ? (ptlen + 7) / 8 * 8 : ptlen;
  if (keylen < block || ivlen < block || *ctlen < needed) return SNMPERR_GENERR;
  long written;
  {
    std::lock_guard<std::mutex> guard(g_crypt_lock);
    written = cipher == Cipher::kDes ? pmc_crypt_des_encrypt(plaintext, ciphertext, ptlen, key, iv)
                                     : pmc_crypt_aes_encrypt(plaintext, ciphertext, ptlen, key, iv);
  }
  if (written < 0) return SNMPERR_GENERR;
  *ctlen = static_cast<size_t>(written);
  return SNMPERR_SUCCESS;
}

PMS_ENTRY int sc_decrypt(const oid* privtype, size_t privtypelen, u_char* key, u_int keylen, u_char* iv, u_int ivlen,
                         u_char* ciphertext, u_int ctlen, u_char* plaintext, size_t* ptlen) {
  ++g_calls;
  Cipher cipher = cipher_of(privtype, privtypelen);
  if (cipher == Cipher::kNone || key == nullptr || iv == nullptr || ciphertext == nullptr || plaintext == nullptr ||
      ptlen == nullptr)
    return SNMPERR_GENERR;
  size_t block = cipher == Cipher::kDes ? 8 : 16;
  if (keylen < block || ivlen < block || *ptlen < ctlen || (cipher == Cipher::kDes && ctlen % 8 != 0))
    return SNMPERR_GENERR;
  long written;
  {
    std::lock_guard<std::mutex> guard(g_crypt_lock);
    written = cipher == Cipher::kDes ? pmc_crypt_des_decrypt(ciphertext, plaintext, ctlen, key, iv)
                                     : pmc_crypt_aes_decrypt(ciphertext, plaintext, ctlen, key, iv);
  }
  if (written < 0) return SNMPERR_GENERR;
  *ptlen = static_cast<size_t>(written);
  return SNMPERR_SUCCESS;
}
