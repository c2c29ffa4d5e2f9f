#include "Secrets.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "DataMgr.h"
#include "KzText.h"

namespace Kzpf {
namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";
// A stored text that asks for more would stall the dialog for minutes.
constexpr uint32_t kMostRounds = 10000000;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

bool FromHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]), low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

bool Derive(const std::u16string& password, const std::vector<uint8_t>& salt, uint32_t rounds,
            std::vector<uint8_t>& out) {
  std::string utf8 = WideToUtf8(password);
  out.assign(kHashBytes, 0);
  const int ok = PKCS5_PBKDF2_HMAC(utf8.data(), static_cast<int>(utf8.size()), salt.data(),
                                   static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha256(),
                                   static_cast<int>(out.size()), out.data());
  WipeSecret(utf8);
  return ok == 1;
}

}  // namespace

void MaskSecretEdit(HWND edit) {
  if (edit == nullptr) return;
  SendMessageW(edit, EM_SETPASSWORDCHAR, static_cast<WPARAM>(u'*'), 0);
  InvalidateRect(edit, nullptr, TRUE);
}

void MaskSecretEntries(IDataMgr& data, HWND dialog, const std::string& display) {
  StringList entries;
  if (dialog == nullptr || !data.EnumLayout(display, entries, false)) return;
  for (const std::string& entry : entries) {
    std::string feature;
    StringVector security;
    if (!data.GetLayoutFeature(entry, feature) ||
        FAILED(data.GetFeatureAttribute(feature, std::string("*Security:"), security)) || security.empty()) {
      continue;
    }
    std::u16string library;
    DWORD id = 0;
    if (data.GetLayoutResource(entry, "Resource", library, id)) MaskSecretEdit(GetDlgItem(dialog, static_cast<int>(id)));
  }
}

void WipeSecret(std::u16string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

void WipeSecret(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void WipeBytes(void* bytes, size_t size) {
  if (bytes != nullptr && size > 0) OPENSSL_cleanse(bytes, size);
}

bool CPasswordHash::Make(const std::u16string& password, uint32_t rounds) {
  salt_.assign(kSaltBytes, 0);
  if (RAND_bytes(salt_.data(), static_cast<int>(salt_.size())) != 1) {
    salt_.clear();
    return false;
  }
  rounds_ = rounds;
  return Derive(password, salt_, rounds_, hash_);
}

bool CPasswordHash::Parse(const std::string& stored) {
  const std::string prefix = std::string(kScheme) + "$";
  if (stored.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t roundsEnd = stored.find('$', prefix.size());
  if (roundsEnd == std::string::npos) return false;
  const size_t saltEnd = stored.find('$', roundsEnd + 1);
  if (saltEnd == std::string::npos) return false;
  const std::string roundsText = stored.substr(prefix.size(), roundsEnd - prefix.size());
  if (roundsText.empty() || roundsText.size() > 8 || roundsText.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const uint32_t rounds = static_cast<uint32_t>(std::stoul(roundsText));
  std::vector<uint8_t> salt, hash;
  if (rounds < kLeastRounds || rounds > kMostRounds) return false;
  if (!FromHex(stored.substr(roundsEnd + 1, saltEnd - roundsEnd - 1), salt)) return false;
  if (!FromHex(stored.substr(saltEnd + 1), hash) || hash.size() != kHashBytes) return false;
  rounds_ = rounds;
  salt_ = std::move(salt);
  hash_ = std::move(hash);
  return true;
}

std::string CPasswordHash::Format() const {
  return std::string(kScheme) + "$" + std::to_string(rounds_) + "$" + Hex(salt_) + "$" + Hex(hash_);
}

bool CPasswordHash::Matches(const std::u16string& password) const {
  if (hash_.empty()) return false;
  std::vector<uint8_t> derived;
  if (!Derive(password, salt_, rounds_, derived)) return false;
  const bool same = derived.size() == hash_.size() && CRYPTO_memcmp(derived.data(), hash_.data(), hash_.size()) == 0;
  OPENSSL_cleanse(derived.data(), derived.size());
  return same;
}

bool PasswordMatchesStored(const std::u16string& typed, std::u16string stored, std::string* replacement) {
  if (replacement) replacement->clear();
  CPasswordHash hash;
  std::string text = WideToUtf8(stored);
  const bool hashed = hash.Parse(text);
  // A text of our hash form that does not read as one of ours (fewer
  // rounds than the least, a damaged salt or hash) is no password kept as
  // it is: it matches nothing, its own text least of all.
  const bool refused = !hashed && text.compare(0, std::strlen(kScheme) + 1, std::string(kScheme) + "$") == 0;
  WipeSecret(text);
  if (refused) {
    WipeSecret(stored);
    return false;
  }
  if (!hashed) {
    // A password kept as it is: compared through a hash of it made here,
    // so the comparison takes the same time wherever the texts differ.
    const bool made = hash.Make(stored, CPasswordHash::kLeastRounds);
    WipeSecret(stored);
    if (!made) return false;
  }
  WipeSecret(stored);
  if (!hash.Matches(typed)) return false;
  // What is stored in the clear, or hashed too cheaply, is replaced by a
  // hash of full strength now that the password is known to be right.
  CPasswordHash stronger;
  if (replacement && (!hashed || hash.Rounds() < CPasswordHash::kRounds) && stronger.Make(typed))
    *replacement = stronger.Format();
  return true;
}

}  // namespace Kzpf
