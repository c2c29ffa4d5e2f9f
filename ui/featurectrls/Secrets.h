// How the job-option dialogs handle passcodes, PINs and passwords: every
// edit that takes one shows stars whatever its template says, a copy held
// in memory is wiped when it goes, and a password the driver compares
// against is kept only as a salted slow hash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDataMgr;

// Stars in the edit, however the template made it.
void MaskSecretEdit(HWND edit);
// Stars in every edit of the display whose feature is kept protected
// ("*Security:"), however the template made them.
void MaskSecretEntries(IDataMgr& data, HWND dialog, const std::string& display);

// Overwrites the text's characters (the compiler may not drop the writes)
// and empties it.
void WipeSecret(std::u16string& text);
void WipeSecret(std::string& text);
void WipeBytes(void* bytes, size_t size);

// A wide text that wipes itself when it goes.
class CSecretText {
 public:
  CSecretText() = default;
  explicit CSecretText(std::u16string text) : text_(std::move(text)) {}
  CSecretText(const CSecretText&) = delete;
  CSecretText& operator=(const CSecretText&) = delete;
  ~CSecretText() { WipeSecret(text_); }
  std::u16string& get() { return text_; }
  const std::u16string& get() const { return text_; }

 private:
  std::u16string text_;
};

// A password as a salted PBKDF2-HMAC-SHA256 hash: "pbkdf2-sha256$<rounds>$<salt
// hex>$<hash hex>". The text itself is never kept.
class CPasswordHash {
 public:
  static constexpr uint32_t kRounds = 100000;
  // The fewest rounds a stored hash may have; one below is no hash of ours.
  static constexpr uint32_t kLeastRounds = 1000;

  // A hash of `password` with a new random salt; false when no random
  // salt could be had.
  bool Make(const std::u16string& password, uint32_t rounds = kRounds);
  // Reads a stored hash text; false when it is not one.
  bool Parse(const std::string& stored);
  std::string Format() const;
  // Hashes `password` with this salt and compares in constant time.
  bool Matches(const std::u16string& password) const;
  bool Empty() const { return hash_.empty(); }
  uint32_t Rounds() const { return rounds_; }

 private:
  uint32_t rounds_ = 0;
  std::vector<uint8_t> salt_;
  std::vector<uint8_t> hash_;
};

// The check of a typed password against what the settings hold: a hash
// text, or (as older settings hold it) the password itself, which is
// hashed at once and its copy wiped. When the password matched and what
// is stored is the password itself or a hash of fewer than kRounds rounds,
// `replacement` (when given) gets the hash text to store in its place. A
// text of the hash form that is no hash of ours (fewer than kLeastRounds
// rounds, damaged) matches nothing.
bool PasswordMatchesStored(const std::u16string& typed, std::u16string stored, std::string* replacement = nullptr);

}  // namespace Kzpf
