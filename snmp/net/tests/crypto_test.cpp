// The SNMPv3 hash and cipher back end against the published vectors, and
// Net-SNMP's entry points as the package's USM calls them.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/transform_oids.h>

#include <string>
#include <vector>

#include "PmcCrypt.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits at a time, so "9f" becomes the single byte 159. An empty string gives an empty
// vector, an odd last digit is dropped because the loop needs a full pair, and a pair that starts
// with no hex digit makes std::stoi throw.
Bytes hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The terminating zero of a literal is not part of the result: "abc" gives three bytes, which
// matters because the digests below are taken over exactly these bytes.
Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct DigestCase {
  // Holds the PMC_CRYPT_ selector of the algorithm, for the SHA-1 rows as well as the MD5 ones; it
  // is not a yes/no flag.
  int md5;
  std::string message;
  std::string digest;
};

TEST(CryptDigest, MatchesStandardDigests) {
  const DigestCase cases[] = {
      {PMC_CRYPT_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {PMC_CRYPT_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {PMC_CRYPT_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
  };
  for (const DigestCase& c : cases) {
    Bytes message = text_bytes(c.message);
    unsigned char out[20] = {};
    // The length works in both directions: it goes in as the room in the buffer and comes back as
    // the digest length. It is therefore set again for each case, to 20, the size of the longer
    // digest.
    size_t length = sizeof out;
    ASSERT_EQ(1, pmc_crypt_hash(c.md5, message.data(), message.size(), out, &length)) << c.digest;
    // Building the vector from the returned length checks that length too: an MD5 result must come
    // back as 16 bytes and a SHA-1 result as 20, or the vectors differ in size.
    EXPECT_EQ(hex(c.digest), Bytes(out, out + length));
  }
  // A buffer shorter than the digest is refused, not overrun.
  unsigned char small[19];
  // One byte less than the 20 of a SHA-1 digest, so this is the largest buffer that still has to
  // be refused.
  size_t length = sizeof small;
  EXPECT_EQ(0, pmc_crypt_hash(PMC_CRYPT_SHA1, reinterpret_cast<const unsigned char*>("abc"), 3, small, &length));
}

struct HmacCase {
  int md5;
  Bytes key;
  Bytes message;
  std::string mac;
};

// RFC 2202 test cases 1, 2 and 6 (a key longer than the 64-byte block).
TEST(CryptHmac, MatchesRfc2202) {
  // HMAC first hashes a key longer than the block, so these 80 bytes take a path that the 16-byte,
  // 20-byte and four-letter keys do not reach.
  const Bytes long_key(80, 0xaa);
  const Bytes long_message = text_bytes("Test Using Larger Than Block-Size Key - Hash Key First");
  const HmacCase cases[] = {
      {PMC_CRYPT_MD5, Bytes(16, 0x0b), text_bytes("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {PMC_CRYPT_MD5, text_bytes("Jefe"), text_bytes("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
      {PMC_CRYPT_MD5, long_key, long_message, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {PMC_CRYPT_SHA1, Bytes(20, 0x0b), text_bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {PMC_CRYPT_SHA1, text_bytes("Jefe"), text_bytes("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {PMC_CRYPT_SHA1, long_key, long_message, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const HmacCase& c : cases) {
    unsigned char out[20] = {};
    size_t length = sizeof out;
    ASSERT_EQ(1, pmc_crypt_hmac(c.md5, c.key.data(), c.key.size(), c.message.data(), c.message.size(), out, &length));
    EXPECT_EQ(hex(c.mac), Bytes(out, out + length)) << c.mac;
  }
  // One byte short of an MD5 result. The key and message are arbitrary pieces of the data above,
  // since no MAC is expected from this call.
  unsigned char small[15];
  size_t length = sizeof small;
  EXPECT_EQ(0, pmc_crypt_hmac(PMC_CRYPT_MD5, long_key.data(), 16, long_message.data(), 8, small, &length));
}

// RFC 3414 A.3.1 and A.3.2: pass phrase "maplesyrup", then localised with
// the engine id 00...02 by Net-SNMP.
TEST(CryptPasswordToKey, MatchesRfc3414) {
  // ku is the key made from the pass phrase alone and kul the same key bound to one engine id. The
  // selector serves the direct call, while the object identifier and its length name the same
  // algorithm to Net-SNMP.
  struct Case {
    int md5;
    oid* protocol;
    size_t protocol_length;
    std::string ku, kul;
  } cases[] = {
      {PMC_CRYPT_MD5, usmHMACMD5AuthProtocol, OID_LENGTH(usmHMACMD5AuthProtocol), "9faf3283884e92834ebc9847d8edd963",
       "526f5eed9fcce26f8964c2930787d82b"},
      {PMC_CRYPT_SHA1, usmHMACSHA1AuthProtocol, OID_LENGTH(usmHMACSHA1AuthProtocol),
       "9fb5cc0381497b3793528939ff788d5d79145211", "6695febc9288e36282235fc7151f128497b38f3f"},
  };
  const Bytes pass = text_bytes("maplesyrup");
  const Bytes engine = hex("000000000000000000000002");
  for (const Case& c : cases) {
    unsigned char ku[32] = {};
    size_t ku_length = sizeof ku;
    // The second argument is the number of bytes hashed: the ten-character pass phrase is repeated
    // until 1048576 bytes are filled. A smaller count would give another key, and the RFC values
    // would no longer match.
    ASSERT_EQ(1, pmc_crypt_password_to_key(c.md5, 1048576, pass.data(), pass.size(), ku, &ku_length));
    EXPECT_EQ(hex(c.ku), Bytes(ku, ku + ku_length));

    // The same through Net-SNMP's entry point, then its localisation.
    unsigned char ku2[32] = {};
    // The buffer has 32 bytes, more than either key needs, so the length that comes back, 16 or
    // 20, is what fixes the size compared below.
    size_t ku2_length = sizeof ku2;
    ASSERT_EQ(SNMPERR_SUCCESS, generate_Ku(c.protocol, static_cast<u_int>(c.protocol_length), pass.data(), pass.size(),
                                           ku2, &ku2_length));
    EXPECT_EQ(hex(c.ku), Bytes(ku2, ku2 + ku2_length));
    unsigned char kul[32] = {};
    size_t kul_length = sizeof kul;
    // Localisation starts from the key that generate_Ku just produced, not from the table, so the
    // two entry points are tested as a chain. The ASSERT before it ends the test if there is no
    // key to localise.
    ASSERT_EQ(SNMPERR_SUCCESS, generate_kul(c.protocol, static_cast<u_int>(c.protocol_length), engine.data(),
                                            engine.size(), ku2, ku2_length, kul, &kul_length));
    EXPECT_EQ(hex(c.kul), Bytes(kul, kul + kul_length));
  }
  unsigned char out[32];
  size_t length = sizeof out;
  // An empty pass phrase has nothing to repeat, so the result must be 0 although the pointer and
  // the buffer are both valid.
  EXPECT_EQ(0, pmc_crypt_password_to_key(PMC_CRYPT_MD5, 1048576, pass.data(), 0, out, &length));
}

TEST(CryptDes, CbcMatchesFips81AndPadsShortBlocks) {
  const Bytes key = hex("0123456789abcdef");
  const Bytes iv = hex("1234567890abcdef");
  const Bytes plain = text_bytes("Now is the time for all ");
  Bytes out(24);
  // The return value is the number of cipher bytes written. The text has 24 characters, exactly
  // three 8-byte DES blocks, so output and input have the same length.
  ASSERT_EQ(24, pmc_crypt_des_encrypt(plain.data(), out.data(), plain.size(), key.data(), iv.data()));
  EXPECT_EQ(hex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"), out);

  // 13 bytes become 16, completed with three bytes of value 3.
  Bytes cipher(16), back(16);
  ASSERT_EQ(16, pmc_crypt_des_encrypt(plain.data(), cipher.data(), 13, key.data(), iv.data()));
  // Decryption hands back whole blocks with the padding still in place: 16 is returned, not 13. A
  // caller has to know the length of the plain text from elsewhere.
  ASSERT_EQ(16, pmc_crypt_des_decrypt(cipher.data(), back.data(), 16, key.data(), iv.data()));
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 13), Bytes(back.begin(), back.begin() + 13));
  EXPECT_EQ(Bytes(3, 3), Bytes(back.begin() + 13, back.end()));
  // A whole number of blocks gets no padding block.
  EXPECT_EQ(16, pmc_crypt_des_encrypt(plain.data(), cipher.data(), 16, key.data(), iv.data()));
  // Nothing to encrypt is a success of length 0, distinct from the -1 of the next line, where 12
  // bytes are not a whole number of 8-byte blocks.
  EXPECT_EQ(0, pmc_crypt_des_encrypt(plain.data(), cipher.data(), 0, key.data(), iv.data()));
  EXPECT_EQ(-1, pmc_crypt_des_decrypt(cipher.data(), back.data(), 12, key.data(), iv.data()));
}

// NIST SP 800-38A F.3.13 (CFB128-AES128), over a length that ends inside a block.
TEST(CryptAes, Cfb128MatchesSp80038a) {
  const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710");
  const Bytes expected = hex(
      "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4df"
      "c04b05357c5d1c0eeac4c66f9ff7f2e6");
  Bytes out(plain.size());
  ASSERT_EQ(64, pmc_crypt_aes_encrypt(plain.data(), out.data(), plain.size(), key.data(), iv.data()));
  EXPECT_EQ(expected, out);

  // 45 bytes are two full 16-byte blocks and 13 bytes of a third. CFB needs no padding, so the
  // lengths stay at 45 in both directions.
  Bytes cipher(45), back(45);
  ASSERT_EQ(45, pmc_crypt_aes_encrypt(plain.data(), cipher.data(), 45, key.data(), iv.data()));
  // In CFB a cipher byte depends on nothing that follows it, so the shorter message must encrypt
  // to the first 45 bytes of the full vector.
  EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 45), cipher);
  ASSERT_EQ(45, pmc_crypt_aes_decrypt(cipher.data(), back.data(), 45, key.data(), iv.data()));
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 45), back);
}

TEST(CryptRandom, FillsTheBuffer) {
  // Both buffers start as zeros, so a call that reported success without writing would leave them
  // equal and fail the last check. Two real 32-byte draws coincide with a chance of 1 in 2^256.
  Bytes a(32, 0), b(32, 0);
  ASSERT_EQ(1, pmc_crypt_random(a.data(), a.size()));
  ASSERT_EQ(1, pmc_crypt_random(b.data(), b.size()));
  EXPECT_NE(a, b);
}

// ---- Net-SNMP's entry points -----------------------------------------------------------

TEST(NetSnmpEntryPoints, KeyedHashIsCutToTheRequestedLength) {
  const Bytes key(16, 0x0b);
  const Bytes message = text_bytes("Hi There");
  unsigned char mac[64] = {};
  size_t length = 12;  // HMAC-96, as USM asks
  ASSERT_EQ(SNMPERR_SUCCESS, sc_generate_keyed_hash(usmHMACMD5AuthProtocol, OID_LENGTH(usmHMACMD5AuthProtocol),
                                                    key.data(), 16, message.data(), 8, mac, &length));
  EXPECT_EQ(12u, length);
  // These are the first 12 bytes of the full 16-byte MAC that CryptHmac expects for the same key
  // and message, so the cut takes the front of the result.
  EXPECT_EQ(hex("9294727a3638bb1c13f48ef8"), Bytes(mac, mac + 12));
  length = 64;  // more than the digest: the digest length comes back
  ASSERT_EQ(SNMPERR_SUCCESS, sc_generate_keyed_hash(usmHMACSHA1AuthProtocol, OID_LENGTH(usmHMACSHA1AuthProtocol),
                                                    Bytes(20, 0x0b).data(), 20, message.data(), 8, mac, &length));
  EXPECT_EQ(20u, length);
  // Protocols other than HMAC-MD5 and HMAC-SHA are refused.
  static oid other[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 4};
  // Set again because the call before left 20 in it. The 12 requested here is a length that
  // HMAC-MD5 accepts above, which leaves the protocol as the reason for the refusal.
  length = 12;
  EXPECT_NE(SNMPERR_SUCCESS, sc_generate_keyed_hash(other, 10, key.data(), 16, message.data(), 8, mac, &length));
}

TEST(NetSnmpEntryPoints, CiphersRoundTripAndRefuseSmallBuffers) {
  Bytes key(16, 0x42), iv(16, 0x17);
  const Bytes plain = text_bytes("a scoped PDU of 29 bytes here");
  struct {
    oid* protocol;
    size_t protocol_length;
    // The 29 bytes of plain text become 32 with DES, which fills the last 8-byte block, and stay
    // 29 with AES in CFB mode.
    size_t cipher_length;
  } ciphers[] = {{usmDESPrivProtocol, OID_LENGTH(usmDESPrivProtocol), 32},
                 {usmAESPrivProtocol, OID_LENGTH(usmAESPrivProtocol), 29}};
  for (auto& c : ciphers) {
    Bytes cipher(64);
    size_t length = cipher.size();
    ASSERT_EQ(SNMPERR_SUCCESS, sc_encrypt(c.protocol, c.protocol_length, key.data(), 16, iv.data(), 16, plain.data(),
                                          static_cast<u_int>(plain.size()), cipher.data(), &length));
    ASSERT_EQ(c.cipher_length, length);
    Bytes back(64);
    size_t back_length = back.size();
    ASSERT_EQ(SNMPERR_SUCCESS, sc_decrypt(c.protocol, c.protocol_length, key.data(), 16, iv.data(), 16, cipher.data(),
                                          static_cast<u_int>(length), back.data(), &back_length));
    // Compares the first 29 bytes and no more, since the DES result may carry its three padding
    // bytes behind them.
    EXPECT_EQ(plain, Bytes(back.begin(), back.begin() + static_cast<long>(plain.size())));
    // An output that cannot hold the result is refused before anything is written.
    Bytes small(c.cipher_length - 1, 0xee);
    // The capacity goes in one byte short: 31 for DES, which would hold the plain text but not the
    // padded result, and 28 for AES.
    length = small.size();
    EXPECT_NE(SNMPERR_SUCCESS, sc_encrypt(c.protocol, c.protocol_length, key.data(), 16, iv.data(), 16, plain.data(),
                                          static_cast<u_int>(plain.size()), small.data(), &length));
    // The fill value must have survived in full. A cipher that wrote its first blocks and noticed
    // the lack of room later would fail here.
    EXPECT_EQ(Bytes(small.size(), 0xee), small);
  }
}

}  // namespace
