/*
 * Holds the text helpers of the framework: code-page conversion, number parsing, hexadecimal,
 * percent and Base64 forms, clean-up of interface texts, a small arithmetic evaluator and a filter
 * for device capability numbers. Most are free functions without shared state that report bad
 * input through their result. The evaluator is a recursive descent parser whose methods share the
 * expression, a position and the current character. Protected text is XORed with a fixed key and
 * then written as Base64; decoding undoes the two steps in reverse order.
 */
#include "KzText.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <vector>

namespace Kzpf {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit, or -1.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Converts in two calls, the first only to learn the length. The source length of -1 makes Windows
// stop at the first NUL, so text after an embedded NUL is dropped, and it counts the terminator:
// "ab" needs 3 units and is cut back to 2. Empty text and a failed conversion both give an empty
// string.
std::u16string MultiToWide(UINT codePage, const std::string& text) {
  int needed = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<size_t>(needed), u'\0');
  int done = MultiByteToWideChar(codePage, 0, text.c_str(), -1, out.data(), needed);
  if (done <= 0) return {};
  out.resize(static_cast<size_t>(done) - 1);  // the terminator was counted
  return out;
}

std::string WideToMulti(UINT codePage, const std::u16string& text) {
  int needed = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  int done = WideCharToMultiByte(codePage, 0, text.c_str(), -1, out.data(), needed, nullptr, nullptr);
  if (done <= 0) return {};
  out.resize(static_cast<size_t>(done) - 1);
  return out;
}

}  // namespace

// ---- Code-page conversions --------------------------------------------------

std::u16string Utf8ToWide(const std::string& text) { return MultiToWide(CP_UTF8, text); }
std::string WideToUtf8(const std::u16string& text) { return WideToMulti(CP_UTF8, text); }
std::u16string AnsiToWide(const std::string& text) { return MultiToWide(CP_ACP, text); }
std::string WideToAnsi(const std::u16string& text) { return WideToMulti(CP_ACP, text); }
std::string AnsiToUtf8(const std::string& text) { return WideToUtf8(AnsiToWide(text)); }

// Hands the caller a terminated buffer and returns its length with the terminator, so "ab" gives 3
// and 0 can only mean failure. *out is emptied first, so a failure never leaves an older buffer in
// it; the non-throwing new turns lack of memory into 0 as well.
int MultiByteToWideAlloc(const char* text, UINT codePage, std::unique_ptr<WCHAR[]>* out) {
  if (out == nullptr) return 0;
  out->reset();
  if (text == nullptr) return 0;
  int needed = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  if (needed <= 0) return 0;
  std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[static_cast<size_t>(needed)]);
  if (buffer == nullptr) return 0;
  int done = MultiByteToWideChar(codePage, 0, text, -1, buffer.get(), needed);
  if (done <= 0) return 0;
  *out = std::move(buffer);
  return done;
}

// ---- Numbers ------------------------------------------------------------------

bool ParseDecimalDword(const char* text, DWORD* out) {
  if (out == nullptr) return false;
  if (text == nullptr) {
    *out = 0;
    return true;
  }
  // The range test after each digit keeps the 64-bit value below 2^32 before the next
  // multiplication, so a digit string of any length cannot wrap around. Empty text has no digits
  // to reject and gives 0, like a null pointer; on failure *out is left as it was.
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (!IsDigit(*p)) return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  *out = static_cast<DWORD>(value);
  return true;
}

bool ParseDecimalInt(const char* text, int32_t* out) {
  if (out == nullptr) return false;
  if (text == nullptr) {
    *out = 0;
    return true;
  }
  if (text[0] != '-') {
    DWORD value = 0;
    if (!ParseDecimalDword(text, &value) || value > 0x7FFFFFFFu) return false;
    *out = static_cast<int32_t>(value);
    return true;
  }
  // A negative number may reach one further than a positive one: "-2147483648" has the magnitude
  // 0x80000000 and is accepted. The negation is done in 64 bits because that magnitude does not
  // fit an int32_t.
  uint64_t magnitude = 0;
  for (const char* p = text + 1; *p; ++p) {
    if (!IsDigit(*p)) return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    if (magnitude > 0x80000000ull) return false;
  }
  *out = static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  return true;
}

