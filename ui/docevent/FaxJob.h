// A fax job's cover-sheet record as the fax library fills it, and the
// handler's own copy of it: one block, the 72-byte header followed by the
// texts its pointers point to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kzpf {

// The header both share (little-endian, pointers 64-bit).
struct FaxJobRecord {
  uint32_t coverSheet;      // nonzero: a cover sheet is wanted
  uint8_t paper;            // 0 A4, 1 Letter; other: no paper name
  uint8_t destinationForm;  // 1 the list, 2 the text; other: no destination block
  uint8_t senderShown;
  uint8_t unused;
  const char16_t* destinationList;  // texts, each NUL-terminated, ended by an empty one
  const char16_t* destinationText;
  const char16_t* comment;
  const char16_t* sender1;
  const char16_t* sender2;
  const char16_t* labelledB;  // after the label of string 22551
  const char16_t* labelledA;  // after the label of string 22550
  const char16_t* sender3;
};
static_assert(sizeof(FaxJobRecord) == 72);
static_assert(offsetof(FaxJobRecord, destinationList) == 8 && offsetof(FaxJobRecord, comment) == 24 &&
              offsetof(FaxJobRecord, sender3) == 64);

// The longest text taken from the library's record, in characters; a
// longer one (or one whose terminator is further) is cut there. The
// destination list is taken up to this many characters in all.
inline constexpr size_t kFaxRecordTextChars = 12855;

// The handler's copy: the header and the texts in one block that it owns.
class FaxJobBlock {
 public:
  FaxJobBlock() = default;
  FaxJobBlock(FaxJobBlock&&) = default;
  FaxJobBlock& operator=(FaxJobBlock&&) = default;

  // A copy of the library's record, every text bounded and terminated; a
  // null pointer stays null and takes no room.
  static FaxJobBlock CopyOf(const FaxJobRecord& library);

  // Null when there is none.
  const FaxJobRecord* Record() const { return reinterpret_cast<const FaxJobRecord*>(storage_.get()); }
  bool WantsCoverSheet() const { return Record() != nullptr && Record()->coverSheet != 0; }
  // 72 plus each present text's bytes with its NUL (the list with its
  // closing empty text).
  size_t Size() const { return size_; }
  void Reset() {
    storage_.reset();
    size_ = 0;
  }

 private:
  std::unique_ptr<uint64_t[]> storage_;
  size_t size_ = 0;
};

// The texts of the record's destination list, in order; false when the
// record has none.
bool ParseMultiString(const FaxJobRecord* record, std::vector<std::u16string>* out);

}  // namespace Kzpf
