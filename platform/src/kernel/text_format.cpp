// The printf-style formatter for UTF-16 strings (wsprintfW, StringCchPrintfW)
// and the bounded string functions of strsafe.
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/text_format.h"
#include "qvplat/text.h"
#include "win/strsafe.h"
#include "win/text.h"

namespace qvplat {
namespace {

// Collects output up to a limit; remembers whether more was produced.
class Sink {
 public:
  explicit Sink(size_t limit) : limit_(limit) {}
  // Reaching the limit exactly is not an overflow. With a limit of 3, "abc" fits and leaves the
  // flag clear; a fourth character is dropped and sets it.
  void Put(char16_t c) {
    if (text_.size() < limit_) text_ += c;
    else over_ = true;
  }
  void Put(std::u16string_view s) {
    // No method lets text_ grow past limit_, so this subtraction cannot wrap below zero.
    size_t room = limit_ - text_.size();
    if (s.size() > room) {
      // Keeps the part that fits, so truncated output is still a true prefix of the full text.
      text_.append(s.substr(0, room));
      over_ = true;
    } else {
      text_.append(s);
    }
  }
  void Pad(char16_t c, size_t n) {
    size_t room = limit_ - text_.size();
    if (n > room) {
      n = room;
      over_ = true;
    }
    text_.append(n, c);
  }
  bool Over() const { return over_; }
  size_t Room() const { return limit_ - text_.size(); }
  std::u16string Take() { return std::move(text_); }

 private:
  std::u16string text_;
  size_t limit_;
  bool over_ = false;
};

// For integers kLong32 reads the same 32-bit int as kDefault, because long has 32 bits on Windows.
// It makes a difference for C and S, where it selects wide text.
enum class Size { kDefault, kChar, kShort, kLong32, kLong64, kLongDouble, kWide, kNarrow };

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  size_t width = 0;
  // -1 means no precision was given. 0 is a real precision: it makes "%.0s" print nothing.
  long precision = -1;
  Size size = Size::kDefault;
};

// Writes `body` padded to the field's width.
void PutField(Sink& out, const Spec& spec, std::u16string_view body) {
  // A body longer than the width is not cut. Width 8 with a 5-character body gives 3 pad
  // characters; width 3 gives none.
  size_t pad = spec.width > body.size() ? spec.width - body.size() : 0;
  if (!spec.left) out.Pad(spec.zero ? u'0' : u' ', pad);
  out.Put(body);
  if (spec.left) out.Pad(u' ', pad);
}

// Turns each byte into one code unit without decoding, so it suits the plain ASCII that number
// formatting yields, not general narrow text.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A number through the host's printf, with the same flags, width and precision.
template <class T>
std::u16string HostNumber(const Spec& spec, const char* length, char conv, T value) {
  // Rebuilds the specification for the host's printf. `length` and `conv` must match T, or
  // snprintf reads the wrong type: "%08x" with the value 255 arrives as "ll", 'x' and an unsigned
  // long long, becomes "%08llx" and gives "000000ff".
  std::string fmt = "%";
  if (spec.left) fmt += '-';
  if (spec.plus) fmt += '+';
  if (spec.space) fmt += ' ';
  if (spec.alt) fmt += '#';
  if (spec.zero) fmt += '0';
  if (spec.width) fmt += std::to_string(spec.width);
  if (spec.precision >= 0) fmt += "." + std::to_string(spec.precision);
  fmt += length;
  fmt += conv;
  // The first call measures and the second writes, so no fixed buffer limits the width or
  // precision. The extra byte below holds snprintf's NUL and is cut off again afterwards.
  int n = std::snprintf(nullptr, 0, fmt.c_str(), value);
  // Zero is a valid result as well as a failure sign: "%.0d" with the value 0 prints no
  // characters.
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), fmt.c_str(), value);
  text.resize(static_cast<size_t>(n));
  return Widen(text);
}

// Moves p to the first character that is not a digit, and returns 0 without moving when there is
// no digit.
size_t ParseNumber(const char16_t*& p) {
  size_t n = 0;
  while (*p >= u'0' && *p <= u'9') {
    // Stops adding digits once the value has reached 2^30, which keeps it from overflowing. The
    // remaining digits are still skipped, so they are not taken for the conversion letter.
    if (n < (1u << 30)) n = n * 10 + static_cast<size_t>(*p - u'0');
    ++p;
  }
  return n;
}

}  // namespace