bool ParseHexDword(const char* text, DWORD* out) {
  if (text == nullptr || out == nullptr) return false;
  DWORD value = 0;
  size_t count = 0;
  for (const char* p = text; *p; ++p) {
    int digit = HexValue(static_cast<unsigned char>(*p));
    // Eight digits fill a DWORD and a ninth would shift the first one out. Leading zeros count
    // too, so "000000001" is refused.
    if (digit < 0 || ++count > 8) return false;
    value = (value << 4) | static_cast<DWORD>(digit);
  }
  *out = value;
  return true;
}

bool ParseHexOrDecimalDword(const char* text, DWORD* out) {
  if (text == nullptr || out == nullptr) return false;
  // The length test asks for at least one digit after the prefix. A bare "0x" goes to the decimal
  // parser instead, which refuses the 'x'; without the test it would be read as an empty
  // hexadecimal number, which is 0.
  if (std::strlen(text) >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ParseHexDword(text + 2, out);
  return ParseDecimalDword(text, out);
}

// The lenient counterpart of the Parse functions: it reads as many digits as it finds and ignores
// the rest, so "12abc" gives 12 and "abc" gives 0. The prefix is recognised only at the very
// start, and blanks and a sign are skipped only in decimal text, so " 0x10" gives 0.
DWORD StringToNumber(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  unsigned base = 10;
  bool negative = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
  }
  uint64_t value = 0;
  bool overflow = false;
  for (;; ++p) {
    int digit = base == 16 ? HexValue(static_cast<unsigned char>(*p)) : (IsDigit(*p) ? *p - '0' : -1);
    if (digit < 0) break;
    value = value * base + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;  // keep reading the digits, as strtoul does
    }
  }
  // Overflow is tested before the sign, so a negative number that is too large gives 0xFFFFFFFF as
  // well. One that fits wraps around: "-1" also gives 0xFFFFFFFF.
  if (overflow) return 0xFFFFFFFFu;
  DWORD result = static_cast<DWORD>(value);
  return negative ? static_cast<DWORD>(0u - result) : result;
}

std::string IntToString(int32_t value) { return std::to_string(value); }

// Goes through thousandths of an inch and then tenths of a point, cutting off at each division and
// rounding only at the end: 2100 (210 mm) gives 8267, then 5952, then 595 points. Negative lengths
// are converted by magnitude so that they round the same way; 64 bits hold the products.
int32_t TenthsMmToPoints(int32_t tenthsMm) {
  int64_t v = tenthsMm < 0 ? -static_cast<int64_t>(tenthsMm) : tenthsMm;
  int64_t points = ((v * 1000 / 254) * 72 / 100 + 5) / 10;
  return static_cast<int32_t>(tenthsMm < 0 ? -points : points);
}

// ---- Hexadecimal and percent forms ----------------------------------------

std::u16string WideToHex(std::u16string_view text) {
  // Each UTF-16 unit becomes four digits, highest first, so 'A' gives "0041". HexToWide depends on
  // this fixed width.
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size() * 4);
  for (char16_t unit : text) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(unit >> shift) & 0xF]);
  }
  return out;
}

// Reverses WideToHex. A length that is not a multiple of four gives an empty string, while a bad
// digit ends the reading and keeps the units before it: "0041004x" gives "A".
std::u16string HexToWide(std::u16string_view hex) {
  std::u16string out;
  if (hex.size() % 4 != 0) return out;
  for (size_t i = 0; i < hex.size(); i += 4) {
    char16_t unit = 0;
    for (size_t k = 0; k < 4; ++k) {
      char16_t c = hex[i + k];
      int digit = c < 0x80 ? HexValue(c) : -1;
      if (digit < 0) return out;
      unit = static_cast<char16_t>((unit << 4) | digit);
    }
    out.push_back(unit);
  }
  return out;
}

