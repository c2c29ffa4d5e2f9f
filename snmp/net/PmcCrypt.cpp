/*
 * Wraps OpenSSL for random bytes, MD5 or SHA-1 digests, pass-phrase keys, HMACs, and DES-CBC and
 * AES-128-CFB encryption. The digest functions share one selector, where nonzero md5 means MD5 and
 * zero means SHA-1, and return 1 or 0. The cipher functions share run_cipher and return the bytes
 * written, or -1 on failure. No state is kept between calls, so chaining values such as the IV
 * come from the caller each time.
 */
#include "PmcCrypt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <new>
#include <cstring>
#include <memory>

namespace {

const EVP_MD* digest_of(int md5) { return md5 ? EVP_md5() : EVP_sha1(); }

// Used to check the caller's room before OpenSSL writes a full digest straight into it.
size_t digest_length(int md5) { return md5 ? 16 : 20; }

// One cipher run over whole blocks, no padding of OpenSSL's own.
long run_cipher(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key, const unsigned char* iv,
                const unsigned char* input, unsigned char* output, size_t length) {
  // OpenSSL takes the length as an int, so a larger one would be cut by the cast.
  if (length > static_cast<size_t>(INT_MAX)) return -1;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return -1;
  long written = -1;
  int n = 0, last = 0;
  // Padding can be switched off only once the cipher is set. With it off, a block cipher's final
  // step fails unless the input was a multiple of the block size. Output may already be partly
  // written when -1 is returned.
  if (EVP_CipherInit_ex(context, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
      EVP_CipherUpdate(context, output, &n, input, static_cast<int>(length)) == 1 &&
      EVP_CipherFinal_ex(context, output + n, &last) == 1)
    written = n + last;
  EVP_CIPHER_CTX_free(context);
  return written;
}

// Single DES is triple DES with three equal keys, which the default
// provider offers (single DES lives in OpenSSL's legacy provider).
void triple_key(const unsigned char key[8], unsigned char out[24]) {
  // Triple DES encrypts, decrypts and encrypts again; with equal keys the first two steps cancel
  // and one DES pass remains.
  for (int i = 0; i < 3; ++i) std::memcpy(out + 8 * i, key, 8);
}

}  // namespace

int pmc_crypt_random(unsigned char* buffer, size_t length) {
  if (buffer == nullptr && length != 0) return 0;
  if (length > static_cast<size_t>(INT_MAX)) return 0;
  // A zero length succeeds without calling OpenSSL, even with a null buffer.
  return length == 0 || RAND_bytes(buffer, static_cast<int>(length)) == 1 ? 1 : 0;
}

// On entry *output_length is the room in output, on return the digest size. A null output with a
// valid output_length just asks for that size.
int pmc_crypt_hash(int md5, const unsigned char* data, size_t length, unsigned char* output, size_t* output_length) {
  if (data == nullptr && length != 0) return 0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data, length, digest, &n, digest_of(md5), nullptr) != 1) return 0;
  if (output != nullptr) {
    if (output_length == nullptr || *output_length < n) return 0;
    std::memcpy(output, digest, n);
  }
  if (output_length != nullptr) *output_length = n;
  OPENSSL_cleanse(digest, sizeof digest);
  return 1;
}

// Digests the pass phrase repeated up to expanded_length bytes. The room in *output_length must be
// at least 16 for MD5 or 20 for SHA-1.
int pmc_crypt_password_to_key(int md5, size_t expanded_length, const unsigned char* passphrase, size_t passphrase_length,
                              unsigned char* output, size_t* output_length) {
  if (passphrase == nullptr || passphrase_length == 0 || output == nullptr || output_length == nullptr) return 0;
  if (*output_length < digest_length(md5)) return 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return 0;
  // The repeated pass phrase is fed in 64-byte pieces, never built whole.
  unsigned char piece[64];
  size_t index = 0;
  bool ok = EVP_DigestInit_ex(context, digest_of(md5), nullptr) == 1;
  for (size_t done = 0; ok && done < expanded_length;) {
    size_t n = expanded_length - done < sizeof piece ? expanded_length - done : sizeof piece;
    // index runs on across pieces, so the repetition is not restarted: with "abc" the first piece
    // ends on 'a' (63 % 3 = 0) and the second begins with 'b' (64 % 3 = 1). An expanded length of
    // 100 is fed as 64 and then 36 bytes.
    for (size_t i = 0; i < n; ++i) piece[i] = passphrase[index++ % passphrase_length];
    ok = EVP_DigestUpdate(context, piece, n) == 1;
    done += n;
  }
  unsigned int written = 0;
  ok = ok && EVP_DigestFinal_ex(context, output, &written) == 1;
  EVP_MD_CTX_free(context);
  OPENSSL_cleanse(piece, sizeof piece);
  if (!ok) return 0;
  *output_length = written;
  return 1;
}

