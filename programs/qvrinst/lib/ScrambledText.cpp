#include "ScrambledText.h"

#include <cstring>

#ifndef QVRINST_CAC_KEY
#define QVRINST_CAC_KEY 0x5C, 0xA3, 0x17, 0xE9
#endif

namespace qvrinst {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kKey[4] = {QVRINST_CAC_KEY};
static_assert(sizeof kKey == 4, "the colour access key is four bytes");

int AlphabetValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Outside the alphabet: read as zero bits, never refused (the driver's own
  // reader, Kzpf::Base64Decode, refuses such a text).
  return 0;
}

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

const uint8_t* CacScrambleKey() { return kKey; }

int ScrambleBytes(const uint8_t* input, int length, uint8_t* output, int* outputLength, int capacity) {
  if (!input || !output || !outputLength) return -1;
  if (length <= 0 || capacity <= 0) return -2;
  *outputLength = 0;
  int i = 0;
  for (; i + 4 <= length; i += 4) {
    if (*outputLength + 4 > capacity) return -3;
    for (int k = 0; k < 4; ++k) output[i + k] = input[i + k] ^ kKey[k];
    *outputLength += 4;
  }
  const int rest = length - i;
  if (rest > 0) {
    if (*outputLength + rest > capacity) return -3;
    for (int k = 0; k < rest; ++k) output[i + k] = input[i + k] ^ kKey[k];
    *outputLength += rest;
  }
  return 0;
}

int Base64Encode(const uint8_t* input, int length, char* output, int* outputLength, int capacity) {
  if (!input || !output || !outputLength) return -1;
  if (length <= 0 || capacity <= 0) return -2;
  if (static_cast<long long>(capacity) < 4LL * ((length + 2) / 3)) return -3;
  *outputLength = 0;
  for (int i = 0; i < length; i += 3) {
    const int n = length - i < 3 ? length - i : 3;
    const uint32_t group = (uint32_t{input[i]} << 16) | (n > 1 ? uint32_t{input[i + 1]} << 8 : 0) |
                           (n > 2 ? uint32_t{input[i + 2]} : 0);
    char* out = output + *outputLength;
    out[0] = kAlphabet[(group >> 18) & 63];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out[3] = n > 2 ? kAlphabet[group & 63] : '=';
    *outputLength += 4;
  }
  return 0;
}

int Base64Decode(const char* text, int length, uint8_t* output, int* outputLength, int capacity) {
  if (!text || !output || !outputLength) return -1;
  if (length <= 0 || capacity <= 0) return -2;
  const long long rounded = (static_cast<long long>(length) + 3) / 4 * 4;
  if (static_cast<long long>(capacity) < rounded / 4 * 3) return -3;
  *outputLength = 0;
  long long consumed = 0;
  int at = 0;
  // The next character of the text, white space skipped; 0 at its end.
  auto next = [&]() -> char {
    while (at < length && text[at] && IsBlank(text[at])) ++at;
    if (at >= length || !text[at]) return 0;
    ++consumed;
    return text[at++];
  };
  while (consumed < rounded) {
    char c[4] = {};
    int got = 0;
    for (; got < 4; ++got) {
      c[got] = next();
      if (!c[got]) break;
    }
    if (got < 4) break;  // the text ends inside a group (or at a group's end)
    const uint32_t bits = (uint32_t(AlphabetValue(c[0])) << 18) | (uint32_t(AlphabetValue(c[1])) << 12) |
                          (c[2] == '=' ? 0 : uint32_t(AlphabetValue(c[2])) << 6) |
                          (c[3] == '=' ? 0 : uint32_t(AlphabetValue(c[3])));
    output[(*outputLength)++] = static_cast<uint8_t>(bits >> 16);
    if (c[2] == '=') break;
    output[(*outputLength)++] = static_cast<uint8_t>(bits >> 8);
    if (c[3] == '=') break;
    output[(*outputLength)++] = static_cast<uint8_t>(bits);
  }
  return 0;
}

int EncodeScrambledText(const std::string& text, std::string* encoded) {
  if (text.empty()) return 0;
  encoded->clear();
  constexpr int kBuffer = 260;
  if (text.size() >= static_cast<size_t>(kBuffer)) return 0;
  uint8_t plain[kBuffer] = {}, scrambled[kBuffer] = {};
  char base64[kBuffer] = {};
  std::memcpy(plain, text.data(), text.size());
  int scrambledLength = 0, base64Length = 0;
  int rc = ScrambleBytes(plain, static_cast<int>(text.size()), scrambled, &scrambledLength, kBuffer);
  // The encoded form and its terminator must fit the buffer.
  if (rc == 0) rc = Base64Encode(scrambled, scrambledLength, base64, &base64Length, kBuffer - 1);
  // The plain and scrambled copies do not outlive the call.
  volatile uint8_t* wipe[] = {plain, scrambled};
  for (volatile uint8_t* p : wipe)
    for (int i = 0; i < kBuffer; ++i) p[i] = 0;
  if (rc != 0) return 0;
  encoded->assign(base64, static_cast<size_t>(base64Length));
  return 1;
}

}  // namespace qvrinst