std::string BytesToHex(const BYTE* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  if (bytes == nullptr) return out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

// An odd number of digits leaves the last one as a byte of its own: "1a2" gives 0x1A and 0x02.
// Decoding goes to a local vector first, so a bad digit leaves the caller's buffer untouched.
// *size enters as the capacity and is written only together with E_OUTOFMEMORY, when it holds the
// count needed.
HRESULT HexToBytes(const char* text, BYTE* buffer, DWORD* size) {
  if (text == nullptr || size == nullptr) return E_INVALIDARG;
  size_t length = std::strlen(text);
  std::vector<BYTE> bytes;
  bytes.reserve((length + 1) / 2);
  // Every piece must be hex digits only: a stored value that holds anything
  // else is damaged, and a partly read byte would be a wrong value.
  for (size_t i = 0; i < length; i += 2) {
    int high = HexValue(static_cast<unsigned char>(text[i]));
    if (high < 0) return E_FAIL;
    if (i + 1 == length) {
      bytes.push_back(static_cast<BYTE>(high));
      break;
    }
    int low = HexValue(static_cast<unsigned char>(text[i + 1]));
    if (low < 0) return E_FAIL;
    bytes.push_back(static_cast<BYTE>((high << 4) | low));
  }
  if (bytes.empty()) return S_OK;
  if (bytes.size() > *size || buffer == nullptr) {
    *size = static_cast<DWORD>(bytes.size());
    return E_OUTOFMEMORY;
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  return S_OK;
}

// Works on bytes, so a character of several UTF-8 bytes gives one escape for each of them. Only
// ASCII letters and digits pass unchanged; "a b&c" gives "a+b%26c".
std::string UrlEncode(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0xF]);
    }
  }
  return out;
}

// ---- User-interface texts --------------------------------------------------

std::u16string RemoveMnemonics(std::u16string_view text) {
  std::u16string s(text);
  // First removes whole four-character marks such as "(&P)", which would otherwise leave "(P)"
  // behind: "Print(&P)..." gives "Print...". This must come before the loop for single '&', which
  // would destroy the pattern.
  size_t i = s.find(u"(&");
  while (i != std::u16string::npos) {
    if (i + 3 < s.size() && s[i + 3] == u')') {
      s.erase(i, 4);
      i = s.find(u"(&", i);
    } else {
      i = s.find(u"(&", i + 1);
    }
  }
  // A single '&' marks the character after it; one at the very end marks
  // nothing and stays.
  size_t j = s.find(u'&');
  while (j != std::u16string::npos && j + 1 < s.size()) {
    // For "&&" the second one is erased and the search goes on after the first, so "A&&B" gives
    // "A&B" and the kept '&' is not taken for a mark.
    if (s[j + 1] == u'&') ++j;
    s.erase(j, 1);
    j = s.find(u'&', j);
  }
  return s;
}

// Cuts at the first "%s", then at the first line break, then back to just after the last blank
// that remains, so "Job name:%s" gives "Job ". The last cut is made without a placeholder too;
// text with no blank keeps its full length.
std::u16string GetTextBeforePlaceholder(std::u16string_view text) {
  std::u16string s(text);
  size_t cut = s.find(u"%s");
  if (cut != std::u16string::npos) s.resize(cut);
  cut = s.find(u'\n');
  if (cut != std::u16string::npos) s.resize(cut);
  cut = s.rfind(u' ');
  if (cut != std::u16string::npos) s.resize(cut + 1);
  return s;
}

bool GetCurrentUserName(std::u16string* out) {
  if (out == nullptr) return false;
  DWORD size = 0;
  // Called without a buffer only to learn the size, which includes the terminator; it is expected
  // to fail, so size is tested and not the result.
  GetUserNameW(nullptr, &size);
  if (size == 0) return false;
  std::u16string buffer(size, u'\0');
  if (!GetUserNameW(buffer.data(), &size)) return false;
  *out = std::u16string(buffer.c_str());
  return true;
}

// ---- Arithmetic evaluator ---------------------------------------------------

