// Code signatures (WinVerifyTrust) made by OpenSSL's own command line, and
// CNG's hashes against published test vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/bcrypt.h"
#include "win/wintrust.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the next step reads it.
void WriteAll(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// True when the shell reports exit status 0; the command's output is discarded, so a failure shows
// just as false.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Every test gets two self-signed certificates with their keys, made anew in `keys_`, and the
// machine is told to trust one of them. Tests then sign with either and look at the verdict.
class TrustTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    keys_ = root() / "keys";
    fs::create_directories(keys_);
    // `-nodes` leaves the keys unencrypted, so that neither this command nor the later signing
    // stops to ask for a passphrase.
    for (const char* who : {"publisher", "stranger"})
      ASSERT_TRUE(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + std::string(who) + " -keyout '" +
                      (keys_ / (std::string(who) + ".key")).string() + "' -out '" +
                      (keys_ / (std::string(who) + ".pem")).string() + "'"));
    qvplat::SetMachineSetting("trustedpublishers", (keys_ / "publisher.pem").string());
  }

  // `content` signed by `who` in the form WinVerifyTrust reads, as C:\<name>.
  std::u16string Signed(const char* name, const std::string& content, const char* who = "publisher") {
    // Both scratch files are overwritten by the next call; what lasts is the signed file under the
    // machine's C drive.
    const fs::path in = keys_ / "content", sig = keys_ / "sig.der";
    WriteAll(in, content);
    // The signature is detached, so the DER output does not carry the content itself. `-binary`
    // prevents line ends from being rewritten before hashing, which would make the digest differ
    // from the file's bytes.
    EXPECT_TRUE(Shell("openssl cms -sign -binary -outform DER -in '" + in.string() + "' -signer '" +
                    (keys_ / (std::string(who) + ".pem")).string() + "' -inkey '" +
                    (keys_ / (std::string(who) + ".key")).string() + "' -out '" + sig.string() + "'"));
    const std::string der = ReadAll(sig);
    std::string footer(8, '\0');
    // The length is written little-endian into the first four of eight bytes, the rest staying
    // zero: 1500 (0x5DC) becomes DC 05 00 00.
    for (int i = 0; i < 4; ++i) footer[i] = static_cast<char>((der.size() >> (8 * i)) & 0xFF);
    // Length and marker stand last, so a reader can start at the end of the file and work back to
    // where the signature and the content part.
    WriteAll(root() / "c" / name, content + der + footer + "QVSIGN01");
    return u"C:\\" + qvplat::FromUtf8(name);
  }

  // `file` borrows the path's characters and `data` borrows `file`, so both must live until the
  // call returns. Fields not set here are zero.
  LONG Verify(const std::u16string& path) {
    WINTRUST_FILE_INFO file{sizeof file, path.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    return WinVerifyTrust(nullptr, &action, &data);
  }

  fs::path keys_;
};

TEST_F(TrustTest, OnlyTheBytesATrustedPublisherSignedVerify) {
  const std::string program = "#qvprogram qvtool\n" + std::string(200000, 'p');
  const std::u16string good = Signed("good.exe", program);
  EXPECT_EQ(Verify(good), 0);

  // One byte changed, the size the same.
  std::string bytes = ReadAll(root() / "c" / "good.exe");
  // Byte 1000 lies in the run of 'p', which turns into 'q'. The signature and its publisher stay
  // as they were, so the digest alone can give the change away.
  bytes[1000] ^= 1;
  WriteAll(root() / "c" / "changed.exe", bytes);
  EXPECT_EQ(Verify(u"C:\\changed.exe"), TRUST_E_BAD_DIGEST);

  WriteAll(root() / "c" / "plain.exe", program);
  EXPECT_EQ(Verify(u"C:\\plain.exe"), TRUST_E_NOSIGNATURE);
  WriteAll(root() / "c" / "forged.exe", program + std::string(100, 'z') + "\x64\0\0\0\0\0\0\0QVSIGN01");
  EXPECT_EQ(Verify(u"C:\\forged.exe"), TRUST_E_NOSIGNATURE);
  WriteAll(root() / "c" / "huge.exe", program + "\xff\xff\xff\x7f\0\0\0\0QVSIGN01");
  EXPECT_EQ(Verify(u"C:\\huge.exe"), TRUST_E_NOSIGNATURE);
  // The signature itself fits the content here; the verdict differs from a bad digest because the
  // signer is not a trusted one.
  EXPECT_EQ(Verify(Signed("stranger.exe", program, "stranger")), CERT_E_UNTRUSTEDROOT);
  EXPECT_EQ(Verify(u"C:\\missing.exe"), CRYPT_E_FILE_ERROR);
  // A file without content can still be signed: the signature then covers zero bytes.
  EXPECT_EQ(Verify(Signed("empty.exe", "")), 0);

  // No trusted publishers on the machine: nothing is trusted.
  qvplat::SetMachineSetting("trustedpublishers", "");
  // This is the same file that verified at the start, so an earlier good verdict must not outlast
  // a change of the setting.
  EXPECT_EQ(Verify(good), CERT_E_UNTRUSTEDROOT);

  GUID other{};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  EXPECT_EQ(WinVerifyTrust(nullptr, &other, &data), TRUST_E_ACTION_UNKNOWN);
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  data.dwUnionChoice = WTD_CHOICE_CATALOG;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), TRUST_E_SUBJECT_FORM_UNKNOWN);
  // `data` still names the catalog form refused just above, so closing has to be handled before
  // the form is looked at.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), 0);
}

