// CNG's hashes over OpenSSL's EVP digests and HMAC (win/bcrypt.h).
#include "win/bcrypt.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <string>

#include "internal/kobject.h"
#include "qvplat/text.h"

namespace qvplat {
namespace {

// Offers SHA-1 and SHA-2 hashes, plain or keyed, through CNG-style calls. An Algorithm records the
// digest and whether HMAC is wanted; Start makes a HashObject from it, Update feeds it and Finish
// writes the result. The handle calls resolve a handle to its object and pass it to these helpers,
// while BCryptHash runs the three in one go without registering a handle.
class Algorithm : public KernelObject {
 public:
  const EVP_MD* md = nullptr;
  bool hmac = false;
};

// Holds one running computation and owns its OpenSSL context. A started object has either digest
// or mac set, and Update and Finish choose by mac.
class HashObject : public KernelObject {
 public:
  ~HashObject() override {
    if (digest) EVP_MD_CTX_free(digest);
    if (mac) EVP_MAC_CTX_free(mac);
  }
  size_t size = 0;
  EVP_MD_CTX* digest = nullptr;
  EVP_MAC_CTX* mac = nullptr;
  bool finished = false;
};

NTSTATUS Start(const Algorithm& a, PUCHAR secret, ULONG secretSize, std::shared_ptr<HashObject>* out) {
  // A secret has a meaning only for HMAC, so a plain hash refuses one.
  if (!a.hmac && secretSize) return STATUS_INVALID_PARAMETER;
  auto h = std::make_shared<HashObject>();
  h->size = static_cast<size_t>(EVP_MD_get_size(a.md));
  if (a.hmac) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!mac) return STATUS_NO_MEMORY;
    h->mac = EVP_MAC_CTX_new(mac);
    // The context keeps its own reference to the MAC, so this one can go at once.
    EVP_MAC_free(mac);
    // A local copy, because the parameter needs a writable string that lives until the
    // initialisation is done.
    std::string name = EVP_MD_get0_name(a.md);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", name.data(), 0), OSSL_PARAM_construct_end()};
    static unsigned char none = 0;
    // An empty secret is passed as a non-null pointer with length 0, since a null key tells
    // OpenSSL that no key is being supplied. On failure the destructor frees what was made.
    if (!h->mac || !EVP_MAC_init(h->mac, secretSize ? secret : &none, secretSize, params)) return STATUS_NO_MEMORY;
  } else {
    h->digest = EVP_MD_CTX_new();
    if (!h->digest || !EVP_DigestInit_ex(h->digest, a.md, nullptr)) return STATUS_NO_MEMORY;
  }
  *out = std::move(h);
  return STATUS_SUCCESS;
}

NTSTATUS Update(HashObject& h, PUCHAR input, ULONG size) {
  if (h.finished) return STATUS_INVALID_HANDLE;
  // Adding nothing succeeds even with a null input.
  if (!size) return STATUS_SUCCESS;
  if (!input) return STATUS_INVALID_PARAMETER;
  const int ok = h.mac ? EVP_MAC_update(h.mac, input, size) : EVP_DigestUpdate(h.digest, input, size);
  return ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS Finish(HashObject& h, PUCHAR output, ULONG size) {
  if (h.finished) return STATUS_INVALID_HANDLE;
  // The size must match exactly, for example 32 bytes for SHA256. A mismatch leaves the hash
  // unfinished, so the caller can try again.
  if (!output || size != h.size) return STATUS_INVALID_PARAMETER;
  unsigned int n = 0;
  size_t m = 0;
  const int ok = h.mac ? EVP_MAC_final(h.mac, output, &m, size) : EVP_DigestFinal_ex(h.digest, output, &n);
  // Set even when OpenSSL fails, so later updates and finishes are refused.
  h.finished = true;
  return ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

}  // namespace
}  // namespace qvplat

using namespace qvplat;

extern "C" {

NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* handle, LPCWSTR id, LPCWSTR, ULONG flags) {
  if (!handle || !id || (flags & ~BCRYPT_ALG_HANDLE_HMAC_FLAG)) return STATUS_INVALID_PARAMETER;
  static const struct {
    const char16_t* id;
    const char* name;
  } kAlgorithms[] = {{u"SHA1", "SHA1"}, {u"SHA256", "SHA256"}, {u"SHA384", "SHA384"}, {u"SHA512", "SHA512"}};
  for (const auto& a : kAlgorithms) {
    // Names match without regard to case; one outside the table ends in STATUS_NOT_FOUND.
    if (!EqualNoCase(id, a.id)) continue;
    auto algorithm = std::make_shared<Algorithm>();
    algorithm->md = EVP_get_digestbyname(a.name);
    algorithm->hmac = (flags & BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0;
    if (!algorithm->md) return STATUS_NOT_SUPPORTED;
    *handle = RegisterHandle(algorithm);
    return STATUS_SUCCESS;
  }
  return STATUS_NOT_FOUND;
}

NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE handle, ULONG) {
  if (!ResolveHandleAs<Algorithm>(handle)) return STATUS_INVALID_HANDLE;
  // Hashes already created go on working, as they keep no link to the Algorithm.
  UnregisterHandle(handle);
  return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* handle, PUCHAR, ULONG,
                                 PUCHAR secret, ULONG secretSize, ULONG) {
  auto a = ResolveHandleAs<Algorithm>(algorithm);
  if (!a) return STATUS_INVALID_HANDLE;
  if (!handle) return STATUS_INVALID_PARAMETER;
  std::shared_ptr<HashObject> h;
  // On failure the caller's handle is left untouched.
  if (NTSTATUS s = Start(*a, secret, secretSize, &h); s != STATUS_SUCCESS) return s;
  *handle = RegisterHandle(h);
  return STATUS_SUCCESS;
}

NTSTATUS WINAPI BCryptHashData(BCRYPT_HASH_HANDLE handle, PUCHAR input, ULONG size, ULONG) {
  auto h = ResolveHandleAs<HashObject>(handle);
  return h ? Update(*h, input, size) : STATUS_INVALID_HANDLE;
}

NTSTATUS WINAPI BCryptFinishHash(BCRYPT_HASH_HANDLE handle, PUCHAR output, ULONG size, ULONG) {
  auto h = ResolveHandleAs<HashObject>(handle);
  return h ? Finish(*h, output, size) : STATUS_INVALID_HANDLE;
}

NTSTATUS WINAPI BCryptDestroyHash(BCRYPT_HASH_HANDLE handle) {
  // The type is checked first, so that this call does not close a handle of another kind.
  if (!ResolveHandleAs<HashObject>(handle)) return STATUS_INVALID_HANDLE;
  UnregisterHandle(handle);
  return STATUS_SUCCESS;
}

// The object is local, so it is freed on each way out. The output size is checked only in Finish,
// after the input has been hashed.
NTSTATUS WINAPI BCryptHash(BCRYPT_ALG_HANDLE algorithm, PUCHAR secret, ULONG secretSize, PUCHAR input, ULONG inputSize,
                           PUCHAR output, ULONG outputSize) {
  auto a = ResolveHandleAs<Algorithm>(algorithm);
  if (!a) return STATUS_INVALID_HANDLE;
  std::shared_ptr<HashObject> h;
  if (NTSTATUS s = Start(*a, secret, secretSize, &h); s != STATUS_SUCCESS) return s;
  if (NTSTATUS s = Update(*h, input, inputSize); s != STATUS_SUCCESS) return s;
  return Finish(*h, output, outputSize);
}

}  // extern "C"
