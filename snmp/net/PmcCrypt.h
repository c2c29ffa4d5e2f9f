// The hash and cipher back end of SNMPv3's user-based security model: MD5
// and SHA-1 digests, HMAC (RFC 2104), the pass-phrase-to-key step of
// RFC 3414, DES-CBC (RFC 3414) and AES-128-CFB (RFC 3826), and random bytes.
// It is a thin layer over OpenSSL's libcrypto. Keys, vectors and pass
// phrases come with each call; nothing of them is kept.
#pragma once

#include <cstddef>

// Digest selection: 1 MD5, 0 SHA-1.
constexpr int PMC_CRYPT_MD5 = 1;
constexpr int PMC_CRYPT_SHA1 = 0;

// Digests, keyed digests, key derivation and random bytes answer 1 on
// success and 0 on failure.
int pmc_crypt_random(unsigned char* buffer, size_t length);
// With an output, `*output_length` is its room on entry (too small: 0) and
// the digest length (16 or 20) on return.
int pmc_crypt_hash(int md5, const unsigned char* data, size_t length, unsigned char* output, size_t* output_length);
// The pass phrase repeated over `expanded_length` bytes, digested. An empty
// pass phrase fails.
int pmc_crypt_password_to_key(int md5, size_t expanded_length, const unsigned char* passphrase, size_t passphrase_length,
                              unsigned char* output, size_t* output_length);
int pmc_crypt_hmac(int md5, const unsigned char* key, size_t key_length, const unsigned char* message,
                   size_t message_length, unsigned char* output, size_t* output_length);

// Ciphers answer the bytes written or -1. DES encryption completes a short
// last block with n bytes of value n (none when the length is a multiple of
// 8), so `output` needs the length rounded up to 8; decryption expects whole
// blocks and removes no padding. AES-CFB writes exactly `length` bytes.
long pmc_crypt_des_encrypt(const unsigned char* plaintext, unsigned char* output, size_t length,
                           const unsigned char key[8], const unsigned char iv[8]);
long pmc_crypt_des_decrypt(const unsigned char* ciphertext, unsigned char* output, size_t length,
                           const unsigned char key[8], const unsigned char iv[8]);
long pmc_crypt_aes_encrypt(const unsigned char* plaintext, unsigned char* output, size_t length,
                           const unsigned char key[16], const unsigned char iv[16]);
long pmc_crypt_aes_decrypt(const unsigned char* ciphertext, unsigned char* output, size_t length,
                           const unsigned char key[16], const unsigned char iv[16]);
