/*
 * Turns four typed digits into the secret text of the panel command. EncodePanelPassword chains
 * the steps: PasswordDigits makes six characters, ScramblePassword XORs them with a repeating key,
 * and EncodeBase64 makes the result printable. The intermediate buffers are wiped before the
 * result goes back; wiping that result is left to the caller.
 */
#include "core/PanelPassword.h"

#include <cstdio>

namespace qvtb {

namespace {

// The key the printer's firmware unscrambles the password with.
constexpr BYTE kKey[4] = {0x5A, 0xC3, 0x1E, 0x97};

// Writes through a volatile pointer, because the optimizer may drop plain writes to a buffer that
// is not read again.
void WipeBytes(void* p, size_t n) {
  volatile BYTE* b = static_cast<BYTE*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

}  // namespace

int ScramblePassword(const BYTE* bytes, size_t length, BYTE* out, size_t capacity, size_t* outLength) {
  if (!bytes || !out || !outLength) return -1;
  if (length < 1 || capacity < 1) return -2;
  if (capacity < length) return -3;
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<BYTE>(bytes[i] ^ kKey[i % 4]);
  *outLength = length;
  return 0;
}

int EncodeBase64(const BYTE* bytes, size_t length, char* out, size_t capacity, size_t* outLength) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (!bytes || !out || !outLength) return -1;
  if (length < 1 || capacity < 1) return -2;
  // Each started group of three bytes takes four characters: 6 bytes need 8, and 4 bytes also need
  // 8, the last two being '='. No terminating zero is written, so callers must go by *outLength.
  const size_t needed = (length + 2) / 3 * 4;
  if (capacity < needed) return -3;
  size_t o = 0;
  for (size_t i = 0; i < length; i += 3) {
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < length) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < length) v |= bytes[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < length ? kAlphabet[v & 63] : '=';
  }
  *outLength = o;
  return 0;
}

bool PasswordDigits(std::u16string_view typed, std::string* six) {
  if (typed.size() != 4) return false;
  unsigned value = 0;
  for (char16_t c : typed) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  // A number padded with zeros: "%06s" would pad the text with blanks.
  char text[16];
  // The factor 100 appends the two zeros: "0704" gives 704, then 70400, printed as "070400".
  std::snprintf(text, sizeof text, "%06u", value * 100);
  *six = text;
  return true;
}

std::u16string EncodePanelPassword(std::u16string_view typed) {
  std::string six;
  if (!PasswordDigits(typed, &six)) return {};
  BYTE scrambled[260];
  char encoded[260];
  size_t n = 0, m = 0;
  std::u16string result;
  if (ScramblePassword(reinterpret_cast<const BYTE*>(six.data()), six.size(), scrambled, sizeof scrambled, &n) == 0 &&
      EncodeBase64(scrambled, n, encoded, sizeof encoded, &m) == 0)
    result.assign(encoded, encoded + m);
  WipeBytes(scrambled, sizeof scrambled);
  WipeBytes(encoded, sizeof encoded);
  Wipe(six);
  return result;
}

std::u16string PasswordCommand(std::u16string_view encoded) {
  return u"@PJL IWAPWD PNLENCRYPTPWD=\"" + std::u16string(encoded) + u"\"\r\n";
}

void Wipe(std::u16string& text) {
  volatile char16_t* p = text.data();
  // Only size() characters are overwritten, so the text must not be shortened or cleared before
  // this runs.
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

void Wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace qvtb
