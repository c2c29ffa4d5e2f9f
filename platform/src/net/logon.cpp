#include "net/logon.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat::net {

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    Clear();
    value_ = other.value_;
  }
  return *this;
}

void SecretText::Clear() {
  if (!value_.empty()) OPENSSL_cleanse(value_.data(), value_.size());
  value_.clear();
  value_.shrink_to_fit();
}

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> out(n);
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) out.clear();
  return out;
}

std::vector<uint8_t> DeriveKey(std::string_view password, const std::vector<uint8_t>& salt, uint32_t rounds) {
  std::vector<uint8_t> key(kKeyBytes);
  if (rounds == 0 || PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                       static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha256(),
                                       static_cast<int>(key.size()), key.data()) != 1)
    key.clear();
  return key;
}

std::vector<uint8_t> ChallengeResponse(const std::vector<uint8_t>& key, const std::vector<uint8_t>& challenge) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (key.empty() || !HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), challenge.data(), challenge.size(),
                           out.data(), &size))
    return {};
  out.resize(size);
  return out;
}

bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &v) != 1) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// An account as the file keys it: upper-cased UTF-8, no blanks inside.
std::string AccountKey(std::u16string_view account) {
  std::u16string upper;
  for (char16_t c : account) upper += UpperChar(c);
  std::string key = ToUtf8(upper);
  for (char& c : key)
    if (c == ' ' || c == '\t' || c == '\n') c = '_';
  return key;
}

}  // namespace

std::filesystem::path VerifierFile(const std::filesystem::path& machineRoot) { return machineRoot / "network-logons"; }

bool ReadVerifier(const std::filesystem::path& machineRoot, std::u16string_view account, Verifier* out) {
  std::ifstream in(VerifierFile(machineRoot));
  const std::string wanted = AccountKey(account);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name, salt, key;
    uint32_t rounds = 0;
    if (!(fields >> name >> salt >> rounds >> key) || name != wanted) continue;
    return FromHex(salt, &out->salt) && FromHex(key, &out->key) && (out->rounds = rounds) > 0 &&
           out->key.size() == kKeyBytes;
  }
  return false;
}

bool WriteVerifier(const std::filesystem::path& machineRoot, std::u16string_view account, std::string_view password) {
  Verifier v;
  v.salt = RandomBytes(kSaltBytes);
  v.key = DeriveKey(password, v.salt, v.rounds);
  if (v.salt.empty() || v.key.empty()) return false;
  const std::filesystem::path file = VerifierFile(machineRoot);
  const std::string wanted = AccountKey(account);
  std::string kept;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(wanted + " ", 0) != 0) kept += line + "\n";
  }
  kept += wanted + " " + Hex(v.salt) + " " + std::to_string(v.rounds) + " " + Hex(v.key) + "\n";
  const std::string temp = file.string() + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
  ::close(fd);
  std::error_code ec;
  if (written) std::filesystem::rename(temp, file, ec);
  return written && !ec;
}

}  // namespace qvplat::net
