// Logons of the agent protocol: the PC keeps, per account, a verifier made
// from the password (PBKDF2-HMAC-SHA256 with its own salt); a caller proves
// it knows the password by the HMAC-SHA256 of the agent's fresh challenge
// under the same derived key. The password itself never crosses the wire
// and is never stored; the verifier file is the PC's own (mode 0600).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvplat::net {

inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kKeyBytes = 32;
inline constexpr size_t kChallengeBytes = 32;
inline constexpr uint32_t kVerifierRounds = 20000;

// A password kept in memory for a connection's life: its bytes are zeroed
// when it is replaced or goes.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : value_(text) {}
  SecretText(const SecretText& other) : value_(other.value_) {}
  SecretText& operator=(const SecretText& other);
  ~SecretText() { Clear(); }
  void Clear();
  const std::string& Get() const { return value_; }

 private:
  std::string value_;
};

struct Verifier {
  std::vector<uint8_t> salt;
  uint32_t rounds = kVerifierRounds;
  std::vector<uint8_t> key;
};

std::vector<uint8_t> RandomBytes(size_t n);
std::vector<uint8_t> DeriveKey(std::string_view password, const std::vector<uint8_t>& salt, uint32_t rounds);
std::vector<uint8_t> ChallengeResponse(const std::vector<uint8_t>& key, const std::vector<uint8_t>& challenge);
bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);  // in constant time

// The machine's verifier file: "<root>/network-logons", one line per account
// ("<account> <salt hex> <rounds> <key hex>"), the account's letter case
// ignored.
std::filesystem::path VerifierFile(const std::filesystem::path& machineRoot);
bool ReadVerifier(const std::filesystem::path& machineRoot, std::u16string_view account, Verifier* out);
bool WriteVerifier(const std::filesystem::path& machineRoot, std::u16string_view account, std::string_view password);

}  // namespace qvplat::net