// Returns at most `limit` characters, not counting a NUL. Callers that copy into a fixed buffer
// must pass its size less one. A null format gives empty text.
std::u16string FormatBounded(const char16_t* format, va_list args, size_t limit, bool* truncated) {
  Sink out(limit);
  va_list ap;
  // Arguments are read from a copy, so this function does not advance the caller's list.
  va_copy(ap, args);
  // Stops at the first overflow. Nothing more could be stored, and the arguments of later
  // conversions are not read.
  for (const char16_t* p = format; p && *p && !out.Over(); ++p) {
    if (*p != u'%') {
      out.Put(*p);
      continue;
    }
    // Remembers where the '%' stands, so that an incomplete or unknown specification can be
    // printed back as it was written.
    const char16_t* start = p++;
    if (*p == u'%') {
      out.Put(u'%');
      continue;
    }
    Spec spec;
    // Flags may come in any order and may repeat. A leading 0 is taken here as a flag, so "%08d"
    // means zero padding with width 8.
    for (;; ++p) {
      if (*p == u'-') spec.left = true;
      else if (*p == u'+') spec.plus = true;
      else if (*p == u' ') spec.space = true;
      else if (*p == u'#') spec.alt = true;
      else if (*p == u'0') spec.zero = true;
      else break;
    }
    if (*p == u'*') {
      int w = va_arg(ap, int);
      // A negative width from an argument means left alignment: -6 acts like "%-6d".
      if (w < 0) {
        spec.left = true;
        w = -w;
      }
      spec.width = static_cast<size_t>(w);
      ++p;
    } else {
      spec.width = ParseNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        int v = va_arg(ap, int);
        // A negative precision argument counts as no precision at all.
        spec.precision = v < 0 ? -1 : v;
        ++p;
      } else {
        // A dot without digits gives precision 0, because ParseNumber returns 0 there.
        spec.precision = static_cast<long>(ParseNumber(p));
      }
    }
    // Widths beyond what can be written only cost memory.
    if (spec.width > limit + 1) spec.width = limit + 1;
    // One past the limit, not the limit itself, so that an oversized field still registers as
    // truncated. With limit 10, "%.5000d" becomes precision 11, and its eleventh digit sets the
    // flag.
    if (spec.precision > static_cast<long>(limit + 1)) spec.precision = static_cast<long>(limit + 1);
    if (spec.left) spec.zero = false;

    if (*p == u'h') {
      ++p;
      if (*p == u'h') {
        spec.size = Size::kChar;
        ++p;
      } else {
        spec.size = Size::kShort;
      }
    } else if (*p == u'l') {
      ++p;
      if (*p == u'l') {
        spec.size = Size::kLong64;
        ++p;
      } else {
        spec.size = Size::kLong32;
      }
    } else if (*p == u'w') {
      spec.size = Size::kWide;
      ++p;
    } else if (*p == u'L') {
      spec.size = Size::kLongDouble;
      ++p;
    } else if (*p == u'I') {
      // p[2] is looked at only after p[1] has matched, so the test cannot run past the terminating
      // NUL.
      if (p[1] == u'6' && p[2] == u'4') {
        spec.size = Size::kLong64;
        p += 3;
      } else if (p[1] == u'3' && p[2] == u'2') {
        spec.size = Size::kLong32;
        p += 3;
      } else {
        spec.size = Size::kLong64;
        ++p;
      }
    } else if (*p == u'z' || *p == u't' || *p == u'j') {
      spec.size = Size::kLong64;
      ++p;
    }

    char16_t conv = *p;
    switch (conv) {
      case u'd':
      case u'i': {
        long long v;
        // short and char arguments arrive promoted to int, so they are read as int and then
        // narrowed: "%hd" with 70000 prints 4464.
        if (spec.size == Size::kLong64) v = va_arg(ap, long long);
        else if (spec.size == Size::kShort) v = static_cast<short>(va_arg(ap, int));
        else if (spec.size == Size::kChar) v = static_cast<signed char>(va_arg(ap, int));
        else v = va_arg(ap, int);
        out.Put(HostNumber(spec, "ll", 'd', v));
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        unsigned long long v;
        // The value is widened from an unsigned type, so no sign bits appear: "%x" with -1 prints
        // ffffffff, not sixteen digits.
        if (spec.size == Size::kLong64) v = va_arg(ap, unsigned long long);
        else if (spec.size == Size::kShort) v = static_cast<unsigned short>(va_arg(ap, unsigned));
        else if (spec.size == Size::kChar) v = static_cast<unsigned char>(va_arg(ap, unsigned));
        else v = va_arg(ap, unsigned);
        out.Put(HostNumber(spec, "ll", static_cast<char>(conv), v));
        break;
      }
      case u'p': {
        void* v = va_arg(ap, void*);
        Spec hex = spec;
        // Precision 16 forces leading zeros up to the full pointer size, in capitals and without
        // 0x: address 0x7FF0 prints as 0000000000007FF0.
        hex.precision = 16;
        hex.zero = false;
        hex.alt = false;
        out.Put(HostNumber(hex, "ll", 'X', static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v))));
        break;
      }
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A': {
        if (spec.size == Size::kLongDouble)
          out.Put(HostNumber(spec, "L", static_cast<char>(conv), va_arg(ap, long double)));
        else
          out.Put(HostNumber(spec, "", static_cast<char>(conv), va_arg(ap, double)));
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(ap, int);
        // Lowercase c is wide unless h or hh precedes it; capital C is narrow unless l or w does.
        // The s and S cases below follow the same rule.
        bool narrow = spec.size == Size::kShort || spec.size == Size::kChar ||
                      (conv == u'C' && spec.size != Size::kLong32 && spec.size != Size::kWide);
        std::u16string body;
        if (narrow) {
          char byte = static_cast<char>(v);
          // A zero byte bypasses Decode and becomes one NUL character, which still counts toward
          // the width and the returned length.
          body = byte ? Decode(0, std::string_view(&byte, 1)) : std::u16string(1, u'\0');
        } else {
          body.assign(1, static_cast<char16_t>(v));
        }
        Spec field = spec;
        // Characters are padded with blanks even when the 0 flag is given; the string case below
        // passes the flag on.
        field.zero = false;
        PutField(out, field, body);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = spec.size == Size::kShort || spec.size == Size::kChar ||
                      (conv == u'S' && spec.size != Size::kLong32 && spec.size != Size::kWide);
        std::u16string body;
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          if (!s) {
            body = u"(null)";
          } else {
            // With a precision only that many bytes are read: the text need not end in a NUL.
            size_t n = spec.precision >= 0 ? strnlen(s, static_cast<size_t>(spec.precision)) : std::strlen(s);
            body = Decode(0, std::string_view(s, n));
          }
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          if (!s) {
            body = u"(null)";
          } else if (spec.precision >= 0) {
            // Tests the count before reading s[n], so wide text without a NUL is also fine when a
            // precision bounds it.
            size_t n = 0;
            while (n < static_cast<size_t>(spec.precision) && s[n]) ++n;
            body.assign(s, n);
          } else {
            body.assign(s);
          }
        }
        if (spec.precision >= 0 && body.size() > static_cast<size_t>(spec.precision))
          body.resize(static_cast<size_t>(spec.precision));
        PutField(out, spec, body);
        break;
      }
      // The pointer is still taken from the list, so that later conversions get their own
      // arguments.
      case u'n':
        // Writing through an argument is refused, as the Windows runtime does.
        (void)va_arg(ap, void*);
        break;
      // The format ended inside a specification, so its text is printed unchanged: "abc%5" gives
      // "abc%5".
      case u'\0':
        out.Put(std::u16string_view(start, static_cast<size_t>(p - start)));
        --p;  // let the loop see the end
        break;
      // An unknown letter prints the whole specification as text, such as "%5k". Arguments already
      // read for a '*' stay consumed.
      default:
        out.Put(std::u16string_view(start, static_cast<size_t>(p - start + 1)));
        break;
    }
  }
  va_end(ap);
  if (truncated) *truncated = out.Over();
  return out.Take();
}

