/*
 * Implements the larger methods of CStringT for both character widths over a single
 * std::basic_string, s_. File-local helpers convert through the ANSI code page, format text and
 * change case, picking the branch for the width at compile time. Methods returning a reference
 * change s_ in place and return *this, so calls chain; extracting methods such as Mid build a new
 * string. The explicit instantiations at the end supply the code that the header's extern template
 * declarations refer to.
 */
#include "akstring.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "win/strsafe.h"

namespace {

// Asks for the size first, then converts. With length -1 the count includes the final zero: "abc"
// gives n = 4, and the last resize leaves 3 characters. A failed conversion (n = 0) gives an empty
// string.
std::u16string Widen(const char* text) {
  if (!text || !*text) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// The mirror of Widen; n counts bytes, which can exceed the number of characters in a multi-byte
// code page.
std::string Narrow(const WCHAR* text) {
  if (!text || !*text) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Formats into a buffer that grows until the whole text fits.
std::u16string FormatText(const WCHAR* format, va_list args) {
  std::vector<WCHAR> buffer(256);
  for (;;) {
    va_list copy;
    // A formatting call uses up its va_list, so each round works on a fresh copy.
    va_copy(copy, args);
    const HRESULT hr = StringCchVPrintfW(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    // Only "too small" leads to another round, with 256, 1024, 4096 characters and so on. Past
    // 2^24 the loop gives up and returns the text as cut to the buffer.
    if (hr != STRSAFE_E_INSUFFICIENT_BUFFER || buffer.size() > (1u << 24)) return buffer.data();
    buffer.resize(buffer.size() * 4);
  }
}

std::string FormatText(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // A dry run that only measures. n leaves out the final zero, hence the n + 1 below; an error
  // (negative n) gives an empty string.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The 8-bit form changes only a to z ('a' is 97, 97 - 32 = 65 is 'A') and leaves other bytes
// alone. The wide form has Windows convert a one-character string in place.
template <class Ch>
Ch Upper(Ch c) {
  if constexpr (std::is_same_v<Ch, char>) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  } else {
    WCHAR one[2] = {c, 0};
    CharUpperW(one);
    return one[0];
  }
}

// Same split by width as Upper; CompareNoCase folds both sides with it.
template <class Ch>
Ch Lower(Ch c) {
  if constexpr (std::is_same_v<Ch, char>) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  } else {
    WCHAR one[2] = {c, 0};
    CharLowerW(one);
    return one[0];
  }
}

template <class Ch>
size_t Length(const Ch* s) {
  return s ? std::char_traits<Ch>::length(s) : 0;
}

}  // namespace

template <class Ch>
CStringT<Ch>::CStringT(const YCHAR* text) {
  if constexpr (std::is_same_v<Ch, char>) s_ = Narrow(text);
  else s_ = Widen(text);
}

// Only ever grows the string. Added characters are zeros and count in GetLength until
// ReleaseBuffer cuts them off; a later change to the string can make the pointer stale.
template <class Ch>
Ch* CStringT<Ch>::GetBuffer(int minLength) {
  if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
  return s_.data();
}

// Unlike GetBuffer, this also cuts a longer string down to the length.
template <class Ch>
Ch* CStringT<Ch>::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(length > 0 ? length : 0));
  return s_.data();
}

// After GetBuffer(260) and writing "abc", the default -1 measures up to the first zero and keeps 3
// characters. A given length is capped at the current size, so this never lengthens the string.
template <class Ch>
void CStringT<Ch>::ReleaseBuffer(int newLength) {
  if (newLength < 0) newLength = static_cast<int>(Length(s_.c_str()));
  s_.resize(std::min(static_cast<size_t>(newLength), s_.size()));
}

template <class Ch>
void CStringT<Ch>::FormatV(PCXSTR format, va_list args) {
  // The new text is complete before s_ is replaced, so the arguments may point into this string.
  s_ = format ? FormatText(format, args) : std::basic_string<Ch>();
}