double ArithmeticParser::Evaluate(std::string_view text, bool* fullyRead) {
  ArithmeticParser parser;
  parser.expression = std::string(text);
  parser.position = 0;
  double value = parser.ParseExpression();
  if (fullyRead) *fullyRead = parser.IsFullyRead();
  return value;
}

ArithmeticParser::CharClass ArithmeticParser::ClassifyChar(char c) {
  switch (c) {
    case '\0': return kEnd;
    case ' ':
    case '\t': return kBlank;
    case '(': return kOpen;
    case ')': return kClose;
    case '+': return kPlus;
    case '-': return kMinus;
    case '.': return kPoint;
    default: return kOther;
  }
}

// Past the last character current becomes NUL, which ends the parsing loops. position is one
// beyond current and stops at size() + 1, so further calls at the end change nothing.
void ArithmeticParser::Advance() {
  current = position < expression.size() ? expression[position] : '\0';
  if (position <= expression.size()) ++position;
}

// Adds and subtracts terms from left to right. Each parsing method leaves current on the first
// character it did not use, and the operator there is passed over by the Advance that opens
// ParsePrimary. For "2+3*4" the first term gives 2 and stops on '+', the second gives 12, and the
// result is 14.
double ArithmeticParser::ParseExpression() {
  if (nesting_ == 0) incomplete_ = false;  // a new evaluation
  double value = ParseTerm();
  while (current == '+' || current == '-') {
    bool add = current == '+';
    double operand = ParseTerm();
    value = add ? value + operand : value - operand;
  }
  return value;
}

double ArithmeticParser::ParseTerm() {
  double value = ParsePrimary();
  while (current == '*' || current == '/') {
    bool multiply = current == '*';
    double operand = ParsePrimary();
    if (multiply) {
      value *= operand;
    } else if (operand != 0) {
      // A zero divisor is passed over and the value stays as it was, so "6/0" gives 6 and no
      // infinity enters the result.
      value /= operand;
    }
  }
  return value;
}

// Starts by stepping off the character before it: nothing at the start, else an operator or '('. A
// character that opens no operand gives 0 and stays current, which is how a leading sign works:
// "-5" is read as 0 - 5.
double ArithmeticParser::ParsePrimary() {
  Advance();
  while (ClassifyChar(current) == kBlank) Advance();
  if (IsDigit(current)) return ParseNumber();
  if (ClassifyChar(current) == kOpen) return ParseParenthesized();
  return 0;
}

double ArithmeticParser::ParseNumber() {
  std::string digits;
  while (IsDigit(current)) {
    digits.push_back(current);
    Advance();
  }
  if (ClassifyChar(current) == kPoint) {
    digits.push_back('.');
    Advance();
    while (IsDigit(current)) {
      digits.push_back(current);
      Advance();
    }
  }
  double value = 0;
  // from_chars takes '.' as the decimal point whatever the locale. A number outside the range of
  // double leaves value at 0.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  while (ClassifyChar(current) == kBlank) Advance();
  return value;
}

// Entered with '(' as the current character, which the nested ParseExpression steps over. The
// limit bounds the recursion, so a long run of '(' cannot exhaust the stack. A missing ')' still
// gives the value read so far but marks the evaluation incomplete: "(1+2" gives 3.
double ArithmeticParser::ParseParenthesized() {
  if (nesting_ >= kMaxNesting) {
    incomplete_ = true;  // leaves the '(' as the current character: nothing more is read
    return 0;
  }
  ++nesting_;
  double value = ParseExpression();
  --nesting_;
  if (ClassifyChar(current) == kClose) {
    Advance();
    while (ClassifyChar(current) == kBlank) Advance();
  } else {
    incomplete_ = true;
  }
  return value;
}

// ---- Protected text ----------------------------------------------------------

const std::array<BYTE, 4>& ScrambleKey() {
  // Fixed for all time: changing it makes every stored protected value unreadable.
  static constexpr std::array<BYTE, 4> kKey = {0x3C, 0xA5, 0x5E, 0xC7};
  return kKey;
}

