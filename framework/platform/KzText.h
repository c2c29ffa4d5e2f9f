// Text, number and encoding helpers of the driver framework: code-page
// conversions, strict number parsers, hexadecimal and percent forms, clean-up
// of user-interface texts, the arithmetic evaluator of the constraint rules and
// the protected-text form of stored secrets. Nothing here keeps state; every
// function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

namespace Kzpf {

// ---- Code-page conversions --------------------------------------------------
// The source is read up to its first NUL (that is what the system routines
// see). A failed conversion gives an empty text.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
std::string AnsiToUtf8(const std::string& text);

// Converts a NUL-terminated text of the given code page into a new wide text
// in *out. Returns the characters written including the terminator, or 0 with
// *out empty.
int MultiByteToWideAlloc(const char* text, UINT codePage, std::unique_ptr<WCHAR[]>* out);

// ---- Numbers ------------------------------------------------------------------
// Strict parsers: the out value is written only on success. The two decimal
// parsers read a null text as 0 (and succeed), as the description readers
// rely on; a null out pointer fails.
bool ParseDecimalDword(const char* text, DWORD* out);
bool ParseDecimalInt(const char* text, int32_t* out);
// 0 to 8 hexadecimal digits, no prefix; an empty text is 0. A null text fails.
bool ParseHexDword(const char* text, DWORD* out);
// "0x"/"0X" followed by hexadecimal digits, or decimal digits.
bool ParseHexOrDecimalDword(const char* text, DWORD* out);
// The lenient reading of strtoul: hexadecimal after a leading "0x"/"0X",
// else decimal; blanks and a sign may lead, reading stops at the first
// non-digit, no digits give 0, '-' negates modulo 2^32 and an overflow
// saturates at 0xFFFFFFFF. A null text gives 0.
DWORD StringToNumber(const char* text);
std::string IntToString(int32_t value);
// Tenths of a millimetre to points, rounded (254 -> 72, 352 -> 100).
int32_t TenthsMmToPoints(int32_t tenthsMm);

// ---- Hexadecimal and percent forms ----------------------------------------
// Four lower-case hex digits per UTF-16 code unit, and back. HexToWide gives
// an empty text for a length that is not a multiple of 4 and stops at the
// first group that is not four hex digits (the units before it are kept).
std::u16string WideToHex(std::u16string_view text);
std::u16string HexToWide(std::u16string_view hex);
// Two lower-case hex digits per byte.
std::string BytesToHex(const BYTE* bytes, size_t length);
// Decodes pairs of hex digits (a final single digit is one byte). S_OK with
// the bytes copied and *size unchanged; E_FAIL when a piece is not made of
// hex digits alone (nothing copied); E_OUTOFMEMORY with the needed count in
// *size when the buffer is missing or smaller; E_INVALIDARG for a null text
// or size pointer.
HRESULT HexToBytes(const char* text, BYTE* buffer, DWORD* size);
// Letters and digits kept, blank to '+', every other byte to %XX.
std::string UrlEncode(std::string_view text);

// ---- User-interface texts --------------------------------------------------
// Removes access-key marks: "(&X)" groups and single '&'; "&&" leaves one '&'.
std::u16string RemoveMnemonics(std::u16string_view text);
// The lead-in of a message: cut at the first "%s", then at the first line
// feed, then after the last blank (a text without a blank is kept whole).
std::u16string GetTextBeforePlaceholder(std::u16string_view text);
// The name of the user of the calling thread; false when it cannot be read.
bool GetCurrentUserName(std::u16string* out);

// ---- Arithmetic evaluator ---------------------------------------------------
// Evaluates the arithmetic of constraint rules: decimal numbers, + - * /,
// parentheses, blanks. The grammar has no error result by design: a character
// that starts no operand counts as 0 (so a leading '-' works as a sign),
// a division by zero keeps the left operand, a missing ')' is accepted, and
// evaluation stops at the first character no level accepts. Callers that need
// to know whether the whole text was understood ask IsFullyRead afterwards.
class ArithmeticParser {
 public:
  enum CharClass { kEnd, kBlank, kOpen, kClose, kPlus, kMinus, kPoint, kOther };

  // Evaluates `text` from its start.
  static double Evaluate(std::string_view text, bool* fullyRead = nullptr);

  double ParseExpression();
  double ParseTerm();
  double ParsePrimary();
  double ParseNumber();
  double ParseParenthesized();
  static CharClass ClassifyChar(char c);
  void Advance();

  // True when the last evaluation consumed the whole text, every '(' was
  // closed and no nesting limit was hit.
  bool IsFullyRead() const { return current == '\0' && position > expression.size() && !incomplete_; }

  std::string expression;  // the text; set by the caller
  size_t position = 0;     // next character to read; reset to 0 by the caller
  char current = '\0';     // the character read last, NUL at the end

 private:
  // Parentheses nest at most this deep; deeper text is left unread rather
  // than recursing without bound.
  static constexpr int kMaxNesting = 256;
  int nesting_ = 0;
  bool incomplete_ = false;
};

// ---- Protected text ----------------------------------------------------------
// Result codes of the scrambler and the Base64 codec.
enum CodecResult : int {
  kCodecOk = 0,
  kCodecNullArgument = -1,   // input, output or length pointer null
  kCodecBadLength = -2,      // input length or output size below 1
  kCodecBufferTooSmall = -3, // output buffer too small (nothing past it written)
  kCodecBadInput = -4,       // Base64 text that is not valid Base64
};

// The key of the protected-text form. Every writer and reader of protected
// values (devmode, printer data, per-user store, job data, the remote
// installer) uses this one key; values stored by an installation can only be
// read back with the same key, so it must never change.
const std::array<BYTE, 4>& ScrambleKey();

// XOR with the repeating 4-byte key; the same call undoes it.
int ScrambleBytes(const BYTE* input, int inputLength, BYTE* output, int* written, int outputSize);
// RFC 4648 Base64 with '=' padding, no line breaks, no terminator. The output
// must hold 4 * ceil(n / 3) characters.
int Base64Encode(const BYTE* input, int inputLength, char* output, int* written, int outputSize);
// Reads Base64 text of up to inputLength bytes (a NUL ends it earlier);
// blanks anywhere are skipped. The output must hold 3 * ceil(n / 4) bytes.
// A character outside the alphabet, a group cut short without padding, or
// text after the padding gives kCodecBadInput.
int Base64Decode(const char* input, int inputLength, BYTE* output, int* written, int outputSize);

// Base64 of the scrambled bytes; an empty text (or any failure) gives "".
std::string EncodeScrambledText(std::string_view text);
// The inverse, cut at the first NUL of the unscrambled bytes; "" on failure.
std::string DecodeScrambledText(std::string_view text);

// ---- Device capabilities ----------------------------------------------------
// Whether the UI plug-in answers this DeviceCapabilities index itself.
bool IsHandledDeviceCapability(int capability, bool coreIsPostScript);

}  // namespace Kzpf