std::u16string FormatV(const char16_t* format, va_list args) {
  // Text beyond STRSAFE_MAX_CCH is dropped without notice, since no truncation flag is passed.
  return FormatBounded(format, args, static_cast<size_t>(STRSAFE_MAX_CCH), nullptr);
}

std::u16string Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = FormatV(format, args);
  va_end(args);
  return text;
}

}  // namespace qvplat

namespace {

// Counts the NUL, so at most 1023 characters of text are written.
constexpr size_t kWsprintfMax = 1024;

// The destination check every strsafe function starts with: a bad
// destination is refused, and emptied when there is room for the NUL.
HRESULT CheckDest(WCHAR* dst, size_t cch) {
  // The upper bound also catches a negative size that was converted to size_t, since it becomes a
  // huge number.
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) {
    if (dst && cch > 0 && cch <= STRSAFE_MAX_CCH) *dst = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return S_OK;
}

// Copies at most `max` characters of src to dst (cch characters of room).
HRESULT CopyBounded(WCHAR* dst, size_t cch, const WCHAR* src, size_t max) {
  size_t i = 0;
  // Tests max first, so src needs no NUL within its first max characters.
  while (i < max && src[i]) {
    // Keeps one place for the NUL. With cch 4, "abc" fits, while "abcd" leaves "abc" in dst and
    // reports the short buffer. cch must be at least 1.
    if (i + 1 >= cch) {
      dst[i] = 0;
      return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    dst[i] = src[i];
    ++i;
  }
  dst[i] = 0;
  return S_OK;
}

HRESULT PrintBounded(WCHAR* dst, size_t cch, const WCHAR* format, va_list args) {
  if (HRESULT hr = CheckDest(dst, cch); FAILED(hr)) return hr;
  if (!format) {
    *dst = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  bool truncated = false;
  // CheckDest has refused cch 0, so cch - 1 cannot wrap, and the NUL written below has its place.
  // Truncated text is stored too, along with the error code.
  std::u16string text = qvplat::FormatBounded(format, args, cch - 1, &truncated);
  std::memcpy(dst, text.data(), text.size() * sizeof(WCHAR));
  dst[text.size()] = 0;
  return truncated ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

}  // namespace

extern "C" {

int WINAPI wvsprintfW(LPWSTR out, LPCWSTR format, va_list args) {
  if (!out || !format) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The function receives no buffer size, so `out` must have room for up to 1024 characters
  // including the NUL. Longer text is cut without telling the caller.
  std::u16string text = qvplat::FormatBounded(format, args, kWsprintfMax - 1, nullptr);
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  return static_cast<int>(text.size());
}

int WINAPIV wsprintfW(LPWSTR out, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(out, format, args);
  va_end(args);
  return n;
}

HRESULT WINAPI StringCchCopyW(STRSAFE_LPWSTR dst, size_t cch, STRSAFE_LPCWSTR src) {
  if (HRESULT hr = CheckDest(dst, cch); FAILED(hr)) return hr;
  if (!src) {
    *dst = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  // The largest size_t means no separate limit on the source; only the room in dst ends the copy
  // early.
  return CopyBounded(dst, cch, src, static_cast<size_t>(-1));
}

HRESULT WINAPI StringCchCopyNW(STRSAFE_LPWSTR dst, size_t cch, STRSAFE_LPCWSTR src, size_t max) {
  if (HRESULT hr = CheckDest(dst, cch); FAILED(hr)) return hr;
  if (!src || max > STRSAFE_MAX_CCH) {
    *dst = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return CopyBounded(dst, cch, src, max);
}

HRESULT WINAPI StringCchCatW(STRSAFE_LPWSTR dst, size_t cch, STRSAFE_LPCWSTR src) {
  // Unlike the copy functions, failures up to the CopyBounded call leave the text in dst as it
  // was.
  if (!dst || cch == 0 || cch > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  size_t len = 0;
  while (len < cch && dst[len]) ++len;
  if (len == cch) return STRSAFE_E_INVALID_PARAMETER;  // not terminated: nothing to append to
  if (!src) return STRSAFE_E_INVALID_PARAMETER;
  // The room left includes the old NUL's place. With "abc" in a buffer of 8, len is 3 and 5 places
  // remain: four characters and the new NUL.
  return CopyBounded(dst + len, cch - len, src, static_cast<size_t>(-1));
}

HRESULT WINAPIV StringCchPrintfW(STRSAFE_LPWSTR dst, size_t cch, STRSAFE_LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = PrintBounded(dst, cch, format, args);
  va_end(args);
  return hr;
}

HRESULT WINAPI StringCchVPrintfW(STRSAFE_LPWSTR dst, size_t cch, STRSAFE_LPCWSTR format, va_list args) {
  return PrintBounded(dst, cch, format, args);
}

HRESULT WINAPI StringCchLengthW(STRSAFE_LPCWSTR s, size_t max, size_t* length) {
  HRESULT hr = STRSAFE_E_INVALID_PARAMETER;
  size_t n = 0;
  if (s && max <= STRSAFE_MAX_CCH) {
    while (n < max && s[n]) ++n;
    // max must cover the NUL as well: "abc" succeeds with max 4 and fails with max 3. On failure
    // the reported length is 0.
    if (n < max) hr = S_OK;
  }
  if (length) *length = SUCCEEDED(hr) ? n : 0;
  return hr;
}

HRESULT WINAPI StringCbCopyW(STRSAFE_LPWSTR dst, size_t cb, STRSAFE_LPCWSTR src) {
  // An odd last byte is ignored: 9 bytes count as 4 characters. A size of 1 byte becomes 0 and is
  // refused.
  return StringCchCopyW(dst, cb / sizeof(WCHAR), src);
}

HRESULT WINAPI StringCbCatW(STRSAFE_LPWSTR dst, size_t cb, STRSAFE_LPCWSTR src) {
  return StringCchCatW(dst, cb / sizeof(WCHAR), src);
}

HRESULT WINAPIV StringCbPrintfW(STRSAFE_LPWSTR dst, size_t cb, STRSAFE_LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = PrintBounded(dst, cb / sizeof(WCHAR), format, args);
  va_end(args);
  return hr;
}

HRESULT WINAPI StringCbLengthW(STRSAFE_LPCWSTR s, size_t cbMax, size_t* length) {
  size_t cch = 0;
  HRESULT hr = StringCchLengthW(s, cbMax / sizeof(WCHAR), &cch);
  // The length is in bytes without the NUL, so "abc" gives 6. After a failure cch is 0, and so is
  // the result.
  if (length) *length = cch * sizeof(WCHAR);
  return hr;
}

}  // extern "C"
