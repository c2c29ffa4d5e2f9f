// Fixed-size lists of narrow texts kept as one multi-string: every entry with
// its NUL, then one empty entry. The whole list lives in the object (3072
// bytes); nothing is allocated, and no operation writes or reads past the
// buffer: a text that does not fit is refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kzps {

class CMultiSzA {
 public:
  static constexpr size_t kBufferSize = 3072;

  CMultiSzA();
  virtual ~CMultiSzA();
  CMultiSzA(const CMultiSzA&) = delete;
  CMultiSzA& operator=(const CMultiSzA&) = delete;

  // Moves the read cursor to the entry after the current one and returns it;
  // null when the current entry is empty or is the last one.
  virtual const char* Next();
  // Adds one text; false for a null or empty text and for one that does not
  // fit (the used bytes, the text, its NUL and the final NUL over 3072).
  virtual bool Append(const char* text);
  // True when an entry equals `text` exactly.
  virtual bool Contains(const char* text) const;
  // Adds every entry of a multi-string; false for null and when its entries
  // with the final NUL do not fit behind the write end (nothing is added).
  virtual bool AppendMulti(const char* multi);
  // The entry at `index` (from 0); null when out of range.
  virtual const char* GetAt(int index) const;

  // The callers of the user-details check name Append "Add".
  bool Add(const char* text) { return Append(text); }

  // The first entry of `multi` equal to `text`, walking up to the empty
  // entry; null when there is none (or either is null).
  static const char* FindMultiSzEntry(const char* multi, const char* text);

  uint32_t Count() const { return count_; }
  // The whole multi-string, from the first entry to the final empty one.
  const char* Data() const { return buffer_; }
  // Bytes from the start up to the write end (the final empty entry).
  size_t UsedBytes() const { return static_cast<size_t>(end_ - buffer_); }

 protected:
  // Empties the list: count 0, cursor and end at the start, buffer zeroed.
  void Reset();
  // The entry after `p`, or null when that lies at or past the write end.
  const char* After(const char* p) const;

  char buffer_[kBufferSize];
  uint32_t count_ = 0;
  char* cursor_;
  char* end_;
};

// A list of name/value pairs. With a separator (the user-details check uses
// '=') each entry is "name" + separator + "value"; with separator 0 a pair is
// two entries, the name and then the value. The count is always names plus
// values. The list is filled only by SetText: appending is refused.
class CMultiSzPairA : public CMultiSzA {
 public:
  explicit CMultiSzPairA(char separator = 0) : separator_(separator) {}
  ~CMultiSzPairA() override;

  // Like CMultiSzA::Next; in the two-entry form it skips the current pair's
  // value too, so it moves from name to name.
  const char* Next() override;
  bool Append(const char* text) override;  // refused: false
  // True when FindKey finds `name`.
  bool Contains(const char* name) const override;
  bool AppendMulti(const char* multi) override;  // refused: false
  // The first text of the pair at `index` (0 or below: the first entry);
  // null for an index not below the count or past the last pair.
  const char* GetAt(int index) const override;
  // Where `name` stands: with separator 0, the first entry (name or value)
  // equal to it; with a separator, the first position (an entry's start or
  // just after a separator in it) where the text begins with `name` followed
  // by the separator or the entry's end. Null when none does.
  virtual const char* FindKey(const char* name) const;

  // Replaces the list with the entries of `multi`. Null or empty leaves the
  // list empty, and so does a list whose entries with the final NUL exceed
  // 3072 bytes.
  void SetText(const char* multi);
  // The value of `name`: after the separator that follows the matched name
  // (with separator 0, the entry after the name, when the match is a name
  // and not a value). Null when there is none.
  const char* FindValue(const char* name) const;

  char Separator() const { return separator_; }

 private:
  char separator_;
};

}  // namespace Kzps
