// CryptProtectData and CryptUnprotectData (win/wincrypt.h) over OpenSSL's
// AES-256-GCM. The key is the machine's own: 32 random bytes in
// <machine>/protect.key, made once (mode 0600) and never changed, so that
// what one process protected every other process of the machine reads.
//
// A protected blob: "QVP1", the 12-byte nonce, the 16-byte tag, the
// encrypted bytes.
#include "win/wincrypt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "qvplat/machine.h"
#include "win/memory.h"

namespace {

constexpr char kProtectMagic[4] = {'Q', 'V', 'P', '1'};
constexpr size_t kProtectNonce = 12, kProtectTag = 16, kProtectHeader = 4 + kProtectNonce + kProtectTag;
using ProtectKey = std::array<unsigned char, 32>;

bool ReadKeyFile(const std::string& path, ProtectKey* key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(key->size()))
    n = ::read(fd, key->data(), key->size());
  ::close(fd);
  return n == static_cast<ssize_t>(key->size());
}

// The machine's key, made on first use. Two processes making it at once
// agree: each writes its own file and links it into place; the loser reads
// the winner's.
std::optional<ProtectKey> MachineKey() {
  static std::mutex lock;
  std::lock_guard guard(lock);
  const std::string path = (qvplat::MachineRoot() / "protect.key").string();
  ProtectKey key{};
  if (ReadKeyFile(path, &key)) return key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return std::nullopt;
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
  ::unlink(temporary.c_str());
  if (linked) return key;
  if (ReadKeyFile(path, &key)) return key;
  return std::nullopt;
}

// Encrypts (or decrypts, checking the tag) with the key and the entropy as
// additional data; false on any failure.
bool RunGcm(bool encrypt, const ProtectKey& key, const unsigned char* nonce, unsigned char* tag,
            const DATA_BLOB* entropy, const unsigned char* in, size_t length, unsigned char* out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce, encrypt ? 1 : 0) == 1;
  if (ok && entropy && entropy->cbData)
    ok = EVP_CipherUpdate(ctx, nullptr, &n, entropy->pbData, static_cast<int>(entropy->cbData)) == 1;
  if (ok && length) ok = EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(length)) == 1;
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kProtectTag), tag) == 1;
  unsigned char rest[16];
  if (ok) ok = EVP_CipherFinal_ex(ctx, rest, &n) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kProtectTag), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

BOOL ProtectFail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool ProtectArgumentsBad(const DATA_BLOB* in, DWORD flags, const DATA_BLOB* out) {
  return !in || !out || (in->cbData && !in->pbData) || in->cbData > (1u << 30) ||
         (flags & ~(CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE)) != 0;
}

}  // namespace

extern "C" {

BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR, DATA_BLOB* pOptionalEntropy, void*, void*, DWORD dwFlags,
                             DATA_BLOB* pDataOut) {
  if (ProtectArgumentsBad(pDataIn, dwFlags, pDataOut)) return ProtectFail(ERROR_INVALID_PARAMETER);
  const std::optional<ProtectKey> key = MachineKey();
  if (!key) return ProtectFail(ERROR_ACCESS_DENIED);
  const size_t size = kProtectHeader + pDataIn->cbData;
  auto* out = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, size));
  if (!out) return ProtectFail(ERROR_NOT_ENOUGH_MEMORY);
  std::memcpy(out, kProtectMagic, 4);
  unsigned char* nonce = out + 4;
  unsigned char* tag = nonce + kProtectNonce;
  if (RAND_bytes(nonce, static_cast<int>(kProtectNonce)) != 1 ||
      !RunGcm(true, *key, nonce, tag, pOptionalEntropy, pDataIn->pbData, pDataIn->cbData, out + kProtectHeader)) {
    LocalFree(out);
    return ProtectFail(ERROR_INVALID_DATA);
  }
  pDataOut->cbData = static_cast<DWORD>(size);
  pDataOut->pbData = out;
  return TRUE;
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy, void*, void*,
                               DWORD dwFlags, DATA_BLOB* pDataOut) {
  if (ppszDataDescr) *ppszDataDescr = nullptr;
  if (ProtectArgumentsBad(pDataIn, dwFlags, pDataOut)) return ProtectFail(ERROR_INVALID_PARAMETER);
  if (pDataIn->cbData < kProtectHeader || std::memcmp(pDataIn->pbData, kProtectMagic, 4) != 0)
    return ProtectFail(ERROR_INVALID_DATA);
  const std::optional<ProtectKey> key = MachineKey();
  if (!key) return ProtectFail(ERROR_ACCESS_DENIED);
  const size_t length = pDataIn->cbData - kProtectHeader;
  auto* out = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, length ? length : 1));
  if (!out) return ProtectFail(ERROR_NOT_ENOUGH_MEMORY);
  unsigned char tag[kProtectTag];
  std::memcpy(tag, pDataIn->pbData + 4 + kProtectNonce, kProtectTag);
  if (!RunGcm(false, *key, pDataIn->pbData + 4, tag, pOptionalEntropy, pDataIn->pbData + kProtectHeader, length, out)) {
    OPENSSL_cleanse(out, length);
    LocalFree(out);
    return ProtectFail(ERROR_INVALID_DATA);
  }
  pDataOut->cbData = static_cast<DWORD>(length);
  pDataOut->pbData = out;
  return TRUE;
}

}  // extern "C"
