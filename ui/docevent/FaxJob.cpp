/*
 * Copies a fax cover-sheet record and its texts into one owned heap block, and splits a record's
 * destination list into strings. CopyOf goes over the texts twice, first measuring each within the
 * bound, then placing them behind the header, so both passes must use the same lengths and order.
 * The empty text it writes to close the list is what ParseMultiString stops at.
 */
#include "FaxJob.h"

#include <cstring>

namespace Kzpf {

namespace {

// The characters of a text up to its terminator or the bound.
size_t BoundedLength(const char16_t* text, size_t bound) {
  size_t length = 0;
  while (length < bound && text[length] != 0) ++length;
  return length;
}

// The list's characters before its closing empty text (each text with its
// NUL), cut after the last whole text within the bound.
size_t BoundedListLength(const char16_t* list) {
  // Counts each text with its NUL but not the closing empty text: "ab" and "cde" give 3 + 4 = 7.
  size_t at = 0;
  while (at < kFaxRecordTextChars && list[at] != 0) {
    const size_t length = BoundedLength(list + at, kFaxRecordTextChars - at);
    if (at + length >= kFaxRecordTextChars) break;  // no room for its NUL: the text is left out
    at += length + 1;
  }
  return at;
}

}  // namespace

FaxJobBlock FaxJobBlock::CopyOf(const FaxJobRecord& library) {
  const char16_t* const texts[] = {library.destinationText, library.comment,   library.sender1, library.sender2,
                                   library.labelledB,       library.labelledA, library.sender3};
  size_t lengths[7] = {};
  size_t size = sizeof(FaxJobRecord);
  const size_t listLength = library.destinationList != nullptr ? BoundedListLength(library.destinationList) : 0;
  if (library.destinationList != nullptr) size += (listLength + 1) * 2;
  for (size_t i = 0; i < 7; ++i) {
    if (texts[i] == nullptr) continue;
    lengths[i] = BoundedLength(texts[i], kFaxRecordTextChars);
    size += (lengths[i] + 1) * 2;
  }
  FaxJobBlock block;
  // Rounded up to whole 8-byte words, which also aligns the header: 72 bytes plus one two-letter
  // text is 78, so 10 words.
  block.storage_ = std::make_unique<uint64_t[]>((size + 7) / 8);
  block.size_ = size;
  auto* header = reinterpret_cast<FaxJobRecord*>(block.storage_.get());
  *header = FaxJobRecord{};
  header->coverSheet = library.coverSheet;
  header->paper = library.paper;
  header->destinationForm = library.destinationForm;
  header->senderShown = library.senderShown;
  auto* next = reinterpret_cast<char16_t*>(header + 1);
  auto place = [&](const char16_t* text, size_t length) {
    char16_t* copy = next;
    std::memcpy(copy, text, length * 2);
    copy[length] = 0;
    next += length + 1;
    return copy;
  };
  if (library.destinationList != nullptr) header->destinationList = place(library.destinationList, listLength);
  const char16_t** targets[] = {&header->destinationText, &header->comment,   &header->sender1, &header->sender2,
                                &header->labelledB,       &header->labelledA, &header->sender3};
  for (size_t i = 0; i < 7; ++i)
    if (texts[i] != nullptr) *targets[i] = place(texts[i], lengths[i]);
  // The pointers inside stay right when the block is moved, as the heap storage keeps its address.
  return block;
}

// Adds to what `out` already holds; a list that is present but empty gives true and adds nothing.
bool ParseMultiString(const FaxJobRecord* record, std::vector<std::u16string>* out) {
  if (record == nullptr || record->destinationList == nullptr || out == nullptr) return false;
  for (const char16_t* text = record->destinationList; *text != 0;) {
    const std::u16string entry(text);
    out->push_back(entry);
    text += entry.size() + 1;
  }
  return true;
}

}  // namespace Kzpf