// Writes the whole digest; a protocol that wants a shorter code must cut it itself.
int pmc_crypt_hmac(int md5, const unsigned char* key, size_t key_length, const unsigned char* message,
                   size_t message_length, unsigned char* output, size_t* output_length) {
  if ((key == nullptr && key_length != 0) || (message == nullptr && message_length != 0) || output == nullptr ||
      output_length == nullptr || key_length > static_cast<size_t>(INT_MAX))
    return 0;
  if (*output_length < digest_length(md5)) return 0;
  static const unsigned char kNothing = 0;
  unsigned int n = 0;
  // An empty key or message gets a non-null pointer with length 0, so the byte behind it is never
  // read.
  if (HMAC(digest_of(md5), key != nullptr ? key : &kNothing, static_cast<int>(key_length),
           message != nullptr ? message : &kNothing, message_length, output, &n) == nullptr)
    return 0;
  *output_length = n;
  return 1;
}

long pmc_crypt_des_encrypt(const unsigned char* plaintext, unsigned char* output, size_t length,
                           const unsigned char key[8], const unsigned char iv[8]) {
  if (length == 0) return 0;
  if (plaintext == nullptr || output == nullptr || key == nullptr || iv == nullptr) return -1;
  size_t whole = length - length % 8;
  size_t rest = length % 8;
  // output needs room for this rounded-up size, not just length: 13 bytes become 16, with three
  // added bytes of value 3. Input that is already a multiple of 8 gets no padding.
  size_t total = whole + (rest != 0 ? 8 : 0);
  std::unique_ptr<unsigned char[]> padded(new (std::nothrow) unsigned char[total]);
  if (padded == nullptr) return -1;
  std::memcpy(padded.get(), plaintext, length);
  if (rest != 0) std::memset(padded.get() + length, static_cast<int>(8 - rest), 8 - rest);
  unsigned char k3[24];
  triple_key(key, k3);
  long written = run_cipher(EVP_des_ede3_cbc(), true, k3, iv, padded.get(), output, total);
  // OPENSSL_cleanse is not optimised away as a plain memset before the end of a buffer's life
  // could be.
  OPENSSL_cleanse(k3, sizeof k3);
  OPENSSL_cleanse(padded.get(), total);
  return written;
}

long pmc_crypt_des_decrypt(const unsigned char* ciphertext, unsigned char* output, size_t length,
                           const unsigned char key[8], const unsigned char iv[8]) {
  if (length == 0) return 0;
  if (ciphertext == nullptr || output == nullptr || key == nullptr || iv == nullptr || length % 8 != 0) return -1;
  unsigned char k3[24];
  triple_key(key, k3);
  // Any padding added when encrypting stays in the output, so the caller must know the real
  // length. The bytes are not checked either: a wrong key still returns a positive count.
  long written = run_cipher(EVP_des_ede3_cbc(), false, k3, iv, ciphertext, output, length);
  OPENSSL_cleanse(k3, sizeof k3);
  return written;
}

long pmc_crypt_aes_encrypt(const unsigned char* plaintext, unsigned char* output, size_t length,
                           const unsigned char key[16], const unsigned char iv[16]) {
  if (length == 0) return 0;
  if (plaintext == nullptr || output == nullptr || key == nullptr || iv == nullptr) return -1;
  // CFB works as a stream, so any length is allowed, nothing is padded and the count returned
  // equals length.
  return run_cipher(EVP_aes_128_cfb128(), true, key, iv, plaintext, output, length);
}

long pmc_crypt_aes_decrypt(const unsigned char* ciphertext, unsigned char* output, size_t length,
                           const unsigned char key[16], const unsigned char iv[16]) {
  if (length == 0) return 0;
  if (ciphertext == nullptr || output == nullptr || key == nullptr || iv == nullptr) return -1;
  return run_cipher(EVP_aes_128_cfb128(), false, key, iv, ciphertext, output, length);
}
