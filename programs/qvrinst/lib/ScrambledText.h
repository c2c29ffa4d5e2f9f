// The scrambled form of the colour access password the remote installer
// writes as a queue's "CACPassword": each byte XORed with a 4-byte key
// (restarting every fourth byte), then Base64. It is the form the colour
// models' drivers read back, not protection: anyone with the key reverses it.
#pragma once

#include <cstdint>
#include <string>

namespace qvrinst {

// The key as the build sets it (QVRINST_CAC_KEY); the colour drivers must use the same.
const uint8_t* CacScrambleKey();

// Each returns 0, -1 for a null pointer, -2 for a length or capacity not
// positive, -3 when the output would not fit (the buffer then holds a part
// and is not to be used). Lengths are bytes.
int ScrambleBytes(const uint8_t* input, int length, uint8_t* output, int* outputLength, int capacity);
// RFC 4648 alphabet with '=' padding, no line breaks and no terminator.
int Base64Encode(const uint8_t* input, int length, char* output, int* outputLength, int capacity);
// Skips white space; stops at a NUL, at the rounded length, inside a short
// last group or at '=' in a group's third or fourth place.
int Base64Decode(const char* text, int length, uint8_t* output, int* outputLength, int capacity);

// 1 and the Base64 text of the scrambled bytes; 0 for an empty text (output
// untouched) or one of more than 192 bytes (output emptied).
int EncodeScrambledText(const std::string& text, std::string* encoded);

}  // namespace qvrinst
