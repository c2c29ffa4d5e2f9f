// Text conversions between the printer's UTF-8 and the computer's code pages.
#pragma once

#include <string>

// The UTF-8 text in the computer's OEM code page (through UTF-16); a text
// that is not valid UTF-8 is converted as far as the platform converts it.
std::string psw_utf8_to_oem(const std::string& utf8);