// XORs each byte with the key byte at its index modulo four, so the same call both scrambles and
// restores. Output needs as much room as the input. When it runs out, *written tells how many
// bytes of whole groups were already done.
int ScrambleBytes(const BYTE* input, int inputLength, BYTE* output, int* written, int outputSize) {
  if (input == nullptr || output == nullptr || written == nullptr) return kCodecNullArgument;
  if (inputLength < 1 || outputSize < 1) return kCodecBadLength;
  const auto& key = ScrambleKey();
  *written = 0;
  int i = 0;
  for (; i + 4 <= inputLength; i += 4) {
    if (i + 4 > outputSize) return kCodecBufferTooSmall;
    for (int k = 0; k < 4; ++k) output[i + k] = static_cast<BYTE>(input[i + k] ^ key[k]);
    *written = i + 4;
  }
  if (i < inputLength) {
    // The last one to three bytes. i is a multiple of four here, so the key starts again at its
    // first byte.
    if (inputLength > outputSize) return kCodecBufferTooSmall;
    for (int k = 0; i + k < inputLength; ++k) output[i + k] = static_cast<BYTE>(input[i + k] ^ key[k]);
    *written = inputLength;
  }
  return kCodecOk;
}

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBase64Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Writes four characters for every three bytes begun, without a terminator. The single byte 0x4D
// becomes the group 0x4D0000, whose top two sextets are 19 and 16, giving "TQ==".
int Base64Encode(const BYTE* input, int inputLength, char* output, int* written, int outputSize) {
  if (input == nullptr || output == nullptr || written == nullptr) return kCodecNullArgument;
  if (inputLength < 1 || outputSize < 1) return kCodecBadLength;
  int64_t needed = 4 * ((static_cast<int64_t>(inputLength) + 2) / 3);
  if (needed > outputSize) return kCodecBufferTooSmall;
  int out = 0;
  for (int i = 0; i < inputLength; i += 3) {
    uint32_t group = static_cast<uint32_t>(input[i]) << 16;
    int count = inputLength - i >= 3 ? 3 : inputLength - i;
    if (count > 1) group |= static_cast<uint32_t>(input[i + 1]) << 8;
    if (count > 2) group |= input[i + 2];
    output[out++] = kBase64Alphabet[(group >> 18) & 0x3F];
    output[out++] = kBase64Alphabet[(group >> 12) & 0x3F];
    output[out++] = count > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
    output[out++] = count > 2 ? kBase64Alphabet[group & 0x3F] : '=';
  }
  *written = out;
  return kCodecOk;
}

int Base64Decode(const char* input, int inputLength, BYTE* output, int* written, int outputSize) {
  if (input == nullptr || output == nullptr || written == nullptr) return kCodecNullArgument;
  if (inputLength < 1 || outputSize < 1) return kCodecBadLength;
  // Room is demanded for the text's full length, with blanks and padding counted: "TQ==" needs 3
  // bytes although it yields 1. Callers must size the output from the text, as DecodeScrambledText
  // does.
  int64_t needed = 3 * ((static_cast<int64_t>(inputLength) + 3) / 4);
  if (needed > outputSize) return kCodecBufferTooSmall;
  *written = 0;
  // The text ends at its length or at a NUL, whichever comes first; nothing
  // beyond the given length is read.
  int pos = 0;
  auto atEnd = [&] { return pos >= inputLength || input[pos] == '\0'; };
  auto skipBlanks = [&] {
    while (!atEnd() && IsBase64Blank(input[pos])) ++pos;
  };
  int out = 0;
  for (;;) {
    int values[4];
    int count = 0;
    int padding = 0;
    while (count < 4) {
      skipBlanks();
      if (atEnd()) break;
      char c = input[pos++];
      if (c == '=') {
        // Padding may stand only in the third or fourth place of a group.
        if (count < 2) return kCodecBadInput;
        // After three values one '=' is due, after two values two.
        padding = 4 - count;
        if (padding == 2) {
          // the second '=' may be missing at the very end of the text
          skipBlanks();
          if (!atEnd()) {
            if (input[pos] != '=') return kCodecBadInput;
            ++pos;
          }
        }
        break;
      }
      int value = Base64Value(c);
      if (value < 0) return kCodecBadInput;
      values[count++] = value;
    }
    if (count == 0 && padding == 0) break;  // end of the text between groups
    // Four values are required unless padding closed the group, so unpadded text such as "TQ" is
    // refused. Groups decoded earlier stay in the output and in *written.
    if (padding == 0 && count < 4) return kCodecBadInput;  // a group cut short
    uint32_t group = 0;
    // The first value lands in bits 18 to 23, so the bytes can be taken from the top: 19 and 16
    // give 0x4D0000 and the one byte 0x4D.
    for (int k = 0; k < count; ++k) group |= static_cast<uint32_t>(values[k]) << (18 - 6 * k);
    int bytes = count - 1;  // 4 characters give 3 bytes, 3 give 2, 2 give 1
    if (out + bytes > outputSize) return kCodecBufferTooSmall;
    for (int k = 0; k < bytes; ++k) output[out++] = static_cast<BYTE>(group >> (16 - 8 * k));
    *written = out;
    if (padding != 0) {
      skipBlanks();
      if (!atEnd()) return kCodecBadInput;  // text after the padding
      break;
    }
  }
  return kCodecOk;
}

