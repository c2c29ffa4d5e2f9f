// The panel password as the printer takes it in "@PJL IWAPWD": the four
// digits with two zeros after them, scrambled with the firmware's key and
// Base64-encoded. The encoded text is a secret: it lives in memory only,
// is wiped when no longer needed and is never written to a trace.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qvtb {

// 0 success; -1 a pointer missing; -2 length or capacity below 1; -3 the
// output does not fit. The output lengths go to *outLength.
int ScramblePassword(const BYTE* bytes, size_t length, BYTE* out, size_t capacity, size_t* outLength);
int EncodeBase64(const BYTE* bytes, size_t length, char* out, size_t capacity, size_t* outLength);

// The six-character form of four typed digits: the number times 100,
// zero-padded ("0012" gives "001200"); false unless exactly four digits.
bool PasswordDigits(std::u16string_view typed, std::string* six);
// The encoded password of four typed digits, or empty.
std::u16string EncodePanelPassword(std::u16string_view typed);
// "@PJL IWAPWD PNLENCRYPTPWD=\"...\"\r\n".
std::u16string PasswordCommand(std::u16string_view encoded);

// Overwrites a text that held a secret before it is freed.
void Wipe(std::u16string& text);
void Wipe(std::string& text);

}  // namespace qvtb
