// CPmcText: the growable text buffer that framework objects embed for their
// own texts (OID text, SNMPv3 user data, address texts). Always terminated;
// an empty buffer points at one shared constant empty text, never null.
// Searches follow the multibyte rules of the process's ANSI code page.
#pragma once

// Byte-wise unsigned comparison of two terminated texts (null counts as empty):
// negative, 0 or positive.
int pmc_text_compare(const char* a, const char* b);

class CPmcText {
 public:
  CPmcText() = default;
  CPmcText(const char* text);  // NOLINT: implicit from text on purpose
  CPmcText(const char* bytes, int length);
  CPmcText(const CPmcText& other);
  CPmcText(CPmcText&& other) noexcept;
  ~CPmcText();

  CPmcText& operator=(const CPmcText& other);
  CPmcText& operator=(CPmcText&& other) noexcept;
  CPmcText& operator=(const char* text);

  void assign(const char* text);
  void assign(const char* bytes, int length);
  void assign(const CPmcText& other);
  void append(const char* text);
  void append(const char* bytes, int length);
  void append(const CPmcText& other);
  void append(char c);

  int length() const { return length_; }
  bool is_empty() const { return length_ == 0; }
  const char* data() const { return data_; }
  unsigned capacity() const { return capacity_; }

  // Searches answer the position found or -1. A position of -1 for the
  // reverse searches means from the end.
  int find(const char* text, int start = 0) const;
  int find(char c, int start = 0) const;  // a 0 character is never found
  int rfind(const char* text, int position = -1) const;
  int rfind(char c, int position = -1) const;

  // count -1: up to the end.
  void erase(int position, int count = -1);
  // `target` receives the range (empty when the range is empty or out of range).
  void copy_range(CPmcText& target, int position, int count) const;
  // True when the byte at `position` is the lead byte of a double-byte character.
  bool is_lead_byte(int position) const;

  void clear();

  friend bool operator==(const CPmcText& a, const CPmcText& b) { return pmc_text_compare(a.data_, b.data_) == 0; }
  friend bool operator==(const CPmcText& a, const char* b) { return pmc_text_compare(a.data_, b) == 0; }
  friend bool operator==(const char* a, const CPmcText& b) { return pmc_text_compare(a, b.data_) == 0; }
  friend bool operator!=(const CPmcText& a, const CPmcText& b) { return pmc_text_compare(a.data_, b.data_) != 0; }
  friend bool operator!=(const CPmcText& a, const char* b) { return pmc_text_compare(a.data_, b) != 0; }
  friend bool operator!=(const char* a, const CPmcText& b) { return pmc_text_compare(a, b.data_) != 0; }
  friend bool operator<(const CPmcText& a, const CPmcText& b) { return pmc_text_compare(a.data_, b.data_) < 0; }
  friend bool operator<(const CPmcText& a, const char* b) { return pmc_text_compare(a.data_, b) < 0; }
  friend bool operator<(const char* a, const CPmcText& b) { return pmc_text_compare(a, b.data_) < 0; }
  friend bool operator>(const CPmcText& a, const CPmcText& b) { return pmc_text_compare(a.data_, b.data_) > 0; }
  friend bool operator>(const CPmcText& a, const char* b) { return pmc_text_compare(a.data_, b) > 0; }
  friend bool operator>(const char* a, const CPmcText& b) { return pmc_text_compare(a, b.data_) > 0; }
  friend bool operator<=(const CPmcText& a, const CPmcText& b) { return pmc_text_compare(a.data_, b.data_) <= 0; }
  friend bool operator<=(const CPmcText& a, const char* b) { return pmc_text_compare(a.data_, b) <= 0; }
  friend bool operator<=(const char* a, const CPmcText& b) { return pmc_text_compare(a, b.data_) <= 0; }
  friend bool operator>=(const CPmcText& a, const CPmcText& b) { return pmc_text_compare(a.data_, b.data_) >= 0; }
  friend bool operator>=(const CPmcText& a, const char* b) { return pmc_text_compare(a.data_, b) >= 0; }
  friend bool operator>=(const char* a, const CPmcText& b) { return pmc_text_compare(a, b.data_) >= 0; }

 private:
  static const char kEmpty[1];
  void store(const char* bytes, int length, bool keep_prefix);

  const char* data_ = kEmpty;  // points into storage_ when capacity_ > 0
  char* storage_ = nullptr;
  int length_ = 0;
  unsigned capacity_ = 0;
};