std::string EncodeScrambledText(std::string_view text) {
  // The limit keeps the encoded length within an int: 1610612730 bytes give 2147483640 characters.
  // Empty text gives an empty result here, since ScrambleBytes takes no length below 1.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX / 4 * 3 - 3)) return {};
  int length = static_cast<int>(text.size());
  std::vector<BYTE> scrambled(text.size());
  int written = 0;
  if (ScrambleBytes(reinterpret_cast<const BYTE*>(text.data()), length, scrambled.data(), &written,
                    length) != kCodecOk) {
    return {};
  }
  std::string encoded(4 * ((text.size() + 2) / 3), '\0');
  if (Base64Encode(scrambled.data(), written, encoded.data(), &written, static_cast<int>(encoded.size())) != kCodecOk) {
    return {};
  }
  encoded.resize(static_cast<size_t>(written));
  return encoded;
}

// Reverses EncodeScrambledText: Base64 first, then the XOR. Damaged text gives an empty string,
// which the caller cannot tell from an empty value.
std::string DecodeScrambledText(std::string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  int length = static_cast<int>(text.size());
  std::vector<BYTE> decoded(3 * ((text.size() + 3) / 4));
  int written = 0;
  if (Base64Decode(text.data(), length, decoded.data(), &written, static_cast<int>(decoded.size())) != kCodecOk) {
    return {};
  }
  if (written == 0) return {};
  std::vector<BYTE> plain(static_cast<size_t>(written));
  int plainLength = 0;
  if (ScrambleBytes(decoded.data(), written, plain.data(), &plainLength, written) != kCodecOk) return {};
  std::string out(reinterpret_cast<const char*>(plain.data()), static_cast<size_t>(plainLength));
  // The text ends at the first NUL, so a value encoded with a NUL inside comes back shortened.
  size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return out;
}

// ---- Device capabilities ----------------------------------------------------

bool IsHandledDeviceCapability(int capability, bool coreIsPostScript) {
  // The first group is handled with either core, the second only when the core is not PostScript.
  // A capability not listed gives false.
  switch (capability) {
    case 2:   // DC_PAPERS
    case 3:   // DC_PAPERSIZE
    case 7:   // DC_DUPLEX
    case 16:  // DC_PAPERNAMES
    case 22:  // DC_COLLATE
    case 30:  // DC_STAPLE
      return true;
    case 4:   // DC_MINEXTENT
    case 5:   // DC_MAXEXTENT
    case 6:   // DC_BINS
    case 12:  // DC_BINNAMES
    case 13:  // DC_ENUMRESOLUTIONS
    case 15:  // DC_TRUETYPE
    case 17:  // DC_ORIENTATION
    case 32:  // DC_COLORDEVICE
    case 33:  // DC_NUP
      return !coreIsPostScript;
    default:
      return false;
  }
}

}  // namespace Kzpf