template <class Ch>
void CStringT<Ch>::Format(PCXSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

template <class Ch>
void CStringT<Ch>::AppendFormat(PCXSTR format, ...) {
  va_list args;
  va_start(args, format);
  // A null format leaves the text as it was, whereas Format empties it.
  if (format) s_ += FormatText(format, args);
  va_end(args);
}

template <class Ch>
BOOL CStringT<Ch>::LoadString(UINT id) {
  // A null name means the program's executable, even when the caller is in a DLL.
  return LoadString(GetModuleHandleW(nullptr), id);
}

// Finds the block from the upper bits of the id and the place in it from the lower four: id 100 is
// in block (100 >> 4) + 1 = 7 at index 100 & 15 = 4.
template <class Ch>
BOOL CStringT<Ch>::LoadString(HINSTANCE instance, UINT id, WORD language) {
  s_.clear();
  // A string table block holds 16 strings; each is a length and its characters.
  HRSRC found = FindResourceExW(instance, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW((id >> 4) + 1), language);
  // A language without this block falls back to the neutral one.
  if (!found && language != 0)
    found = FindResourceExW(instance, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW((id >> 4) + 1), 0);
  if (!found) return FALSE;
  const DWORD size = SizeofResource(instance, found);
  const auto* p = static_cast<const WCHAR*>(LockResource(LoadResource(instance, found)));
  if (!p) return FALSE;
  const WCHAR* end = p + size / sizeof(WCHAR);
  for (UINT i = 0; i < (id & 15); ++i) {
    if (p >= end) return FALSE;
    // Skips one string: its length word plus that many characters.
    p += 1 + *p;
  }
  // A zero length marks an id with no string; a length reaching past the block is refused as well.
  // s_ is already empty by now.
  if (p >= end || *p == 0 || p + 1 + *p > end) return FALSE;
  // Strings in the block have no final zero, so the length has to be given.
  const std::u16string text(p + 1, *p);
  if constexpr (std::is_same_v<Ch, char>) s_ = Narrow(text.c_str());
  else s_ = text;
  return TRUE;
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Left(int count) const {
  return CStringT(s_.substr(0, static_cast<size_t>(std::clamp(count, 0, GetLength()))));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Right(int count) const {
  const int n = std::clamp(count, 0, GetLength());
  return CStringT(s_.substr(s_.size() - static_cast<size_t>(n)));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first) const {
  return Mid(first, GetLength());
}

// Both values are clamped, so no input throws: Mid(3, 10) of "hello" becomes first 3, count 2, and
// gives "lo".
template <class Ch>
CStringT<Ch> CStringT<Ch>::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CStringT(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

template <class Ch>
int CStringT<Ch>::Find(Ch ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  const size_t at = s_.find(ch, static_cast<size_t>(start));
  return at == std::basic_string<Ch>::npos ? -1 : static_cast<int>(at);
}

// A start equal to the length is allowed; there an empty sub matches, so Find("", 3) in "abc"
// gives 3.
template <class Ch>
int CStringT<Ch>::Find(PCXSTR sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  const size_t at = s_.find(sub, static_cast<size_t>(start));
  return at == std::basic_string<Ch>::npos ? -1 : static_cast<int>(at);
}

template <class Ch>
int CStringT<Ch>::ReverseFind(Ch ch) const {
  const size_t at = s_.rfind(ch);
  return at == std::basic_string<Ch>::npos ? -1 : static_cast<int>(at);
}

template <class Ch>
int CStringT<Ch>::FindOneOf(PCXSTR chars) const {
  if (!chars) return -1;
  const size_t at = s_.find_first_of(chars);
  return at == std::basic_string<Ch>::npos ? -1 : static_cast<int>(at);
}

template <class Ch>
int CStringT<Ch>::Replace(Ch oldCh, Ch newCh) {
  int n = 0;
  for (Ch& c : s_)
    if (c == oldCh) c = newCh, ++n;
  return n;
}

template <class Ch>
int CStringT<Ch>::Replace(PCXSTR oldText, PCXSTR newText) {
  const size_t oldLen = Length(oldText);
  if (oldLen == 0) return 0;
  // A copy, so newText may point into the string being changed.
  const std::basic_string<Ch> with = newText ? newText : empty();
  int n = 0;
  // The search goes on after the inserted text, so a replacement holding the old text cannot loop:
  // "a" to "aa" in "aba" gives "aabaa" and 2.
  for (size_t at = s_.find(oldText); at != std::basic_string<Ch>::npos; at = s_.find(oldText, at + with.size())) {
    s_.replace(at, oldLen, with);
    ++n;
  }
  return n;
}

template <class Ch>
int CStringT<Ch>::Remove(Ch ch) {
  const size_t before = s_.size();
  std::erase(s_, ch);
  return static_cast<int>(before - s_.size());
}

template <class Ch>
int CStringT<Ch>::Insert(int index, Ch ch) {
  // A negative index inserts at the front, one past the end appends.
  s_.insert(static_cast<size_t>(std::clamp(index, 0, GetLength())), 1, ch);
  return GetLength();
}

template <class Ch>
int CStringT<Ch>::Insert(int index, PCXSTR text) {
  if (text) s_.insert(static_cast<size_t>(std::clamp(index, 0, GetLength())), text);
  return GetLength();
}

// An index out of range deletes nothing, in contrast to Insert's clamping; a count past the end
// deletes up to the end.
template <class Ch>
int CStringT<Ch>::Delete(int index, int count) {
  if (index >= 0 && index < GetLength() && count > 0) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

// Runs of separators count as one. For "a,,b" and ",": start 0 gives "a" and start 2, then "b" and
// start 5, then an empty string and -1. Callers test start after each call, since the last token
// still leaves it positive.
template <class Ch>
CStringT<Ch> CStringT<Ch>::Tokenize(PCXSTR tokens, int& start) const {
  if (start < 0 || start >= GetLength() || !tokens) {
    start = -1;
    return {};
  }
  const size_t from = s_.find_first_not_of(tokens, static_cast<size_t>(start));
  if (from == std::basic_string<Ch>::npos) {
    start = -1;
    return {};
  }
  size_t to = s_.find_first_of(tokens, from);
  if (to == std::basic_string<Ch>::npos) to = s_.size();
  start = static_cast<int>(to + 1);
  return CStringT(s_.substr(from, to - from));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::SpanIncluding(PCXSTR chars) const {
  // npos means every character is in the set, so the whole string is returned; a null set gives an
  // empty one.
  const size_t at = chars ? s_.find_first_not_of(chars) : 0;
  return Left(at == std::basic_string<Ch>::npos ? GetLength() : static_cast<int>(at));
}

template <class Ch>
CStringT<Ch> CStringT<Ch>::SpanExcluding(PCXSTR chars) const {
  // Here a null set stops at nothing and returns the whole string.
  const size_t at = chars ? s_.find_first_of(chars) : std::basic_string<Ch>::npos;
  return Left(at == std::basic_string<Ch>::npos ? GetLength() : static_cast<int>(at));
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::MakeUpper() {
  for (Ch& c : s_) c = Upper(c);
  return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::MakeLower() {
  for (Ch& c : s_) c = Lower(c);
  return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && IsSpace(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight() {
  while (!s_.empty() && IsSpace(s_.back())) s_.pop_back();
  return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft(Ch ch) {
  // A zero-terminated set of one character, for the overload that takes a set.
  const Ch set[2] = {ch, 0};
  return TrimLeft(set);
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight(Ch ch) {
  const Ch set[2] = {ch, 0};
  return TrimRight(set);
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimLeft(PCXSTR chars) {
  if (!chars) return *this;
  const size_t at = s_.find_first_not_of(chars);
  // npos means there is nothing but characters to trim, so all of it goes.
  s_.erase(0, at == std::basic_string<Ch>::npos ? s_.size() : at);
  return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::TrimRight(PCXSTR chars) {
  if (!chars) return *this;
  const size_t at = s_.find_last_not_of(chars);
  // at is the last character kept, so at + 1 is the new length.
  s_.erase(at == std::basic_string<Ch>::npos ? 0 : at + 1);
  return *this;
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::Trim() {
  return TrimRight().TrimLeft();
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::Trim(Ch ch) {
  return TrimRight(ch).TrimLeft(ch);
}

template <class Ch>
CStringT<Ch>& CStringT<Ch>::Trim(PCXSTR chars) {
  return TrimRight(chars).TrimLeft(chars);
}

// Orders by character values, not by the rules of a language.
template <class Ch>
int CStringT<Ch>::Compare(PCXSTR other) const {
  return s_.compare(other ? other : empty());
}

// The first differing pair decides: "abc" against "ABD" compares c with d and gives -1. If one
// string is the start of the other, the shorter sorts first.
template <class Ch>
int CStringT<Ch>::CompareNoCase(PCXSTR other) const {
  const std::basic_string<Ch> b = other ? other : empty();
  const size_t n = std::min(s_.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const Ch x = Lower(s_[i]), y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return s_.size() == b.size() ? 0 : (s_.size() < b.size() ? -1 : 1);
}

template class CStringT<WCHAR>;
template class CStringT<char>;
