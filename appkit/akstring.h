// Strings of the framework: CString (UTF-16, WCHAR) and CStringA (8-bit, the
// ANSI code page), one template over std::basic_string. A string converts to
// the other form through the ANSI code page, as Windows' string classes do.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "windows.h"

template <class Ch>
class CStringT {
 public:
  using XCHAR = Ch;
  using PCXSTR = const Ch*;
  using PXSTR = Ch*;
  using YCHAR = std::conditional_t<std::is_same_v<Ch, char>, WCHAR, char>;

  CStringT() = default;
  CStringT(const Ch* text) : s_(text ? text : empty()) {}  // NOLINT: converts as the original does
  CStringT(const Ch* text, int length) : s_(text ? std::basic_string<Ch>(text, static_cast<size_t>(length)) : std::basic_string<Ch>()) {}
  CStringT(Ch ch, int repeat = 1) : s_(static_cast<size_t>(repeat > 0 ? repeat : 0), ch) {}
  CStringT(const std::basic_string<Ch>& text) : s_(text) {}  // NOLINT
  CStringT(std::basic_string_view<Ch> text) : s_(text) {}    // NOLINT
  // From the other character width, through the ANSI code page.
  CStringT(const YCHAR* text);                            // NOLINT
  CStringT(const CStringT<YCHAR>& other) : CStringT(other.GetString()) {}  // NOLINT

  int GetLength() const { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  Ch GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
  void SetAt(int i, Ch ch) { s_.at(static_cast<size_t>(i)) = ch; }
  Ch operator[](int i) const { return GetAt(i); }
  PCXSTR GetString() const { return s_.c_str(); }
  operator PCXSTR() const { return s_.c_str(); }  // NOLINT
  const std::basic_string<Ch>& str() const { return s_; }

  // A writable buffer of at least `minLength` characters (and the zero after
  // them); ReleaseBuffer takes the length back (-1: up to the first zero).
  PXSTR GetBuffer(int minLength = 0);
  PXSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  void Preallocate(int length) { s_.reserve(static_cast<size_t>(length > 0 ? length : 0)); }

  // printf-style formatting (wsprintf's conversions for CString, C's for CStringA).
  void Format(PCXSTR format, ...);
  void FormatV(PCXSTR format, va_list args);
  void AppendFormat(PCXSTR format, ...);
  // Loads string `id` of the program's resources (in `language` when given);
  // FALSE and an empty string when there is none.
  BOOL LoadString(UINT id);
  BOOL LoadString(HINSTANCE instance, UINT id, WORD language = 0);

  CStringT Left(int count) const;
  CStringT Right(int count) const;
  CStringT Mid(int first) const;
  CStringT Mid(int first, int count) const;
  int Find(Ch ch, int start = 0) const;
  int Find(PCXSTR sub, int start = 0) const;
  int ReverseFind(Ch ch) const;
  int FindOneOf(PCXSTR chars) const;
  int Replace(Ch oldCh, Ch newCh);
  int Replace(PCXSTR oldText, PCXSTR newText);
  int Remove(Ch ch);
  int Insert(int index, Ch ch);
  int Insert(int index, PCXSTR text);
  int Delete(int index, int count = 1);
  // The next token after `start` (separators any of `tokens`); `start` is
  // -1 and the result empty after the last one.
  CStringT Tokenize(PCXSTR tokens, int& start) const;
  CStringT SpanIncluding(PCXSTR chars) const;
  CStringT SpanExcluding(PCXSTR chars) const;
  CStringT& MakeUpper();
  CStringT& MakeLower();
  CStringT& MakeReverse();
  CStringT& Trim();
  CStringT& Trim(Ch ch);
  CStringT& Trim(PCXSTR chars);
  CStringT& TrimLeft();
  CStringT& TrimLeft(Ch ch);
  CStringT& TrimLeft(PCXSTR chars);
  CStringT& TrimRight();
  CStringT& TrimRight(Ch ch);
  CStringT& TrimRight(PCXSTR chars);
  int Compare(PCXSTR other) const;
  int CompareNoCase(PCXSTR other) const;

  CStringT& operator=(PCXSTR text) { s_ = text ? text : empty(); return *this; }
  CStringT& operator=(Ch ch) { s_.assign(1, ch); return *this; }
  CStringT& operator=(const YCHAR* text) { return *this = CStringT(text); }
  CStringT& operator+=(const CStringT& other) { s_ += other.s_; return *this; }
  CStringT& operator+=(PCXSTR text) { if (text) s_ += text; return *this; }
  CStringT& operator+=(Ch ch) { s_ += ch; return *this; }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, PCXSTR b) { return CStringT(a.s_ + (b ? b : empty())); }
  friend CStringT operator+(PCXSTR a, const CStringT& b) { return CStringT((a ? a : empty()) + b.s_); }
  friend CStringT operator+(const CStringT& a, Ch b) { return CStringT(a.s_ + b); }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.s_ == (b ? b : empty()); }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return a.s_ > b.s_; }

 private:
  static const Ch* empty() { static const Ch zero[1] = {0}; return zero; }
  static bool IsSpace(Ch c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
  std::basic_string<Ch> s_;
};

using CStringW = CStringT<WCHAR>;
using CStringA = CStringT<char>;
using CString = CStringW;

extern template class CStringT<WCHAR>;
extern template class CStringT<char>;