// Gives two lower-case digits per byte, high half first: 0xBA becomes "ba". The bytes are unsigned
// so that the shift cannot yield a negative index.
std::string Hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

TEST(BCryptTest, HashesMatchTheirTestVectors) {
  BCRYPT_ALG_HANDLE sha = nullptr, hmac = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  unsigned char out[32];
  std::string abc = "abc";
  ASSERT_EQ(BCryptHash(sha, nullptr, 0, reinterpret_cast<PUCHAR>(abc.data()), 3, out, 32), STATUS_SUCCESS);
  EXPECT_EQ(Hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Streamed in pieces, the same.
  std::string million(1000000, 'a');
  BCRYPT_HASH_HANDLE h = nullptr;
  ASSERT_EQ(BCryptCreateHash(sha, &h, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
  // 1000000 bytes make fifteen pieces of 65536 and a last one of 16960, which is why the length is
  // capped by what is left.
  for (size_t at = 0; at < million.size(); at += 65536)
    ASSERT_EQ(BCryptHashData(h, reinterpret_cast<PUCHAR>(million.data() + at),
                             static_cast<ULONG>(std::min<size_t>(65536, million.size() - at)), 0),
              STATUS_SUCCESS);
  // The refusal must leave the hash as it was, since the next line finishes it with the right size
  // and expects the full digest.
  EXPECT_EQ(BCryptFinishHash(h, out, 31, 0), STATUS_INVALID_PARAMETER);  // not the hash's size
  ASSERT_EQ(BCryptFinishHash(h, out, 32, 0), STATUS_SUCCESS);
  EXPECT_EQ(Hex(out, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(BCryptFinishHash(h, out, 32, 0), STATUS_INVALID_HANDLE);  // once
  // A finished hash still has to be destroyed; finishing does not release its handle.
  EXPECT_EQ(BCryptDestroyHash(h), STATUS_SUCCESS);
  EXPECT_EQ(BCryptDestroyHash(h), STATUS_INVALID_HANDLE);

  // HMAC (RFC 4231, case 2); a key is for HMAC only.
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&hmac, u"sha256", nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG), STATUS_SUCCESS);
  std::string key = "Jefe", text = "what do ya want for nothing?";
  ASSERT_EQ(BCryptHash(hmac, reinterpret_cast<PUCHAR>(key.data()), 4, reinterpret_cast<PUCHAR>(text.data()),
                       static_cast<ULONG>(text.size()), out, 32),
            STATUS_SUCCESS);
  EXPECT_EQ(Hex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(BCryptHash(sha, reinterpret_cast<PUCHAR>(key.data()), 4, nullptr, 0, out, 32), STATUS_INVALID_PARAMETER);

  BCRYPT_ALG_HANDLE md5 = nullptr;
  // No handle comes from this failed open, so there is none to close for it below.
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&md5, u"MD5", nullptr, 0), STATUS_NOT_FOUND);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(sha, 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(hmac, 0), STATUS_SUCCESS);
  // A provider's handle is refused once closed, as a hash's is.
  EXPECT_EQ(BCryptHash(sha, nullptr, 0, nullptr, 0, out, 32), STATUS_INVALID_HANDLE);
}

}  // namespace
